#include "allocation/undo_journal.h"
#include "allocation/undo_plan.h"
#include "plan_fixture.h"
#include "storage/batch/identity.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

class UndoJournalTest : public PlanTest {
protected:
    void SetUp() override
    {
        PlanTest::SetUp();
        s.CreateBatchs = true;
    }
    void save(const std::vector<SavePhoto>& photos, const std::vector<SaveEntry>& entries)
    {
        SavePlan plan(s, photos, entries);
        ASSERT_TRUE(
            plan.execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { paths[p.row] = to; } }).started);
    }
    // Undoes level; when the last photo has its name back, the journal and the undo file are kept
    // as they were then and put back after the undo, as a kill at that instant would leave them.
    void undoKilledAfterLastPhoto(qint16 level, bool beforeRowsOut)
    {
        UndoSettings u;
        u.SrcDir = s.SrcDir;
        u.TgtDir = s.TgtDir;
        u.CreateBatchs = true;
        u.journalPath = journal;
        QByteArray journalThen, undoThen;
        UndoPlan plan(u, [this](qint16 row) { return paths.value(row); });
        plan.execute(undos, level, { [&](const UndoItem&, const QString&) {
            journalThen = TempTree::read(journal);
            undoThen = TempTree::read(undos.filePath());
        }, {} });
        ASSERT_FALSE(QFile::exists(journal));
        tree.write("data/Undo journal.txt", journalThen);
        if (beforeRowsOut)
            tree.write("data/_Undos_pcA.log", undoThen);
    }
    QMap<qint16, QString> paths;
    const QString journal = tree.path("data/Undo journal.txt");
};

// An undo killed after its last photo is recovered: its rows leave the undo file when they are
// still there, and never take a newer level with them once they have gone (the newer levels are
// numbered one lower then); its blocks are never written twice.
TEST_F(UndoJournalTest, TheLevelLeavesTheUndoFileOnceAndNoBlockTwice)
{
    for (const bool beforeRowsOut : { true, false }) {
        SCOPED_TRACE(beforeRowsOut);
        save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kAnna });
        save({ savePhoto(2, tree.write("src/b.jpg", "B")) }, { kAnna, kBo });
        undoKilledAfterLastPhoto(1, beforeRowsOut);
        const QByteArray batchThen = TempTree::read(gstrBatchfile);

        const RecoveryCounts counts = RecoverUnfinishedUndo(journal);
        EXPECT_EQ(counts.brought(), 0); // its one photo was done
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(TempTree::read(gstrBatchfile), batchThen);
        EXPECT_EQ(batchThen.count("NS\r\na(#12#).jpg\r\na.jpg\r\n"), 1);
        clsUndos reread(nullptr, undos.filePath());
        reread.LoadFromFile();
        ASSERT_EQ(reread.UndoLevelMax(), 1);
        ASSERT_EQ(reread.UndoTop(), 2);
        EXPECT_EQ(reread.ItemSrcPathfile(1), tree.path("src/b(#12#7#).jpg"));
        EXPECT_TRUE(exists("src/a.jpg") && exists("src/b(#12#7#).jpg"));
        EXPECT_FALSE(exists("tgt/Anna Smith/a.jpg"));
        EXPECT_TRUE(exists("tgt/Anna Smith/b.jpg") && exists("tgt/Bo Lee/b.jpg"));

        // The next undo takes the level that is left, as one uninterrupted run would.
        undos.LoadFromFile();
        paths = { { 1, reread.ItemSrcPathfile(1) } };
        UndoSettings u;
        u.SrcDir = s.SrcDir;
        u.TgtDir = s.TgtDir;
        u.CreateBatchs = true;
        u.journalPath = journal;
        EXPECT_TRUE(
            UndoPlan(u, [this](qint16 row) { return paths.value(row); }).execute(undos, 1, {}).keptPhotos.empty());
        EXPECT_EQ(TempTree::read(gstrBatchfile).count("NS\r\n"), 4);
        EXPECT_EQ(TempTree::read(gstrBatchfile).count("DTF\r\n"), 3);
        EXPECT_EQ(undos.UndoTop(), 0);
        EXPECT_TRUE(seams.presenter.requests.empty());
        QFile::remove(gstrBatchfile);
        QFile::remove(undos.filePath());
        QFile::remove(tree.path("src/a.jpg"));
        QFile::remove(tree.path("src/b.jpg"));
        undos.LoadFromFile();
    }
}

