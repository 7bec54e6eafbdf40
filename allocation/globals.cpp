#include "allocation/globals.h"

#include "imaging/thumbnail_generator.h"
#include "platform/thumbnail_store.h"

namespace qv {

SourcePhotoTable gstrSrcFiles;
qint16 gintSrcFilesCnt = 0;
qint16 gintSrcFilesUndoCnt = 0;
std::unique_ptr<cThumbnailGenerator> gobjThumbGen;

void StopBackgroundWork()
{
    // The list's workers write cache entries themselves, so they stop before the store's writer.
    if (gobjThumbGen)
        gobjThumbGen->CancelPrefetch();
    ThumbnailStore::user().stopWrites();
}

void resetAllocationGlobals()
{
    gstrSrcFiles.clear();
    gintSrcFilesCnt = 0;
    gintSrcFilesUndoCnt = 0;
    gobjThumbGen.reset();
}

} // namespace qv
