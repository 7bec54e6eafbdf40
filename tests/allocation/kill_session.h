#pragma once

#include "allocation/save_plan.h"
#include "allocation/undo_plan.h"
#include "allocation/undos.h"
#include "allocation/waiting_journals.h"
#include "fakes.h"
#include "kill_invariant.h"
#include "save_fixture.h"

#include <QFileInfo>
#include <QMap>

namespace qv::test {

// The session that goes on after a start-up kept a journal: the commands it runs, and what is wrong
// after each.
struct KillSession {
    const KillWorld& w;
    SaveSettings save;
    UndoSettings undo;
    JournalPaths paths;
    FakeSeams& seams;

    // The photos under their old names, as the source list holds them.
    std::vector<SavePhoto> untagged() const
    {
        std::vector<SavePhoto> out;
        for (int i = 0; i < int(w.photos.size()); ++i)
            if (const QString path = w.src + '/' + w.photos[i]; QFileInfo::exists(path))
                out.push_back(savePhoto(qint16(100 + i), path));
        return out;
    }

    // With the target folder away: the journal stays and says why, a save changes nothing and
    // makes no folder.
    QStringList refusedWhileShareAway()
    {
        QStringList faults;
        RecoveryCounts counts;
        const QString refusal = finishWaitingJournals(QStringLiteral("Nothing was saved: "), &counts, paths);
        if (!refusal.startsWith(QLatin1String("Nothing was saved: ")) || !refusal.contains(w.tgt + " is not there")
            || !refusal.contains(QFileInfo(paths.save).absolutePath()))
            faults << QStringLiteral("the refusal was: ") + refusal;
        const QByteArray blocks = TempTree::read(w.batchFile);
        const QByteArray rows = TempTree::read(w.undoFile);
        if (const std::vector<SavePhoto> photos = untagged(); !photos.empty()) {
            clsUndos undos(nullptr, w.undoFile);
            undos.LoadFromFile();
            if (SavePlan(save, photos, { { 3, "Fam Three" } }).execute(&undos, {}).started)
                faults << QStringLiteral("a save began without the target folder");
        }
        if (QFileInfo::exists(w.tgt))
            faults << QStringLiteral("the target folder was made");
        if (TempTree::read(w.batchFile) != blocks || TempTree::read(w.undoFile) != rows)
            faults << QStringLiteral("the save without the target folder wrote blocks or rows");
        seams.presenter.requests.clear();
        return faults;
    }

    // With the target folder back: the next command finishes the journals first; then the photos
    // not saved are saved to family 3 and that save is undone, each after the gate.
    QStringList goOn()
    {
        QStringList faults;
        RecoveryCounts counts;
        if (const QString refusal = finishWaitingJournals(QStringLiteral("Nothing was saved: "), &counts, paths);
            !refusal.isEmpty() || journalsWait(paths))
            return { QStringLiteral("with the target folder back: ") + refusal };
        const std::vector<SavePhoto> photos = untagged();
        if (photos.empty())
            return faults;
        clsUndos undos(nullptr, w.undoFile);
        undos.LoadFromFile();
        QMap<qint16, QString> at;
        const auto saved = SavePlan(save, photos, { { 3, "Fam Three" } })
                               .execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { at[p.row] = to; } });
        if (saved.saved != int(photos.size()))
            faults << QStringLiteral("%1 of %2 photos saved to family 3").arg(saved.saved).arg(photos.size());
        if (!finishWaitingJournals(QStringLiteral("Nothing was undone: "), &counts, paths).isEmpty())
            faults << QStringLiteral("the save to family 3 left a journal");
        const auto undone
            = UndoPlan(undo, [&](qint16 row) { return at.value(row); }).execute(undos, undos.UndoLevelMax(), {});
        if (!undone.started || !undone.keptPhotos.empty())
            faults << QStringLiteral("the undo of the save to family 3 kept photos");
        if (journalsWait(paths))
            faults << QStringLiteral("the undo of the save to family 3 left a journal");
        if (!seams.presenter.requests.empty())
            faults << QStringLiteral("a box: ") + seams.presenter.texts().join(" | ");
        seams.presenter.requests.clear();
        return faults;
    }
};

} // namespace qv::test
