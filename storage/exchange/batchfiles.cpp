#include "storage/exchange/batchfiles.h"

#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/pass_on.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/exchange/unallocated.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/replay/held.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv {

using namespace exchange;

namespace {

const QString kPattern = QStringLiteral("_Batchfile_*.log");
const QString kDrivePrefix = QStringLiteral("Batch Transfer Dir drive (");

QString mailbox(const QString& xfrDir)
{
    return lib_CombinePath(xfrDir, QStringLiteral("Batchfiles"));
}

// Whether "Batchfiles Done" holds an export record ("yymmddhhnn" and the name) of the file as it is.
bool hasDoneRecord(const QString& done, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QDir dir(done);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.size() == name.size() + 10 && entry.endsWith(name) && sameContent(dir.filePath(entry), path))
            return true;
    }
    return false;
}

// The notes on this PC's standing in the transfer folder come in a box of their own, to be read.
void tellSharing(const QString& xfrDir, const QString& dataDir, bool databaseTaken)
{
    if (const QString joined = sharingJoinNote(xfrDir, dataDir, databaseTaken); !joined.isEmpty())
        lib_Information(joined);
    const SharingPcs pcs = readSharingPcs(xfrDir);
    if (const QString unreadable = unreadableRegistrationsText(xfrDir, pcs.unreadable); !unreadable.isEmpty())
        lib_Exclamation(unreadable);
    if (const QString versions = versionsText(pcs, GetIniSetting(QStringLiteral("PCname"))); !versions.isEmpty())
        lib_Exclamation(versions);
}

void report(ExchangeHost& host, const ExchangeOutcome& out, const QString& verb, const QString& dbLine,
    const QString& unseen = {})
{
    gstrMsg = countText(out.count - out.failed, verb);
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be moved)").arg(out.failed);
    if (out.database)
        gstrMsg += QStringLiteral("\r\n") + dbLine;
    if (!unseen.isEmpty())
        gstrMsg += QStringLiteral("\r\n") + unseen;
    host.setStatusText(gstrMsg);
    lib_Information(gstrMsg, 3);
}

// A batch file of another PC comes in under a hidden name, takes its name here, and only then is
// marked taken by this PC: a kill before the mark leaves the file to be taken again (the replay's
// record keeps a unit from being done twice). It leaves the transfer folder once every PC that uses
// the folder has taken it.
QString incomingName(const QString& dataDir, const QString& name)
{
    return lib_CombinePath(dataDir, QStringLiteral(".import-") + name);
}

// Whether the file in the transfer folder may leave it: every PC that uses the folder took it.
void leaveWhenTakenByAll(const QString& xfrDir, const QString& path, const QString& identity)
{
    const QString name = QFileInfo(path).fileName();
    if (takenByAll(xfrDir, path, batchFileWriter(name), identity, name)) {
        QFile::remove(path);
        sharingStepReached();
        removeTakenMarks(path);
    }
}

