#pragma once

#include <QString>
#include <functional>

namespace qv::test {

// Every call of this process that changes a file or a folder: a write to a regular file (write,
// pwrite, writev, fwrite), a file created or truncated by open, a rename, link, unlink, mkdir,
// rmdir, truncate, sync, times set, or a copy in the kernel (copy_file_range, sendfile). The test
// binary defines these C functions itself, so the program's own routines, Qt's files and SQLite's
// database and journal all pass here; a copy made of many writes is cut inside itself.
//
// While armed, the calls are counted from 0; at call number `at`:
// - Count: nothing happens (the count tells how many a command makes);
// - Kill: onCut runs (the cut is disarmed first, so it may write files), then the process ends with
//   status 9 before the call is carried out;
// - DiskFull: from that call on, every call that needs room fails with ENOSPC (writes that make a
//   file longer, new files, new folders, links, copies); writes in place, renames, removals and
//   syncs still work;
// - Cancel: onCut runs once, then the call goes on.
// Calls from every thread count. Unarmed, the calls pass straight to the kernel.
enum class FileCut { Count, Kill, DiskFull, Cancel };
void armFileOperationCut(FileCut how, int at, std::function<void()> onCut = {});
// Kill, aimed: the process ends at the call after the first whose path ends with pathEnd (the call
// itself is carried out), wherever its number falls.
void armFileOperationKillAfter(const QString& pathEnd, std::function<void()> onCut = {});
// Disarms; the number of calls counted since arming.
int disarmFileOperationCut();
// The call at `at`, as "rename IMG_01(#2#).jpg", once the count reached it; "" before.
QString fileOperationCutWhat();

} // namespace qv::test
