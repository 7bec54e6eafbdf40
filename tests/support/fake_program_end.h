#pragma once

#include "platform/program_end.h"
#include "platform/seam.h"

#include <stdexcept>

namespace qv::test {

// Thrown in place of ending the program.
struct ProgramEnded : std::runtime_error {
    explicit ProgramEnded(int code)
        : std::runtime_error("program ended")
        , exitCode(code)
    {
    }
    int exitCode;
};

class FakeProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void endNow(int exitCode) override
    {
        ++calls;
        throw ProgramEnded(exitCode);
    }
    int calls = 0;
};

// Installed for the lifetime of the object.
struct ScopedFakeProgramEnd {
    FakeProgramEnd fake;
    ScopedSeam<ProgramEnd> scope { &fake };
};

} // namespace qv::test
