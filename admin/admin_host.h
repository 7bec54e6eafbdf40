#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace qv {

// A folder renamed with its family: full paths before and after.
struct FolderRename {
    QString from;
    QString to;
    bool operator==(const FolderRename&) const = default;
};

// A row of the undo levels whose target path a family folder rename changes.
struct UndoTargetEdit {
    qint16 row = 0; // 1 to UndoTop
    QString from; // the target path before the rename
    QString to; // after it
    bool operator==(const UndoTargetEdit&) const = default;
};

// What the administration windows need of the main window; frmMain implements it and registers
// itself for its lifetime. User-interface thread only.
class AdminHost {
public:
    virtual ~AdminHost() = default;
    // The Options window saved new settings: the pictures are cleared, then InitButtons and InitData.
    virtual void settingsSaved() = 0;
    // The Options window saved a new source or target folder with batch files on: the undo levels
    // no longer fit them (frmMain.ClearUndos).
    virtual void clearUndos() = 0;
    // The Options window has closed without saving and without ending the program: a main window
    // that stopped loading for want of valid settings loads on the stored ones.
    virtual void optionsClosed() { }
    // Ends the program through the main window's shut-down (undo file written, database closed);
    // saveWindowRects false leaves the stored window rectangles alone.
    virtual void endProgram(bool saveWindowRects) = 0;
    // The maintenance window: the source photo table's rows in use, a cell of a row (1 the name without
    // its allocation tag, 2 the current full path, 3 "-1" when allocated), and a reload of the source
    // list that keeps allocated photos and writes the debug list of the scan.
    virtual int srcFilesCount() const = 0;
    virtual QString srcFileCell(int row, int column) const = 0;
    virtual void reloadSourceWithDebugList() = 0;
    // A family rename: the undo rows whose target paths lie in the renamed folders (in order; a
    // row takes the first that holds it), and the rewrite of those rows in the levels and the undo
    // file (back puts the old paths back). The apply is false, changing nothing, when the undo file
    // cannot be written.
    virtual std::vector<UndoTargetEdit> undoTargetEdits(const std::vector<FolderRename>& /*folders*/) const
    {
        return {};
    }
    virtual bool applyUndoTargetEdits(const std::vector<UndoTargetEdit>& /*edits*/, bool /*back*/) { return true; }
    // Before a family's folder is renamed or deleted: false, after a message beginning with
    // nothing, while the work of a cut-short run that holds photos of these families (or copies in
    // these folders, named under TgtDir) waits.
    virtual bool familiesFree(
        const std::vector<int32_t>& /*familyIDs*/, const QStringList& /*folderNames*/, const QString& /*nothing*/)
    {
        return true;
    }
};

// The registered main window, or nullptr before it exists (and in most tests).
AdminHost* adminHost();
void setAdminHost(AdminHost* host);

} // namespace qv