// An undo killed after its photo had its name back, before its blocks: the start-up writes them with
// the identity lines the undo would have written (the photo's, and the photo each copy was made from).
TEST_F(UndoJournalTest, AnUndoFinishedFromItsJournalNamesItsPhotos)
{
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kAnna });
    undoKilledAfterLastPhoto(1, true);
    QStringList marks = QString::fromUtf8(TempTree::read(journal)).split("\r\n");
    const QStringList at = marks.filter(QRegularExpression("^B 0 \\d+$"));
    ASSERT_EQ(at.size(), 1);
    marks.removeAll("D 0");
    tree.write("data/Undo journal.txt", marks.join("\r\n").toUtf8());
    ASSERT_TRUE(QFile::resize(gstrBatchfile, at[0].section(' ', 2).toLongLong()));

    EXPECT_EQ(RecoverUnfinishedUndo(journal).brought(), 1);
    const QByteArray id = identityLine(identityOfBytes("A")).toLatin1() + "\r\n";
    const QByteArray blocks = TempTree::read(gstrBatchfile);
    EXPECT_TRUE(blocks.endsWith(id + "NS\r\na(#12#).jpg\r\na.jpg\r\n" + id + "DTF\r\nAnna Smith\\a.jpg\r\n"))
        << blocks.toStdString();
}

// A recovery that cannot reach the target folder changes nothing of the photo, keeps the journal
// and says why; with the folder back, the next start finishes the undo, and takes the level's rows
// out of the undo file although a save changed the file since.
TEST_F(UndoJournalTest, AnUndoThatCannotReachItsCopiesWaitsForTheNextStart)
{
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kAnna, kBo });
    const QByteArray undoBefore = TempTree::read(undos.filePath());
    const QByteArray batchBefore = TempTree::read(gstrBatchfile);
    UndoSettings u;
    u.SrcDir = s.SrcDir;
    u.TgtDir = s.TgtDir;
    u.CreateBatchs = true;
    u.journalPath = journal;
    QByteArray journalThen; // before the photo's first step
    UndoPlan(u, [this](qint16 row) {
        return paths.value(row);
    }).execute(undos, 1, { {}, [&](const UndoItem&) {
                              if (journalThen.isEmpty())
                                  journalThen = TempTree::read(journal);
                          } });
    ASSERT_FALSE(journalThen.isEmpty());
    // Put back as a kill before the first step leaves it.
    ASSERT_TRUE(QFile::rename(tree.path("src/a.jpg"), tree.path("src/a(#12#7#).jpg")));
    tree.write("tgt/Anna Smith/a.jpg", "A");
    tree.write("tgt/Bo Lee/a.jpg", "A");
    tree.write("data/_Undos_pcA.log", undoBefore);
    tree.write("data/_Batchfile_pcA.log", batchBefore);
    tree.write("data/Undo journal.txt", journalThen);
    ASSERT_TRUE(QDir().rename(s.TgtDir, s.TgtDir + " away"));

    // Killed before the photo's first step, the undo had done nothing: it ends without the folder,
    // the photo saved as the level has it.
    const RecoveryCounts notReached = RecoverUnfinishedUndo(journal);
    EXPECT_EQ(notReached.notReached, 1);
    EXPECT_EQ(notReached.kept, 0);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(exists("src/a(#12#7#).jpg"));
    EXPECT_EQ(TempTree::read(gstrBatchfile), batchBefore);
    EXPECT_EQ(TempTree::read(undos.filePath()), undoBefore);

    // Killed once its first step may have begun, it waits for the folder.
    tree.write("data/Undo journal.txt", journalThen + journal::startMark(0) + "\r\n");
    const RecoveryCounts waiting = RecoverUnfinishedUndo(journal);
    EXPECT_EQ(waiting.kept, 1);
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(exists("src/a(#12#7#).jpg"));
    EXPECT_EQ(TempTree::read(gstrBatchfile), batchBefore);
    EXPECT_EQ(TempTree::read(undos.filePath()), undoBefore);

    ASSERT_TRUE(QDir().rename(s.TgtDir + " away", s.TgtDir));
    undos.LoadFromFile();
    save({ savePhoto(2, tree.write("src/c.jpg", "C")) }, { kBo });
    const RecoveryCounts counts = RecoverUnfinishedUndo(journal);
    EXPECT_EQ(counts.finished, 1);
    EXPECT_EQ(counts.kept, 0);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(exists("src/a.jpg"));
    EXPECT_FALSE(exists("tgt/Anna Smith/a.jpg") || exists("tgt/Bo Lee/a.jpg"));
    EXPECT_EQ(TempTree::read(gstrBatchfile).count("DTF\r\n"), 2);
    EXPECT_EQ(TempTree::read(gstrBatchfile).count("NS\r\na(#12#7#).jpg\r\na.jpg\r\n"), 1);
    clsUndos reread(nullptr, undos.filePath());
    reread.LoadFromFile();
    ASSERT_EQ(reread.UndoTop(), 1);
    EXPECT_EQ(reread.ItemSrcPathfile(1), tree.path("src/c(#7#).jpg"));
    EXPECT_TRUE(exists("tgt/Bo Lee/c.jpg"));
}

