#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace qv {

class clsUndos;
struct UndoItem;

// The settings an undo reads at its start.
struct UndoSettings {
    QString SrcDir, TgtDir;
    bool CreateBatchs = false;
    bool BatchOnly = false;
    bool PortableCopy = false; // gblnPortableCopy
    QString PortCopyOrigCopyDir; // read only for a portable copy with batch files on
    QString journalPath; // where the undo records what it is about to do; "" for no record
    qint32 ResizeExclFam = -1; // the family a Batch Only PC still copies for, at full size
    // Whether the save made copies on this PC.
    bool localCopies() const { return !(CreateBatchs && BatchOnly); }
    // Whether the save made the copy for the family on this PC.
    bool localCopy(qint32 familyID) const { return localCopies() || familyID == ResizeExclFam; }
};
// The settings of the moment, and gblnPortableCopy.
UndoSettings readUndoSettings();

// The undo of one level: photo by photo its name back (or, for a portable copy, back from the
// folder of allocated photos into its own folder), its batch blocks, then its copies removed. A
// photo that cannot be given its name back keeps its name, its copies and its rows, and is
// reported. What a newer level recorded again (the same photo, the same copy) is left to that
// level, and a copy an older level recorded for another photo is left to that photo. File work goes through
// seam<SaveFiles>(). Widget-free; user-interface thread only.
class UndoPlan {
public:
    struct Callbacks {
        // A photo got its tag-free path back (row: its first row of the level).
        std::function<void(const UndoItem& row, const QString& path)> photoBack;
        // Every row of the level, in order.
        std::function<void(const UndoItem& row)> familyRow;
    };
    struct Outcome {
        bool started = false; // false: nothing was changed (the batch file could not be opened)
        qint32 copiesHandled = 0; // the local copies of the photos undone that were removed
        qint32 copiesNotFound = 0; // copies a row names that were not there
        qint32 copiesStuck = 0; // copies that could not be removed
        std::vector<qint16> keptPhotos; // SrcFilesIndex of photos whose rows stay
        QStringList keptFiled; // "a.jpg stays filed to Bo Lee: pcB filed it so too"
    };

    // currentPath gives column 2 of gstrSrcFiles for a row.
    UndoPlan(UndoSettings settings, std::function<QString(qint16 row)> currentPath);
    // Undoes the level of undos and removes its rows (those of the kept photos stay).
    Outcome execute(clsUndos& undos, qint16 level, const Callbacks& callbacks);

    // "3 target files cleared/undone", followed by what was not found or could not be removed.
    static QString clearedText(const Outcome& outcome);

private:
    UndoSettings m_S;
    std::function<QString(qint16)> m_CurrentPath;
};

} // namespace qv
