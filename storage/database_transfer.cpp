#include "storage/database_transfer.h"

#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/batch_file.h"
#include "storage/database.h"
#include "storage/database_incoming.h"
#include "storage/family.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace qv {

namespace {

const QString kDbFileName = QLatin1String(kExeName) + QStringLiteral("Data.mdb");

double dateOrZero(const Variant& v)
{
    return v.isNull() || v.isEmpty() || v.isText() ? 0.0 : v.toDouble();
}

QString textOrEmpty(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

MsgAnswer askYesNo(const QString& text)
{
    return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::No);
}

void tellUnreadable(const QString& path, const QString& reason)
{
    lib_Exclamation(QStringLiteral("The database copy in the transfer folder could not be used:@%1@%2@"
                                   "Neither database was changed.")
                        .arg(path, reason));
}

// The library's copy raises its failures; here they are reported and the copy counts as failed.
bool copyReported(const char* caller, const QString& source, const QString& target, bool overwrite)
{
    try {
        if (lib_CopyFile(source, target, overwrite))
            return true;
        lib_ErrorHandler(QLatin1String(caller), kErrLibGeneral,
            QStringLiteral("%1 could not be copied to %2.").arg(source, target), true);
    } catch (const AppError& e) {
        lib_ErrorHandler(QLatin1String(caller), e.number(), e.description(), true);
    }
    return false;
}

// A free hidden name in the folder of path, for a file about to be made there.
QString freeNameBeside(const QString& path)
{
    const QFileInfo info(path);
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-XXXXXX"));
    if (!probe.open())
        return {};
    return probe.fileName(); // removed again when probe goes
}

bool localChangedSinceExport()
{
    return dateOrZero(GetDbParam(QStringLiteral("LastDbUpdate")))
        > dateOrZero(GetDbParam(QStringLiteral("LastExport")));
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool hasJournal(const QString& path)
{
    return QFileInfo::exists(path + QStringLiteral("-journal")) || QFileInfo::exists(path + QStringLiteral("-wal"));
}

} // namespace

QString exportedDatabasePath()
{
    const QString xfr = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfr.isEmpty())
        return {};
    return QDir(QDir(xfr).filePath(QStringLiteral("Database"))).filePath(kDbFileName);
}

Variant GetExportedDbParam(const QString& column)
{
    const QString path = exportedDatabasePath();
    if (path.isEmpty() || !entryExists(path))
        return {};
    IncomingDatabase rows;
    const QString reason = readIncomingDatabase(path, &rows);
    if (!reason.isEmpty())
        throw AppError(kErrDatabase, QStringLiteral("Database"), reason);
    bool found = false;
    const Variant value = incomingParam(rows, column, &found);
    if (!found)
        throw AppError(kErrDatabase, QStringLiteral("Database"),
            QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                           "or ordinal: %1")
                .arg(column));
    return value;
}

bool ExportDatabase()
{
    const QString target = exportedDatabasePath();
    if (target.isEmpty() || !localChangedSinceExport())
        return false;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));

    if (QFileInfo::exists(target)) {
        QString from = pcName;
        try {
            from = textOrEmpty(GetExportedDbParam(QStringLiteral("LastExportFromPC")));
        } catch (const AppError& e) {
            // Possibly still being written by another PC: leave it alone. Taken meanwhile by
            // another PC's import, it is no copy waiting.
            if (entryExists(target)) {
                tellUnreadable(target, e.description());
                return false;
            }
        }
        if (from != pcName && entryExists(target)) {
            const QString question
                = QStringLiteral("An updated database (family details) from another PC was found but has not yet "
                                 "been imported. Given you have updated the database on this PC, you will need to "
                                 "choose which copy to keep (and the changes in the other copy will be lost).")
                + QLatin1Char('\n') + QStringLiteral("Continue to export the copy from this PC?");
            if (askYesNo(question) != MsgAnswer::Yes) {
                lib_Information(
                    QStringLiteral("Don't forget to import the other copy by running one of the import functions."), 3);
                return false;
            }
        }
    }

    const QString folder = QFileInfo(target).absolutePath();
    try {
        lib_MakePath(folder);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("ExportDatabase"), e.number(), e.description(), true);
        return false;
    }

    // Written before the copy so that the copy carries them; put back if the copy fails.
    const Variant previousExport = GetDbParam(QStringLiteral("LastExport"));
    const Variant previousFrom = GetDbParam(QStringLiteral("LastExportFromPC"));
    SetDbParam(QStringLiteral("LastExport"), Variant::date(oleFromDateTime(seam<Clock>().now())));
    SetDbParam(QStringLiteral("LastExportFromPC"), pcName);

    const QString source = GetDatabasePath();
    CloseDatabase();
    bool copied = false;
    try {
        // Written beside the copy and renamed over it in one step: another PC's import may take
        // the copy away at any moment, and never finds it half-written.
        const QString fresh = freeNameBeside(target);
        copied = !fresh.isEmpty() && copyReported("ExportDatabase", source, fresh, false);
        int err = 0;
        if (copied && !fs::renameOver(fresh, target, &err)) {
            QFile::remove(fresh);
            lib_ErrorHandler(QStringLiteral("ExportDatabase"), kErrLibGeneral,
                QStringLiteral("%1 could not be copied to %2 (%3).").arg(source, target, fs::errorText(err)), true);
            copied = false;
        }
    } catch (...) {
        OpenDatabase();
        throw;
    }
    OpenDatabase();
    if (!copied) {
        SetDbParam(QStringLiteral("LastExport"), previousExport);
        SetDbParam(QStringLiteral("LastExportFromPC"), previousFrom);
    }
    return copied;
}

