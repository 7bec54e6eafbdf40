#pragma once

#include "admin/admin_host.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

// Rows the undo table holds (row 0 is never used).
inline constexpr qint16 kUndoCapacity = 1000;
// The family ID of the privacy entry's rows.
inline constexpr qint32 kPrivacyFamilyID = -999;

// One row of the undo table.
struct UndoItem {
    qint16 UndoLevel = 0;
    QString Filename; // the photo's name without its allocation tag
    qint16 SrcFilesIndex = 0; // the photo's row in gstrSrcFiles
    QString TgtPathfile; // the copy in the family folder, "" for the privacy entry
    qint32 FamilyID = 0; // kPrivacyFamilyID for the privacy entry
    QString ThumbnailImgLstKey; // "K" and the row, or "" when no thumbnail is loaded
    QString SrcPathfile; // the source photo as the save left it
    // The identity line of the photo the copy was made from, as the save read it; "" when not known
    // (no batch file, or a file an older build wrote).
    QString Photo;
};

// What the undo label and the undo commands show.
struct UndoLabelState {
    QString caption;
    bool reviewing = false; // the caption is red
    bool undoEnabled = false; // cmdUndo, mnuUndo and the five review buttons
    bool operator==(const UndoLabelState&) const = default;
};

// The main window's side of the undo levels, implemented by frmMain.
class UndoView {
public:
    virtual ~UndoView() = default;
    virtual void showUndoLevels(const UndoLabelState& state) = 0;
    // Takes the first source list item keyed "K" + srcFilesIndex out of the list, if there is one.
    virtual void removeSrcItem(qint16 srcFilesIndex) = 0;
    virtual void clearSelectedSrcFiles() = 0;
    virtual void clearSelectedFamilies() = 0;
    // A photo of the level under review: its item marked red, added when it is not listed;
    // select: selected and scrolled into view.
    virtual void markReviewedPhoto(const UndoItem&, bool /*select*/) { }
    // Selects the family-list entry of that value, if it is listed.
    virtual void selectFamily(qint32 /*familyID*/) { }
    // After the photos of a level were shown: the selected items ghosted.
    virtual void reviewLevelShown() { }
    // After a step through the levels: the selected photo shown.
    virtual void reviewMoved() { }
    // Makes the thumbnail of an undo photo (UndoThumbMaker) when the load is given none.
    virtual bool addUndoThumbnail(qint16 /*srcFilesIndex*/, const QString& /*path*/) { return false; }
    // The thumbnails of a load are made.
    virtual void undoThumbnailsLoaded() { }
};

// A photo of the undo levels after a load; the n-th photo is row n of gstrSrcFiles
// (column 1 Filename, column 2 SrcPathfile, column 3 "-1").
struct UndoPhoto {
    QString Filename;
    QString SrcPathfile;
    bool operator==(const UndoPhoto&) const = default;
};

// Makes the thumbnail of an undo photo (its gstrSrcFiles row and current path) and stores it under
// "K" + row; false when none could be made.
using UndoThumbMaker = std::function<bool(qint16 srcFilesIndex, const QString& path)>;

// The undo levels of the main window. Levels are numbered 1 to UndoLevelMax without gaps, each one
// unbroken run of rows in ascending order, and every level has rows: a level starts with its first
// row. Every change to the levels is written to the undo file at once (a temporary file renamed
// into place), so that a crash loses no level; a failed write is reported once, and until a write
// succeeds the levels in memory count, never the older file. User-interface thread only.
class clsUndos {
public:
    // filePath "" means GetUndoFilePath() at every use. view may be null.
    explicit clsUndos(UndoView* view = nullptr, QString filePath = {});
    // The object keeps the view and shows through it from now on.
    void adoptView(std::unique_ptr<UndoView> view);

    // Rows 1 to UndoTop.
    qint16 ItemUndoLevel(qint16 pintIndex) const { return item(pintIndex).UndoLevel; }
    QString ItemFilename(qint16 pintIndex) const { return item(pintIndex).Filename; }
    qint16 ItemSrcFilesIndex(qint16 pintIndex) const { return item(pintIndex).SrcFilesIndex; }
    QString ItemTgtPathfile(qint16 pintIndex) const { return item(pintIndex).TgtPathfile; }
    qint32 ItemFamilyID(qint16 pintIndex) const { return item(pintIndex).FamilyID; }
    QString ItemThumbnailImgLstKey(qint16 pintIndex) const { return item(pintIndex).ThumbnailImgLstKey; }
    QString ItemSrcPathfile(qint16 pintIndex) const { return item(pintIndex).SrcPathfile; }
    const UndoItem& item(qint16 pintIndex) const;

    // The first row whose level is at least pintUndoLevel, and the last row of that row's run;
    // 0 when there is none.
    qint16 LevelIndexLower(qint16 pintUndoLevel) const;
    qint16 LevelIndexUpper(qint16 pintUndoLevel) const;

    bool ReviewingUndo() const { return m_UndoLevelCurr != 0; }
    qint16 UndoLevelMax() const { return m_UndoLevelMax; }
    qint16 UndoLevelCurr() const { return m_UndoLevelCurr; }
    qint16 UndoLevelPrev() const { return m_UndoLevelPrev; }
    // The level an undo acts on.
    qint16 UndoLevelCurrExtM() const { return m_UndoLevelCurr != 0 ? m_UndoLevelCurr : m_UndoLevelMax; }
    // The level under review, else the level reviewed last, else the newest; 0 when beyond the newest.
    qint16 UndoLevelCurrExtPM() const;
    qint16 UndoTop() const { return m_UndoTop; }

