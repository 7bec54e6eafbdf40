#include "platform/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace qv {

namespace {
class SystemClock final : public Clock {
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() override { return m_timer.elapsed(); }
    void pump(int milliseconds) override
    {
        QDeadlineTimer deadline(milliseconds);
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

Clock& Clock::real()
{
    static SystemClock clock;
    return clock;
}

} // namespace qv
