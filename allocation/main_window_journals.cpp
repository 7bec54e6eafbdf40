#include "allocation/main_window.h"
#include "allocation/undos.h"
#include "allocation/waiting_journals.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "storage/settings.h"

namespace qv {

// The work a cut-short run left waiting in a journal, finished before the next command.

bool frmMain::journalsSettled(const QString& nothing, bool reload)
{
    if (!journalsWait())
        return true;
    const int waitingBefore = int(journal::pending({ saveJournalPath(), undoJournalPath() }).size());
    RecoveryCounts counts;
    const QString refusal = finishWaitingJournals(nothing, &counts);
    if (const QString done = recoveryMessage(counts); !done.isEmpty())
        lib_DebugPrint(QStringLiteral("Recovery: \t") + done, true, GetDebugFilePath());
    const bool changed = counts.brought() > 0 || counts.waiting.size() < waitingBefore;
    // The recovery wrote the undo file and renamed photos: the levels and the list are read again
    // (a replay's caller loads the list after it).
    if (changed && m_Undos)
        m_Undos->LoadFromFile();
    if (changed && reload)
        InitData();
    if (!refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return false;
    }
    if (!reload || !changed)
        return true;
    const auto photos = [](int n) { return QString::number(n) + (n == 1 ? " photo" : " photos"); };
    lib_Exclamation(QStringLiteral("The work a cut-short run had left waiting is finished now: ")
        + photos(counts.finished) + QStringLiteral(" finished, ") + photos(counts.takenBack)
        + QStringLiteral(" taken back. The photos were loaded again; please choose again."));
    return false;
}

} // namespace qv
