#include "allocation/waiting_journals.h"
#include "fakes.h"
#include "plan_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

class WaitingJournalsTest : public PlanTest {
protected:
    void SetUp() override
    {
        PlanTest::SetUp();
        s.journalPath = paths.save;
        p = tree.write("src/p.jpg", "P");
        q = tree.write("src/q.jpg", "Q");
    }
    // A save of p and q to Anna and Bo cut short at p's second copy, and then its target folder
    // gone for good.
    void saveCutShortThenFolderGone()
    {
        class ThrowAtSecondCopy : public SaveFiles {
        public:
            bool copy(PhotoCopier& copier, const QString& target, qint16 size, qint16 quality, QString* why) override
            {
                if (++m_Copies == 2)
                    throw std::bad_alloc();
                return SaveFiles::copy(copier, target, size, quality, why);
            }

        private:
            int m_Copies = 0;
        } files;
        ScopedSeam<SaveFiles> seam(&files);
        EXPECT_THROW(
            SavePlan(s, { savePhoto(1, p), savePhoto(2, q) }, { kAnna, kBo }).execute(&undos, {}), std::bad_alloc);
        ASSERT_TRUE(QDir().rename(s.TgtDir, tree.path("tgt gone")));
    }
    JournalPaths paths { tree.path("data/Save journal.txt"), tree.path("data/Undo journal.txt"),
        tree.path("data/_Undos_pcA.log") };
    QString p, q;
};

// A photo the cut-short save never began settles without the folder; the photo begun waits. Only
// the commands that touch it or the journal's target folder are held back, naming the way out;
// after an earlier start found the folder absent too, giving up is offered, naming each photo and
// what stays undone, and leaves every photo and copy where and as it is.
TEST_F(WaitingJournalsTest, AJournalWhoseFolderIsGoneForGoodEnds)
{
    saveCutShortThenFolderGone();
    const RecoveryCounts start = RecoverUnfinishedWork(paths);
    EXPECT_EQ(start.notReached, 1);
    EXPECT_EQ(start.kept, 1);
    EXPECT_TRUE(QFile::exists(q));

    const QString newTarget = tree.mkdir("new tgt");
    const struct {
        const char* name;
        JournalTouch touch;
        bool held;
    } commands[] = {
        { "a save of q to the new target folder", { { q }, newTarget, {}, {} }, false },
        { "a delete of another photo", { { tree.write("src/r.jpg", "R") }, {}, {}, {} }, false },
        { "a save of p", { { p }, newTarget, {}, {} }, true },
        { "a rotation of p by its tagged name", { { tree.path("src/p(#12#7#).jpg") }, {}, {}, {} }, true },
        { "an undo in the journal's folder", { {}, s.TgtDir + '/', {}, {} }, true },
        { "a replay", JournalTouch::all(), true },
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        RecoveryCounts counts;
        const WaitingWork w = settleWaitingJournals(QStringLiteral("Nothing was saved: "), c.touch, &counts, paths);
        EXPECT_EQ(!w.refusal.isEmpty(), c.held);
        if (c.held) {
            EXPECT_TRUE(w.refusal.contains(paths.save)) << w.refusal.toStdString();
            EXPECT_TRUE(w.refusal.contains("When the target folder " + s.TgtDir + " is on a share, connect the share"))
                << w.refusal.toStdString();
        }
        EXPECT_TRUE(w.givable.isEmpty()); // absent in this run only
    }

    // The next start finds the folder absent again.
    journal::appendMark(paths.save, "A 1");
    RecoveryCounts counts;
    const WaitingWork w = settleWaitingJournals(QStringLiteral("Nothing was saved: "), { { p }, {}, {}, {} }, &counts, paths);
    ASSERT_EQ(w.givable, QStringList { paths.save });
    EXPECT_TRUE(w.giveUpQuestion.startsWith(w.refusal));
    EXPECT_TRUE(w.giveUpQuestion.contains(p + ": not saved, but copies the save may have made stay (" + s.TgtDir
        + "/Anna Smith/p.jpg, " + s.TgtDir + "/Bo Lee/p.jpg)"))
        << w.giveUpQuestion.toStdString();
    EXPECT_FALSE(w.giveUpQuestion.contains(q));
    EXPECT_TRUE(w.giveUpQuestion.endsWith("Give up the waiting work?"));

    const QByteArray undoFile = TempTree::read(paths.undoFile);
    ASSERT_TRUE(giveUpJournals(w.givable, paths));
    EXPECT_FALSE(journalsWait(paths));
    EXPECT_TRUE(QFile::exists(p) && QFile::exists(q));
    EXPECT_TRUE(exists("tgt gone/Anna Smith/p.jpg"));
    EXPECT_EQ(TempTree::read(paths.undoFile), undoFile);
    EXPECT_TRUE(TempTree::read(GetDebugFilePath()).contains("given up, left as it is: " + p.toUtf8()));
    EXPECT_EQ(QDir(tree.path("data")).entryList({ "Save journal given up *.txt" }).size(), 1);
    EXPECT_EQ(recoveryMessage(RecoverUnfinishedWork(paths)), QString());
}

// What each photo of the cut-short save came to is named: q, never begun, at the start (in the
// singular); p, kept while its folder was away, once the folder is back and a command needs it.
TEST_F(WaitingJournalsTest, EachPhotoOfACutShortSaveIsNamedWithWhatBecameOfIt)
{
    saveCutShortThenFolderGone();
    const QString start = recoveryMessage(RecoverUnfinishedWork(paths));
    EXPECT_TRUE(start.contains("1 photo the cut-short work had not reached was left as it was.\r\n" + q
        + ": not saved, left as it was (the cut-short save had not reached it)"))
        << start.toStdString();
    EXPECT_TRUE(start.contains("1 photo could not be brought to a state now and will be tried again before a command "
                               "that needs them and at the next start:\r\n"
        + p))
        << start.toStdString();

    ASSERT_TRUE(QDir().rename(tree.path("tgt gone"), s.TgtDir));
    RecoveryCounts counts;
    const WaitingWork w = settleWaitingJournals(QStringLiteral("Nothing was saved: "), { { p }, {}, {}, {} }, &counts, paths);
    EXPECT_TRUE(w.refusal.isEmpty()) << w.refusal.toStdString();
    EXPECT_EQ(counts.settled, QStringList { p + ": not saved, what the cut-short save had begun was taken back" });
    EXPECT_FALSE(exists("tgt/Anna Smith/p.jpg"));
    EXPECT_TRUE(QFile::exists(p));
    EXPECT_FALSE(journalsWait(paths));
}

} // namespace
} // namespace qv::test
