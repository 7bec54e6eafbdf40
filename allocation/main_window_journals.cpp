#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_table.h"
#include "allocation/undos.h"
#include "allocation/waiting_journals.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/changes.h"
#include "storage/families/database.h"
#include "storage/families/identity.h"
#include "storage/settings.h"

namespace qv {

// The work a cut-short run left waiting in a journal, finished before the next command.

JournalTouch frmMain::chosenPhotosTouch(bool copies) const
{
    JournalTouch touch;
    const QHash<QString, QString> chosen = chosenSrcPhotos();
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it)
        if (const int row = srcFileRowOfKey(it.key()); row >= 1 && row <= kSrcFilesMaxRow)
            touch.photos << gstrSrcFiles(row, 2);
    if (copies)
        touch.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    return touch;
}

JournalTouch frmMain::undoLevelTouch(qint16 level) const
{
    JournalTouch touch;
    touch.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (!m_Undos || level == 0)
        return touch;
    const qint16 lower = m_Undos->LevelIndexLower(level);
    for (qint16 r = lower; lower >= 1 && r <= m_Undos->LevelIndexUpper(level) && r <= m_Undos->UndoTop(); ++r) {
        const UndoItem& row = m_Undos->item(r);
        touch.photos << row.SrcPathfile;
        if (row.SrcFilesIndex >= 1 && row.SrcFilesIndex <= kSrcFilesMaxRow)
            touch.photos << gstrSrcFiles(row.SrcFilesIndex, 2);
    }
    return touch;
}

bool frmMain::familiesFree(
    const std::vector<int32_t>& familyIDs, const QStringList& folderNames, const QString& nothing)
{
    JournalTouch touch;
    for (const int32_t id : familyIDs)
        touch.families << id;
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    for (const QString& name : folderNames)
        if (!tgtDir.isEmpty() && !name.isEmpty())
            touch.folders << tgtDir + '/' + name;
    return journalsSettled(nothing, touch);
}

namespace {

// What became of each photo a waiting journal settled now, named: the user was told they would be
// tried again. "" when none was.
QString settledText(const RecoveryCounts& counts)
{
    if (counts.settled.isEmpty())
        return {};
    return (
        QStringList { QStringLiteral("The work a cut-short run had left waiting is finished now:") } + counts.settled)
        .join(QStringLiteral("\r\n"));
}

} // namespace

bool frmMain::foldersFollowDatabase(const QString& nothing)
{
    if (!followIsWaiting(GetAppDataDir()))
        return true;
    // A save would make a folder of the database's name beside the one still waiting to take it.
    const int untagged = m_PhotosUntagged;
    // The follow may drop families this PC deleted: the families chosen would then be ones gone.
    const std::vector<KnownFamily> families = databaseFamilies(DbConn());
    FollowWaitingReplacedDatabase();
    if (m_PhotosUntagged == untagged && databaseFamilies(DbConn()) == families)
        return true;
    // The photos back in the list have other names now, or the families list is another one.
    InitData();
    lib_Exclamation(nothing + QStringLiteral("the photos were loaded again; please choose again."));
    return false;
}

bool frmMain::journalsSettled(const QString& nothing, const JournalTouch& touch, bool reload, bool chosen)
{
    // The levels this run could not write are written at the next change: now, before it.
    if (m_Undos && m_Undos->fileBehind())
        m_Undos->SaveToFile();
    if (!journalsWait())
        return true;
    const int waitingBefore = int(journal::pending({ saveJournalPath(), undoJournalPath() }).size());
    RecoveryCounts counts;
    const WaitingWork waiting = settleWaitingJournals(nothing, touch, &counts);
    if (const QString done = recoveryMessage(counts); !done.isEmpty())
        lib_DebugPrint(QStringLiteral("Recovery: \t") + done, true, GetDebugFilePath());
    const bool changed = counts.brought() > 0 || counts.waiting.size() < waitingBefore;
    // The recovery wrote the undo file and renamed photos: the levels and the list are read again
    // (a replay's caller loads the list after it).
    if (changed && m_Undos)
        m_Undos->LoadFromFile();
    if (changed && reload)
        InitData();
    const QString settled = settledText(counts);
    const QString reloaded = QStringLiteral("The photos were loaded again; please choose again.");
    if (!waiting.givable.isEmpty() || !waiting.refusal.isEmpty()) {
        if (!settled.isEmpty())
            lib_Exclamation(settled);
    }
    if (!waiting.givable.isEmpty()) {
        // Work no one chose goes on after a Yes: its question does not begin with what was not done.
        QString question = waiting.giveUpQuestion;
        if (!chosen && question.startsWith(nothing) && question.size() > nothing.size()) {
            question.remove(0, nothing.size());
            question[0] = question[0].toUpper();
        }
        if (lib_SystemBox(MsgIcon::Question, question, MsgButtons::YesNo, MsgAnswer::No)
            != MsgAnswer::Yes)
            return false;
        if (!giveUpJournals(waiting.givable)) {
            lib_Exclamation(nothing + QStringLiteral("the waiting work could not be given up."));
            return false;
        }
        const QString given = QStringLiteral("The waiting work was given up; its photos were left as they are.");
        if (chosen) {
            lib_Exclamation(given + ' ' + (changed && reload ? reloaded : QStringLiteral("Please choose again.")));
            return false;
        }
        // Work the user did not choose (the replay at start-up) goes on once nothing else holds it back.
        RecoveryCounts again;
        const QString rest = settleWaitingJournals(nothing, touch, &again).refusal;
        lib_Exclamation(rest.isEmpty() ? given : given + QStringLiteral("\r\n\r\n") + rest);
        return rest.isEmpty();
    }
    if (!waiting.refusal.isEmpty()) {
        lib_Exclamation(waiting.refusal);
        return false;
    }
    if (!changed)
        return true;
    if (reload) {
        lib_Exclamation(
            (settled.isEmpty() ? QStringLiteral("The work a cut-short run had left waiting is finished now.") : settled)
            + QStringLiteral("\r\n\r\n") + reloaded);
        return false;
    }
    if (!settled.isEmpty())
        lib_Exclamation(settled);
    return true;
}

} // namespace qv
