#include "allocation/main_window.h"
#include "ui_frm_main.h"

namespace qv {

// The families expected on both days of the selected photo's week.

void frmMain::mnuFamsBothDays_Click() { }

} // namespace qv
