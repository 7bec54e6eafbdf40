#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qv {

// Temporary copy names left behind by a program that was killed mid-copy. Every folder where a
// temporary name is made is noted once per run in a journal file; at the next start the
// program's own temporary names in those folders go to the Trash.

// Notes folder in the journal (once per run); nothing happens while no journal is set.
void noteCopyFolder(const QString& folder);

// True for the names lib_CopyFile makes: "<name>.~" and two or more digits.
bool isCopyTempName(const QString& fileName);

// Sends to the Trash every file with a temporary copy name in the folders the journal lists
// and in extraFolders, when its last change is older than cutoffNs (ns since 1970, UTC), so
// that a copy another program is making now is left alone. From then on folders are noted in
// journal; the journal keeps only the folders where something stayed. Returns how many went.
int lib_RemoveCopyLeftovers(const QString& journal, const QStringList& extraFolders, int64_t cutoffNs);

// Stops noting folders and forgets those noted; for tests.
void resetCopyJournal();

} // namespace qv
