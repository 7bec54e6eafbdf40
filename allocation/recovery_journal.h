#pragma once

#include "storage/batch/file.h"
#include "storage/batch/identity.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

// What the start-up recovery of the journals a kill left did, for its one message.
struct RecoveryCounts {
    int finished = 0; // photos brought to the state the cut-short work was heading for
    int takenBack = 0; // photos brought back to the state before it
    int kept = 0; // photos left in a journal, to be tried again at the next start
    int notReached = 0; // photos the cut-short work had not reached: left as they were
    int savedBefore = 0; // photos the cut-short save had finished itself: they stay saved
    int savedUndoable = 0; // of those, the ones whose undo rows it had written
    QStringList problems; // why each kept photo could not be brought to a state
    QStringList waiting; // the journals that stay
    QStringList trashed; // copies of photos found nowhere, moved to the Trash
    QStringList settled; // one line a photo brought to a state: the photo and what became of it
    int brought() const { return finished + takenBack; }
    RecoveryCounts& operator+=(const RecoveryCounts& other);
};

// A journal's state for the commands that meet it while it waits.
struct JournalSummary {
    QString tgtDir;
    QStringList photoPaths; // every path a photo still waiting goes by
    QStringList copyPaths; // the copies of the photos still waiting
    QList<qint32> families; // the families they are saved to, where the journal names them
    QStringList undone; // one line a waiting photo: where it is and what giving up leaves undone
    bool absentBefore = false; // its target folder was absent at a start before this one
    bool tgtAbsent = false;
};

// " (the disk is full)" when err says so, else "": a journal that cannot be written names a full disk.
QString diskFullNote(int err);
// "1 photo the cut-short work had not reached was left as it was." and its plural.
QString notReachedText(int n);
// "Start-up finished ..." for the photos recovered; "" when nothing was done or kept.
QString recoveryMessage(const RecoveryCounts& counts);

using BatchBlocks = std::vector<std::pair<BatchCode, QStringList>>;

namespace journal {

// A journal file written whole before the work's first step, with marks appended after it.
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Closes the file and leaves it for the next start-up: work that ended any other way than by
    // end() is recovered there.
    ~Writer() { close(); }
    // Writes text, the time of writing and then the marks given (whole lines) under the first free
    // name of base ("Save journal.txt", "Save journal 2.txt", ...) and syncs it; false when it
    // could not (nothing stays), with the errno value in *err.
    bool begin(const QString& base, const QByteArray& text, const QByteArray& marks = {}, int* err = nullptr);
    void mark(const QByteArray& line);
    void close();
    // The work is done: the journal goes.
    void end();
    // The work is done, but the undo file could not be written: the journal stays for a start-up
    // after a kill, while this run, which holds the undo levels, goes on as if it were gone. It goes
    // once the undo file is written (releaseHeld()).
    void holdForUndoFile();

private:
    std::unique_ptr<QFile> m_file;
};

// The journals that the bases' names stand for, oldest first by when they were written; never one
// this run holds for its undo file.
QStringList pending(const QStringList& bases);
// The undo file in that folder was written whole: the journals held there go.
void releaseHeld(const QString& folder);
// A new start of the program: what an earlier one held is a cut-short run's work again.
void forgetHeld();

// A journal's lines read in order; a missing line or a bad number clears ok for good.
struct Lines {
    QStringList lines;
    qsizetype at = 0;
    bool ok = true;
    // The lines of a journal; nullopt when it is no regular file or cannot be read.
    static std::optional<Lines> read(const QString& path);
    QString next();
    // The next line as a whole number from 0 to most.
    qint64 number(qint64 most = std::numeric_limits<qint64>::max());
};

struct Marks {
    QHash<int, qint64> batchAt; // "B photo offset": the batch file's size before the photo's blocks
    QSet<int> done; // "D photo"
    QSet<int> doneByWork; // "D photo" before "R": marked done by the work itself, not by a start-up
    bool recovered = false; // "R": a start-up marked photos of the journal done
    QSet<int> kept; // "K photo": the photo keeps its state, as the work reported
    bool startsMarked = false; // "S": every photo's first step follows an "S photo" mark
    QSet<int> started; // "S photo"
    QSet<qint64> absentAt; // "A run": a start-up of that run found the target folder absent
    // "I photo copy size hash": the identity of the photo (copy -1) or of the photo a copy was made
    // from, as the work knew it when its step began.
    QHash<int, QHash<int, PhotoIdentity>> identity;
    QHash<int, QSet<int>> local; // "L photo copy": a copy on this PC that the record does not say is
    // "F photo id identity": a family the photo's new tag names, with the identity its blocks give it.
    QHash<int, std::vector<std::pair<int32_t, QString>>> families;
    // Whether the photo's first step may have begun.
    bool mayHaveBegun(int photo) const { return !startsMarked || started.contains(photo); }
    // Whether the target folder was absent at a start before this run.
    bool absentBefore() const;
};
// The marks in lines from at on; a last line cut short by the kill is no mark.
Marks readMarks(const QStringList& lines, qsizetype at);

// Appends a mark to a journal at start-up, synced, so that a recovery cut short goes on from it.
void appendMark(const QString& path, const QByteArray& line);
QByteArray batchMark(int photo, qint64 offset);
QByteArray doneMark(int photo);
QByteArray startMark(int photo);
QByteArray identityMark(int photo, int copy, const PhotoIdentity& identity);
QByteArray familyMark(int photo, int32_t id, const QString& identity);
inline constexpr char kStartsMarked[] = "S\r\n";
// Put before the first photo a start-up marks done: the marks before it are the work's own.
inline constexpr char kRecoveredMark[] = "R";
// This run's stamp, the same for every call.
qint64 runStamp();
// Notes in the journal that its target folder is absent in this run (once a run).
void markAbsent(const QString& path, const Marks& marks);

// The blocks once in the batch file: mended or left alone when they begin at the marked offset
// (-1: none), else appended after a mark in the journal. Empty when they are there; else what was
// done, and *failed when they could not be written.
// photos: the identity line before each block, as the work would have written it.
QString completeBatch(const QString& batchFile, const QString& srcDir, const QString& tgtDir, const BatchBlocks& blocks,
    qint64 offset, const QString& journalPath, int photo, bool* failed,
    const std::vector<std::optional<PhotoIdentity>>& photos = {});

// The files under a source folder, subfolders included, by their tag-free names taken literally:
// where a photo moved by a later save or another program is now. Read once, when first asked.
class SourceNames {
public:
    explicit SourceNames(QString srcDir)
        : m_SrcDir(std::move(srcDir))
    {
    }
    // Every plain file whose tag-free name is name, other than notThese; the one in the folder
    // of nearPath first.
    QStringList named(const QString& name, const QStringList& notThese, const QString& nearPath);

private:
    QString m_SrcDir;
    bool m_Read = false;
    QHash<QString, QStringList> m_ByName;
};

// Moves the journal aside so that nothing waits for it any more, with a trace line a photo.
bool giveUp(const QString& path, const JournalSummary& summary, const QString& what);

void syncFolderOf(const QString& path);
bool sameBytes(const QString& a, const QString& b);
void trace(const QString& what, const QString& text);

} // namespace journal
} // namespace qv