    // Deletes the undo file to the Trash; the levels in memory stay.
    void Clear();
    // Takes the photos of the level under review out of the source list and clears the selections.
    void ClearAnyUndoReviews(bool pblnInclFamilies = true);

    // Starts a new level; it takes its number with its first row.
    void CreateUndoInit();
    // Adds a row to the newest level. pintFileCntToCopy is the number of rows of the whole save:
    // older levels are dropped until it fits (never the level being recorded). False, storing
    // nothing, when the table is full of the level being recorded.
    bool CreateUndoFill(qint16 pintFileCntToCopy, const QString& pstrFilename, qint16 pintgstrSrcFilesIndex,
        const QString& pstrSrcPathfile, const QString& pstrTgtPathfile, qint32 plngFamilyID,
        const QString& pstrThumbnailImgLstKey, const QString& photo = {});
    // Ends a photo's rows: writes the undo file (not synced: SaveToFile at the end of the save
    // syncs it) and refreshes the label.
    void CreateUndoFin();
    // Removes a level (0: the newest). Raises AppError 1000 for a level that does not exist.
    void DeleteUndoLevel(qint16 pintUndoLevel);
    // Removes the rows of a level except those of the photos kept (their SrcFilesIndex); with none
    // kept the level goes as with DeleteUndoLevel. A level under review ends its review either way.
    void DeleteUndoLevelExcept(qint16 pintUndoLevel, const std::vector<qint16>& keptPhotos);
    // Leaves review mode, taking the photos of the levels passed out of the list.
    void JumpToNewUndoLevel();
    // Shows a level's photos and makes it the level under review; skipping: only passed on the way,
    // nothing selected. Raises AppError 1000 for a level that does not exist or has no rows.
    void ReviewUndoLevel(qint16 pintUndoLevel, bool pblnSkippingToEnd);
    // One step towards the newest (next) or oldest (previous) level, or all the way. They step only
    // onto levels that have rows, so they never raise.
    void ReviewUndoLevelNext(bool pblnGotoToEnd);
    void ReviewUndoLevelPrev(bool pblnGotoToEnd);

    // Reads the undo file (see the implementation for the rules on old, damaged and stale files)
    // and renumbers the photos of the levels: they fill rows 1 to gintSrcFilesUndoCnt of
    // gstrSrcFiles, in the order of their first rows, and are returned in that order. With the
    // settings Thumbnails and ReloadUndoThumbs on, the newest MaxReloadUndoThumbs photos get
    // thumbnails through makeThumb, or through the view when makeThumb is empty.
    std::vector<UndoPhoto> LoadFromFile(const UndoThumbMaker& makeThumb = {});
    // Writes the undo file through a temporary file renamed into place; false (reported once)
    // when it failed. durable: on the disk before the rename, so that it outlasts a power cut.
    bool SaveToFile(bool durable = true);
    // Shows the label and the enabled state of the undo commands.
    void SetUndoLevelsCntLbl();
    UndoLabelState UndoLabel() const;
    // Whether a save of that many rows can be undone.
    static bool TestCanUndo(qint16 pintFileCntToCopy) { return pintFileCntToCopy <= kUndoCapacity; }

    // The rows whose targets lie in one of the folders, with their paths in the renamed folder; a
    // row takes the first folder that holds it.
    std::vector<UndoTargetEdit> TargetEdits(const std::vector<FolderRename>& folders) const;
    // Gives each row of edits its new target (back: its old one) where it holds the other, and
    // writes the undo file; false, with the rows as they were, when the file could not be written.
    bool ApplyTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back);
    // The same on the undo file alone (start-up, before the levels are loaded); true when there is
    // no file or nothing to change.
    // folders given: the edits are TargetEdits of the file's rows for them.
    static bool applyTargetEditsToFile(const QString& path, std::vector<UndoTargetEdit> edits, bool back,
        const std::vector<FolderRename>* folders = nullptr);
    // TargetEdits and their apply on the undo file alone.
    static bool retargetFile(const QString& path, const std::vector<FolderRename>& folders);

    QString filePath() const;
    // True while the undo file lags behind the levels in memory (its last write failed).
    bool fileBehind() const { return m_FileBehind; }

private:
    void deleteLevel(qint16 level);
    bool levelHasRows(qint16 level) const;
    // Renumbers SrcFilesIndex by photo (consecutive rows with one source path) and returns the photos.
    std::vector<UndoPhoto> renumber(bool thumbKeys);
    void reloadThumbnails(const UndoThumbMaker& makeThumb, qint16 photoCount);
    bool readFile(const QByteArray& data, std::vector<UndoItem>& rows, qint16& levelMax, QString& why) const;

    std::unique_ptr<UndoView> m_OwnedView;
    UndoView* m_View;
    QString m_FilePath;
    qint16 m_UndoLevelMax = 0;
    qint16 m_UndoLevelCurr = 0;
    qint16 m_UndoLevelPrev = 0;
    qint16 m_UndoTop = 0;
    bool m_LevelPending = false;
    bool m_FileBehind = false;
    QString m_ReadPath; // the file at this path was read (or found missing) or written by this object
    QString m_KeptUnread; // a file that could not be read nor moved aside
    std::vector<UndoItem> m_UndoItems; // rows 0 to kUndoCapacity
};

// The undo file's text for rows (UndoTop = rows.size()).
QByteArray undoFileText(qint16 levelMax, const std::vector<UndoItem>& rows);

} // namespace qv
