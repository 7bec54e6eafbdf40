/*
 * Connects the replay to the program: file operations go to the library's functions, and host
 * calls to the progress window, trace log, stopwatch and main window. progressShow starts the
 * clock and clears the throttle that progressStep then uses to skip repaints. A folder rename is
 * passed to the registered host, if there is one, and then logged either way.
 */
#include "storage/replay/ops.h"

#include "foundation/file_operations.h"
#include "foundation/trace_log.h"
#include "storage/replay/names.h"
#include "storage/exchange_host.h"
#include "storage/progress_protocol.h"

#include <algorithm>

namespace qv {

namespace {
// Progress counts are 16-bit, so a large one is clamped, not wrapped: 40000 gives 32767, where a
// plain cast would give -25536.
qint16 asCount(int n)
{
    return qint16(std::clamp(n, 0, 32767));
}

// Not owned here. It must be set back to null before the host it points to is destroyed, or the
// next folder rename calls a dead object.
ExchangeHost* g_exchangeHost = nullptr;
} // namespace

ExchangeHost* exchangeHost()
{
    return g_exchangeHost;
}

void setExchangeHost(ExchangeHost* host)
{
    g_exchangeHost = host;
}

bool LibReplayOps::fileExists(const QString& path)
{
    return lib_FileExists(path);
}

bool LibReplayOps::makePath(const QString& folder)
{
    // A raised error becomes false, so the caller has one kind of failure to handle.
    try {
        return lib_MakePath(folder);
    } catch (const std::exception&) {
        return false;
    }
}

bool LibReplayOps::copyFile(const QString& source, const QString& target)
{
    return lib_CopyFile(source, target, false, false);
}

CopyResult LibReplayOps::copyFileResized(
    const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode)
{
    return CopyFileResized(source, target, sizeCode, qualityCode);
}

bool LibReplayOps::moveFile(const QString& source, const QString& target)
{
    return lib_MoveFile(source, target, false, false);
}

bool LibReplayOps::renameFile(const QString& path, const QString& newName)
{
    return lib_RenameFile(path, newName);
}

bool LibReplayOps::killFile(const QString& path, bool permanent)
{
    return lib_KillFile(path, permanent);
}

bool LibReplayOps::deltree(const QString& folder)
{
    QString f = folder;
    return lib_Deltree(f, false, 0, false);
}

bool LibReplayOps::nameFile(const QString& from, const QString& to)
{
    return lib_NameFile(from, to);
}

bool LibReplayOps::rotateJpeg(const QString& path, bool right)
{
    return RotateJpegFile(path, right);
}

void ProgramReplayHost::progressShow(int count, const QString& caption)
{
    ProgressBarShow(asCount(count), caption);
    m_clock.start();
    // The clock starts again at 0, so an old time must go too: after a repaint at 90000 ms in an
    // earlier run, none would be due in this one before 90050 ms.
    m_throttle.reset();
}

void ProgramReplayHost::progressStep(int done)
{
    // The window shows the count it is given, so a skipped repaint loses nothing.
    if (m_throttle.due(m_clock.isValid() ? m_clock.elapsed() : 0))
        ProgressBarStep(asCount(done), 0);
}

void ProgramReplayHost::progressHide()
{
    ProgressBarHide();
}

void ProgramReplayHost::trace(const QString& message)
{
    lib_DebugPrint(message, true, m_traceLog);
}

qint32 ProgramReplayHost::stopwatch(int command)
{
    return lib_EventTimer(command);
}

} // namespace qv

namespace qv {

void ProgramReplayHost::familyFolderRenamed(const QString& from, const QString& to)
{
    if (ExchangeHost* host = exchangeHost())
        host->familyFolderRenamed(from, to);
    noteReplayedRename(*this, from, to);
}

} // namespace qv
