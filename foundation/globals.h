#pragma once

#include <QString>
#include <cstdint>

namespace qv {

// Program-wide state of the library, as the rest of the program names it.
// One user-interface thread reads and writes these; nothing locks them.
extern bool gblnShowErrorDetails; // error reports show their details
extern short gintProcDepth;       // nesting depth of the framed library routines
extern bool gblnTraceTiming;      // framed routines write an exit-timing line (nothing sets it)
extern bool gblnHourglass;        // cursor state last set through lib_SetHourglass
extern bool gblnCancelJob;        // the shared cancel flag of long jobs
extern QString gstrMsg;           // the shared message text
extern QString gstrCopyTempFile; // temporary name of the copy in progress, "" between copies
extern int32_t glngCopyCancel; // non-zero stops the copy in progress (nothing sets it)
extern bool gblnMsgBoxAnswer;     // the answer of the last Yes/No box, true for Yes
extern QString gstrBrowseStartFolder; // the folder the folder picker opened at last

// The one stopwatch of lib_EventTimer, in 32-bit milliseconds of the tick count.
struct EventTimerState {
    qint32 EventTimerStart = 0;
    qint32 EventTimerStop = 0;
    qint32 EventTimerTotal = 0;
};
extern EventTimerState gudtEventTimer;

// Back to the start-of-run values; for tests.
void resetFoundationGlobals();

} // namespace qv
