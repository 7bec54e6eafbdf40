#pragma once

#include "allocation/source_table.h"

#include <memory>

namespace qv {

class cThumbnailGenerator;

// Program-wide state of the main window; one user-interface thread, nothing locks these.
extern SourcePhotoTable gstrSrcFiles; // the source photo table
extern qint16 gintSrcFilesCnt; // rows of gstrSrcFiles in use
extern qint16 gintSrcFilesUndoCnt; // the leading rows among them that came from the undo file
// The one thumbnail generator of the run (96 x 96, aspect kept), made at start-up.
extern std::unique_ptr<cThumbnailGenerator> gobjThumbGen;

// Stops the run's background work: the thumbnails being read ahead and the cache entries waiting to
// be written are dropped, the ones in hand finished. The program calls it before it ends, so that no
// worker is cut off in a write or outlives the application object. User-interface thread only.
void StopBackgroundWork();

// Back to the start-of-run values (the generator is released); for tests.
void resetAllocationGlobals();

} // namespace qv
