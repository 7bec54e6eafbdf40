#pragma once

#include <QDateTime>

namespace qv {

// The time of day and a monotonic stopwatch. pump() lets pending events run for a while;
// a fake clock advances its own time instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() = 0;
    virtual qint64 monotonicMs() = 0;
    virtual void pump(int milliseconds) = 0;
    static Clock& real();
};

} // namespace qv
