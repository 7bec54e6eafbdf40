#include "allocation/main_window.h"
#include "allocation/main_window_undo_view.h"
#include "allocation/undos.h"
#include "ui_frm_main.h"

namespace qv {

// Undoing a level and reviewing the undo levels.

void frmMain::UndoCurrLevel(bool) { }

void frmMain::reviewUndoLevelAgain(qint16) { }

void frmMain::ClearUndos()
{
    if (m_Undos)
        m_Undos->Clear();
    m_Undos = makeWindowUndos(*this);
}

void frmMain::cmdUndo_Click()
{
    UndoCurrLevel(false);
}

void frmMain::mnuUndo_Click()
{
    cmdUndo_Click();
}

void frmMain::cmdReviewUndoLA_Click() { }

void frmMain::cmdReviewUndoL1_Click() { }

void frmMain::cmdReviewUndoR1_Click() { }

void frmMain::cmdReviewUndoRA_Click() { }

void frmMain::cmdReviewUndoNew_Click() { }

} // namespace qv
