/*
 * Defines the program-wide state and its reset. The reset repeats the initial value of every
 * variable here, so a new one needs a line in both places; it also resets the copy journal, which
 * is not among these variables.
 */
#include "foundation/globals.h"

#include "foundation/copy_leftovers.h"

namespace qv {

bool gblnShowErrorDetails = false;
short gintProcDepth = 0;
bool gblnTraceTiming = false;
bool gblnHourglass = false;
bool gblnCancelJob = false;
QString gstrMsg;
bool gblnMsgBoxAnswer = false;
QString gstrBrowseStartFolder;
EventTimerState gudtEventTimer;
QString gstrCopyTempFile;
int32_t glngCopyCancel = 0;

void resetFoundationGlobals()
{
    gblnShowErrorDetails = false;
    gintProcDepth = 0;
    gblnTraceTiming = false;
    gblnHourglass = false;
    gblnCancelJob = false;
    gstrMsg.clear();
    gblnMsgBoxAnswer = false;
    gstrBrowseStartFolder.clear();
    gudtEventTimer = {};
    gstrCopyTempFile.clear();
    glngCopyCancel = 0;
    resetCopyJournal();
}

} // namespace qv
