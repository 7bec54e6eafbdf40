// The C library's calls that change files, defined in the test binary so that they pass through
// the file-operation cut (file_operation_cut.h). No header that declares them is included here:
// each is declared once, by its definition, and reaches the kernel by its system call.

#include <asm/stat.h>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <linux/fcntl.h>
#include <sys/syscall.h>

// Incomplete types are enough here, as the hooks only hand these pointers on.
struct _IO_FILE;
struct iovec;
struct timespec;

extern "C" {
long syscall(long number, ...) noexcept;
int fileno(_IO_FILE* stream) noexcept;

// From file_operation_cut.cpp: whether the cut is armed, and the gate a call passes (0 to go on,
// else the errno it fails with).
int qv_file_operation_armed() noexcept;
int qv_file_operation_gate(const char* what, const char* path, int needsRoom) noexcept;
int qv_file_operation_hooks_present = 1;
}

namespace {

// Gives a refused call the C library's form of failure: errno set and -1 returned. Callers that
// return int narrow the result.
long fail(int err)
{
    errno = err;
    return -1;
}

// The mask 0170000 keeps the file type bits: a mode of 0100644 leaves 0100000, a regular file.
// Pipes, sockets, terminals and folders give false, as does a bad descriptor, whose error then
// comes from the kernel.
bool regularFile(int fd)
{
    struct stat st {};
    return syscall(SYS_fstat, fd, &st) == 0 && (st.st_mode & 0170000) == 0100000;
}

// Flags of 0 follow symbolic links, so a link whose target is gone counts as missing.
bool exists(int dirfd, const char* path)
{
    struct stat st {};
    return syscall(SYS_newfstatat, dirfd, path, &st, 0) == 0;
}

// 0 to go on; an errno to fail with.
int onFd(const char* what, int fd, bool needsRoom)
{
    // The armed test comes first, so an unarmed call is spared the extra fstat.
    if (!qv_file_operation_armed() || !regularFile(fd))
        return 0;
    return qv_file_operation_gate(what, "", needsRoom ? 1 : 0);
}

// A write needs room only where it makes the file longer: one in place reuses its blocks.
int onWrite(int fd, unsigned long size, long offset)
{
    if (!qv_file_operation_armed())
        return 0;
    struct stat st {};
    if (syscall(SYS_fstat, fd, &st) != 0 || (st.st_mode & 0170000) != 0100000)
        return 0;
    // A negative offset stands for a plain write. It lands at the end of the file with O_APPEND,
    // else at the current position, which lseek by 0 reads without moving it.
    if (offset < 0)
        offset = (syscall(SYS_fcntl, fd, F_GETFL) & O_APPEND) ? long(st.st_size)
                                                             : syscall(SYS_lseek, fd, 0L, 1 /* SEEK_CUR */);
    // In a file of 100 bytes, 20 bytes at offset 80 end at 100 and need no room, while 21 bytes
    // end at 101 and do. If the position can't be read, offset is still negative and the write
    // counts as growing.
    const bool grows = size > 0 && (offset < 0 || offset + long(size) > long(st.st_size));
    return qv_file_operation_gate("write", "", grows ? 1 : 0);
}

// The gate dereferences its path, so a null one is turned into an empty string first.
int onPath(const char* what, const char* path, bool needsRoom)
{
    return qv_file_operation_armed() ? qv_file_operation_gate(what, path ? path : "", needsRoom ? 1 : 0) : 0;
}

int onOpen(int dirfd, const char* path, int flags)
{
    // An open that neither creates nor truncates changes no file, so it takes no number in the
    // count.
    if (!qv_file_operation_armed() || !(flags & (O_CREAT | O_TRUNC)))
        return 0;
    // Existence has to be looked up before the open creates the file. Truncating a file that
    // exists is counted but needs no room, so it still works under DiskFull.
    return qv_file_operation_gate("create", path, (flags & O_CREAT) && !exists(dirfd, path) ? 1 : 0);
}

// The open and creat hooks all end here, so each such call passes the gate once.
long openAt(int dirfd, const char* path, int flags, unsigned mode)
{
    if (const int err = onOpen(dirfd, path, flags))
        return fail(err);
    return syscall(SYS_openat, dirfd, path, flags, mode);
}

unsigned modeOf(int flags, va_list args)
{
    // Callers pass a mode only with flags that may create a file. Reading the variable argument
    // without one would be undefined behaviour, so 0 is used instead.
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, unsigned) : 0u;
}

} // namespace

