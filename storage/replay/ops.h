#pragma once

#include "storage/replay/replay.h"

#include <QElapsedTimer>

namespace qv {

// The replay's file operations through the library's safe file operations and the photo copy and
// rotation; a move to the put-aside folder never replaces a photo already there.
class LibReplayOps : public ReplayFileOps {
public:
    bool fileExists(const QString& path) override;
    bool makePath(const QString& folder) override;
    bool copyFile(const QString& source, const QString& target) override;
    CopyResult copyFileResized(
        const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode) override;
    bool moveFile(const QString& source, const QString& target) override;
    bool renameFile(const QString& path, const QString& newName) override;
    bool killFile(const QString& path, bool permanent) override;
    bool deltree(const QString& folder) override;
    bool nameFile(const QString& from, const QString& to) override;
    bool rotateJpeg(const QString& path, bool right) override;
};

// Whether a repaint is due at nowMs (a monotonic clock): the first one is, then one at least
// intervalMs after the last one that was.
class RepaintThrottle {
public:
    explicit RepaintThrottle(qint64 intervalMs = 50)
        : m_interval(intervalMs)
    {
    }
    bool due(qint64 nowMs)
    {
        if (m_last >= 0 && nowMs - m_last < m_interval)
            return false;
        m_last = nowMs;
        return true;
    }
    void reset() { m_last = -1; }

private:
    qint64 m_interval;
    qint64 m_last = -1;
};

// The progress window, the trace log and the shared stopwatch of the program. The window is
// repainted at most every 50 ms: a repaint costs far more than a command of the replay.
class ProgramReplayHost : public ReplayHost {
public:
    explicit ProgramReplayHost(QString traceLogPath)
        : m_traceLog(std::move(traceLogPath))
    {
    }
    void progressShow(int count, const QString& caption) override;
    void progressStep(int done) override;
    void progressHide() override;
    void trace(const QString& message) override;
    QString familyName(qint32 id) override;
    QString familyIdentity(qint32 id) override;
    qint32 familyIdOfIdentity(const QString& identity) override;
    qint32 stopwatch(int command) override;
    // Passed on to the registered main window, and kept in the rename log.
    void familyFolderRenamed(const QString& from, const QString& to) override;
    qint32 familyIdNamed(const QString& folderName) override;
    QString presentFamilyFolder(const QString& folderName) override;

private:
    QString m_traceLog;
    QElapsedTimer m_clock;
    RepaintThrottle m_throttle;
};

} // namespace qv
