#include "allocation/main_window.h"
#include "ui_frm_main.h"

namespace qv {

// The view options, the list hints and the work stopwatch.

void frmMain::chkAutoFilterFamsByDay_Click() { }

void frmMain::chkShowCurrFamsOnly_Click() { }

void frmMain::chkShowParent_Click() { }

void frmMain::chkShowRemovedPhotos_Click() { }

void frmMain::chkThumbnails_Click() { }

void frmMain::chkUseEXIFdate_Click() { }

void frmMain::lstFamilies_MouseMove() { }

void frmMain::lvwSrcFiles_MouseMove() { }

void frmMain::ShowMsg(const QString& msg)
{
    ui->lblMsg->setText(msg);
}

void frmMain::HintsTimedOut(bool& result)
{
    result = m_HintsTimedOut;
}

void frmMain::Timer1_Timer()
{
    Timer1.stop();
}

} // namespace qv
