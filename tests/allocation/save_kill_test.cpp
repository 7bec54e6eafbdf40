#include "fakes.h"
#include "foundation/file_operations.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <QRandomGenerator>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The save the test kills, in a forked child: each step is reported on fd, then the child ends.
[[noreturn]] void runSaveInChild(const QString& root, int fd)
{
    gstrBatchfile = root + "/_Batchfile_pc.log";
    clsUndos undos(nullptr, root + "/_Undos_pc.log");
    std::vector<SavePhoto> photos;
    for (int i = 0; i < kPhotos; ++i)
        photos.push_back(savePhoto(qint16(i + 1), root + "/src/" + photoName(i)));
    SavePlan plan(killSettings(root), photos, { { 1, "Fam One" }, { 2, "Fam Two" } });
    const auto step = [fd] {
        const char c = 's';
        [[maybe_unused]] const auto n = ::write(fd, &c, 1);
    };
    plan.execute(&undos, { [&](qint32, qint32) { step(); }, [&](const SavePhoto&, const QString&) { step(); } });
    step();
    ::_exit(0);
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
    auto* rng = QRandomGenerator::global();
    const QString tag = QStringLiteral("(#1#2#)");
    int killedMidway = 0;
    for (int trial = 0; trial < 50; ++trial) {
        TempTree t;
        QDir().mkpath(t.path("src"));
        for (int i = 0; i < kPhotos; ++i)
            ASSERT_TRUE(QFile::copy(originals.path(photoName(i)), t.path("src/" + photoName(i))));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            runSaveInChild(t.path(), pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Steps: two copies and the save of each photo, then the end.
        const int killAfter = int(rng->bounded(3 * kPhotos + 1));
        char c = 0;
        pollfd ready { pipeFds[0], POLLIN, 0 };
        for (int steps = 0; steps < killAfter; ++steps) {
            // A child that hangs fails the test instead of stopping the run.
            ASSERT_EQ(::poll(&ready, 1, 60000), 1) << trial;
            if (::read(pipeFds[0], &c, 1) != 1)
                break;
        }
        // Somewhere inside the next step, not at its edge.
        for (volatile int spin = int(rng->bounded(300000)); spin > 0; --spin) { }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        killedMidway += WIFSIGNALED(status) ? 1 : 0;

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
