#pragma once

#include "storage/batch/file.h"
#include "storage/photo_copy.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qv {

// An argument of a batch file from another PC, joined to one of this PC's folders. Nothing comes
// back unless the argument is a relative path of "\"-separated parts, none empty, "." or "..",
// none holding "/" or a control character, the first not a drive ("C:"), and the joined path,
// with every symbolic link on the way resolved, lies strictly inside the folder.
std::optional<QString> checkedBatchJoin(const QString& folder, const QString& argument);
// A bare name for a rename within one folder: one part as above.
bool isSafeBatchName(const QString& name);

// The file and photo operations the replay carries out, all on literal paths. The real set goes
// to the library's safe file operations; tests put in their own.
class ReplayFileOps {
public:
    virtual ~ReplayFileOps() = default;
    virtual bool fileExists(const QString& path) = 0;
    virtual bool makePath(const QString& folder) = 0;
    // No retry question. The replay calls it for a free target only; the program's set never
    // replaces a file that appeared there since.
    virtual bool copyFile(const QString& source, const QString& target) = 0;
    // Whether target holds the copy of source at those codes (both 0: the same bytes).
    virtual bool holdsCopy(const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode);
    virtual CopyResult copyFileResized(
        const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode)
        = 0;
    virtual bool moveFile(const QString& source, const QString& target) = 0;
    // Renames within the file's folder; never replaces.
    virtual bool renameFile(const QString& path, const QString& newName) = 0;
    virtual bool killFile(const QString& path, bool permanent) = 0;
    // The folder and everything in it to the Trash.
    virtual bool deltree(const QString& folder) = 0;
    // Renames a folder; never replaces.
    virtual bool nameFile(const QString& from, const QString& to) = 0;
    virtual bool rotateJpeg(const QString& path, bool right) = 0;
};

// The progress window and the trace log as the replay uses them.
class ReplayHost {
public:
    virtual ~ReplayHost() = default;
    virtual void progressShow(int count, const QString& caption) = 0;
    virtual void progressStep(int done) = 0;
    virtual void progressHide() = 0;
    virtual void trace(const QString& message) = 0;
    // An "NTD" line renamed a family folder (full paths), or found it gone already: what this PC
    // keeps of the family's copies (the undo rows) follows.
    virtual void familyFolderRenamed(const QString& from, const QString& to)
    {
        (void)from;
        (void)to;
    }
    // The folder name of a family of this PC's database, "" when there is none.
    virtual QString familyName(qint32 id)
    {
        (void)id;
        return {};
    }
    // The identity of the family of this PC's database with that ID, "" when there is none.
    virtual QString familyIdentity(qint32 id)
    {
        (void)id;
        return {};
    }
    // The ID of the family of this PC's database with that identity: 0 when none, -1 when not known.
    virtual qint32 familyIdOfIdentity(const QString& identity)
    {
        (void)identity;
        return -1;
    }
    // The ID of the family of this PC's database with that folder name: 0 when none, -1 when not known.
    virtual qint32 familyIdNamed(const QString& folderName)
    {
        (void)folderName;
        return -1;
    }
    // The present name of a family folder this PC renamed from that one; "" when it did not.
    virtual QString presentFamilyFolder(const QString& folderName)
    {
        (void)folderName;
        return {};
    }
    // The shared stopwatch: 1 start, 2 pause, 3 resume, 5 stop and read (milliseconds).
    virtual qint32 stopwatch(int command)
    {
        (void)command;
        return 0;
    }
};

// What one replay reads once at its start.
struct ReplaySettings {
    QString dataDir;
    QString srcDir, tgtDir;
    QString putAsideDir;
    QString pcName;
    QString ownBatchfile; // gstrBatchfile
    bool batchOnly = false;
    bool targetResize = false;
    qint16 resizeSize = 0, resizeQuality = 0;
    QString excludedFolder; // FamilyFolderName of ResizeExclFam, or ""
    QString title = QStringLiteral("Quorvantelmisk");
};

// Outcome texts of the processed copy beyond the ones every PC writes.
inline constexpr char kOutcomeRefused[] = "failed, unsafe path refused";
inline constexpr char kOutcomeIncomplete[] = "failed, command incomplete";
inline constexpr char kOutcomeTaken[] = "failed, a different file has the copy's name";
inline constexpr char kOutcomeRenamedByDatabase[] = "ok, already renamed by the families database";
inline constexpr char kOutcomeNameKept[] = "failed, the families database still names the old folder";
inline constexpr char kOutcomeNothingToRename[] = "ok, no folder of that family is here";

inline constexpr int kMaxReplayFiles = 50;
inline constexpr int kMaxReplayListEntries = 50;

// Runs the replay of other PCs' batch files against this PC's folders, with questions through the
// message-box seam and opened copies through the shell seam. True when no command failed. Runs
// one at a time: a call while one runs returns true at once and does nothing.
bool runBatchReplay(const ReplaySettings& settings, ReplayFileOps& ops, ReplayHost& host);
bool batchReplayRunning();

// The put-aside folder, ~/Temp/QVtemp.
QString putAsideFolder();
// The replay as this PC's settings of the moment set it up.
ReplaySettings programReplaySettings();
// The replay on the settings of the moment, the program's file operations, progress window and
// trace log. True when no command failed; false, replaying nothing, when the gate refuses.
bool ProcessBatchfiles();
// Asked before every replay of ProcessBatchfiles: the replay goes on only when it gives true (the
// work a cut-short run left waiting was finished). Empty: no gate.
void setReplayGate(std::function<bool()> gate);

} // namespace qv
