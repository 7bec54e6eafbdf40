#include "foundation/globals.h"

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
}

} // namespace qv
