#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv {

class ReplayFileOps;
class ReplayRecord;

// Where a replay stands in the batch file it works through: whatever ends it early leaves the file
// holding what is still to do, and a turn is never done twice.

// Written after a turn's block in the file being replayed, before the photo is turned: the photo's
// fingerprint as it was, so that a replay killed around the turn can tell whether it happened.
QString turnMark();
QString fingerprint(const QString& path);

// Where the lines of a file being replayed stand in the file on disk.
struct OnDisk {
    bool known = true; // false: the rest is rewritten at the next turn
    qsizetype base = 3; // the first line after the header that the file holds
    qsizetype markAt = -1; // a fingerprint line the file holds before this line, or -1
    qsizetype count = 0; // lines of the file, notes not counted
    bool noted = false; // notes follow those lines
    std::vector<qint64> restBytes; // from each line to the end

    qsizetype index(qsizetype line) const
    {
        return line < 3 ? line : 3 + (line - base) + (markAt >= 0 && line >= markAt ? 1 : 0);
    }
    void measure(const QStringList& lines)
    {
        restBytes.assign(size_t(lines.size()) + 1, 0);
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            restBytes[size_t(i)] = restBytes[size_t(i) + 1] + lines[i].size() + 2;
    }
};

// A file a replay left with notes after a turn (see markTurn): lines become the file as that turn
// left it, rewritten so; disk says where they stand.
void resumeAfterNote(const QString& path, QStringList& lines, OnDisk& disk);

// The file keeps its header and lines from on, so that nothing (a rotation above all) is done
// twice when it is offered again. False when it could not be rewritten and holds all it held.
bool keepRemainder(const QString& path, const QStringList& lines, qsizetype from);

// The file replayed to its end goes, once the record holds what its steps wrote (a kill after the
// delete leaves them to no run that notes them again). False when it stays; a delete that raises
// too, so that the replay ends with its progress window down.
bool deleteReplayed(const QString& path, ReplayRecord& record, ReplayFileOps& ops);

// A turn is the one command that must not run twice. Before it is carried out, the file keeps
// only what is left: the turn, the photo's fingerprint (unless an earlier run left one), the rest;
// a long rest stays where it is and a note at the file's end says so.
void markTurn(const QString& path, const QStringList& lines, qsizetype codeLine, qsizetype next,
    const std::optional<QString>& photo, OnDisk& disk);

// What a replay of this same round of the file that was cut short left in "Batchfiles Done": its
// processed copies (the same header, the same count of times processed) and the blocks with their
// results that its new copy takes over, those the file no longer holds. The new copy then replaces
// them, so that one processed copy a round stays.
struct CutCopies {
    QStringList paths;
    QStringList carried; // lines after the header
    QSet<QString> doneOk; // blockKey of each block they record "ok"
    // The deletes and put asides the cut replay carried out or was carrying out (removalKey).
    QSet<QString> removed;
};

// Written in doneDir before a delete or put aside acts, gone once its result is in the processed copy:
// the copy's name and the block's key, so that a replay killed around it knows that it acted.
bool noteRemoving(const QString& doneDir, const QString& copyPath, const QString& key);
void removingRecorded(const QString& doneDir);
// A delete's or put aside's block, lines [start, end): its identity line, code line and argument.
QString removalKey(const QStringList& lines, qsizetype start, qsizetype end);
// The copies noted as ended are never taken for a cut replay's.
CutCopies cutCopiesOf(
    const QString& doneDir, const QString& fileName, const QStringList& header, const QStringList& lines);

// A file comes into the data folder under a name none there holds (the laptop's current file keeps
// one name on every trip): every replay of an earlier file of that name ended, and their processed
// copies, with the same name and header, are noted as ended. False when the note could not be written.
bool noteCopiesEnded(const QString& doneDir, const QString& fileName);
// Where a replay now writes the processed copy of fileName: a minute on while that names an ended copy.
QString doneCopyPath(const QString& doneDir, const QString& fileName, const QDateTime& now);

} // namespace qv
