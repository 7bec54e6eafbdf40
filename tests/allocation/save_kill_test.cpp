#include "allocation/save_journal.h"
#include "fakes.h"
#include "foundation/file_operations.h"
#include "kill_invariant.h"
#include "kill_session.h"
#include "kill_trial.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

constexpr int kPhotos = 5;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 12;
#else
constexpr int kRounds = 20;
#endif
const QString kTag = QStringLiteral("(#1#2#)");

QString photoName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i);
}

struct Layout {
    const char* name;
    bool resized = false; // plain copies for family 1, resized ones for family 2
    bool srcSubfolder = false; // "Assign SrcDir subdir"
    bool batchOnly = false;
    bool portable = false; // the saved photos move to the portable copy's folder
    bool identicalCopyThere = false; // p0's copy for family 1 is in place before the save
    bool differentFileThere = false; // a different p0.jpg is in family 1's folder before the save
    bool shareAbsent = false; // the target folder is not there at the first start-up after the kill
};

SaveSettings killSettings(const QString& root, const Layout& l)
{
    SaveSettings s;
    s.SrcDir = root + "/Day 1";
    s.TgtDir = root + "/tgt";
    s.CreateBatchs = true;
    s.TargetResize = l.resized;
    s.TargetResizeMD = 1;
    s.TargetResizeQ = 3;
    s.ResizeExclFam = l.resized ? 1 : 0;
    s.BatchOnly = l.batchOnly;
    s.AssnSrcSubToTgt = l.srcSubfolder;
    s.PortableCopy = l.portable;
    s.PortCopyOrigCopyDir = root + "/port";
    s.journalPath = root + "/Save journal.txt";
    return s;
}

