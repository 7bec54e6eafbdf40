/*
 * Keeps the undo levels in step when family folders are renamed or photos lose their allocation,
 * and answers small requests about the source list. The undo methods share m_Undos, which may be
 * null, and each has its own answer to that: return no edits, work on the undo file directly, stop
 * after counting, or report success.
 */
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/undos.h"
#include "foundation/trace_log.h"
#include "storage/settings.h"

#include <QDir>
#include <QSet>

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

void frmMain::photosUntagged(const QStringList& formerPaths)
{
    m_PhotosUntagged += int(formerPaths.size());
    if (!m_Undos)
        return;
    // Row paths are cleaned before the lookup but these are not, so the caller must pass them in
    // QDir::cleanPath form to get a match.
    const QSet<QString> gone(formerPaths.begin(), formerPaths.end());
    // From the newest level down: a level that goes renumbers only those above it.
    for (qint16 level = m_Undos->UndoLevelMax(); level >= 1; --level) {
        const qint16 lower = m_Undos->LevelIndexLower(level);
        // A level whose lower index is 0, or points at a row of another level, has no rows to
        // check.
        if (lower == 0 || m_Undos->ItemUndoLevel(lower) != level)
            continue;
        // Collects the source indexes of the rows that stay. If one of three rows is untagged, the
        // level is cut to the other two; if none is, hit stays false and the level is left alone.
        std::vector<qint16> kept;
        bool hit = false;
        for (qint16 row = lower; row <= m_Undos->LevelIndexUpper(level); ++row) {
            if (gone.contains(QDir::cleanPath(m_Undos->ItemSrcPathfile(row))))
                hit = true;
            else
                kept.push_back(m_Undos->ItemSrcFilesIndex(row));
        }
        if (hit)
            m_Undos->DeleteUndoLevelExcept(level, kept);
    }
    if (m_Undos->fileBehind())
        lib_DebugPrint(
            QStringLiteral("frmMain.photosUntagged: \tthe undo file could not be written"), true, GetDebugFilePath());
}

bool frmMain::applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back)
{
    return !m_Undos || m_Undos->ApplyTargetEdits(edits, back);
}

} // namespace qv
