#include "allocation/main_window.h"
#include "ui_frm_main.h"

namespace qv {

// Saving the selected photos to the selected families.

void frmMain::SaveToFamilies() { }

void frmMain::RepeatSelect() { }

void frmMain::cmdSave_Click()
{
    SaveToFamilies();
}

void frmMain::cmdRepeatnSave_Click()
{
    RepeatSelect();
    SaveToFamilies();
}

void frmMain::cmdRepeatSelect_Click()
{
    RepeatSelect();
}

void frmMain::mnuSave_Click()
{
    cmdSave_Click();
}

void frmMain::mnuRepeatnSave_Click()
{
    cmdRepeatnSave_Click();
}

void frmMain::mnuRepeatSelect_Click()
{
    cmdRepeatSelect_Click();
}

} // namespace qv
