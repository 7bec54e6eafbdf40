#include "allocation/globals.h"

#include "imaging/thumbnail_generator.h"

namespace qv {

std::unique_ptr<cThumbnailGenerator> gobjThumbGen;

void resetAllocationGlobals()
{
    gobjThumbGen.reset();
}

} // namespace qv
