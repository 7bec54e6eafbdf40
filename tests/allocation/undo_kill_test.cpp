#include "allocation/save_journal.h"
#include "allocation/undo_journal.h"
#include "allocation/undo_plan.h"
#include "fakes.h"
#include "kill_invariant.h"
#include "kill_session.h"
#include "kill_trial.h"
#include "save_fixture.h"
#include "storage/local/store.h"
#include "storage/replay/record.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

constexpr int kPhotos = 5;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 8;
#else
constexpr int kRounds = 24;
#endif
const QString kTag = QStringLiteral("(#1#2#)");

QString photoName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i);
}

struct Layout {
    const char* name;
    bool srcSubfolder; // "Assign SrcDir subdir": the copies below a folder named after SrcDir
    bool batchOnly;
    bool portable = false; // the saved photos are in the portable copy's folder
    bool shareAbsent = false; // the target folder is not there at the first start-up after the kill
};

// Killed at any instant and started again, an undo is finished before anything else runs: every
// photo back at its old name with no copy and its undo blocks once, or (killed before its first
// step) saved as before; the level's rows gone from the undo file once any photo is back.
TEST(UndoKillTest, AKilledUndoIsFinishedAtTheNextStart)
{
    FakeSeams seams;
    TempTree originals;
    for (int i = 0; i < kPhotos; ++i)
        writeJpeg(originals.path(photoName(i)), 320 + 40 * i, 240);
    const Layout layouts[] = {
        { "plain", false, false },
        { "SrcDir subfolder", true, false },
        { "batch only", false, true },
        { "portable", false, false, true },
        { "share absent", false, false, false, true },
    };
    int kills = 0, killedMidway = 0, recoveriesKilled = 0, finished = 0, untouched = 0, kept = 0, wentOn = 0;
    for (const Layout& layout : layouts) {
        for (int trial = 0; trial < kRounds; ++trial) {
            const std::string where = std::string(layout.name) + " " + std::to_string(trial);
            TempTree t;
            const QString undoFile = t.path("_Undos_pc.log");
            const QString journal = t.path("Undo journal.txt");
            gstrBatchfile = t.path("_Batchfile_pc.log");
            const QString src = t.path("Day 1");
            std::vector<SavePhoto> photos;
            for (int i = 0; i < kPhotos; ++i) {
                QDir().mkpath(src);
                ASSERT_TRUE(QFile::copy(originals.path(photoName(i)), src + "/" + photoName(i)));
                photos.push_back(savePhoto(qint16(i + 1), src + "/" + photoName(i)));
            }
            const QString sub = layout.srcSubfolder ? QStringLiteral("/Day 1") : QString();
            SaveSettings s;
            s.SrcDir = src;
            s.TgtDir = t.mkdir("tgt"); // as the settings require
            s.CreateBatchs = true;
            s.BatchOnly = layout.batchOnly;
            s.AssnSrcSubToTgt = layout.srcSubfolder;
            s.PortableCopy = layout.portable;
            s.PortCopyOrigCopyDir = t.mkdir("port");
            clsUndos undos(nullptr, undoFile);
            QMap<qint16, QString> paths;
            SavePlan save(s, photos, { { 1, "Fam One" }, { 2, "Fam Two" } });
            ASSERT_EQ(
                save.execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { paths[p.row] = to; } }).saved,
                kPhotos);

            UndoSettings u;
            u.SrcDir = s.SrcDir;
            u.TgtDir = s.TgtDir;
            u.CreateBatchs = true;
            u.BatchOnly = layout.batchOnly;
            u.PortableCopy = layout.portable;
            u.PortCopyOrigCopyDir = s.PortCopyOrigCopyDir;
            u.journalPath = journal;
            // Steps: each photo's two family rows and its name back.
            const auto undo = [&](const std::function<void()>& step) {
                UndoPlan plan(u, [&](qint16 row) { return paths.value(row); });
                plan.execute(
                    undos, 1, { [&](const UndoItem&, const QString&) { step(); }, [&](const UndoItem&) { step(); } });
                step();
            };
            // Without the target folder, killed at a file operation: a kill timed between steps lands inside
            // a photo too seldom on a loaded machine to be sure of one to keep.
            killedMidway += layout.shareAbsent ? killAtFileOperation(trial, [&] { undo([] {}); })
                                               : killMidway(3 * kPhotos, undo, trial);
            ++kills;

            KillWorld world { src, t.path("tgt"), { t.path() }, gstrBatchfile, undoFile,
                { { 1, "Fam One" }, { 2, "Fam Two" }, { 3, "Fam Three" } }, {}, false, kTag };
            world.batchOnly = layout.batchOnly;
            world.once = true;
            if (layout.portable) {
                world.portableFolder = s.PortCopyOrigCopyDir;
                world.portableTag = kTag;
            }
            for (int i = 0; i < kPhotos; ++i)
                world.photos << photoName(i);

            // The start-up, then the checks before any further undo or save.
            clearLeftTemporaries(t.path());
            RecoverUnfinishedSave(t.path("Save journal.txt"), undoFile);
            if (layout.shareAbsent) {
                ASSERT_TRUE(QDir().rename(t.path("tgt"), t.path("tgt unmounted")));
                const RecoveryCounts first = RecoverUnfinishedUndo(journal);
                EXPECT_FALSE(QFileInfo::exists(t.path("tgt"))) << where;
                EXPECT_EQ(first.kept > 0, QFileInfo::exists(journal)) << where;
                kept += first.kept > 0 ? 1 : 0;
                // The session goes on: nothing acts while the share is away; once it is back, the
                // next command finishes the journal first, and a second undo writes nothing twice.
                s.journalPath = t.path("Save journal.txt");
                KillSession session { world, s, u, { s.journalPath, journal, undoFile }, seams };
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
            recoveriesKilled += killAtFileOperation(trial * 5 % 32, [&] { RecoverUnfinishedUndo(journal); });
            clearLeftTemporaries(t.path());
            const RecoveryCounts recovered = RecoverUnfinishedUndo(journal);
            EXPECT_EQ(recovered.kept, 0) << where;
            EXPECT_EQ(recovered.takenBack, 0) << where;
            EXPECT_TRUE(seams.presenter.requests.empty()) << where;
            const QStringList faults = killInvariantFaults(world);
            EXPECT_TRUE(faults.isEmpty()) << where << ": " << faults.join("; ").toStdString();
            if (!layout.portable) {
                const QStringList replayed = replayFaults(world, originals.path(), seams, !layout.batchOnly);
                EXPECT_TRUE(replayed.isEmpty()) << where << ": " << replayed.join("; ").toStdString();
            }

            int back = 0;
            for (int i = 0; i < kPhotos; ++i) {
                const QString old = src + "/" + photoName(i);
                const QString tagged = layout.portable ? s.PortCopyOrigCopyDir + "/" + photoName(i)
                                                       : src + "/" + taggedName(photoName(i), kTag);
                ASSERT_NE(QFile::exists(old), QFile::exists(tagged)) << where << " " << i;
                EXPECT_EQ(
                    TempTree::read(QFile::exists(old) ? old : tagged), TempTree::read(originals.path(photoName(i))));
                back += QFile::exists(old) ? 1 : 0;
            }
            // Finished or not begun: never half-way. Without the share, the photos the undo had not
            // reached stay saved, with their rows.
            if (!layout.shareAbsent) {
                EXPECT_TRUE(back == 0 || back == kPhotos) << where << ": " << back << " back";
            }
            clsUndos reread(nullptr, undoFile);
            reread.LoadFromFile();
            EXPECT_EQ(reread.UndoTop(), 2 * (kPhotos - back)) << where;
            for (const QString family : { "Fam One", "Fam Two" })
                if (back == kPhotos) {
                    EXPECT_TRUE(QDir(t.path("tgt/" + family + sub)).entryList(QDir::Files).isEmpty()) << where;
                }
            finished += recovered.finished > 0 ? 1 : 0;
            untouched += back == 0 ? 1 : 0;
            EXPECT_EQ(RecoverUnfinishedUndo(journal).brought(), 0) << where;
        }
    }
    std::cout << "undo kill trials: " << kills << " killed, " << killedMidway << " of them mid-way, "
              << recoveriesKilled << " start-ups killed too, " << finished << " finished at the start-up, " << untouched
              << " killed before their first step, " << kept << " kept for the next start, " << wentOn
              << " going on in the session" << std::endl;
    EXPECT_GT(killedMidway, kills / 2);
    EXPECT_GT(recoveriesKilled, 0);
    EXPECT_GT(finished, 0);
    EXPECT_GT(kept, 0);
    EXPECT_GT(wentOn, 0);
}