// The same name one further in its time field ("" when there is none): a second file of a PC under
// a name taken here still comes after the first in the replay's order.
QString nextTimeName(const QString& name)
{
    static const QString prefix = QStringLiteral("_Batchfile_");
    const qsizetype at = prefix.size();
    if (!name.startsWith(prefix) || name.size() <= at + 12 || name[at + 12] != u'_')
        return {};
    bool ok = false;
    const qint64 time = name.mid(at, 12).toLongLong(&ok);
    if (!ok || time >= 999999999999LL || !std::all_of(name.begin() + at, name.begin() + at + 12, [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return {};
    return name.left(at) + QStringLiteral("%1").arg(time + 1, 12, 10, QLatin1Char('0')) + name.mid(at + 12);
}

// Puts a whole copy in place here under its name. Where that name holds something else, the next
// free one of nextTimeName; where a file here already holds the very same, that is the file taken
// and the copy goes. False, the copy left as it is, when it found no place.
bool placeCopy(const QString& copy, const QString& dataDir, const QString& name)
{
    QString candidate = name;
    for (int tries = 0; tries < 100 && !candidate.isEmpty(); ++tries) {
        const QString target = lib_CombinePath(dataDir, candidate);
        if (renameNoReplace(copy, target))
            return true;
        const QFileInfo there(target);
        if (!there.exists() && !there.isSymLink())
            break; // the rename failed for another reason
        if (there.isFile() && !there.isSymLink() && sameContent(target, copy)) {
            QFile::remove(copy);
            return true;
        }
        candidate = nextTimeName(candidate);
    }
    return false;
}

bool takeBatchFile(
    const QString& xfrDir, const QString& path, const QString& dataDir, const QString& pcName, const QString& identity)
{
    const QString name = QFileInfo(path).fileName();
    const QString copy = incomingName(dataDir, name);
    QFile::remove(copy);
    if (!reportedCopy("ImportBatchfiles", path, copy, false))
        return false;
    sharingStepReached();
    // The copy may not be the file marked: another PC may have put a new file under that name meanwhile.
    if (sharedFileIdentity(copy).section(u'\t', 1) != identity.section(u'\t', 1)) {
        QFile::remove(copy);
        return false;
    }
    if (!placeCopy(copy, dataDir, name)) {
        QFile::remove(copy); // unmarked, the file waits in the transfer folder
        return false;
    }
    sharingStepReached();
    if (!setTakenMark(path, pcName, identity))
        return false;
    sharingStepReached();
    leaveWhenTakenByAll(xfrDir, path, identity);
    return true;
}

// What a kill left of a take; how many copies it put in place. A copy is whole once it has its
// hidden name (the library's copy goes through a temporary name). It goes into place when this PC
// marked it taken (as earlier builds did before the copy had its name), or when its file left the
// transfer folder; otherwise the file is taken again.
int settleTakenCopies(const QString& folder, const QString& dataDir, const QString& pcName)
{
    int placed = 0;
    const QDir dir(dataDir);
    for (const QString& hidden :
        dir.entryList({ QStringLiteral(".import-_Batchfile_*.log") }, QDir::Files | QDir::Hidden)) {
        const QString name = hidden.mid(8);
        const QString copy = dir.filePath(hidden);
        const QString there = lib_CombinePath(folder, name);
        const bool marked = QFileInfo::exists(there) && takenMark(there, pcName) == sharedFileIdentity(there);
        if (marked || !QFileInfo::exists(there)) {
            // The file may leave the transfer folder: with no place found the copy waits here for one.
            if (placeCopy(copy, dataDir, name)) {
                sharingStepReached();
                ++placed;
            }
            continue;
        }
        QFile::remove(copy);
        sharingStepReached();
    }
    return placed;
}

} // namespace

ExchangeOutcome ExportBatchfiles(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfrDir.isEmpty())
        return out;
    const QString folder = mailbox(xfrDir);
    if (const QString refusal = LocalStore::refusal(GetAppDataDir()); !refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return out;
    }
    if (!offerToCreateShared(folder, xfrDir, kDrivePrefix))
        return out;
    out.ran = true;
    FollowWaitingReplacedDatabase();
    {
        HourglassGuard hourglass;
        const QString dataDir = GetAppDataDir();
        const QString pcName = GetIniSetting(QStringLiteral("PCname"));
        const QDateTime now = seam<Clock>().now();
        // Closed only when there is one: with batch files off gstrBatchfile stays "".
        if (!gstrBatchfile.isEmpty() && lib_FileExists(gstrBatchfile))
            SetBatchfileName(true);
        passOnReplayed();

        // The database before the batch files: a PC that takes a batch file finds the families its saves
        // name waiting already, whatever cuts this export short.
        registerSharingPc(xfrDir, pcName, dataDir);
        out.database = ExportDatabase();
        const QStringList files = filesIn(dataDir, kPattern);
        const QString done = lib_CombinePath(dataDir, QLatin1String(kBatchDoneFolder));
        if (!files.isEmpty())
            reportedMakePath("ExportBatchfiles", done);
        // A name in another case is this PC's name typed otherwise, unless a PC of that very name uses the folder.
        const QStringList others = sharingPcs(xfrDir);
        for (const QString& path : files) {
            const QString name = QFileInfo(path).fileName();
            if (!isOwnBatchFileName(name, pcName)
                || (!isBatchFileOfPc(name, pcName) && others.contains(batchFileWriter(name))))
                continue;
            ++out.count;
            // An export cut short after its record was made keeps that one record.
            if (!hasDoneRecord(done, path)) {
                reportedCopy("ExportBatchfiles", path, lib_CombinePath(done, batchDoneCopyName(name, now)), false);
                sharingStepReached();
            }
            if (!reportedMove("ExportBatchfiles", path, lib_CombinePath(folder, name), false))
                ++out.failed;
            sharingStepReached();
        }
        handOnFlagFile(folder);
    }
    report(host, out, QStringLiteral("exported"), QStringLiteral("Database exported"));
    tellSharing(xfrDir, GetAppDataDir(), false);
    return out;
}

ExchangeOutcome ImportBatchfiles(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfrDir.isEmpty())
        return out;
    const QString folder = mailbox(xfrDir);
    const QString dataDir = GetAppDataDir();
    if (!folderThere(
            folder, kDrivePrefix, QStringLiteral("Batch Transfer Dir (") + folder + QStringLiteral(") not found.")))
        return out;
    out.ran = true;
    FollowWaitingReplacedDatabase();
    takeFlagFile(folder);
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    QStringList tooLarge;
    const QStringList heldBefore = heldBatchfilesOfProgram().files;
    HeldBatchfiles held;
    {
        HourglassGuard hourglass;
        registerSharingPc(xfrDir, pcName, dataDir);
        // The database first: the batch files written against it come in only once its question is
        // answered, so a kill meanwhile never replays them against this PC's old families.
        out.database = ImportDatabase();
        // A take finished here is a file imported: the replay follows.
        out.count += settleTakenCopies(folder, dataDir, pcName);
        const QStringList newer = newerWriters(xfrDir);
        for (const QString& path : filesIn(folder, kPattern)) {
            const QString name = QFileInfo(path).fileName();
            // This PC's own by its exact name: a PC whose name differs only in case is another PC.
            if (isBatchFileOfPc(name, pcName) || newer.contains(batchFileWriter(name)))
                continue;
            // Refused where it lies: a copy would only be refused again in the data folder.
            if (regularFileSize(path) > kMaxBatchfileBytes) {
                tooLarge << QDir::toNativeSeparators(path);
                continue;
            }
            const QString identity = sharedFileIdentity(path);
            if (identity.isEmpty())
                continue; // gone meanwhile, or not a file
            if (takenMark(path, pcName) == identity) {
                // Taken before; a kill may have kept it from leaving when this PC was the last.
                leaveWhenTakenByAll(xfrDir, path, identity);
                continue;
            }
            // Not taken here, or a marker that is not this PC's taking of this very file: taken (again),
            // the replay's record keeps a step from being done twice.
            ++out.count;
            if (!takeBatchFile(xfrDir, path, dataDir, pcName, identity))
                ++out.failed;
        }
        removeOrphanMarks(folder, pcName);
        removeOrphanMarks(lib_CombinePath(xfrDir, QStringLiteral("Database")), pcName);
        held = heldBatchfilesOfProgram();
    }
    const QString note = out.database ? importedDatabaseNote() : QString();
    // The files that wait for their families are named once here; the replay passes them by.
    QStringList more { longUnseenText(longUnseenPcs(xfrDir, pcName, seam<Clock>().now())),
        heldBatchfilesText(held.senders),
        filedBeforeCutImportText(dataDir, GetIniSetting(QStringLiteral("SrcDir")), pcName) };
    more.removeAll(QString());
    report(host, out, QStringLiteral("imported"),
        QStringLiteral("Database imported") + (note.isEmpty() ? QString() : QStringLiteral("\r\n") + note),
        more.join(QStringLiteral("\r\n")));
    if (out.database)
        importedDatabaseNoteShown();
    if (!tooLarge.isEmpty())
        lib_Exclamation(QStringLiteral("These files in the transfer folder are named like batch files but are larger "
                                       "than %1 MB, which no batch file is, so they were not imported: %2. Delete "
                                       "them there, or ask on the PC that wrote them what they are.")
                            .arg(kMaxBatchfileBytes / (1024 * 1024))
                            .arg(tooLarge.join(QStringLiteral(", "))));
    tellSharing(xfrDir, dataDir, out.database);
    // A file that waited no longer does (the database it waited for was declined): replayed as ever.
    const bool released = std::any_of(
        heldBefore.begin(), heldBefore.end(), [&](const QString& path) { return !held.files.contains(path); });
    if (out.count > 0 || out.database || released)
        host.refresh();
    passOnReplayed();
    return out;
}

} // namespace qv
