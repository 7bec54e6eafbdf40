/*
 * Copies, moves, replaces, deletes and renames files and folders, and reads and sets their times.
 * In a copy, mayPlace decides, copyBeside fills a temporary name in the target's folder, placeInto
 * gives that file the target's name, and the source's times are put on it. A move of a plain file
 * within one file system hands the source itself to placeInto; otherwise it copies durably and
 * deletes the source last. gstrCopyTempFile names the temporary copy in progress and is cleared
 * once that is placed or dropped.
 */
#include "foundation/file_operations.h"

#include "foundation/copy_leftovers.h"
#include "foundation/globals.h"
#include "foundation/like_pattern.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/proc_frame.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/jpeg_transform.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "platform/thumbnail_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTime>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Draws of a free temporary name before the copy gives up.
constexpr int kTempNameDraws = 200; // 10 random, each of the 100 two-digit names, then wider numbers

QString removeQuotes(const QString& path)
{
    const QString t = path.trimmed();
    // Quotes go only as a pair. The length check keeps a single quote character from counting as
    // both ends.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        return t.mid(1, t.size() - 2);
    return t;
}

// Names the file copied and its copy as the caller knows them, never a temporary name.
[[noreturn]] void raiseCopyError(const QString& detail, const QString& source, const QString& target)
{
    throw AppError(kErrLibGeneral, QStringLiteral("lib_CopyFile"),
        QStringLiteral("Failed to copy file") + kCrLf + detail + kCrLf + QStringLiteral("Src=") + source + kCrLf
            + QStringLiteral("Tgt=") + target);
}

// Copies source to a fresh temporary name beside target and returns that name.
QString copyBeside(const QString& source, const QString& target, bool durable)
{
    // Noted before a temporary name exists, so that a kill during the copy still leaves the folder
    // in the journal.
    noteCopyFolder(QFileInfo(target).absolutePath());
    for (int draw = 0; draw < kTempNameDraws; ++draw) {
        const QString temp = copyTempName(target, copyTempNumber(draw));
        // A target that itself looks like a temporary name, such as "a.~07", can be drawn as its
        // own temporary name while no mark is set.
        if (temp == target || fs::kindOf(temp) != fs::Kind::Missing)
            continue;
        gstrCopyTempFile = temp;
        // Reset for each attempt, so that a cancel meant for an earlier copy does not stop this
        // one.
        glngCopyCancel = 0;
        int err = 0;
        switch (fs::copyContents(source, temp, durable, &glngCopyCancel, &err)) {
        case fs::CopyResult::Done:
            // gstrCopyTempFile still names the file here; whoever places or drops it must clear
            // it.
            return temp;
        case fs::CopyResult::TargetExists:
            continue; // taken between the look and the create
        case fs::CopyResult::Cancelled:
        case fs::CopyResult::Failed:
            gstrCopyTempFile.clear();
            raiseCopyError(fs::errorText(err), source, target);
        }
    }
    gstrCopyTempFile.clear();
    raiseCopyError(QStringLiteral("No free temporary name"), source, target);
}

// Keeps the old target reachable under a free temporary name beside it while the new file takes
// its name: a hard link, or a copy where the file system has none. "" when neither can be made.
QString stepAside(const QString& target)
{
    noteCopyFolder(QFileInfo(target).absolutePath());
    for (int draw = 0; draw < kTempNameDraws; ++draw) {
        const QString name = copyTempName(target, copyTempNumber(draw));
        if (name == target || fs::kindOf(name) != fs::Kind::Missing)
            continue;
        int err = 0;
        if (fs::hardLink(target, name, &err))
            return name;
        if (err == EEXIST)
            continue;
        // These errors say that a link cannot be made here, or that the file has reached its link
        // limit, and lead on to the copy. Any other error gives up with the target untouched.
        if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK)
            return {};
        // A hard link shares the times of the file, a copy does not, so they are carried over by
        // hand.
        FileTimes times;
        const bool haveTimes = lib_GetFileTimes(target, times);
        switch (fs::copyContents(target, name, false, nullptr, &err)) {
        case fs::CopyResult::Done:
            if (haveTimes)
                lib_SetFileTimes(name, times);
            return name;
        case fs::CopyResult::TargetExists:
            continue;
        default:
            return {};
        }
    }
    return {};
}

