#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace qv {

// Temporary copy names left behind by a program that was killed mid-copy. Every folder where a
// temporary name is made is noted once per run in a journal file; at the next start the
// program's own temporary names in those folders go to the Trash.

// Notes folder in the journal (once per run); nothing happens while no journal is set.
void noteCopyFolder(const QString& folder);

// True for the names lib_CopyFile makes: "<name>.~" and two or more digits.
bool isCopyTempName(const QString& fileName);

// The mark a run's temporary names carry (copyTempName): the PC name's letters and digits, this
// machine's number (from its machine id, else its host name) and the process.
QString copyTempOwnerMark(const QString& pcName);
QString copyTempMachine();
struct CopyTempMark {
    QString machine;
    qint64 pid = 0;
};
// The mark of a temporary name, when it has one.
std::optional<CopyTempMark> parseCopyTempMark(const QString& fileName);
// Whether a marked temporary name was left by a run of this machine that has ended: its process
// is gone, or is now another program.
bool isLeftByEndedRun(const CopyTempMark& mark);

// Sends to the Trash every file with a temporary copy name in the folders the journal lists
// and in extraFolders that this machine's ended runs left (whatever its age), and every unmarked
// one (an older build's) whose last change is older than cutoffNs (ns since 1970, UTC), so that
// a copy another program is making now is left alone. Another machine's marked names are never
// taken: that PC clears its own at its next start. From then on folders are noted in
// journal; the journal keeps only the folders where something stayed. Returns how many went.
int lib_RemoveCopyLeftovers(const QString& journal, const QStringList& extraFolders, int64_t cutoffNs);

// Stops noting folders and forgets those noted; for tests.
void resetCopyJournal();

} // namespace qv
