#include "storage/exchange/batchfiles.h"

#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/common.h"
#include "storage/globals.h"
#include "storage/settings.h"
#include "storage/exchange/transfer_sharing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void report(ExchangeHost& host, const ExchangeOutcome& out, const QString& verb, const QString& dbLine,
    const QString& unseen = {})
{
    gstrMsg = countText(out.count, verb);
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be moved)").arg(out.failed);
    if (out.database)
        gstrMsg += QStringLiteral("\r\n") + dbLine;
    if (!unseen.isEmpty())
        gstrMsg += QStringLiteral("\r\n") + unseen;
    host.setStatusText(gstrMsg);
    lib_Information(gstrMsg, 3);
}

// A batch file of another PC comes in under a hidden name, is marked taken by this PC, and then
// takes its name: a kill before the mark leaves the file to be taken again, one after it the copy
// to be put in place (settleTakenCopies). It leaves the transfer folder once every PC that uses the
// folder has taken it.
QString incomingName(const QString& dataDir, const QString& name)
{
    return lib_CombinePath(dataDir, QStringLiteral(".import-") + name);
}

bool takeBatchFile(const QString& xfrDir, const QString& path, const QString& dataDir, const QString& pcName)
{
    const QString name = QFileInfo(path).fileName();
    const QString copy = incomingName(dataDir, name);
    QFile::remove(copy);
    if (!reportedCopy("ImportBatchfiles", path, copy, false))
        return false;
    if (!setTakenMark(path, pcName, name)) {
        QFile::remove(copy);
        return false;
    }
    if (!renameNoReplace(copy, lib_CombinePath(dataDir, name)))
        return false;
    if (takenByAll(xfrDir, path, batchFileWriter(name), name)) {
        QFile::remove(path);
        removeTakenMarks(path);
    }
    return true;
}

// What a kill left of a take: a copy marked taken goes into place, any other goes.
void settleTakenCopies(const QString& folder, const QString& dataDir, const QString& pcName)
{
    const QDir dir(dataDir);
    for (const QString& hidden :
        dir.entryList({ QStringLiteral(".import-_Batchfile_*.log") }, QDir::Files | QDir::Hidden)) {
        const QString name = hidden.mid(8);
        const QString copy = dir.filePath(hidden);
        if (takenMark(lib_CombinePath(folder, name), pcName) == name && renameNoReplace(copy, dir.filePath(name)))
            continue;
        QFile::remove(copy);
    }
}

} // namespace

ExchangeOutcome ExportBatchfiles(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfrDir.isEmpty())
        return out;
    const QString folder = mailbox(xfrDir);
    if (!offerToCreateShared(folder, xfrDir, kDrivePrefix))
        return out;
    out.ran = true;
    {
        HourglassGuard hourglass;
        const QString dataDir = GetAppDataDir();
        const QString pcName = GetIniSetting(QStringLiteral("PCname"));
        const QDateTime now = seam<Clock>().now();
        // Closed only when there is one: with batch files off gstrBatchfile stays "".
        if (!gstrBatchfile.isEmpty() && lib_FileExists(gstrBatchfile))
            SetBatchfileName(true);

        const QStringList files = filesIn(dataDir, kPattern);
        const QString done = lib_CombinePath(dataDir, QLatin1String(kBatchDoneFolder));
        if (!files.isEmpty())
            reportedMakePath("ExportBatchfiles", done);
        for (const QString& path : files) {
            const QString name = QFileInfo(path).fileName();
            if (!isOwnBatchFileName(name, pcName))
                continue;
            ++out.count;
            // An export cut short after its record was made keeps that one record.
            if (!hasDoneRecord(done, path))
                reportedCopy("ExportBatchfiles", path, lib_CombinePath(done, batchDoneCopyName(name, now)), false);
            if (!reportedMove("ExportBatchfiles", path, lib_CombinePath(folder, name), false))
                ++out.failed;
        }
        registerSharingPc(xfrDir, pcName);
        out.database = ExportDatabase();
        handOnFlagFile(folder);
    }
    report(host, out, QStringLiteral("exported"), QStringLiteral("Database exported"));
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
    takeFlagFile(folder);
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    {
        HourglassGuard hourglass;
        registerSharingPc(xfrDir, pcName);
        // The database first: the batch files written against it come in only once its question is
        // answered, so a kill meanwhile never replays them against this PC's old families.
        out.database = ImportDatabase();
        settleTakenCopies(folder, dataDir, pcName);
        for (const QString& path : filesIn(folder, kPattern)) {
            const QString name = QFileInfo(path).fileName();
            if (isOwnBatchFileName(name, pcName))
                continue;
            if (!takenMark(path, pcName).isEmpty()) {
                // Taken before; a kill may have kept it from leaving when this PC was the last.
                if (takenByAll(xfrDir, path, batchFileWriter(name), name)) {
                    QFile::remove(path);
                    removeTakenMarks(path);
                }
                continue;
            }
            ++out.count;
            if (!takeBatchFile(xfrDir, path, dataDir, pcName))
                ++out.failed;
        }
    }
    const QString note = out.database ? importedDatabaseNote() : QString();
    report(host, out, QStringLiteral("imported"),
        QStringLiteral("Database imported") + (note.isEmpty() ? QString() : QStringLiteral("\r\n") + note),
        longUnseenText(longUnseenPcs(xfrDir, pcName, seam<Clock>().now())));
    if (out.count > 0 || out.database)
        host.refresh();
    return out;
}

} // namespace qv
