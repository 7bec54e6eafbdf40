#include "allocation/globals.h"

#include "imaging/thumbnail_generator.h"

namespace qv {

SourcePhotoTable gstrSrcFiles;
qint16 gintSrcFilesCnt = 0;
qint16 gintSrcFilesUndoCnt = 0;
std::unique_ptr<cThumbnailGenerator> gobjThumbGen;

void resetAllocationGlobals()
{
    gstrSrcFiles.clear();
    gintSrcFilesCnt = 0;
    gintSrcFilesUndoCnt = 0;
    gobjThumbGen.reset();
}

} // namespace qv
