/*
 * Writes trace lines and measures elapsed time in 32-bit milliseconds. tickCount supplies every
 * tick and since every difference, both for the routine timings of lib_DebugTrace and for the
 * stopwatch, whose state lives in the global gudtEventTimer between calls.
 */
#include "foundation/trace_log.h"

#include "foundation/globals.h"
#include "platform/clock.h"
#include "platform/seam.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace qv {

Q_LOGGING_CATEGORY(lcTrace, "qv.foundation.trace")

QString traceDateTimeText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("dd/MM/yy, HH:mm:ss, "));
}

void lib_DebugPrint(const QString& message, bool debugOutput, const QString& logPath, bool dateTime, bool noLineEnd,
                    const QString& prefix)
{
    QString text;
    if (!prefix.isEmpty())
        text += prefix + QStringLiteral(", ");
    if (dateTime)
        text += traceDateTimeText(seam<Clock>().now());
    text += message;
    if (debugOutput)
        qCDebug(lcTrace).noquote() << text;
    if (!logPath.isEmpty()) {
        QFile file(logPath);
        const QByteArray bytes = (noLineEnd ? text : text + QStringLiteral("\r\n")).toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
            qCWarning(lcTrace).noquote() << "cannot write the trace log" << logPath << file.errorString();
    }
    // Events handled here may run other code before the caller continues.
    seam<Clock>().pump(0);
}

QString debugTraceText(short depth, qint32 elapsedMs, const QString& routine)
{
    // Depth 1, 250 ms and Foo give ";(1)250;;Foo". The max keeps a negative depth from asking for
    // a negative length.
    return QStringLiteral(";(%1)%2").arg(depth).arg(elapsedMs) + QString(std::max(0, depth + 1), ';') + routine;
}

qint32 tickCount()
{
    // Keeps the low 32 bits, so the value turns negative after about 24.8 days and repeats after
    // 49.7.
    return qint32(quint32(quint64(seam<Clock>().monotonicMs())));
}

namespace {
qint32 since(qint32 later, qint32 earlier)
{
    // Unsigned subtraction wraps cleanly where signed subtraction would overflow: from 2147483647
    // to -2147483648 is 1.
    return qint32(quint32(later) - quint32(earlier));
}
} // namespace

void lib_DebugTrace(const QString& routine, qint32 startTick, bool entering)
{
    if (entering)
        return;
    qCDebug(lcTrace).noquote() << debugTraceText(gintProcDepth, since(tickCount(), startTick), routine);
}

qint32 lib_EventTimer(int command)
{
    // Start at 100, stop at 150, restart at 200 and command 5 at 230 give 50 + 30 = 80. Command 4
    // returns the same sum without storing it. A stop leaves the start tick alone, so command 3
    // must come before the next stop.
    EventTimerState& t = gudtEventTimer;
    switch (command) {
    case 1:
        t.EventTimerStart = tickCount();
        t.EventTimerTotal = 0;
        return 0;
    case 2:
    case 5:
        t.EventTimerStop = tickCount();
        t.EventTimerTotal = qint32(quint32(t.EventTimerTotal) + quint32(since(t.EventTimerStop, t.EventTimerStart)));
        return command == 5 ? t.EventTimerTotal : 0;
    case 3:
        t.EventTimerStart = tickCount();
        return 0;
    case 4:
        t.EventTimerStop = tickCount();
        return qint32(quint32(t.EventTimerTotal) + quint32(since(t.EventTimerStop, t.EventTimerStart)));
    default:
        return 0;
    }
}

QString lib_GetDllErrorText()
{
    // Read first, since later library calls may change errno.
    const int code = errno;
    return QString::fromLocal8Bit(std::strerror(code)).left(199);
}

} // namespace qv