extern "C" {

long write(int fd, const void* buffer, unsigned long size)
{
    // The -1 makes onWrite work out where the bytes will land.
    if (const int err = onWrite(fd, size, -1))
        return fail(err);
    return syscall(SYS_write, fd, buffer, size);
}

long pwrite64(int fd, const void* buffer, unsigned long size, long offset)
{
    if (const int err = onWrite(fd, size, offset))
        return fail(err);
    return syscall(SYS_pwrite64, fd, buffer, size, offset);
}

long pwrite(int fd, const void* buffer, unsigned long size, long offset)
{
    // Forwarding to the 64-bit twin, rather than asking the gate here too, keeps it at one count
    // per call.
    return pwrite64(fd, buffer, size, offset);
}

long writev(int fd, const iovec* vector, int count)
{
    // Room is asked for whenever there are entries, without comparing against the file's length as
    // onWrite does.
    if (const int err = onFd("write", fd, count > 0))
        return fail(err);
    return syscall(SYS_writev, fd, vector, count);
}

unsigned long fwrite(const void* buffer, unsigned long size, unsigned long count, void* stream)
{
    using Real = unsigned long (*)(const void*, unsigned long, unsigned long, void*);
    // fwrite works on a stream's buffer and has no system call of its own, so the next definition
    // in the library search order does the work. The static keeps the look-up to one.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fwrite"));
    // The count is taken when fwrite is called, not when the buffer reaches the kernel. Empty
    // writes and streams without a descriptor pass uncounted.
    if (qv_file_operation_armed() && size * count > 0) {
        const int fd = fileno(static_cast<_IO_FILE*>(stream));
        if (fd >= 0) {
            if (const int err = onFd("write", fd, true)) {
                errno = err;
                // fwrite reports items written, so failure is 0 here and not -1.
                return 0;
            }
        }
    }
    return real(buffer, size, count, stream);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeOf(flags, args);
    va_end(args);
    return int(openAt(AT_FDCWD, path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeOf(flags, args);
    va_end(args);
    return int(openAt(AT_FDCWD, path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeOf(flags, args);
    va_end(args);
    return int(openAt(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeOf(flags, args);
    va_end(args);
    return int(openAt(dirfd, path, flags, mode));
}

int creat(const char* path, unsigned mode)
{
    return int(openAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode));
}

int creat64(const char* path, unsigned mode)
{
    return creat(path, mode);
}

int rename(const char* from, const char* to) noexcept
{
    // The old name is the one given to the gate, so a kill aimed by path end matches the source of
    // a rename, not its target.
    if (const int err = onPath("rename", from, false))
        return int(fail(err));
    return int(syscall(SYS_rename, from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    if (const int err = onPath("rename", from, false))
        return int(fail(err));
    return int(syscall(SYS_renameat, fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept
{
    if (const int err = onPath("rename", from, false))
        return int(fail(err));
    return int(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

int link(const char* existing, const char* name) noexcept
{
    // The gate gets the new name, and room is needed because the folder gains an entry.
    if (const int err = onPath("link", name, true))
        return int(fail(err));
    return int(syscall(SYS_link, existing, name));
}

int linkat(int fromDir, const char* existing, int toDir, const char* name, int flags) noexcept
{
    if (const int err = onPath("link", name, true))
        return int(fail(err));
    return int(syscall(SYS_linkat, fromDir, existing, toDir, name, flags));
}

int unlink(const char* path) noexcept
{
    if (const int err = onPath("unlink", path, false))
        return int(fail(err));
    return int(syscall(SYS_unlink, path));
}

int unlinkat(int dirfd, const char* path, int flags) noexcept
{
    // With AT_REMOVEDIR the call removes a folder, so it is reported under the same word as rmdir.
    if (const int err = onPath(flags & AT_REMOVEDIR ? "rmdir" : "unlink", path, false))
        return int(fail(err));
    return int(syscall(SYS_unlinkat, dirfd, path, flags));
}

int mkdir(const char* path, unsigned mode) noexcept
{
    // A folder already there needs no room, so under DiskFull the kernel can still answer EEXIST
    // instead of the gate's ENOSPC.
    if (const int err = onPath("mkdir", path, !exists(AT_FDCWD, path)))
        return int(fail(err));
    return int(syscall(SYS_mkdir, path, mode));
}

int mkdirat(int dirfd, const char* path, unsigned mode) noexcept
{
    if (const int err = onPath("mkdir", path, !exists(dirfd, path)))
        return int(fail(err));
    return int(syscall(SYS_mkdirat, dirfd, path, mode));
}

int rmdir(const char* path) noexcept
{
    if (const int err = onPath("rmdir", path, false))
        return int(fail(err));
    return int(syscall(SYS_rmdir, path));
}

int ftruncate(int fd, long length) noexcept
{
    // No room is asked for even when the file gets longer, since that normally leaves a hole
    // without blocks.
    if (const int err = onFd("truncate", fd, false))
        return int(fail(err));
    return int(syscall(SYS_ftruncate, fd, length));
}

int ftruncate64(int fd, long length) noexcept
{
    return ftruncate(fd, length);
}

int truncate(const char* path, long length) noexcept
{
    if (const int err = onPath("truncate", path, false))
        return int(fail(err));
    return int(syscall(SYS_truncate, path, length));
}

int truncate64(const char* path, long length) noexcept
{
    return truncate(path, length);
}

int fsync(int fd)
{
    // onFd lets only regular files through to the gate, so syncing a folder is carried out but not
    // counted.
    if (const int err = onFd("sync", fd, false))
        return int(fail(err));
    return int(syscall(SYS_fsync, fd));
}

int fdatasync(int fd)
{
    if (const int err = onFd("sync", fd, false))
        return int(fail(err));
    return int(syscall(SYS_fdatasync, fd));
}

int utimensat(int dirfd, const char* path, const timespec* times, int flags) noexcept
{
    // Linux accepts a null path here, meaning dirfd itself; the gate then sees an empty one.
    if (const int err = onPath("times", path, false))
        return int(fail(err));
    return int(syscall(SYS_utimensat, dirfd, path, times, flags));
}

long copy_file_range(int in, long* inOffset, int out, long* outOffset, unsigned long size, unsigned flags)
{
    // Only the output file changes, so its descriptor decides whether the copy is counted.
    if (const int err = onFd("copy", out, size > 0))
        return fail(err);
    return syscall(SYS_copy_file_range, in, inOffset, out, outOffset, size, flags);
}

long sendfile(int out, int in, long* offset, unsigned long size) noexcept
{
    // The output comes first in this call, the reverse of copy_file_range. Sending to a socket is
    // not counted.
    if (const int err = onFd("copy", out, size > 0))
        return fail(err);
    return syscall(SYS_sendfile, out, in, offset, size);
}

long sendfile64(int out, int in, long* offset, unsigned long size) noexcept
{
    return sendfile(out, in, offset, size);
}

int fallocate(int fd, int mode, long offset, long length)
{
    // Room is asked for whatever the mode or range.
    if (const int err = onFd("allocate", fd, true))
        return int(fail(err));
    return int(syscall(SYS_fallocate, fd, mode, offset, length));
}

int fallocate64(int fd, int mode, long offset, long length)
{
    return fallocate(fd, mode, offset, length);
}

} // extern "C"
