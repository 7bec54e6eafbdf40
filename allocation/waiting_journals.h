#pragma once

#include "allocation/recovery_journal.h"
#include "allocation/save_journal.h"
#include "allocation/undo_journal.h"
#include "storage/settings.h"

#include <QString>

namespace qv {

struct JournalPaths {
    QString save = saveJournalPath();
    QString undo = undoJournalPath();
    QString undoFile = GetUndoFilePath();
};

// Every save and undo journal a cut-short run left, together and oldest first by when each was
// written: an undo of a save comes after the save whatever their numbers. The temporaries a write
// of the undo file killed half-way left go first.
RecoveryCounts RecoverUnfinishedWork(const JournalPaths& paths = {});

// Whether a save or an undo journal waits.
bool journalsWait(const JournalPaths& paths = {});

// Before a command that acts on photos or family folders: the journals that wait are finished
// where that can be done now (the share may be back). "" when none waits any more, else
// nothing (as "Nothing was saved") followed by what waits and why. *counts: what was done, when
// a journal waited.
QString finishWaitingJournals(const QString& nothing, RecoveryCounts* counts, const JournalPaths& paths = {});

} // namespace qv