// The old version, now under holder, to the Trash as target (else deleted permanently, as
// lib_KillFile does). True when holder is gone.
bool retireOldVersion(const QString& holder, const QString& target)
{
    QString why;
    seam<RecycleBin>().moveToTrashAs(holder, target, &why);
    // Whether the name is gone decides, not what the Trash call returned. isSymLink asks about the
    // name itself, so a dangling link does not pass for a removed file.
    if (fs::kindOf(holder) == fs::Kind::Missing && !QFileInfo(holder).isSymLink())
        return true;
    if (lib_FileInUse(holder))
        return false;
    fs::removeFile(holder);
    return fs::kindOf(holder) == fs::Kind::Missing && !QFileInfo(holder).isSymLink();
}

[[noreturn]] void raiseOldTargetStays()
{
    throw AppError(kErrLibGeneral, QStringLiteral("lib_CopyFile"),
        QStringLiteral("Failed to copy file") + kCrLf + QStringLiteral("Could not delete existing target file"));
}

// Puts the file from (a temporary copy beside target, or with isMove the file being moved) at
// target. An existing target is replaced in one step (the old version steps aside first and goes
// to the Trash only once the new one holds the name), so a kill at any moment leaves the old or
// the new file under the name. Raises on failure, with the old target in place, naming source.
void placeInto(const QString& from, const QString& target, bool isMove, const QString& source)
{
    // In a move, from is the user's own file and must survive a failure; a temporary copy is
    // thrown away.
    auto discardFrom = [&] {
        if (!isMove)
            fs::removeFile(from);
        gstrCopyTempFile.clear();
    };
    int err = 0;
    if (!lib_FileExists(target)) {
        // Not renameOver, because another program may have created the target since the check
        // above.
        if (fs::renameNoReplace(from, target, &err) == fs::RenameResult::Done) {
            gstrCopyTempFile.clear();
            return;
        }
        discardFrom();
        raiseCopyError(fs::errorText(err), source, target);
    }
    // The old version needs its second name before the rename below takes the first one away;
    // without it nothing could be put back later.
    const QString old = stepAside(target);
    if (old.isEmpty()) {
        discardFrom();
        raiseOldTargetStays();
    }
    if (!fs::renameOver(from, target, &err)) {
        fs::removeFile(old); // the target still holds the old version
        discardFrom();
        raiseCopyError(fs::errorText(err), source, target);
    }
    gstrCopyTempFile.clear();
    // The copy keeps its source's last-write time, which may be the old file's: its thumbnail must go.
    ThumbnailStore::user().forget(target);
    if (retireOldVersion(old, target))
        return;
    // The old version cannot be removed: it takes its name back, a moved file goes home first.
    if (isMove && !fs::hardLink(target, from))
        fs::renameNoReplace(target, from);
    // This rename takes the target's name from the new file. For a copy that was its last name; a
    // moved file is given its source name back first, because it would otherwise be lost here.
    fs::renameOver(old, target);
    raiseOldTargetStays();
}

QString targetFileFor(const QString& source, const QString& target)
{
    // A trailing "/" marks a folder: "/a/x.jpg" to "/b/" gives "/b/x.jpg".
    return target.endsWith('/') ? target + QFileInfo(source).fileName() : target;
}

// The part of a copy or move decided before anything is touched.
bool mayPlace(const QString& source, const QString& target, bool overwrite)
{
    // Comparing the texts alone would miss two paths to one file, and replacing a file by itself
    // would retire the source. A refusal is reported as false, not as an error.
    if (source == target || fs::sameFile(source, target))
        return false;
    return overwrite || !lib_FileExists(target);
}

bool copyOne(const QString& source, const QString& target, bool overwrite, bool durable)
{
    if (source.isEmpty() || target.isEmpty())
        raiseCopyError(fs::errorText(ENOENT), source, target); // a temporary name would land in the current folder
    if (!mayPlace(source, target, overwrite))
        return false;
    FileTimes times;
    // Read before the copy, since reading the source can change its last-access time.
    const bool haveTimes = lib_GetFileTimes(source, times);
    const QString temp = copyBeside(source, target, durable);
    placeInto(temp, target, false, source);
    if (!lib_FileExists(target))
        return false;
    if (haveTimes)
        lib_SetFileTimes(target, times);
    // A move deletes the source next: the new name must be on the disk first.
    return !durable || fs::syncFolder(QFileInfo(target).absolutePath());
}

