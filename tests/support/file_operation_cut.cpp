/*
 * Counts the file operations reported to the gate and, at a chosen number, ends the process, runs
 * a callback or starts answering ENOSPC. The arming functions fill one process-wide plan, the
 * hooks ask whether it is armed and then pass the gate, and disarming returns the count. A gate
 * result of 0 lets the call go on.
 */
#include "file_operation_cut.h"

#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unistd.h>

extern "C" int qv_file_operation_hooks_present;

namespace qv::test {
namespace {

std::atomic<bool> g_armed { false };
std::atomic<int> g_count { 0 };
FileCut g_how = FileCut::Count;
int g_at = 0;
std::function<void()> g_onCut;
std::mutex g_whatLock;
QString g_what;
QByteArray g_after; // armFileOperationKillAfter's path end, until met

} // namespace

void armFileOperationCut(FileCut how, int at, std::function<void()> onCut)
{
    // A real reference, so that the hooks are linked into every binary that arms the cut.
    if (!qv_file_operation_hooks_present)
        std::abort();
    // The flag drops before the plan changes and rises only once the counter is back at 0.
    g_armed = false;
    g_how = how;
    g_at = at;
    g_onCut = std::move(onCut);
    g_count = 0;
    {
        std::lock_guard lock(g_whatLock);
        g_what.clear();
        g_after.clear();
    }
    g_armed = true;
}

void armFileOperationKillAfter(const QString& pathEnd, std::function<void()> onCut)
{
    // The huge number keeps the cut out of reach until a path matches. Arming clears g_after, so
    // it is set afterwards.
    armFileOperationCut(FileCut::Kill, std::numeric_limits<int>::max(), std::move(onCut));
    std::lock_guard lock(g_whatLock);
    g_after = pathEnd.toUtf8();
}

int disarmFileOperationCut()
{
    g_armed = false;
    g_onCut = {};
    return g_count;
}

QString fileOperationCutWhat()
{
    std::lock_guard lock(g_whatLock);
    return g_what;
}

} // namespace qv::test

using namespace qv::test;

extern "C" int qv_file_operation_armed() noexcept
{
    return g_armed.load(std::memory_order_relaxed) ? 1 : 0;
}

extern "C" int qv_file_operation_gate(const char* what, const char* path, int needsRoom) noexcept
{
    const int n = g_count.fetch_add(1);
    if (g_how == FileCut::Kill && n < g_at) {
        std::lock_guard lock(g_whatLock);
        if (!g_after.isEmpty() && QByteArray(path).endsWith(g_after)) {
            g_after.clear();
            // If call 5 matches, the cut moves to 6: call 5 still returns 0 below, and call 6 ends
            // the process.
            g_at = n + 1;
        }
    }
    if (n < g_at)
        return 0;
    if (n == g_at) {
        std::lock_guard lock(g_whatLock);
        g_what = QLatin1String(what) + (*path ? u' ' + QFileInfo(QString::fromUtf8(path)).fileName() : QString());
    }
    switch (g_how) {
    case FileCut::Count:
        return 0;
    case FileCut::Kill:
        if (n == g_at) {
            // _exit then skips exit handlers and stdio flushing, much as a sudden death would.
            g_armed = false;
            if (g_onCut)
                g_onCut();
            ::_exit(9);
        }
        return 0;
    case FileCut::DiskFull:
        return needsRoom ? ENOSPC : 0;
    case FileCut::Cancel:
        if (n == g_at && g_onCut)
            g_onCut();
        return 0;
    }
    return 0;
}
