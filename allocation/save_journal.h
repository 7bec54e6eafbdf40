#pragma once

#include "allocation/recovery_journal.h"
#include "storage/settings.h"

#include <QFile>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// What a save is about to do, written to the data folder and synced before its first copy, so that
// the next start-up can finish or take back a photo a kill left half-saved. Every photo's record is
// done once its copies, its rename, its batch blocks and its undo rows are written.
struct SaveRecord {
    struct Target {
        enum class Kind { NewCopy, Existing, Elsewhere, Privacy };
        Kind kind = Kind::NewCopy; // Existing: the folder held this copy before the save
        qint32 familyID = 0;
        QString path; // "" for the privacy entry
        qint16 sizeCode = 0, qualityCode = 0;
    };
    struct Photo {
        QString source; // before the save
        QString placed; // after its rename or portable move
        QString newPath; // the tagged path its undo rows name
        QString name; // tag-free
        std::vector<Target> targets;
        // The families its new tag names, with the identities the families database gave them when
        // the save began: its rename block names them so, finished at a start-up too.
        std::vector<std::pair<int32_t, QString>> families;
    };
    QString srcDir, tgtDir;
    QString batchFile; // "" without batch files
    QString undoFile; // "" without undo recording
    qint16 undoRows = 0; // the save's row count as CreateUndoFill takes it
    std::vector<Photo> photos;
};

// The journal of the save in hand. The journal file goes with end(); a save that ends any other
// way (an exception) leaves it for the next start-up.
class SaveJournal {
public:
    // Writes the record under path, or the next free journal name when an earlier journal waits
    // there, and syncs it; false when it could not be written (nothing stays), with the errno value
    // in *err.
    bool begin(const QString& path, const SaveRecord& record, int* err = nullptr);
    // Before the photo's first step.
    void started(int photo);
    // The photo's identity, once known and before its rename.
    void identity(int photo, const PhotoIdentity& identity);
    // Before the photo's batch blocks: the batch file's size then.
    void batchAt(int photo, qint64 offset);
    // The photo's record is done.
    void done(int photo);
    // The save has ended: the journal goes.
    void end();
    // The save has ended but its undo rows are not in the undo file yet.
    void holdForUndoFile() { m_Writer.holdForUndoFile(); }

private:
    journal::Writer m_Writer;
};

// The save journal's place in the data folder.
QString saveJournalPath();

// At start-up, before the source list loads. The temporaries a write of the undo file killed
// half-way left beside it go. Then every photo of a journal a killed save left is
// brought to not saved (its name untagged and the copies the save made removed; a file that is
// not byte for byte that copy is never removed) or saved whole (tagged, its copies present, its
// blocks in the batch file once and its rows in the undo file as a level); the copies' temporary
// names beside its targets go too. A photo that can be brought to neither state now (the target
// folder absent, a copy that cannot be made) stays in its journal for the next start. A trace
// line says what was done for each photo. Every journal path's name stands for is recovered.
RecoveryCounts RecoverUnfinishedSave(
    const QString& journalPath = saveJournalPath(), const QString& undoFile = GetUndoFilePath());
// The same for the one journal at path. A photo moved or removed since is settled by where it is
// now, with a trace line.
RecoveryCounts RecoverSaveJournal(const QString& path);
// What the journal at path still waits for; nullopt when it is not whole.
std::optional<JournalSummary> SummariseSaveJournal(const QString& path);
// The temporaries a write of the undo file killed half-way left beside it.
void RemoveUndoFileTemporaries(const QString& undoFile);

} // namespace qv