// The save the test kills, in a forked child: each step is reported, then the child ends.
void runSave(const QString& root, const Layout& l, const std::function<void()>& step)
{
    gstrBatchfile = root + "/_Batchfile_pc.log";
    clsUndos undos(nullptr, root + "/_Undos_pc.log");
    std::vector<SavePhoto> photos;
    for (int i = 0; i < kPhotos; ++i)
        photos.push_back(savePhoto(qint16(i + 1), root + "/Day 1/" + photoName(i)));
    SavePlan plan(killSettings(root, l), photos, { { 1, "Fam One" }, { 2, "Fam Two" } });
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
// at its old name with no copy, or at its tagged name (or in the portable copy's folder) with
// every copy whole, recorded once in the batch file and in the undo file; and no temporary. What
// the start-up cannot do without the target folder waits in the journal for the next start.
TEST_F(SaveKillTest, AKilledSaveLosesAndHalfWritesNothing)
{
    FakeSeams seams;
    const Layout layouts[] = {
        { "resized", true },
        { "SrcDir subfolder", false, true },
        { "batch only", false, false, true },
        { "portable", false, false, false, true },
        { "identical copy there", false, false, false, false, true },
        { "different file there", false, false, false, false, false, true },
        { "share absent", true, false, false, false, false, false, true },
    };
    int kills = 0, killedMidway = 0, recoveriesKilled = 0, finished = 0, takenBack = 0, kept = 0, wentOn = 0;
    // The kill moments are drawn at random: on a loaded machine one kind of moment may be missed by a
    // pass, so further passes are drawn until each kind of outcome was seen.
    const auto eachSeen
        = [&] { return recoveriesKilled > 0 && finished > 0 && takenBack > 0 && kept > 0 && wentOn > 0; };
    for (int pass = 0; pass < 6 && (pass == 0 || !eachSeen()); ++pass)
        for (const Layout& l : layouts) {
            for (int trial = 0; trial < kRounds; ++trial) {
                const std::string where
                    = std::string(l.name) + " " + std::to_string(trial) + " pass " + std::to_string(pass);
                TempTree t;
                const QString src = t.mkdir("Day 1");
                t.mkdir("port");
                t.mkdir("tgt"); // as the settings require
                for (int i = 0; i < kPhotos; ++i)
                    ASSERT_TRUE(QFile::copy(originals.path(photoName(i)), src + "/" + photoName(i)));
                const QString sub = l.srcSubfolder ? QStringLiteral("/Day 1") : QString();
                const QString there = t.path("tgt/Fam One/" + photoName(0));
                if (l.identicalCopyThere || l.differentFileThere) {
                    QDir().mkpath(t.path("tgt/Fam One"));
                    ASSERT_TRUE(
                        QFile::copy(originals.path((l.identicalCopyThere ? "" : "resized_") + photoName(0)), there));
                }
                // Steps: the copies and the save of each photo, then the end.
                killedMidway += killMidway(
                    3 * kPhotos, [&](const std::function<void()>& step) { runSave(t.path(), l, step); },
                    pass * kRounds + trial);
                ++kills;
                clearLeftTemporaries(t.path());
                KillWorld world { src, t.path("tgt"), { t.path() }, t.path("_Batchfile_pc.log"),
                    t.path("_Undos_pc.log"), { { 1, "Fam One" }, { 2, "Fam Two" }, { 3, "Fam Three" } }, {}, true };
                world.sub = sub;
                if (l.portable) {
                    world.portableFolder = t.path("port");
                    world.portableTag = kTag;
                }
                world.batchOnly = l.batchOnly;
                world.once = true;
                world.resized = l.resized;
                world.resizeSize = 1;
                world.resizeQuality = 3;
                world.resizeExcluded = l.resized ? "Fam One" : "";
                for (int i = 0; i < kPhotos; ++i)
                    world.photos << photoName(i);
                if (l.shareAbsent) {
                    ASSERT_TRUE(QDir().rename(t.path("tgt"), t.path("tgt unmounted")));
                    const RecoveryCounts first
                        = RecoverUnfinishedSave(t.path("Save journal.txt"), t.path("_Undos_pc.log"));
                    EXPECT_FALSE(QFileInfo::exists(t.path("tgt"))) << where;
                    EXPECT_EQ(first.kept > 0, QFileInfo::exists(t.path("Save journal.txt"))) << where;
                    kept += first.kept > 0 ? 1 : 0;
                    // The session goes on: nothing acts while the share is away; once it is back, the
                    // next command finishes the journal first.
                    gstrBatchfile = world.batchFile;
                    UndoSettings u;
                    u.SrcDir = killSettings(t.path(), l).SrcDir;
                    u.TgtDir = world.tgt;
                    u.CreateBatchs = true;
                    u.journalPath = t.path("Undo journal.txt");
                    KillSession session { world, killSettings(t.path(), l), u,
                        { t.path("Save journal.txt"), u.journalPath, world.undoFile }, seams };
                    if (first.kept > 0) {
                        const QStringList away = session.refusedWhileShareAway();
                        EXPECT_TRUE(away.isEmpty()) << where << ": " << away.join("; ").toStdString();
                    }
                    ASSERT_TRUE(QDir().rename(t.path("tgt unmounted"), t.path("tgt")));
                    if (first.kept > 0) {
                        const QStringList back = session.goOn();
                        EXPECT_TRUE(back.isEmpty()) << where << ": " << back.join("; ").toStdString();
                        ++wentOn;
                    }
                }
                // A start-up killed too, at one of its first 32 file operations, another in each trial (a start-up
                // that makes fewer ends whole): the next one gives what one whole start-up gives.
                recoveriesKilled += killAtFileOperation(trial * 5 % 32,
                    [&] { RecoverUnfinishedSave(t.path("Save journal.txt"), t.path("_Undos_pc.log")); });
                clearLeftTemporaries(t.path());
                const RecoveryCounts counts
                    = RecoverUnfinishedSave(t.path("Save journal.txt"), t.path("_Undos_pc.log"));
                EXPECT_EQ(counts.kept, 0) << where;
                finished += counts.finished > 0 ? 1 : 0;
                takenBack += counts.takenBack > 0 ? 1 : 0;

                // A copy that was there before stands for the photo only once the photo is saved.
                if (l.differentFileThere || (l.identicalCopyThere && QFile::exists(src + "/" + photoName(0))))
                    world.foreignFiles << there;
                const QStringList faults = killInvariantFaults(world);
                EXPECT_TRUE(faults.isEmpty()) << where << ": " << faults.join("; ").toStdString();
                if (!l.portable) {
                    const QStringList replayed = replayFaults(
                        world, originals.path(), seams, !l.batchOnly && !l.identicalCopyThere && !l.differentFileThere);
                    EXPECT_TRUE(replayed.isEmpty()) << where << ": " << replayed.join("; ").toStdString();
                }

                for (int i = 0; i < kPhotos; ++i) {
                    const QString old = src + "/" + photoName(i);
                    const QString saved
                        = l.portable ? t.path("port/" + photoName(i)) : src + "/" + taggedName(photoName(i), kTag);
                    ASSERT_NE(QFile::exists(old), QFile::exists(saved)) << where << " " << i;
                    EXPECT_EQ(
                        TempTree::read(QFile::exists(old) ? old : saved), TempTree::read(originals.path(photoName(i))));
                }
                for (const auto& [family, reference] : { std::pair<QString, QString> { "Fam One", "" },
                         std::pair<QString, QString> { "Fam Two", l.resized ? "resized_" : "" } }) {
                    const QDir dir(t.path("tgt/" + family + sub));
                    for (const QString& name : dir.entryList(QDir::Files))
                        if (dir.filePath(name) != there || !l.differentFileThere) {
                            EXPECT_EQ(
                                TempTree::read(dir.filePath(name)), TempTree::read(originals.path(reference + name)))
                                << where << " " << name.toStdString();
                        }
                }
                if (l.differentFileThere) {
                    EXPECT_EQ(TempTree::read(there), TempTree::read(originals.path("resized_" + photoName(0))))
                        << where;
                }
                if (l.identicalCopyThere) {
                    EXPECT_TRUE(QFile::exists(there)) << where;
                }
                EXPECT_TRUE(seams.presenter.requests.empty()) << where;
                // A second start-up has nothing left to do.
                EXPECT_EQ(RecoverUnfinishedSave(t.path("Save journal.txt"), t.path("_Undos_pc.log")).brought(), 0)
                    << where;
            }
        }
    std::cout << "save kill trials: " << kills << " killed, " << killedMidway << " of them mid-way, "
              << recoveriesKilled << " start-ups killed too; " << finished << " with a photo finished, " << takenBack
              << " with a photo taken back, " << kept << " with a photo kept for the next start, " << wentOn
              << " going on in the session" << std::endl;
    EXPECT_GT(killedMidway, kills / 2);
    EXPECT_GT(recoveriesKilled, 0);
    EXPECT_GT(finished, 0);
    EXPECT_GT(takenBack, 0);
    EXPECT_GT(kept, 0);
    EXPECT_GT(wentOn, 0);
}

} // namespace
} // namespace qv::test
