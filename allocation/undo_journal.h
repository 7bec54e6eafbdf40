#pragma once

#include "allocation/recovery_journal.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv {

// What an undo is about to do, written to the data folder and synced before its first step, so
// that the next start-up can finish an undo a kill cut short. A photo's record is done once its
// name is back, its batch blocks are written and its copies are removed; the level's rows leave
// the undo file at the end.
struct UndoRecord {
    struct Photo {
        QString rowSource; // the source path the level's rows name
        QString current; // the photo's tagged path
        QString from; // where the photo is: current, or its place in the portable copy's folder
        QString back; // the tag-free path it goes back to, as the batch file names it
        QString here; // the path it takes here: back, or with the families other PCs' saves hold
        QStringList kept; // copies that stay for another PC's save; their "DTF" is written all the same
        bool newerOwns = false; // a newer level saved the photo again: its name stays
        QStringList copies; // the copies the undo removes (and writes "DTF" for)
        QList<int> onThisPc; // copies on this PC although the PC makes none (the family kept at full size)
        QHash<int, PhotoIdentity> copied; // by copy: the photo it was made from, as its save knew it
    };
    QString srcDir, tgtDir;
    QString batchFile; // "" without batch files
    QString undoFile;
    bool localCopies = true;
    qint16 level = 0;
    std::vector<Photo> photos;
};

class UndoJournal {
public:
    // Writes the record under path (or the next free journal name) and syncs it; false when it
    // could not be written, with the errno value in *err.
    bool begin(const QString& path, const UndoRecord& record, int* err = nullptr);
    // Before the photo's first step.
    void started(int photo);
    // The photo's identity, taken before its copies go.
    void identity(int photo, const PhotoIdentity& identity);
    void batchAt(int photo, qint64 offset);
    void done(int photo);
    // The photo keeps its name, its copies and its rows, as the undo reported.
    void kept(int photo);
    // The undo has ended and its level's rows are out of the undo file: the journal goes.
    void end();
    // The undo has ended but its level's rows are still in the undo file.
    void holdForUndoFile() { m_Writer.holdForUndoFile(); }

private:
    journal::Writer m_Writer;
};

// The undo journal's place in the data folder.
QString undoJournalPath();

// At start-up, after the save journals, before the source list loads: every photo of an undo a
// kill cut short is brought to undone (its name back, its blocks in the batch file once, its copies
// removed) and the rows of the photos undone leave the level in the undo file. What cannot be done
// now stays in the journal for the next start. A trace line says what was done for each photo.
RecoveryCounts RecoverUnfinishedUndo(const QString& journalPath = undoJournalPath());
// The same for the one journal at path. A photo moved since is settled by where it is now: saved
// again, it is left to that save; gone, the undo of its copies goes on.
RecoveryCounts RecoverUndoJournal(const QString& path);
// What the journal at path still waits for; nullopt when it is not whole.
std::optional<JournalSummary> SummariseUndoJournal(const QString& path);

} // namespace qv