QStringList matchingFiles(const QString& folder, const QString& pattern)
{
    QString p = pattern;
    // As in DOS patterns, "*.*" also has to match names without a dot. It is replaced wherever it
    // stands, so "a*.*" becomes "a*".
    p.replace(QStringLiteral("*.*"), QStringLiteral("*"), Qt::CaseInsensitive);
    QStringList out;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        if (lib_Like(name, p))
            out << dir.filePath(name);
    return out;
}

OleDate oleFromUtc(const QDateTime& utc)
{
    static const QDate epoch(1899, 12, 30);
    // Whole days since 30 December 1899 plus the part of the day: 1 January 1900, 06:00 gives
    // 2.25.
    return epoch.daysTo(utc.date()) + utc.time().msecsSinceStartOfDay() / 86400000.0;
}

OleDate dateOfNs(int64_t ns, bool utc)
{
    // The part below a millisecond is dropped.
    const qint64 ms = ns / 1000000;
    return utc ? oleFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))
               : oleFromDateTime(QDateTime::fromMSecsSinceEpoch(ms)); // offset in force at that date
}

int64_t pickTime(const fs::Times& t, QChar kind)
{
    // A birth time of 0 counts as unknown, and the last-write time stands in for it. Letters other
    // than C and A mean last write.
    if (kind == 'C')
        return t.birth ? t.birth : t.write;
    if (kind == 'A')
        return t.access;
    return t.write;
}

} // namespace

// Draws 0 to 9 are random. Draws 10 to 109 go through each number from 0 to 99 once, from an
// offset fixed for the process, so a free two-digit name is not missed by chance: with offset 95,
// draw 10 gives 5 and draw 109 gives 4. Later draws give random numbers from 100 to 999999.
int copyTempNumber(int draw)
{
    auto* rng = QRandomGenerator::global();
    if (draw < 10)
        return static_cast<int>(rng->bounded(100));
    if (draw < 110) {
        static int offset = static_cast<int>(rng->bounded(100));
        return (offset + draw) % 100;
    }
    return 100 + static_cast<int>(rng->bounded(999900));
}

namespace {

QString gCopyTempMark; // ".qv-<PC>-<machine>-" once set; the process is added at each use (a fork has its own)

QString baseOfTarget(const QString& target)
{
    // The dot is sought in the file name alone, so dots in folder names do no harm: "/a.b/pic.jpg"
    // gives "/a.b/pic", and "/a.b/pic" stays whole.
    const QString name = QFileInfo(target).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? target : target.left(target.size() - (name.size() - dot));
}

} // namespace

