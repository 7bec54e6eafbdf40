/*
 * Starts the clock's timer; onTimeout is looked up at each tick, so it may be set or replaced
 * after start().
 */
#include "allocation/work_timer.h"

#include "platform/seam.h"

namespace qv {

void WorkTimer::start()
{
    m_timer = seam<Clock>().startTimer(m_interval, [this] {
        if (onTimeout)
            onTimeout();
    });
}

} // namespace qv
