#include "allocation/main_window.h"
#include "ui_frm_main.h"

namespace qv {

// Delete, put aside and rotate.

void frmMain::cmdDelete_Click() { }

void frmMain::cmdMoveToTemp_Click() { }

void frmMain::cmdRotateLeft_Click() { }

void frmMain::cmdRotateRight_Click() { }

void frmMain::mnuDelete_Click()
{
    cmdDelete_Click();
}

void frmMain::mnuMoveToTemp_Click()
{
    cmdMoveToTemp_Click();
}

void frmMain::mnuRotateLeft_Click()
{
    cmdRotateLeft_Click();
}

void frmMain::mnuRotateRight_Click()
{
    cmdRotateRight_Click();
}

} // namespace qv
