#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/undos.h"

namespace qv {

int frmMain::srcFilesCount() const
{
    return gintSrcFilesCnt;
}

void frmMain::reloadSourceWithDebugList()
{
    LoadSource(false, true);
}

std::vector<UndoTargetEdit> frmMain::undoTargetEdits(const std::vector<FolderRename>& folders) const
{
    return m_Undos ? m_Undos->TargetEdits(folders) : std::vector<UndoTargetEdit> {};
}

bool frmMain::applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back)
{
    return !m_Undos || m_Undos->ApplyTargetEdits(edits, back);
}

} // namespace qv
