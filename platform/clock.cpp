/*
 * Supplies the real clock and its repeating timers on top of Qt. SystemClock inherits startTimer,
 * whose handle owns a QTimer, so ticks arrive only while events are being processed, which pump()
 * also does.
 */
#include "platform/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace qv {

namespace {
class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(int intervalMs, std::function<void()> onTick)
    {
        m_timer.setInterval(intervalMs);
        // With the timer as context object, the connection ends when the timer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTick));
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() override { return m_timer.elapsed(); }
    void pump(int milliseconds) override
    {
        // A negative wait counts as zero, and the loop still handles events once. Longer waits
        // alternate event handling with sleeps of at most 10 ms.
        QDeadlineTimer deadline(std::max(0, milliseconds));
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!deadline.hasExpired())
                QThread::msleep(std::min<qint64>(10, deadline.remainingTime()));
        } while (!deadline.hasExpired());
    }
private:
    QElapsedTimer m_timer;
};
} // namespace

std::unique_ptr<ClockTimer> Clock::startTimer(int intervalMs, std::function<void()> onTick)
{
    return std::make_unique<QtClockTimer>(intervalMs, std::move(onTick));
}

Clock& Clock::real()
{
    static SystemClock clock;
    return clock;
}

} // namespace qv
