/*
 * Tells the save and undo journals of interrupted runs apart by file name, has each recovered by
 * its own routine, and decides whether those still left block a command. Settling runs recovery
 * first and then asks for the pending journals again, so only work that could not be finished is
 * weighed against what the command touches. Blocking journals come back as refusal text; the ones
 * that may be abandoned are also listed in givable, in the form giveUpJournals takes.
 */
#include "allocation/waiting_journals.h"

#include "storage/progress_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace qv {

namespace {

// Compares base names without folder or last suffix. With a save path ending in save.jnl,
// "save.jnl" and "save 2.jnl" match but "saver.jnl" does not, because the space is part of the
// prefix. Whatever does not match is handled as an undo journal.
bool isSaveJournal(const QString& path, const JournalPaths& paths)
{
    const QString saveName = QFileInfo(paths.save).completeBaseName();
    const QString name = QFileInfo(path).completeBaseName();
    return name == saveName || name.startsWith(saveName + ' ');
}

std::optional<JournalSummary> summaryOf(const QString& path, const JournalPaths& paths)
{
    return isSaveJournal(path, paths) ? SummariseSaveJournal(path) : SummariseUndoJournal(path);
}

// Both sides of the photo comparison in holdsBack pass through here, so a photo is still
// recognised when only one of the two paths carries family IDs.
QString photoKey(const QString& path)
{
    return RemoveFamIDs(QDir::cleanPath(path));
}

bool holdsBack(const JournalSummary& s, const JournalTouch& touch)
{
    if (touch.everything)
        return true;
    if (!touch.tgtDir.isEmpty() && QDir::cleanPath(touch.tgtDir) == QDir::cleanPath(s.tgtDir))
        return true;
    for (const qint32 id : touch.families)
        if (s.families.contains(id))
            return true;
    // The slash added to the folder keeps siblings apart: "/t/Ann" holds "/t/Ann/1.jpg" but not
    // "/t/Anna/1.jpg".
    for (const QString& folder : touch.folders)
        for (const QString& copy : s.copyPaths)
            if (!folder.isEmpty() && QDir::cleanPath(copy).startsWith(QDir::cleanPath(folder) + '/'))
                return true;
    // The journal's photos go into a set once, so each touched photo costs one lookup instead of a
    // pass over the whole journal.
    QSet<QString> held;
    for (const QString& p : s.photoPaths)
        if (!p.isEmpty())
            held.insert(photoKey(p));
    for (const QString& p : touch.photos)
        if (!p.isEmpty() && held.contains(photoKey(p)))
            return true;
    return false;
}

} // namespace

RecoveryCounts RecoverUnfinishedWork(const JournalPaths& paths)
{
    if (!paths.undoFile.isEmpty())
        RemoveUndoFileTemporaries(paths.undoFile);
    RecoveryCounts counts;
    for (const QString& path : journal::pending({ paths.save, paths.undo }))
        counts += isSaveJournal(path, paths) ? RecoverSaveJournal(path) : RecoverUndoJournal(path);
    return counts;
}

bool journalsWait(const JournalPaths& paths)
{
    return !journal::pending({ paths.save, paths.undo }).isEmpty();
}

WaitingWork settleWaitingJournals(
    const QString& nothing, const JournalTouch& touch, RecoveryCounts* counts, const JournalPaths& paths)
{
    *counts = {};
    WaitingWork out;
    if (!journalsWait(paths))
        return out;
    *counts = RecoverUnfinishedWork(paths);
    QStringList names, absent, undone;
    for (const QString& path : journal::pending({ paths.save, paths.undo })) {
        // A journal that cannot be summarised blocks every command, since nothing shows which
        // photos it holds. It is named in the refusal but is never givable.
        const std::optional<JournalSummary> s = summaryOf(path, paths);
        if (s && !holdsBack(*s, touch))
            continue;
        names << QDir::toNativeSeparators(path);
        if (s && s->tgtAbsent && !absent.contains(s->tgtDir))
            absent << s->tgtDir;
        // An absent folder alone is not enough: it must have been absent before as well, so a
        // share that has just dropped out brings no offer to give up.
        if (s && s->tgtAbsent && s->absentBefore) {
            out.givable << path;
            undone += s->undone;
        }
    }
    if (names.isEmpty())
        return out;
    out.refusal = nothing + QStringLiteral("the work of a run that was cut short still waits in ")
        + names.join(QStringLiteral(", "))
        + QStringLiteral(" and could not be finished now; nothing acts on its photos until it is:");
    for (const QString& p : counts->problems)
        out.refusal += QStringLiteral("\r\n") + p;
    if (!absent.isEmpty())
        out.refusal += QStringLiteral("\r\n\r\nWhen the target folder ") + absent.join(QStringLiteral(", "))
            + QStringLiteral(" is on a share, connect the share (or bring the folder back) and try again.");
    if (!out.givable.isEmpty()) {
        out.giveUpQuestion = out.refusal
            + QStringLiteral(" It has been missing since an earlier start. If it is gone for good, the waiting work "
                             "can be given up: every photo then stays where and as it is now, and this is left "
                             "undone:");
        for (const QString& line : undone)
            out.giveUpQuestion += QStringLiteral("\r\n") + line;
        out.giveUpQuestion += QStringLiteral("\r\n\r\nGive up the waiting work?");
    }
    return out;
}

QString finishWaitingJournals(const QString& nothing, RecoveryCounts* counts, const JournalPaths& paths)
{
    return settleWaitingJournals(nothing, JournalTouch::all(), counts, paths).refusal;
}

bool giveUpJournals(const QStringList& journals, const JournalPaths& paths)
{
    bool all = true;
    for (const QString& path : journals) {
        const std::optional<JournalSummary> s = summaryOf(path, paths);
        const QString what = isSaveJournal(path, paths) ? QStringLiteral("Save") : QStringLiteral("Undo");
        // The call stands to the left of "&& all" so that a failure does not short-circuit the
        // journals after it; each one is still tried.
        all = (s && journal::giveUp(path, *s, what)) && all;
    }
    return all;
}

} // namespace qv