bool ImportDatabase()
{
    const QString source = exportedDatabasePath();
    if (source.isEmpty())
        return false;
    // An import takes the copy out of its name before it reads it again (below): what is imported
    // is what is removed, while a copy another PC exports meanwhile waits under the name.
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    const QFileInfo sourceInfo(source);
    const QString taken
        = sourceInfo.absolutePath() + QStringLiteral("/.") + sourceInfo.fileName() + QStringLiteral(".taken-") + pcName;
    if (entryExists(taken) && !renameNoReplace(taken, source))
        QFile::remove(taken); // left by an import cut short, and a newer copy waits
    if (!entryExists(source))
        return false;
    // Read once, checked, and never opened in place: what is checked is what goes live.
    IncomingDatabase rows;
    const QString reason = readIncomingDatabase(source, &rows);
    if (!reason.isEmpty()) {
        tellUnreadable(source, reason);
        return false;
    }
    if (textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))) == pcName)
        return false;

    if (!renameNoReplace(source, taken))
        return false; // taken by another PC meanwhile
    const auto putBack = [&] {
        if (!renameNoReplace(taken, source))
            QFile::remove(taken); // a newer copy waits
    };
    rows = {};
    if (const QString again = readIncomingDatabase(taken, &rows); !again.isEmpty()) {
        putBack();
        tellUnreadable(source, again);
        return false;
    }

    if (localChangedSinceExport()) {
        const QString question = QStringLiteral(
            "An updated database (family details) was found for importing, however the existing one on this "
            "computer has been updated since it was last exported. Do you want to continue to import the new "
            "database and lose any changes made in the local one?");
        if (askYesNo(question) != MsgAnswer::Yes) {
            putBack();
            return false;
        }
    }

    // A fresh database from our own schema holding the incoming rows, made beside the local one so
    // that it takes the local one's name in one rename; the local one goes to the Trash.
    const QString local = GetDatabasePath();
    const QString fresh = freeNameBeside(local);
    const QString written
        = fresh.isEmpty() ? QStringLiteral("no temporary name is free") : writeFreshDatabase(rows, fresh);
    if (!written.isEmpty()) {
        putBack();
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, written));
        return false;
    }

    CloseDatabase();
    QString failure;
    if (hasJournal(local)) {
        failure = QStringLiteral("a journal file lies beside the local database");
    } else {
        try {
            if (!lib_MoveFile(fresh, local, true))
                failure = QStringLiteral("%1 could not be moved to %2.").arg(fresh, local);
        } catch (const AppError& e) {
            failure = e.description();
        }
    }
    OpenDatabase();
    if (!failure.isEmpty()) {
        QFile::remove(fresh);
        putBack();
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, failure));
        return false;
    }
    // The family ID list in the source folder follows the families now in force.
    try {
        WriteFamilyIDsCsv();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
    }
    // Taken: the transfer copy goes, as a move would take it.
    bool removed = false;
    try {
        removed = lib_KillFile(taken, true);
    } catch (const AppError&) {
    }
    if (!removed)
        lib_Exclamation(
            QStringLiteral("The imported database copy could not be removed from the transfer folder:@%1").arg(source));
    return true;
}

} // namespace qv
