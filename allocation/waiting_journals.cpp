#include "allocation/waiting_journals.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

RecoveryCounts RecoverUnfinishedWork(const JournalPaths& paths)
{
    if (!paths.undoFile.isEmpty())
        RemoveUndoFileTemporaries(paths.undoFile);
    const QString saveName = QFileInfo(paths.save).completeBaseName();
    RecoveryCounts counts;
    for (const QString& path : journal::pending({ paths.save, paths.undo })) {
        const QString name = QFileInfo(path).completeBaseName();
        const bool save = name == saveName || name.startsWith(saveName + ' ');
        counts += save ? RecoverSaveJournal(path) : RecoverUndoJournal(path);
    }
    return counts;
}

bool journalsWait(const JournalPaths& paths)
{
    return !journal::pending({ paths.save, paths.undo }).isEmpty();
}

QString finishWaitingJournals(const QString& nothing, RecoveryCounts* counts, const JournalPaths& paths)
{
    *counts = {};
    if (!journalsWait(paths))
        return {};
    *counts = RecoverUnfinishedWork(paths);
    const QStringList waiting = journal::pending({ paths.save, paths.undo });
    if (waiting.isEmpty())
        return {};
    QStringList names;
    for (const QString& path : waiting)
        names << QDir::toNativeSeparators(path);
    QString text = nothing + QStringLiteral("the work of a run that was cut short still waits in ")
        + names.join(QStringLiteral(", "))
        + QStringLiteral(" and could not be finished now; nothing acts on its photos until it is:");
    for (const QString& p : counts->problems)
        text += QStringLiteral("\r\n") + p;
    return text;
}

} // namespace qv
