#include "fakes.h"
#include "foundation/file_operations.h"
#include "kill_trial.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <gtest/gtest.h>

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

// Killed at any point, a save leaves every photo at its old or its tagged name, every copy whole
// or absent under its name, and an undo file that reads back.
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
                if (name.contains(".~"))
                    continue; // a temporary name, never a copy's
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
    EXPECT_GT(killedMidway, 25);
}

} // namespace
} // namespace qv::test
