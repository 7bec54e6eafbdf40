#include "allocation/save_journal.h"
#include "allocation/undo_plan.h"
#include "fakes.h"
#include "kill_invariant.h"
#include "kill_trial.h"
#include "save_fixture.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

constexpr int kPhotos = 5;
const QString kTag = QStringLiteral("(#1#2#)");

QString photoName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i);
}

UndoSettings undoSettings(const QString& root)
{
    UndoSettings s;
    s.SrcDir = root + "/src";
    s.TgtDir = root + "/tgt";
    s.CreateBatchs = true;
    return s;
}

UndoPlan::Outcome undoLevel(
    clsUndos& undos, const QString& root, const QMap<qint16, QString>& paths, const UndoPlan::Callbacks& callbacks = {})
{
    UndoPlan plan(undoSettings(root), [&](qint16 row) { return paths.value(row); });
    return plan.execute(undos, 1, callbacks);
}

// Killed at any point, an undo leaves every photo whole at its tagged or its old name, every copy
// whole or gone and named by the undo file, and an undo file that reads back; after a start-up,
// undoing again from that file finishes the job and leaves no temporary.
TEST(UndoKillTest, AKilledUndoLosesNothingAndFinishesOnTheNextTry)
{
    FakeSeams seams;
    TempTree originals;
    for (int i = 0; i < kPhotos; ++i)
        writeJpeg(originals.path(photoName(i)), 320 + 40 * i, 240);
    int killedMidway = 0;
    for (int trial = 0; trial < 50; ++trial) {
        TempTree t;
        const QString undoFile = t.path("_Undos_pc.log");
        gstrBatchfile = t.path("_Batchfile_pc.log");
        std::vector<SavePhoto> photos;
        for (int i = 0; i < kPhotos; ++i) {
            QDir().mkpath(t.path("src"));
            ASSERT_TRUE(QFile::copy(originals.path(photoName(i)), t.path("src/" + photoName(i))));
            photos.push_back(savePhoto(qint16(i + 1), t.path("src/" + photoName(i))));
        }
        SaveSettings s;
        s.SrcDir = t.path("src");
        s.TgtDir = t.path("tgt");
        s.CreateBatchs = true;
        clsUndos undos(nullptr, undoFile);
        QMap<qint16, QString> paths;
        SavePlan save(s, photos, { { 1, "Fam One" }, { 2, "Fam Two" } });
        ASSERT_EQ(save.execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { paths[p.row] = to; } }).saved,
            kPhotos);

        // Steps: each photo's two family rows and its name back.
        killedMidway += killMidway(3 * kPhotos, [&](const std::function<void()>& step) {
            undoLevel(undos, t.path(), paths,
                { [&](const UndoItem&, const QString&) { step(); }, [&](const UndoItem&) { step(); } });
            step();
        });

        for (int i = 0; i < kPhotos; ++i) {
            const QString old = t.path("src/" + photoName(i));
            const QString tagged = t.path("src/" + taggedName(photoName(i), kTag));
            ASSERT_NE(QFile::exists(old), QFile::exists(tagged)) << trial << " " << i;
            EXPECT_EQ(TempTree::read(QFile::exists(old) ? old : tagged), TempTree::read(originals.path(photoName(i))));
        }
        for (const QString family : { "Fam One", "Fam Two" }) {
            const QDir dir(t.path("tgt/" + family));
            for (const QString& name : dir.entryList(QDir::Files))
                EXPECT_EQ(TempTree::read(dir.filePath(name)), TempTree::read(originals.path(name)))
                    << trial << " " << name.toStdString();
        }

        // As after a restart: the photos as the undo file names them.
        RecoverUnfinishedSave(t.path("Save journal.txt"), undoFile);
        clsUndos reread(nullptr, undoFile);
        reread.LoadFromFile();
        EXPECT_TRUE(seams.presenter.requests.empty()) << trial;
        QSet<QString> named;
        for (qint16 r = 1; r <= reread.UndoTop(); ++r)
            named.insert(reread.ItemTgtPathfile(r));
        for (const QString family : { "Fam One", "Fam Two" })
            for (const QString& name : QDir(t.path("tgt/" + family)).entryList(QDir::Files))
                EXPECT_TRUE(named.contains(t.path("tgt/" + family + "/" + name)))
                    << trial << ": the next undo would not find " << name.toStdString();
        if (reread.UndoLevelMax() > 0) {
            QMap<qint16, QString> again;
            for (qint16 r = 1; r <= reread.UndoTop(); ++r)
                again[reread.ItemSrcFilesIndex(r)] = reread.ItemSrcPathfile(r);
            EXPECT_TRUE(undoLevel(reread, t.path(), again).keptPhotos.empty()) << trial;
        }
        EXPECT_EQ(reread.UndoTop(), 0) << trial;
        EXPECT_TRUE(seams.presenter.requests.empty()) << trial;
        for (int i = 0; i < kPhotos; ++i)
            EXPECT_TRUE(QFile::exists(t.path("src/" + photoName(i)))) << trial;
        EXPECT_TRUE(QDir(t.path("tgt/Fam One")).entryList(QDir::Files).isEmpty()) << trial;
        EXPECT_TRUE(QDir(t.path("tgt/Fam Two")).entryList(QDir::Files).isEmpty()) << trial;
        KillWorld world { t.path("src"), t.path("tgt"), { t.path() }, gstrBatchfile, undoFile,
            { { 1, "Fam One" }, { 2, "Fam Two" } }, {}, false };
        for (int i = 0; i < kPhotos; ++i)
            world.photos << photoName(i);
        const QStringList faults = killInvariantFaults(world);
        EXPECT_TRUE(faults.isEmpty()) << trial << ": " << faults.join("; ").toStdString();
    }
    std::cout << "undo kill trials: 50 killed, " << killedMidway << " of them mid-way" << std::endl;
    EXPECT_GT(killedMidway, 25);
}

} // namespace
} // namespace qv::test