// Killed at any file operation and finished at the next start, an undo that leaves a filing to another
// PC's save ends as one that ran whole, or as not begun: the filing and its copy stay, the rest is
// taken back, the batch file takes back both once, and the filing is that save's alone.
TEST(UndoKillTest, AKilledUndoLeavesAFilingAnotherPcsSaveHoldsAsAWholeOneDoes)
{
    FakeSeams seams;
    int killed = 0, done = 0;
    for (int at = 0; at < 64; ++at) {
        const std::string where = "killed at " + std::to_string(at);
        TempTree t;
        LocalStore::closeAll();
        SaveSettings s;
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        s.CreateBatchs = true;
        const QString data = t.mkdir("data");
        gstrBatchfile = data + "/_Batchfile_pcA.log";
        clsUndos undos(nullptr, data + "/_Undos_pcA.log");
        const QString a = writeJpeg(t.path("src/a.jpg"), 320, 240);
        const std::optional<PhotoIdentity> identity = identityOfFile(a);
        QMap<qint16, QString> paths;
        SavePlan save(s, { savePhoto(1, a) }, { { 7, "Bo Lee" }, { 12, "Anna Smith" } });
        ASSERT_EQ(save.execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { paths[p.row] = to; } }).saved,
            1);
        {
            ReplayRecord record(data);
            ASSERT_TRUE(record.noteHeld("pcB", "a.jpg", 7, identity));
        }
        LocalStore::closeAll();
        const qsizetype batchBefore = TempTree::read(gstrBatchfile).size();
        UndoSettings u;
        u.SrcDir = s.SrcDir;
        u.TgtDir = s.TgtDir;
        u.CreateBatchs = true;
        u.journalPath = data + "/Undo journal.txt";
        const bool cut = killAtFileOperation(at, [&] {
            UndoPlan plan(u, [&](qint16 row) { return paths.value(row); });
            plan.execute(undos, 1, {});
        });
        LocalStore::closeAll();
        if (cut) {
            ++killed;
            RecoverUnfinishedUndo(u.journalPath);
        }
        const QString added = QString::fromUtf8(TempTree::read(gstrBatchfile).mid(batchBefore));
        ReplayRecord record(data);
        if (QFile::exists(t.path("src/a(#7#12#).jpg"))) {
            EXPECT_TRUE(QFile::exists(t.path("tgt/Anna Smith/a.jpg"))) << where;
            EXPECT_EQ(added, QString()) << where;
            EXPECT_TRUE(record.heldByOthers(QString(), "a.jpg", 7, identity)) << where;
        } else {
            ++done;
            EXPECT_TRUE(QFile::exists(t.path("src/a(#7#).jpg"))) << where;
            EXPECT_FALSE(QFile::exists(t.path("tgt/Anna Smith/a.jpg"))) << where;
            EXPECT_EQ(added.count("\r\nNS\r\n"), 1) << where << added.toStdString();
            EXPECT_EQ(added.count("\r\nDTF\r\n"), 2) << where << added.toStdString();
            EXPECT_TRUE(record.addedTag("pcB", "a.jpg", 7, identity)) << where;
        }
        EXPECT_TRUE(QFile::exists(t.path("tgt/Bo Lee/a.jpg"))) << where;
        EXPECT_FALSE(QFile::exists(u.journalPath)) << where;
        if (!cut)
            break;
    }
    LocalStore::closeAll();
    EXPECT_GT(killed, 2);
    EXPECT_GT(done, killed / 2);
}

} // namespace
} // namespace qv::test
