#pragma once

#include <QString>
#include <cstdint>

namespace qv::fs {

// Thin POSIX layer under the library's file routines. Paths are literal: "*" and "?" are
// ordinary characters here. Every function sets *err to an errno value when it fails.

enum class RenameResult { Done, TargetExists, CrossDevice, Failed };

// Renames from to to, never replacing an existing to (renameat2 with RENAME_NOREPLACE; on a file
// system without it, a hard link and an unlink, which fail just as atomically when to exists).
RenameResult renameNoReplace(const QString& from, const QString& to, int* err = nullptr);

// Renames from to to, replacing a file already at to in one step (plain rename).
bool renameOver(const QString& from, const QString& to, int* err = nullptr);

// Swaps two existing names atomically (RENAME_EXCHANGE). False where the file system cannot.
bool exchange(const QString& a, const QString& b, int* err = nullptr);

// A new hard link; false where the file system has none.
bool hardLink(const QString& existing, const QString& link, int* err = nullptr);

// Copies the contents of source into a new file at target (created exclusively, with the
// source's permission bits). Uses copy_file_range, so that a copy on one file system can share
// blocks or run inside the kernel; falls back to sendfile and then to read/write. cancel, when
// given, is read between chunks: non-zero stops the copy. With durable the data reach the disk
// before it returns. On failure the partial target is removed.
enum class CopyResult { Done, TargetExists, Cancelled, Failed };
CopyResult copyContents(
    const QString& source, const QString& target, bool durable, const int32_t* cancel, int* err = nullptr);

// Times in nanoseconds since 1970-01-01 UTC. The birth time is 0 where the file system keeps none.
struct Times {
    int64_t birth = 0;
    int64_t access = 0;
    int64_t write = 0;
};
bool readTimes(const QString& path, Times* out);
// Sets the access and write times; Linux offers no way to set a birth time.
bool writeTimes(const QString& path, int64_t access, int64_t write, int* err = nullptr);

enum class Kind { Missing, File, Folder, Other };
// What path names, following symbolic links.
Kind kindOf(const QString& path);
// True when both names exist and are the same file (same device and inode).
bool sameFile(const QString& a, const QString& b);
// True when both paths lie on the same file system (the folder of a missing path is asked).
bool sameFileSystem(const QString& a, const QString& b);
int64_t fileSize(const QString& path);

bool removeFile(const QString& path, int* err = nullptr);

// The status-change time (ns since 1970, UTC; moved by every write, rename and link and never
// set by a program), or -1 when path is missing. Does not follow a final symbolic link.
int64_t changeTime(const QString& path);
// True when path is a regular file itself (not a link, folder, pipe or device).
bool isPlainFile(const QString& path);
// Removes a folder tree without following symbolic links and without crossing into other
// file systems mounted below it.
bool removeTree(const QString& path, int* err = nullptr);

// Flushes a folder's entries to the disk, so that a rename into it outlasts a power cut.
bool syncFolder(const QString& folder, int* err = nullptr);

// Writes all size bytes to fd, going on after a short write (a full disk shows only at the write
// after it, which fails with ENOSPC).
bool writeAll(int fd, const char* data, int64_t size, int* err = nullptr);

QString errorText(int err);
// The reason a write failed, for a message: a full disk or quota says so in plain words.
QString writeErrorText(int err);

} // namespace qv::fs
