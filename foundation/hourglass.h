#pragma once

namespace qv {

// Sets the application's busy cursor (on) or its normal cursor (off) and remembers the state
// in gblnHourglass. Repeated calls with the same state change nothing.
void lib_SetHourglass(bool on);

// Saves gblnHourglass, turns the hourglass on and restores exactly the saved state on every exit.
class HourglassGuard {
public:
    HourglassGuard();
    ~HourglassGuard();
    HourglassGuard(const HourglassGuard&) = delete;
    HourglassGuard& operator=(const HourglassGuard&) = delete;

private:
    bool m_saved;
};

} // namespace qv
