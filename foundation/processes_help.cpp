/*
 * Starts programs, compacts SQLite databases, opens help pages, and supplies system folders, a
 * system id and temporary files. Compaction is the long path: lib_CompactDatabaseCL picks unused
 * names with freeName, has compactInto write and check a new file, and lets swapInto put it in
 * place only after both checks pass. The temporary folder held by runTempDir is the state that
 * lasts between calls; it is made on first need.
 */
#include "foundation/processes_help.h"

#include "foundation/file_operations.h"
#include "foundation/help_window.h"
#include "foundation/proc_frame.h"
#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(lcCompact, "qv.foundation.compact")

QString freeName(const QString& base, const QStringList& avoid)
{
    // The test does not reserve the name, so names already picked but not yet created have to come
    // in through avoid. After 200 taken candidates the result is empty.
    for (int draw = 0; draw < 200; ++draw) {
        const QString name = copyTempName(base, copyTempNumber(draw));
        if (!avoid.contains(name) && fs::kindOf(name) == fs::Kind::Missing)
            return name;
    }
    return {};
}

// Compacts file into temp; both checks included. False with a reason.
bool compactInto(const QString& file, const QString& temp, QString* why)
{
    // On failure temp may be left behind half written; the caller removes it. The inner block lets
    // go of the source before the new file is opened for its own check.
    try {
        {
            auto src = Database::open(file, Database::Mode::ReadOnly);
            const QString check = src->integrityCheck();
            if (check != QLatin1String("ok")) {
                *why = check;
                return false;
            }
            src->vacuumInto(temp);
        }
        auto out = Database::open(temp, Database::Mode::ReadOnly);
        const QString check = out->integrityCheck();
        if (check != QLatin1String("ok")) {
            *why = check;
            return false;
        }
        return true;
    } catch (const AppError& e) {
        *why = e.description();
        return false;
    }
}

// Puts temp at target atomically; the replaced file goes to the Trash. False, with both files
// as they were, when that cannot be done.
bool swapInto(const QString& temp, const QString& target)
{
    // The rename refuses to replace, so a file that appears at target after the test is not
    // overwritten.
    if (fs::kindOf(target) == fs::Kind::Missing)
        return fs::renameNoReplace(temp, target) == fs::RenameResult::Done;
    if (fs::exchange(temp, target)) {
        // temp now holds the old file.
        if (lib_KillFile(temp, false))
            return true;
        // The old file could not be moved away, so a second exchange puts it back at target and
        // the new one at temp.
        fs::exchange(temp, target);
        return false;
    }
    // No atomic exchange on this file system: the old file steps aside under a backup name and
    // comes back if the new one cannot take its place, so the database is never only in the Trash.
    const QString backup = target + QStringLiteral(".~old");
    // This fails when the backup name is already taken, and target has not moved yet.
    if (fs::renameNoReplace(target, backup) != fs::RenameResult::Done)
        return false;
    if (fs::renameNoReplace(temp, target) != fs::RenameResult::Done) {
        fs::renameNoReplace(backup, target);
        return false;
    }
    // The new database is already in place, so a backup that cannot be moved away does not turn
    // the result into a failure.
    lib_KillFile(backup, false);
    return true;
}

