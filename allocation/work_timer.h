#pragma once

#include "platform/clock.h"

#include <functional>
#include <memory>

namespace qv {

// A timer on the clock seam with the calls the window uses (so a fake clock drives it in tests).
// It repeats until stopped; onTimeout runs on the user-interface thread.
class WorkTimer {
public:
    void setInterval(int milliseconds) { m_interval = milliseconds; }
    int interval() const { return m_interval; }
    void start();
    void stop() { m_timer.reset(); }
    bool isActive() const { return m_timer && m_timer->isActive(); }
    std::function<void()> onTimeout;

private:
    int m_interval = 0;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace qv
