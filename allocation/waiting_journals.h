#pragma once

#include "allocation/recovery_journal.h"
#include "allocation/save_journal.h"
#include "allocation/undo_journal.h"
#include "storage/settings.h"

#include <QString>
#include <QStringList>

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

// What a command is about to act on: a waiting journal holds it back only when it holds one of
// these photos or copies into or out of the same target folder.
struct JournalTouch {
    QStringList photos; // the photos' paths, tagged or not
    QString tgtDir; // "" when the command touches no family folder
    QList<qint32> families; // families it renames or deletes
    QStringList folders; // their folders: a journal holding a copy inside one holds it back
    bool everything = false; // a replay: whatever its blocks name
    static JournalTouch all()
    {
        JournalTouch t;
        t.everything = true;
        return t;
    }
};

struct WaitingWork {
    QString refusal; // "" when the command may go on; else what waits and why
    // The journals that hold the command back and wait for a target folder absent since an
    // earlier start, with the question that offers to give them up (No the default).
    QStringList givable;
    QString giveUpQuestion;
};

// Before a command that acts on photos or family folders: the journals that wait are finished
// where that can be done now (the share may be back). The refusal begins with nothing (as "Nothing
// was saved: "). *counts: what was done, when a journal waited.
WaitingWork settleWaitingJournals(
    const QString& nothing, const JournalTouch& touch, RecoveryCounts* counts, const JournalPaths& paths = {});
// The same for a command that touches everything; its refusal.
QString finishWaitingJournals(const QString& nothing, RecoveryCounts* counts, const JournalPaths& paths = {});

// Gives the journals up: each is moved aside under a name no start-up reads, every photo stays
// where and as it is now, and a trace line names each. False when one could not be moved.
bool giveUpJournals(const QStringList& journals, const JournalPaths& paths = {});

} // namespace qv
