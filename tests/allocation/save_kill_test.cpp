#include "allocation/save_journal.h"
#include "fakes.h"
#include "foundation/file_operations.h"
#include "kill_invariant.h"
#include "kill_trial.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

constexpr int kPhotos = 5;

QString photoName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i);
}

SaveSettings killSettings(const QString& root)
{
    SaveSettings s;
    s.SrcDir = root + "/src";
    s.TgtDir = root + "/tgt";
    s.CreateBatchs = true;
    s.TargetResize = true;
    s.TargetResizeMD = 1;
    s.TargetResizeQ = 3;
    s.ResizeExclFam = 1; // plain copies for family 1, resized ones for family 2
    s.journalPath = root + "/Save journal.txt";
    return s;
}

// The save the test kills, in a forked child: each step is reported, then the child ends.
void runSave(const QString& root, const std::function<void()>& step)
{
    gstrBatchfile = root + "/_Batchfile_pc.log";
    clsUndos undos(nullptr, root + "/_Undos_pc.log");
    std::vector<SavePhoto> photos;
    for (int i = 0; i < kPhotos; ++i)
        photos.push_back(savePhoto(qint16(i + 1), root + "/src/" + photoName(i)));
    SavePlan plan(killSettings(root), photos, { { 1, "Fam One" }, { 2, "Fam Two" } });
    plan.execute(&undos, { [&](qint32, qint32) { step(); }, [&](const SavePhoto&, const QString&) { step(); } });
    step();
}

class SaveKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kPhotos; ++i) {
            const QString src = writeJpeg(originals.path(photoName(i)), 640 + 40 * i, 480);
            ASSERT_TRUE(PhotoCopier(src).copyTo(originals.path("resized_" + photoName(i)), 1, 3));
        }
    }
    TempTree originals;
};

// Killed at any point and started again, a save leaves every photo saved whole or not at all:
// at its old name with no copy, or at its tagged name with every copy whole, recorded once in the
// batch file and in the undo file; and no temporary.
TEST_F(SaveKillTest, AKilledSaveLosesAndHalfWritesNothing)
{
    FakeSeams seams;
    const QString tag = QStringLiteral("(#1#2#)");
    int killedMidway = 0;
    for (int trial = 0; trial < 50; ++trial) {
        TempTree t;
        QDir().mkpath(t.path("src"));
        for (int i = 0; i < kPhotos; ++i)
            ASSERT_TRUE(QFile::copy(originals.path(photoName(i)), t.path("src/" + photoName(i))));
        // Steps: two copies and the save of each photo, then the end.
        killedMidway += killMidway(3 * kPhotos, [&](const std::function<void()>& step) { runSave(t.path(), step); });
        RecoverUnfinishedSave(t.path("Save journal.txt"), t.path("_Undos_pc.log"));

        KillWorld world { t.path("src"), t.path("tgt"), { t.path() }, t.path("_Batchfile_pc.log"),
            t.path("_Undos_pc.log"), { { 1, "Fam One" }, { 2, "Fam Two" } }, {}, true };
        for (int i = 0; i < kPhotos; ++i)
            world.photos << photoName(i);
        const QStringList faults = killInvariantFaults(world);
        EXPECT_TRUE(faults.isEmpty()) << trial << ": " << faults.join("; ").toStdString();

        for (int i = 0; i < kPhotos; ++i) {
            const QString old = t.path("src/" + photoName(i));
            const QString tagged = t.path("src/" + taggedName(photoName(i), tag));
            ASSERT_NE(QFile::exists(old), QFile::exists(tagged)) << trial << " " << i;
            EXPECT_EQ(TempTree::read(QFile::exists(old) ? old : tagged), TempTree::read(originals.path(photoName(i))));
        }
        for (const auto& [family, reference] :
            { std::pair<QString, QString> { "Fam One", "" }, std::pair<QString, QString> { "Fam Two", "resized_" } }) {
            const QDir dir(t.path("tgt/" + family));
            for (const QString& name : dir.entryList(QDir::Files)) {
                EXPECT_EQ(TempTree::read(dir.filePath(name)), TempTree::read(originals.path(reference + name)))
                    << trial << " " << name.toStdString();
            }
        }
        clsUndos undos(nullptr, t.path("_Undos_pc.log"));
        undos.LoadFromFile();
        EXPECT_TRUE(seams.presenter.requests.empty()) << trial;
        for (qint16 r = 1; r <= undos.UndoTop(); ++r)
            EXPECT_TRUE(QFile::exists(undos.ItemSrcPathfile(r))) << trial;
    }
    std::cout << "save kill trials: 50 killed, " << killedMidway << " of them mid-way" << std::endl;
    EXPECT_GT(killedMidway, 25);
}

} // namespace
} // namespace qv::test
