#pragma once

#include <memory>

namespace qv {

class cThumbnailGenerator;

// Program-wide state of the main window's subsystem; one user-interface thread.
extern std::unique_ptr<cThumbnailGenerator> gobjThumbGen; // the one thumbnail generator, made at start-up

// Back to the start-of-run values; for tests.
void resetAllocationGlobals();

} // namespace qv