QString copyTempName(const QString& target, int number)
{
    // For "/p/a.jpg" and number 7 the name is "/p/a.~07" without a mark, and
    // "/p/a.qv-PC-0123abcd-42.~07" in process 42 with one. Two digits are the least; 100 and above
    // are written in full.
    const QString mark = gCopyTempMark.isEmpty() ? QString() : gCopyTempMark + QString::number(::getpid());
    return baseOfTarget(target) + mark + QStringLiteral(".~")
        + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

void setCopyTempOwner(const QString& pcName)
{
    // This layout and the expression in parseCopyTempMark must change together, or leftovers of
    // ended runs are no longer recognised as such.
    gCopyTempMark = QStringLiteral(".qv-") + copyTempOwnerMark(pcName) + u'-' + copyTempMachine() + u'-';
    setJpegTempMark(gCopyTempMark);
}

// Writes and syncs the bytes under temp, then renames it to path in one step, so path holds either
// the old or the new contents. temp must be on the same file system as path, or the rename fails.
// step, if given, runs before the rename is tried and again after it has succeeded.
bool writeFileReplacing(
    const QString& path, const QByteArray& bytes, const QString& temp, const std::function<void()>& step)
{
    const QByteArray tmp = QFile::encodeName(temp);
    // O_CREAT with O_EXCL fails when the name is taken, even by a link, so an existing file is not
    // written into.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from written. An interrupted
        // call is repeated; another error, or 0 bytes, leaves the file short, and whole becomes
        // false.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool whole = written == bytes.size() && ::fsync(fd) == 0;
    // Closed even after a failed write, to free the descriptor. Its result counts because some
    // file systems report a write error only at close.
    const bool closed = ::close(fd) == 0;
    if (step)
        step();
    if (!closed || !whole || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    if (step)
        step();
    // Syncing the folder makes the rename itself last through a power cut. A failure here does not
    // change the result, as path already holds the new contents.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool saveFileReplacing(const QString& path, const QByteArray& bytes)
{
    noteCopyFolder(QFileInfo(path).absolutePath());
    for (int draw = 0; draw < 200; ++draw) {
        const QString temp = copyTempName(path, copyTempNumber(draw));
        if (QFileInfo::exists(temp) || QFileInfo(temp).isSymLink())
            continue;
        // Only the search for a free name is repeated; the first one found gets a single attempt,
        // and its result stands.
        return writeFileReplacing(path, bytes, temp);
    }
    return false;
}

bool isCopyTempNameOf(const QString& fileName, const QString& targetFileName)
{
    const QString base = baseOfTarget(targetFileName);
    if (!fileName.startsWith(base + u'.') || !isCopyTempName(fileName))
        return false;
    // Accepts both forms that copyTempName makes. For the target "a.jpg", "a.~07" and
    // "a.qv-PC-0123abcd-42.~07" pass, while "a.b.~07" fails because its rest begins with ".b".
    const QString rest = fileName.mid(base.size());
    return rest.startsWith(QLatin1String(".~"))
        || (rest.startsWith(QLatin1String(".qv-")) && parseCopyTempMark(fileName));
}

bool lib_CopyFile(const QString& source, const QString& target, bool overwrite, bool /*retry*/)
{
    return framed("lib_CopyFile", [&] { return copyOne(source, targetFileFor(source, target), overwrite, false); });
}

bool lib_CopyMatchingFiles(
    const QString& folder, const QString& pattern, const QString& targetFolder, bool overwrite, bool /*retry*/)
{
    return framed("lib_CopyFile", [&] {
        const QStringList files = matchingFiles(folder, pattern);
        // No matching file at all gives false.
        bool all = !files.isEmpty();
        const QString tgt = targetFolder.endsWith('/') ? targetFolder : targetFolder + '/';
        // copyOne stands left of && so that it still runs after an earlier file gave false; an
        // error it raises does end the loop.
        for (const QString& f : files)
            all = copyOne(f, tgt + QFileInfo(f).fileName(), overwrite, false) && all;
        return all;
    });
}

bool lib_MoveFile(const QString& source, const QString& target, bool overwrite, bool /*retry*/)
{
    const QString tgt = targetFileFor(source, target);
    // Only a plain file can take the rename path, and only within one file system; the rest is
    // copied and then deleted.
    const bool rename = fs::kindOf(source) == fs::Kind::File && fs::sameFileSystem(source, tgt);
    if (rename) {
        return framed("lib_MoveFile", [&] {
            if (!mayPlace(source, tgt, overwrite))
                return false;
            placeInto(source, tgt, true, source);
            return lib_FileExists(tgt) && !lib_FileExists(source);
        });
    }
    // Taken before the copy, so that the source is deleted only when the target has the same
    // length.
    const int64_t size = fs::fileSize(source);
    const bool copied = framed("lib_CopyFile", [&] { return copyOne(source, tgt, overwrite, true); });
    if (!copied || fs::fileSize(tgt) != size)
        return false;
    // Deleted for good rather than sent to the Trash, since the contents live on at the target.
    return lib_KillFile(source, true);
}

bool lib_KillFile(const QString& path, bool permanent)
{
    return framed("lib_KillFile", [&] {
        // A file that is already gone counts as success.
        if (!lib_FileExists(path))
            return true;
        QString why;
        if (permanent)
            fs::removeFile(path);
        else
            seam<RecycleBin>().moveToTrash(path, &why);
        if (!lib_FileExists(path))
            return true;
        // Reached when the first attempt left the file there. Unless it is in use it is now
        // deleted directly, so even with permanent false a file can go without passing through the
        // Trash.
        if (lib_FileInUse(path))
            return false;
        fs::removeFile(path);
        return !lib_FileExists(path);
    });
}

bool lib_KillMatchingFiles(const QString& folder, const QString& pattern, bool permanent)
{
    return framed("lib_KillFile", [&] {
        const QStringList files = matchingFiles(folder, pattern);
        for (const QString& f : files)
            lib_KillFile(f, permanent);
        // The results of the single deletions are not used; a second look at the folder decides.
        return matchingFiles(folder, pattern).isEmpty();
    });
}

bool lib_Deltree(QString& folder, bool contentsOnly, int countdownSeconds, bool permanent)
{
    // Keeps the caller's text for the messages, since folder is overwritten once the checks have
    // passed; a refusal leaves folder as it was.
    const QString given = folder;
    if (given.startsWith(QLatin1String("\\\\"))) {
        lib_Critical(QStringLiteral("UNCs are not yet supported"), countdownSeconds);
        return false;
    }
    QString trimmed = given.trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith('/')) {
        lib_Critical(
            QStringLiteral("Directory ") + given + QStringLiteral(" invalid (either no drive or dir specified)"),
            countdownSeconds);
        return false;
    }
    // "/" and the mount points this port calls drives ("/media/<user>/<label>", ...), also through a link.
    const auto isDriveRoot = [](const QString& p) {
        const QString clean = QDir::cleanPath(p);
        return !p.isEmpty() && (clean == QLatin1String("/") || clean == lib_DriveFromPath(clean));
    };
    // Tested as typed and with links resolved. canonicalFilePath is empty for a path that does not
    // exist, and isDriveRoot answers false to that.
    if (isDriveRoot(trimmed) || isDriveRoot(QFileInfo(trimmed).canonicalFilePath())) {
        lib_Critical(QStringLiteral("Directory ") + given + QStringLiteral(" invalid (drive root not allowed)"),
            countdownSeconds);
        return false;
    }
    const QString home = QDir(QDir::homePath()).canonicalPath();
    const QString canonical = QFileInfo(trimmed).canonicalFilePath();
    // Without the isEmpty test, a missing path and a home folder that cannot be resolved would
    // both be empty and count as equal.
    if (QDir::cleanPath(trimmed) == QDir::cleanPath(QDir::homePath()) || (!canonical.isEmpty() && canonical == home)) {
        lib_Critical(QStringLiteral("Directory ") + given + QStringLiteral(" invalid (home folder not allowed)"),
            countdownSeconds);
        return false;
    }
    // With the slash left on, the system would follow a link to the folder behind it instead of
    // naming the link.
    if (trimmed.endsWith('/'))
        trimmed.chop(1);
    folder = trimmed;

    auto removeFolder = [permanent](const QString& path) {
        if (permanent)
            return fs::removeTree(path);
        QString why;
        return seam<RecycleBin>().moveToTrash(path, &why);
    };
    const QFileInfo info(trimmed);
    // isSymLink is asked as well because isDir is false for a dangling link. A plain file or a
    // missing path gives false.
    if (!contentsOnly)
        return (info.isDir() || info.isSymLink()) && removeFolder(trimmed);

    bool all = true;
    const QDir dir(trimmed);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        // Links to existing files fall through to the last branch with the ordinary files. Each
        // removal stands left of &&, so one failure does not keep the remaining entries from being
        // tried.
        if (e.isDir() && !e.isSymLink())
            all = removeFolder(e.filePath()) && all;
        else if (e.isSymLink() && (!e.exists() || e.isDir())) // the link itself, never what it points to
            all = (permanent ? fs::removeFile(e.filePath()) : removeFolder(e.filePath())) && all;
        else
            all = lib_KillFile(e.filePath(), permanent) && all;
    }
    return all;
}

bool lib_MakePath(const QString& folder)
{
    return framed("lib_MakePath", [&] {
        const QString trimmed = removeQuotes(folder);
        if (fs::kindOf(trimmed) == fs::Kind::Folder)
            return true;
        const QStringList parts = trimmed.split('/', Qt::SkipEmptyParts);
        if (parts.size() > 100)
            throw AppError(
                kErrLibGeneral, QStringLiteral("lib_GetLineParts3"), QStringLiteral("LineParts array too small"));
        QString path;
        for (const QString& part : parts) {
            path += '/' + part;
            if (fs::kindOf(path) == fs::Kind::Folder)
                continue;
            // EEXIST passes because another program may have made the folder since the look above.
            // If a file has that name instead, the next mkdir fails or the final check gives
            // false.
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
                throw AppError(kErrLibGeneral, QStringLiteral("lib_MakePath"),
                    QStringLiteral("Could not create folder ") + path + QStringLiteral(": ") + fs::errorText(errno));
        }
        return fs::kindOf(path.isEmpty() ? QStringLiteral("/") : path) == fs::Kind::Folder;
    });
}

bool lib_FileExists(const QString& path)
{
    const fs::Kind k = fs::kindOf(removeQuotes(path));
    // A folder gives false, so this does not tell whether a name is free.
    return k == fs::Kind::File || k == fs::Kind::Other;
}

bool lib_FileExistsMatching(const QString& folder, const QString& pattern)
{
    return !matchingFiles(folder, pattern).isEmpty();
}

bool lib_FileInUse(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // Renaming a file to its own name changes nothing, so this works as a probe. A missing path is
    // not in use; other errors count as in use, such as the one a read-only file system gives.
    if (std::rename(p.constData(), p.constData()) == 0)
        return false;
    return errno != ENOENT && errno != ENOTDIR;
}

OleDate lib_FileDate(const QString& path, const QString& kind, std::optional<OleDate> newDate, bool utc)
{
    fs::Times t;
    // A file whose times cannot be read gives kZeroDate.
    if (!fs::readTimes(path, &t))
        return kZeroDate;
    const QChar k = kind.isEmpty() ? QChar('M') : kind.at(0).toUpper();
    if (!newDate)
        return dateOfNs(pickTime(t, k), utc);
    const QDateTime when = dateTimeFromOle(*newDate, utc ? Qt::UTC : Qt::LocalTime);
    // The creation time cannot be set: with "C" nothing is written, and the present value is
    // returned.
    if (when.isValid() && k != 'C') {
        const int64_t ns = int64_t(when.toMSecsSinceEpoch()) * 1000000;
        // Both times are written in one call, so the one not asked for is passed back as it was
        // read. Reading again then returns what the file system stored, which may be coarser.
        fs::writeTimes(path, k == 'A' ? ns : t.access, k == 'A' ? t.write : ns);
        fs::readTimes(path, &t);
    }
    return dateOfNs(pickTime(t, k), false);
}

bool lib_GetFileTimes(const QString& path, FileTimes& times)
{
    fs::Times t;
    if (!fs::readTimes(path, &t))
        return false;
    times = { t.birth, t.access, t.write };
    return true;
}

bool lib_SetFileTimes(const QString& path, const FileTimes& times)
{
    // The creation time in times is not written.
    return fs::writeTimes(path, times.LastAccessTime, times.LastWriteTime);
}

bool lib_NameFile(const QString& oldPath, const QString& newPath)
{
    if (oldPath.isEmpty() || newPath.isEmpty())
        return false;
    const fs::RenameResult r = fs::renameNoReplace(oldPath, newPath);
    if (r == fs::RenameResult::Done)
        return true;
    // Only a plain file bound for another file system goes on to the copy; other failures end
    // here.
    if (r != fs::RenameResult::CrossDevice || fs::kindOf(oldPath) != fs::Kind::File)
        return false;
    try {
        if (lib_FileExists(newPath))
            return false;
        const int64_t size = fs::fileSize(oldPath);
        FileTimes times;
        const bool haveTimes = lib_GetFileTimes(oldPath, times);
        const QString temp = copyBeside(oldPath, newPath, true);
        // The length is checked before the copy gets its final name, and oldPath is removed last,
        // after the folder is synced, so a failure at any step leaves the old file in place.
        if (fs::fileSize(temp) != size || fs::renameNoReplace(temp, newPath) != fs::RenameResult::Done) {
            fs::removeFile(temp);
            gstrCopyTempFile.clear();
            return false;
        }
        gstrCopyTempFile.clear();
        if (haveTimes)
            lib_SetFileTimes(newPath, times);
        if (!fs::syncFolder(QFileInfo(newPath).absolutePath()))
            return false;
        return fs::removeFile(oldPath);
    } catch (const AppError&) {
        // copyBeside raises its errors; here they become a plain false.
        return false;
    }
}

bool lib_RenameFile(const QString& path, const QString& newName)
{
    // Only the last part of newName is used, so the file stays in its folder: "../x.jpg" counts as
    // "x.jpg". A name ending in "/" has no last part and is refused.
    const QString name = QFileInfo(newName).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString target = QFileInfo(path).absolutePath() + '/' + name;
    return fs::renameNoReplace(path, target) == fs::RenameResult::Done;
}

QString lib_ShortPath(const QString& path)
{
    // An existing path comes back unchanged, a missing one as "".
    return fs::kindOf(path) == fs::Kind::Missing ? QString() : path;
}

} // namespace qv
