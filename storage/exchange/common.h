#pragma once

#include "storage/file_compare.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qv::exchange {

// Shared pieces of the exchange commands. User-interface thread only.

inline constexpr char kFlagFileName[] = "_Flag_SrcDirChg.log";

// The system box with the exclamation icon.
void systemExclamation(const QString& text);
// The system box's Yes/No question; true for Yes.
bool systemQuestion(const QString& text, bool defaultYes);

// The drive message when the folder's drive is missing, else the question whether to create it
// (Yes creates every missing level). True when the command may go on.
bool offerToCreate(const QString& folder, const QString& drivePrefix, const QString& createQuestion);
// For an export into the transfer folder the settings name: a folder that is not there may lie on
// a share that is not connected, and one made on the local disk would reach no other PC. The drive
// message, else the question with that warning and No as the default. Below a transfer folder that
// is there, the plain question of offerToCreate. True when the command may go on.
bool offerToCreateShared(const QString& folder, const QString& xfrDir, const QString& drivePrefix);
// True when folder exists; otherwise the drive message, or missingText, and false.
bool folderThere(const QString& folder, const QString& drivePrefix, const QString& missingText);

// The flag file of folder, when there: its two lines are read, it goes to the Trash, and the
// warning about the other computer's source folder is shown.
void takeFlagFile(const QString& folder);
// This PC's flag file, when there, into folder (replacing one left there earlier).
void handOnFlagFile(const QString& folder);

// "_Batchfile_" twelve characters "_" pcName ".log", ignoring case; pcName is literal text.
bool isOwnBatchFileName(const QString& fileName, const QString& pcName);
// The full paths of the files in folder (no subfolders) whose names match pattern; only regular
// files: symbolic links, named pipes, devices and sockets are left out, and so are the names of
// copies still being written (isUnfinishedCopyName).
QStringList filesIn(const QString& folder, const QString& pattern);
// Every regular file of folder and its subfolders, as filesIn.
QStringList filesBelow(const QString& folder);

// A name a copy is still written under, or that a killed copy left: the library's "name.~NN", the
// database copy's hidden ".name.part-..." and ".name.new-...". No import takes such a file.
bool isUnfinishedCopyName(const QString& fileName);

// "n file(s) " + verb.
QString countText(int count, const QString& verb);

// The five photo extensions: the last four characters of the name, ignoring case.
bool isPhotoFileName(const QString& fileName);
using qv::sameContent;
// Whether two JPEG photos are one photo turned on one PC and not yet on the other: a lossless turn
// of one (right, half, left) gives the other's bytes. CannotTell when the turn could not be tried
// (no room for its scratch copy): the caller must not take the two for different photos then.
enum class TurnApart { No, Yes, CannotTell };
TurnApart turnApart(const QString& a, const QString& b);
inline bool oneTurnApart(const QString& a, const QString& b) { return turnApart(a, b) == TurnApart::Yes; }

// Where a file with source's bytes goes in folder under name: the first free one of name,
// "title (2).ext", ... ; *alreadyThere is set, and that path returned, when one of the taken
// names before it holds the same bytes.
QString placeFor(const QString& source, const QString& folder, const QString& name, bool* alreadyThere);

// What becomes of an incoming file whose place is taken: the library's move or copy never
// replaces a file, so the incoming one either goes (same bytes) or takes a free name.
enum class Placed { Moved, Discarded, Failed };
// Moves source to placeFor's path; when the same bytes are already there it goes to the Trash
// instead, unless it is that very file. Failures are reported. *finalPath receives the target.
// beforeMove, when given, is told the target before the move; false from it stops the move (Failed).
Placed moveKeepingBoth(const QString& source, const QString& folder, const QString& name, QString* finalPath = nullptr,
    const std::function<bool(const QString& target)>& beforeMove = {});
// Counts a placement: a moved file in *moved, a failure in *failed; a discarded duplicate in neither.
inline void tally(Placed placed, int* moved, int* failed)
{
    if (placed == Placed::Moved)
        ++*moved;
    else if (placed == Placed::Failed)
        ++*failed;
}

// The library's operations with their raised failures reported (caller names the command).
bool reportedMove(const char* caller, const QString& source, const QString& target, bool overwrite);
bool reportedCopy(const char* caller, const QString& source, const QString& target, bool overwrite);
bool reportedKill(const char* caller, const QString& path);
bool reportedMakePath(const char* caller, const QString& folder);

// True when path lies strictly inside folder, symbolic links resolved; both must exist.
bool liesInside(const QString& path, const QString& folder);

} // namespace qv::exchange
