#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/undos.h"
#include "foundation/trace_log.h"
#include "storage/settings.h"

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

void frmMain::familyFolderRenamed(const QString& from, const QString& to)
{
    const std::vector<FolderRename> folders { { from, to } };
    // Before the levels are loaded at start-up, only the undo file holds them.
    const bool done = m_Undos ? m_Undos->ApplyTargetEdits(m_Undos->TargetEdits(folders), false)
                              : clsUndos::retargetFile(GetUndoFilePath(), folders);
    if (!done)
        lib_DebugPrint(QStringLiteral("frmMain.familyFolderRenamed: 	undo rows under ") + from
                + QStringLiteral(" could not be moved to ") + to,
            true, GetDebugFilePath());
}

bool frmMain::applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back)
{
    return !m_Undos || m_Undos->ApplyTargetEdits(edits, back);
}

} // namespace qv
