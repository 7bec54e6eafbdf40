#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qv {

class ReplayHost;
struct ReplaySettings;

// A batch file of another PC whose saves tag a photo with a family this PC's database lacks (its ID names
// no family here) and this PC never had (nor deleted) was written against a database that has not come
// here yet: it waits in the data folder, unreplayed, and so do the later files of its sender, whose steps
// follow its own. It is
// replayed once a database holds the family, or once a database of its sender exported after the file
// came here without it or was declined here (the family is not coming: its photos are listed to be filed
// again, as ever).
struct HeldBatchfiles {
    QStringList files; // full paths, in the replay's order
    QStringList senders; // each sender once, in the order of its first held file
};

// Of these batch files of other PCs (in the replay's order), those that wait. Raises AppError when the
// local store cannot be read; holds none while this PC's families cannot be read.
HeldBatchfiles heldBatchfiles(const QStringList& files, const QString& dataDir, ReplayHost& host);
// The same, for the other PCs' batch files in the data folder.
HeldBatchfiles heldBatchfilesHere(const ReplaySettings& settings, ReplayHost& host);

// The files that wait in this PC's data folder, on the program's settings and database; none when the
// local store cannot be read (the replay then says so).
HeldBatchfiles heldBatchfilesOfProgram();

// The box line that names the senders whose files wait; "" for none.
QString heldBatchfilesText(const QStringList& senders);

// The replay's box when the local store could not say which files wait (all of them then do).
QString heldLookupFailedText(const QString& error);

// A families database that pc exported at that time was taken here, or declined by the user (the families it
// has are not wanted here): the files of pc closed before then wait no more. False when the local store could
// not be written.
bool noteDatabaseCame(const QString& dataDir, const QString& pc, const QDateTime& exported);

} // namespace qv
