/*
 * Wraps Linux file calls for QString paths, which native() encodes before each call. Functions
 * that take err pass the errno of a failed call through fail(), while the plain queries answer
 * with false, -1 or Kind::Missing. A copy goes from copyContents to copyData, which tries two
 * kernel copies and ends in copyByReading; all three work on the same two descriptors and their
 * file offsets. removeTree lets nftw call removeEntry for each entry and gets the reason for a
 * failure back through a thread-local variable.
 */
#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::fs {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Returns false so that a caller can store the error and leave in one statement. err may be null.
bool fail(int* err, int value)
{
    if (err)
        *err = value;
    return false;
}

// Owns one descriptor and closes it on destruction; -1 stands for none. It cannot be copied,
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the close's own failure (a delayed write error shows up here).
    int close()
    {
        const int rc = ::close(m_fd);
        // Cleared even when close fails: Linux has released the number by then, and a second close
        // from the destructor could hit a descriptor opened meanwhile by another thread.
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Nearest existing folder of path, for file-system questions about a path not yet made.
QByteArray existingAncestor(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    struct stat st;
    // Climbs one folder at a time until stat succeeds: for /a/b/c where only /a exists, the result
    // is /a. A dangling link counts as missing here, since stat follows it.
    while (!p.isEmpty() && ::stat(native(p).constData(), &st) != 0) {
        const QString parent = QFileInfo(p).absolutePath();
        // The root is its own parent, so without this a failing stat on it would loop forever.
        if (parent == p)
            break;
        p = parent;
    }
    return native(p);
}

// The most one kernel call is asked to copy. cancel is read only between calls, so this also
// bounds how much is copied after a cancel request.
constexpr size_t kChunk = 8 * 1024 * 1024;

bool cancelled(const int32_t* cancel)
{
    return cancel && *cancel != 0;
}

// Plain read and write, for file systems where neither kernel copy works.
bool copyByReading(int in, int out, off_t from, const int32_t* cancel, int* err)
{
    // Puts both files at from, so that the copy goes on exactly after the bytes the kernel calls
    // have moved.
    if (::lseek(in, from, SEEK_SET) < 0 || ::lseek(out, from, SEEK_SET) < 0)
        return fail(err, errno);
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        if (cancelled(cancel))
            return fail(err, ECANCELED);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(err, errno);
        }
        if (n == 0)
            return true;
        // write may take fewer bytes than it is given, so the rest of the buffer is offered again
        // from done.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return fail(err, errno);
            }
            done += w;
        }
    }
}

// Both kernel calls get null offsets and so move the descriptors' own file offsets. That lets each
// method take over where the one before stopped, with copied holding the same position for
// copyByReading.
bool copyData(int in, int out, off_t size, const int32_t* cancel, int* err)
{
    off_t copied = 0;
    bool kernelCopy = true;
    // A size of 0 skips this loop with kernelCopy still true, so the reading pass copies whatever
    // the file does hold, as with /proc files that report no size.
    while (copied < size && kernelCopy) {
        if (cancelled(cancel))
            return fail(err, ECANCELED);
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // 0 before size is reached does not prove the end of the file, so sendfile gets to decide.
        // The listed errors say that this pair of files cannot be copied this way; others, such as
        // ENOSPC, end the copy.
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)
            kernelCopy = false;
        else
            return fail(err, errno);
    }
    if (kernelCopy) {
        // The file may have grown while it was copied: take the rest too.
        return copyByReading(in, out, copied, cancel, err);
    }
    bool sendfileWorks = true;
    while (sendfileWorks) {
        if (cancelled(cancel))
            return fail(err, ECANCELED);
        const ssize_t n = ::sendfile(out, in, nullptr, kChunk);
        if (n > 0) {
            copied += n;
            continue;
        }
        // End of input, wherever that now is: size plays no part in this loop, so a file that grew
        // is copied to its end.
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return fail(err, errno);
        sendfileWorks = false;
    }
    return copyByReading(in, out, copied, cancel, err);
}

// nftw hands its callback no user pointer, so the error travels through this variable. Being per
// thread, it keeps removals on different threads apart.
thread_local int tTreeError = 0;

// FTW_DP marks a folder whose contents were already visited, so rmdir finds it emptied. An entry
// that has vanished meanwhile (ENOENT) counts as removed. A non-zero return ends the walk.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    const int rc = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    if (rc != 0 && errno != ENOENT) {
        tTreeError = errno;
        return 1;
    }
    return 0;
}

} // namespace

RenameResult renameNoReplace(const QString& from, const QString& to, int* err)
{
    const QByteArray f = native(from), t = native(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::Done;
    int e = errno;
    // The kernel or file system does not know the flag. Files then go through link and unlink,
    // while folders, which cannot be hard-linked, go on to the existence check and plain rename.
    if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        struct stat st;
        if (::lstat(f.constData(), &st) != 0) {
            e = errno;
        } else if (!S_ISDIR(st.st_mode) && ::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return RenameResult::Done;
        } else if (!S_ISDIR(st.st_mode) && errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            // For anything but a folder the link was just tried, so errno is still its error. An
            // existing target gives EEXIST here and leaves the source untouched.
            e = errno;
        } else if (::lstat(t.constData(), &st) == 0) {
            // No hard links on this file system (FAT): a check, then the plain rename.
            e = EEXIST;
        } else if (::rename(f.constData(), t.constData()) == 0) {
            return RenameResult::Done;
        } else {
            e = errno;
        }
    }
    if (err)
        *err = e;
    if (e == EEXIST || e == ENOTEMPTY)
        return RenameResult::TargetExists;
    if (e == EXDEV)
        return RenameResult::CrossDevice;
    return RenameResult::Failed;
}