std::unique_ptr<QTemporaryDir>& runTempDir()
{
    // Returned by reference so that lib_GetTempFileName can fill or reset it. Its destruction at
    // program exit removes the folder with its contents.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

bool lib_RunApplication(const QString& program, const QStringList& arguments, bool wait, int* exitCode,
    const QString& startFolder, int timeoutSeconds)
{
    return framed("lib_RunApplication", [&] {
        const ProcessOutcome out = runProcess(program, arguments, wait, timeoutSeconds, startFolder);
        // exitCode is written only for a finished process; otherwise the caller's variable keeps
        // its value. The return value tells only that the program started, not that it succeeded.
        if (out.finished && exitCode)
            *exitCode = out.exitCode;
        return out.started;
    });
}

bool lib_CompactDatabaseCL(
    const QString& database, QString& target, bool overwrite, const QString& /*password*/, bool workOnCopy)
{
    HourglassGuard hourglass;
    // The target is now the database itself, which exists, so compacting in place needs overwrite
    // to be true. The caller sees the filled-in target even when the result is false.
    if (target.isEmpty())
        target = database;
    // Declared outside the try block so that the error text below can name it.
    QString temp;
    try {
        if (!lib_FileExists(database))
            return false;
        if (lib_FileExists(target) && !overwrite)
            return false;
        // A journal beside the file belongs to whoever wrote it; opening would roll it back.
        for (const QString& f : { database, target })
            for (const char* side : { "-journal", "-wal" })
                if (fs::kindOf(f + QLatin1String(side)) != fs::Kind::Missing) {
                    qCWarning(lcCompact) << "not compacting" << database << "beside" << f + QLatin1String(side);
                    return false;
                }
        // Read before the swap: when target is the database, the file carrying these times is
        // replaced.
        FileTimes times;
        const bool haveTimes = lib_GetFileTimes(database, times);
        temp = freeName(target, { target, database });
        if (temp.isEmpty())
            return false;
        QString source = database;
        QString copy;
        if (workOnCopy) {
            // temp exists only as a name at this point, so the disk test alone could hand out the
            // same name twice.
            copy = freeName(target, { target, database, temp });
            if (copy.isEmpty() || !lib_CopyFile(database, copy, true))
                return false;
            source = copy;
        }
        QString why;
        bool ok = compactInto(source, temp, &why);
        if (!ok)
            qCWarning(lcCompact) << "compaction of" << database << "failed:" << why;
        if (fs::kindOf(temp) != fs::Kind::Missing && !ok)
            fs::removeFile(temp);
        if (ok)
            ok = swapInto(temp, target);
        if (ok && haveTimes)
            lib_SetFileTimes(target, times);
        // The working copy goes whether or not the compaction succeeded.
        if (!copy.isEmpty())
            lib_KillFile(copy, false);
        return ok;
    } catch (const AppError& e) {
        const QString crlf = QStringLiteral("\r\n");
        throw AppError(e.number(), QStringLiteral("lib_CompactDatabaseCL"),
            e.description() + crlf + crlf + QStringLiteral("DB=") + database + crlf + QStringLiteral("Temp=") + temp);
    }
}

bool lib_DisplayHelp(const QString& helpFile, const QString& topic, const QString& anchor)
{
    QString page = helpFile;
    if (!topic.isEmpty()) {
        // A topic is a page beside the help file, never a path out of its folder.
        const QStringList parts = topic.split('/');
        // A leading or doubled "/" shows up as an empty part, so "/x", "a//b" and "../x" are all
        // refused, while "sub/page.html" passes.
        for (const QString& p : parts)
            if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
                return false;
        page = QFileInfo(helpFile).absolutePath() + '/' + topic;
    }
    if (fs::kindOf(page) != fs::Kind::File)
        return false;
    QUrl url = QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
    // The anchor is set apart from the path because fromLocalFile takes a "#" as part of the file
    // name.
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return HelpWindow::showPage(url) != nullptr;
}

int32_t lib_GetSerialNumber(const QString& /*drive*/)
{
    uint32_t id = 0;
    if (!rootFileSystemId(&id))
        return 0;
    // The id is reread as signed: 0xFFFFFFFE becomes -2 and returns 2, so two different ids can
    // share one number.
    const int32_t v = static_cast<int32_t>(id);
    if (v == INT32_MIN)
        throw AppError(6, QStringLiteral("lib_GetSerialNumber"), QStringLiteral("Overflow"));
    return v < 0 ? -v : v;
}

QString lib_GetSpecialFolder(int32_t folderId)
{
    switch (folderId) {
    case 35:
        return specialFolderPath(SpecialFolder::CommonAppData);
    case 5:
        return specialFolderPath(SpecialFolder::MyDocuments);
    case 39:
        return specialFolderPath(SpecialFolder::MyPictures);
    default:
        return {};
    }
}

QString lib_GetTempFileName(const QString& prefix, const QString& extension)
{
    auto& dir = runTempDir();
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Quorvantelmisk-XXXXXX"));
        if (!dir->isValid()) {
            // Cleared so that the next call tries again instead of finding an unusable folder.
            dir.reset();
            return {};
        }
    }
    const QString folder = dir->path() + '/';
    if (prefix.isEmpty())
        return folder;
    auto* rng = QRandomGenerator::global();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The bound is exclusive, so the number runs from 0 to FFFF and is padded to four digits:
        // 0x2F gives "002F".
        const QString name = folder + prefix
            + QStringLiteral("%1").arg(rng->bounded(0x10000), 4, 16, QLatin1Char('0')).toUpper()
            + QStringLiteral(".tmp");
        // O_EXCL makes the test and the creation one step, so the name cannot go to two callers. A
        // taken name draws another number, up to 1000 times; any other error ends the search.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        ::close(fd);
        if (extension.isEmpty())
            return name;
        // The empty .tmp file stays as the holder of the number: "abc002F.tmp" comes back as
        // "abc002F.pdf" for "pdf". The last point is the one before tmp, even when prefix contains
        // points.
        return name.left(name.lastIndexOf('.') + 1) + extension;
    }
    return {};
}

} // namespace qv
