#pragma once

namespace qv {

// Ends the program at once: no window events run and nothing is saved. Used after a fatal
// message. A test's fake throws instead, so the caller's code after the call never runs either.
class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;
    [[noreturn]] virtual void endNow(int exitCode) = 0;
    static ProgramEnd& real();
};

} // namespace qv