// On a Batch Only PC the journal knows the copy this PC kept of the family saved at full size: a
// start-up finishing the undo removes it too.
TEST_F(UndoJournalTest, ABatchOnlyUndoCutShortRemovesThePcsOwnCopy)
{
    s.BatchOnly = true;
    s.ResizeExclFam = 12;
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kAnna, kBo });
    ASSERT_TRUE(exists("tgt/Anna Smith/a.jpg"));
    UndoSettings u;
    u.SrcDir = s.SrcDir;
    u.TgtDir = s.TgtDir;
    u.CreateBatchs = u.BatchOnly = true;
    u.ResizeExclFam = 12;
    u.journalPath = journal;
    const QByteArray undoBefore = TempTree::read(undos.filePath());
    QByteArray journalThen;
    UndoPlan(u, [this](qint16 row) {
        return paths.value(row);
    }).execute(undos, 1, { {}, [&](const UndoItem&) {
                              if (journalThen.isEmpty())
                                  journalThen = TempTree::read(journal);
                          } });
    ASSERT_FALSE(exists("tgt/Anna Smith/a.jpg"));
    // Put back as a kill after the photo's first step began leaves it.
    ASSERT_TRUE(QFile::rename(tree.path("src/a.jpg"), tree.path("src/a(#12#7#).jpg")));
    tree.write("tgt/Anna Smith/a.jpg", "A");
    tree.write("data/_Undos_pcA.log", undoBefore);
    tree.write("data/Undo journal.txt", journalThen + journal::startMark(0) + "\r\n");

    EXPECT_EQ(RecoverUnfinishedUndo(journal).finished, 1);
    EXPECT_FALSE(exists("tgt/Anna Smith/a.jpg"));
    EXPECT_TRUE(exists("src/a.jpg"));
    EXPECT_FALSE(QFile::exists(journal));
}

// With the target folder away an undo changes nothing: the photo keeps its tag, its rows and its
// copies, and no block is written; it says so, naming the folder. With the folder back it undoes.
TEST_F(UndoJournalTest, AnUndoWithoutItsTargetFolderChangesNothing)
{
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kAnna, kBo });
    const QByteArray undoBefore = TempTree::read(undos.filePath());
    const QByteArray batchBefore = TempTree::read(gstrBatchfile);
    ASSERT_TRUE(QDir().rename(s.TgtDir, s.TgtDir + " away"));
    UndoSettings u;
    u.SrcDir = s.SrcDir;
    u.TgtDir = s.TgtDir;
    u.CreateBatchs = true;
    u.journalPath = journal;
    const UndoPlan::Outcome away = UndoPlan(u, [this](qint16 row) { return paths.value(row); }).execute(undos, 1, {});
    EXPECT_FALSE(away.started);
    EXPECT_TRUE(exists("src/a(#12#7#).jpg"));
    EXPECT_EQ(undos.UndoTop(), 2);
    EXPECT_EQ(TempTree::read(undos.filePath()), undoBefore);
    EXPECT_EQ(TempTree::read(gstrBatchfile), batchBefore);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_FALSE(QFileInfo::exists(s.TgtDir));
    EXPECT_EQ(seams.presenter.texts(),
        QStringList { QStringLiteral("Nothing was undone: the target folder ") + s.TgtDir + " is not there." });

    ASSERT_TRUE(QDir().rename(s.TgtDir + " away", s.TgtDir));
    const UndoPlan::Outcome back = UndoPlan(u, [this](qint16 row) { return paths.value(row); }).execute(undos, 1, {});
    EXPECT_TRUE(back.started && back.keptPhotos.empty());
    EXPECT_EQ(back.copiesHandled, 2);
    EXPECT_TRUE(exists("src/a.jpg"));
    EXPECT_EQ(TempTree::read(gstrBatchfile).count("DTF\r\n"), 2);
}

} // namespace
} // namespace qv::test
