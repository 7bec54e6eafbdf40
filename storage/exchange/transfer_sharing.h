#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qv {

// A transfer folder that any number of PCs share. Each PC that uses it registers itself there: a
// file ".pc-<readable part>-<hash>" that names the PC exactly (the hash is of the PC's exact name,
// the readable part its letters and digits in lower case, so that no two names share a file, even
// on a share that folds case), holding the name; its last use is the file's time. A PC takes every
// other PC's file and leaves a marker beside it (".<file>.took-<same key>", holding the PC's name
// and the identity of what it took); the file leaves the folder only when every registered PC but
// its writer has taken it. A registration that cannot be read counts as a PC still to take every
// file. Registrations of the previous build (".pc-<letters, digits and _>") are read as well; so
// that such a PC never lets a file leave before this build's PCs took it, every PC of this build
// keeps one registration in the old form that no PC ever takes for.

// Each file event of the sharing and of the batch files' exchange (a file written, renamed, copied or
// removed), so that a trial can stop the program at every one; the program's own does nothing.
class SharingSteps {
public:
    virtual ~SharingSteps() = default;
    virtual void reached() { }
    static SharingSteps& real();
};
void sharingStepReached();

// The form of the exchange this build writes (its batch files' blocks and lines), kept in each
// registration with the program's version: a PC of a later form is named, and its batch files are
// left in the folder untouched.
inline constexpr int kExchangeForm = 2;

// How this PC stands in the folder, from the record its data folder keeps of its registration.
enum class SharingJoin { Known, First, Dropped };
// Registers pcName in xfrDir (nothing happens without the folder): the file is written under a
// temporary name, synced and renamed into place when it is missing or says anything else, and only
// touched otherwise. With dataDir, the data folder's record tells whether this is the PC's first
// registration there or its registration had been removed; that stays to be told (sharingJoinNote).
SharingJoin registerSharingPc(const QString& xfrDir, const QString& pcName, const QString& dataDir = {});
// What the closing message of an exchange tells of a first or a dropped registration once, "" else;
// databaseTaken: the exchange imported the families database waiting in the folder.
QString sharingJoinNote(const QString& xfrDir, const QString& dataDir, bool databaseTaken = false);

// The file name that registers pcName, and the key its markers carry.
QString sharingKey(const QString& pcName);
QString registrationFileName(const QString& pcName);

// The registered PCs, and the registration files that name no PC (damaged, empty, stray).
struct SharingPcs {
    QStringList names;
    QStringList legacy; // of names: registered in the previous build's form only
    QStringList unreadable; // file names
    QStringList newer; // "name (version)" of the PCs of a later form
};
SharingPcs readSharingPcs(const QString& xfrDir);
QStringList sharingPcs(const QString& xfrDir);
// The registered PCs (other than pcName) not seen for kLongUnseenDays, each with the day last seen.
inline constexpr int kLongUnseenDays = 30;
QStringList longUnseenPcs(const QString& xfrDir, const QString& pcName, const QDateTime& now);

// The identity of a file in the folder as markers name it: its name, size and content hash; "" when
// it cannot be read.
QString sharedFileIdentity(const QString& path);
// What pcName's marker beside the file at path says it took: "" when there is none, or when it is
// not this PC's (a stray, damaged or another PC's file under that name).
QString takenMark(const QString& path, const QString& pcName);
// What the previous build's marker under pcName's mark holds, "" when none; it may be another PC's
// whose name has the same mark.
QString previousBuildTakenMark(const QString& path, const QString& pcName);
bool setTakenMark(const QString& path, const QString& pcName, const QString& what);
// Whether every registered PC of xfrDir but writer took what for the file at path; false while a
// registration cannot be read. A PC registered in the previous build's form counts with that
// build's marker holding legacyWhat.
bool takenByAll(
    const QString& xfrDir, const QString& path, const QString& writer, const QString& what, const QString& legacyWhat);
// Removes the markers beside the file at path.
void removeTakenMarks(const QString& path);
// Removes the markers in folder whose file is gone (and is not taken out of its name for an
// import, ".<file>.taken-*"), and temporary names of markers this PC left; how many went.
int removeOrphanMarks(const QString& folder, const QString& pcName);

// The PC whose batch file that is ("_Batchfile_<12 digits>_<PC>.log"), "" for another name.
QString batchFileWriter(const QString& fileName);
// Why the box names the PCs not seen for long, "" for none.
QString longUnseenText(const QStringList& pcs);
// The PCs of a later exchange form, whose batch files this PC leaves alone.
QStringList newerWriters(const QString& xfrDir);
// What the box says of the PCs that run another version than this one (pcName), "" for none.
QString versionsText(const SharingPcs& pcs, const QString& pcName);
// Why the box names registrations that cannot be read, "" for none.
QString unreadableRegistrationsText(const QString& xfrDir, const QStringList& files);

} // namespace qv
