#include "allocation/main_window.h"
#include "ui_frm_main.h"

namespace qv {

// The family list, the day-and-session filter, and the clicks that select photos and families.

void frmMain::LoadFamilies(std::optional<bool>, std::optional<bool>, bool, bool, std::optional<bool>) { }

void frmMain::ClearSelectedFamilies() { }

void frmMain::cmdSelectAll_Click() { }

void frmMain::cmdClearAll_Click() { }

void frmMain::lvwSrcFiles_ItemClick() { }

void frmMain::lstFamilies_Click() { }

void frmMain::lstFamilies_DblClick() { }

} // namespace qv