bool renameOver(const QString& from, const QString& to, int* err)
{
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return true;
    return fail(err, errno);
}

bool exchange(const QString& a, const QString& b, int* err)
{
    if (::renameat2(AT_FDCWD, native(a).constData(), AT_FDCWD, native(b).constData(), RENAME_EXCHANGE) == 0)
        return true;
    return fail(err, errno);
}

bool hardLink(const QString& existing, const QString& link, int* err)
{
    if (::link(native(existing).constData(), native(link).constData()) == 0)
        return true;
    return fail(err, errno);
}

// The target is created by this call or not at all, so the unlink after a failed copy cannot hit a
// file that was there before.
CopyResult copyContents(const QString& source, const QString& target, bool durable, const int32_t* cancel, int* err)
{
    Fd in(::open(native(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        fail(err, errno);
        return CopyResult::Failed;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        fail(err, errno);
        return CopyResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(err, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return CopyResult::Failed;
    }
    const QByteArray t = native(target);
    // O_EXCL makes an existing target fail with EEXIST. The mask drops the set-id and sticky bits
    // (04755 becomes 0755), and the process umask may narrow the mode further.
    Fd out(::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) {
        const int e = errno;
        fail(err, e);
        return e == EEXIST ? CopyResult::TargetExists : CopyResult::Failed;
    }
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    int e = 0;
    bool ok = copyData(in.get(), out.get(), st.st_size, cancel, &e);
    // This flushes the file's contents only; the new name in its folder is a matter for
    // syncFolder.
    if (ok && durable && ::fsync(out.get()) != 0) {
        e = errno;
        ok = false;
    }
    // The close runs whether or not the copy worked, but its error counts only when nothing failed
    // earlier, so the first cause is the one reported.
    if (out.close() != 0 && ok) {
        e = errno;
        ok = false;
    }
    if (ok)
        return CopyResult::Done;
    ::unlink(t.constData());
    // e was kept aside because the unlink may change errno.
    fail(err, e);
    return e == ECANCELED ? CopyResult::Cancelled : CopyResult::Failed;
}

bool readTimes(const QString& path, Times* out)
{
    struct statx sx;
    if (::statx(AT_FDCWD, native(path).constData(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) != 0)
        return false;
    auto ns = [](const struct statx_timestamp& ts) { return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec; };
    // The mask tells whether the file system supplied a birth time; without that bit the field has
    // no meaning.
    out->birth = (sx.stx_mask & STATX_BTIME) ? ns(sx.stx_btime) : 0;
    out->access = ns(sx.stx_atime);
    out->write = ns(sx.stx_mtime);
    return true;
}

bool writeTimes(const QString& path, int64_t access, int64_t write, int* err)
{
    auto ts = [](int64_t ns) {
        struct timespec t;
        t.tv_sec = static_cast<time_t>(ns / 1000000000);
        t.tv_nsec = static_cast<long>(ns % 1000000000);
        // Division truncates toward zero, but utimensat wants 0 to 999999999 nanoseconds. For -1
        // ns the division gives 0 s and -1 ns, which becomes -1 s and 999999999 ns.
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1000000000;
            --t.tv_sec;
        }
        return t;
    };
    const struct timespec times[2] = { ts(access), ts(write) };
    if (::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0)
        return true;
    return fail(err, errno);
}

Kind kindOf(const QString& path)
{
    struct stat st;
    // A failing stat of whatever cause gives Missing, so a dangling link or an unreadable parent
    // folder looks the same as no file.
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(native(a).constData(), &sa) != 0 || ::stat(native(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameFileSystem(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(existingAncestor(a).constData(), &sa) != 0 || ::stat(existingAncestor(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

int64_t fileSize(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool removeFile(const QString& path, int* err)
{
    if (::unlink(native(path).constData()) == 0)
        return true;
    return fail(err, errno);
}

int64_t changeTime(const QString& path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return -1;
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool isPlainFile(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeTree(const QString& path, int* err)
{
    // Cleared so that an earlier failure on this thread is not reported again.
    tTreeError = 0;
    // FTW_DEPTH visits contents before their folder, which rmdir needs. 16 limits the folders nftw
    // holds open at once, not the depth of the tree.
    const int rc = ::nftw(native(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    if (rc == 0)
        return true;
    // tTreeError stays 0 when nftw itself failed, for instance on a missing path; errno then holds
    // the reason.
    return fail(err, tTreeError ? tTreeError : errno);
}

bool syncFolder(const QString& folder, int* err)
{
    Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(err, errno);
    // EINVAL means that this file system cannot sync a folder, which is accepted as success.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return fail(err, errno);
    return true;
}

bool writeAll(int fd, const char* data, int64_t size, int* err)
{
    for (int64_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(err, errno);
        // Without this, a write that keeps taking nothing would loop forever.
        if (n == 0)
            return fail(err, EIO);
        done += n;
    }
    return true;
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString writeErrorText(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return QStringLiteral("the disk is full");
    return errorText(err);
}

} // namespace qv::fs
