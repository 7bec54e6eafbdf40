/*
 * Flushes the open C output streams, then exits at once, so neither destructors nor atexit
 * handlers run.
 */
#include "platform/program_end.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {
class RealProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void endNow(int exitCode) override
    {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
};
} // namespace

ProgramEnd& ProgramEnd::real()
{
    static RealProgramEnd instance;
    return instance;
}

} // namespace qv
