#pragma once

#include <QDateTime>

#include <functional>
#include <memory>

namespace qv {

// A repeating timer started by a Clock; it stops when the handle is destroyed or stop() is called.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The time of day and a monotonic stopwatch. pump() lets pending events run for a while;
// a fake clock advances its own time instead of waiting. Timers run their callback on the
// user-interface thread every intervalMs while the event loop runs (or a fake clock advances).
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() = 0;
    virtual qint64 monotonicMs() = 0;
    virtual void pump(int milliseconds) = 0;
    // A Qt timer unless a clock (a fake) keeps its own time.
    virtual std::unique_ptr<ClockTimer> startTimer(int intervalMs, std::function<void()> onTick);
    static Clock& real();
};

} // namespace qv
