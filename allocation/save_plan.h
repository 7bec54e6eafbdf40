#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

namespace qv {

class BatchFileWriter;
class clsUndos;
class PhotoCopier;
class SaveJournal;
struct SaveRecord;

// The settings a save reads at its start.
struct SaveSettings {
    QString SrcDir, TgtDir;
    bool AssnSubToTgt = false; // the photo's own folder name below the family folder
    bool AssnSrcSubToTgt = false; // the last folder name of SrcDir below the family folder
    bool CreateBatchs = false;
    bool BatchOnly = false;
    bool TargetResize = false;
    qint16 TargetResizeMD = 0;
    qint16 TargetResizeQ = 0;
    qint32 ResizeExclFam = 0;
    bool PortableCopy = false; // gblnPortableCopy
    QString PortCopyOrigCopyDir; // read only for a portable copy with batch files on
    QString PortCopyOrigCopyDirProblem; // why the main PC could not take photos from it, or ""
    QString journalPath; // where the save records what it is about to do; "" for no record
};
// The settings of the moment, and gblnPortableCopy.
SaveSettings readSaveSettings();

// A selected photo: its gstrSrcFiles row, columns 1 (tag-free name) and 2 (current path), and the
// key of its list item, under which its thumbnail is kept.
struct SavePhoto {
    qint16 row = 0;
    QString name;
    QString path;
    QString thumbKey;
};

// A selected family-list entry, in list order: a family (folderName from its record, "" when the
// record is gone) or the privacy entry (kPrivacyFamilyID).
struct SaveEntry {
    qint32 value = 0;
    QString folderName;
};

// "(#12#7#P#)" for the entries' values in order; "P" stands for the privacy entry.
QString allocationTag(const std::vector<SaveEntry>& entries);
// The tag-free name with the tag before its extension: IMG_0042(#12#).jpg.
QString taggedName(const QString& tagFreeName, const QString& tag);

// The file work of a save; tests put a fake in place to make steps fail (seam<SaveFiles>()).
class SaveFiles {
public:
    virtual ~SaveFiles() = default;
    static SaveFiles& real();
    // Creates the folder and its missing parents.
    virtual bool makePath(const QString& folder, QString* why);
    // A copy at the free path target (PhotoCopier rules).
    virtual bool copy(PhotoCopier& copier, const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why);
    // Renames or moves a file, never replacing one.
    virtual bool rename(const QString& from, const QString& to, QString* why);
    // Removes a copy this save made.
    virtual void remove(const QString& path);
};

// One save of the selected photos to the selected entries: every check before the first copy,
// then photo by photo its copies, its rename (or the portable move), its batch blocks and its
// undo rows, so that each photo is saved to all its entries or to none. Widget-free; messages and
// questions go through the message boxes. User-interface thread only.
class SavePlan {
public:
    struct Callbacks {
        std::function<void(qint32 made, qint32 total)> copied; // after each copy
        std::function<void(const SavePhoto& photo, const QString& newPath)> photoSaved;
    };
    struct Outcome {
        bool started = false; // false: a check failed and nothing was changed
        bool stopped = false; // the save stopped before its last photo
        int saved = 0;
    };

    SavePlan(SaveSettings settings, std::vector<SavePhoto> photos, std::vector<SaveEntry> entries);

    const QString& tag() const { return m_Tag; }
    // Copies to make (photos times family entries) and undo rows (the privacy entry included).
    qint32 copyCount() const;
    qint32 rowCount() const;
    bool privacyChosen() const;

    // Whether the save may go on, and with undo: nothing when the user declines a save too big to
    // undo, else whether undo rows are recorded.
    static std::optional<bool> askUndoCapacity(qint32 copies, qint32 rows);
    // The status line after a copy: "3 files copied (of 8)".
    static QString copiedText(qint32 made, qint32 total);

    // The first problem that stops the save before any copy, "" when there is none; countdown
    // gives the message's countdown.
    QString check(int* countdown = nullptr);
    // check(), reporting a problem; then the photos. undos null: no undo recording.
    Outcome execute(clsUndos* undos, const Callbacks& callbacks);

    static inline const QString kTooLong = QStringLiteral(
        "The target path\\filename for one photo is too long. Please choose a different Target Dir (create a "
        "network 'share').");

private:
    struct Target {
        qint32 value = 0;
        QString path; // "" for the privacy entry
        QString folder;
        bool local = false;
        qint16 sizeCode = 0, qualityCode = 0; // both 0 for a plain copy
        bool existing = false; // the folder already holds this very copy
    };
    struct PhotoPlan {
        QString newName, newPath;
        QString movedTo; // the portable move's destination, "" for a rename
        std::vector<Target> targets;
    };
    // hashes: the thread that reads the photo's identity beside its copies.
    bool savePhoto(int index, clsUndos* undos, BatchFileWriter* batch, QThreadPool& hashes, SaveJournal& journal,
        const Callbacks& callbacks, qint32& made, bool& stop);
    SaveRecord record(const clsUndos* undos) const;
    // earlier: first was saved by an earlier save.
    QString selectionClash(const QString& first, const QString& second, const Target& t, bool earlier = false) const;
    // Another photo this PC's records say was saved earlier to t's copy name: "" when none.
    QString earlierOwner(const SavePhoto& photo, const Target& t);
    // Whether the copy already at t.path is the photo's own from an earlier save: its tag names the
    // family and no undo row of another photo names the copy.
    bool ownsCopy(const SavePhoto& photo, const Target& t) const;
    // Whether a photo of the source folder other than this one, of its tag-free name, is filed to family.
    bool anotherPhotoFiled(const SavePhoto& photo, int32_t family) const;

    SaveSettings m_S;
    std::vector<SavePhoto> m_Photos;
    std::vector<SaveEntry> m_Entries;
    QString m_Tag;
    std::vector<PhotoPlan> m_Plans;
    const clsUndos* m_Undos = nullptr; // the levels of the save, read by the checks
    std::optional<QHash<QString, QString>> m_BatchCopies; // read once a check
};

} // namespace qv
