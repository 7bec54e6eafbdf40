#include "../storage/batch_fakes.h"
#include "allocation/save_journal.h"
#include "allocation/waiting_journals.h"
#include "fakes.h"
#include "plan_fixture.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/families/identity.h"
#include "storage/replay/ops.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {
namespace {

// The file work of a save, ending the process at the copy or rename given (before or after it).
class EndAt : public SaveFiles {
public:
    enum class Step { Copy, Rename };
    EndAt(Step step, int nth, bool after)
        : m_Step(step)
        , m_Nth(nth)
        , m_After(after)
    {
    }
    bool copy(PhotoCopier& copier, const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why) override
    {
        return step(Step::Copy, [&] { return SaveFiles::copy(copier, target, sizeCode, qualityCode, why); });
    }
    bool rename(const QString& from, const QString& to, QString* why) override
    {
        return step(Step::Rename, [&] { return SaveFiles::rename(from, to, why); });
    }

private:
    bool step(Step step, const std::function<bool()>& work)
    {
        const bool ends = step == m_Step && ++m_Seen == m_Nth;
        if (ends && !m_After)
            ::_exit(0);
        const bool done = work();
        if (ends)
            ::_exit(0);
        return done;
    }
    Step m_Step;
    int m_Nth;
    bool m_After;
    int m_Seen = 0;
};

class SaveJournalTest : public PlanTest {
protected:
    void SetUp() override
    {
        PlanTest::SetUp();
        s.CreateBatchs = true;
        s.journalPath = tree.path("data/Save journal.txt");
        photo = tree.write("src/p.jpg", "photo bytes");
    }
    // The save of p.jpg to Anna and Bo in a child that ends at the step given.
    void saveUntil(EndAt::Step step, int nth, bool after, clsUndos* into = nullptr, std::vector<SavePhoto> photos = {})
    {
        if (photos.empty())
            photos = { savePhoto(1, photo) };
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EndAt files(step, nth, after);
            ScopedSeam<SaveFiles> seam(&files);
            SavePlan(s, photos, { kAnna, kBo }).execute(into ? into : &undos, {});
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int recover() { return recoverCounts().brought(); }
    RecoveryCounts recoverCounts() { return RecoverUnfinishedSave(s.journalPath, undos.filePath()); }
    QByteArray batch() const { return TempTree::read(gstrBatchfile); }

    QString photo;
};

// Only a copy the save made is taken back: a file that is not byte for byte that copy stays.
TEST_F(SaveJournalTest, TakingBackRemovesOnlyTheCopiesTheSaveMade)
{
    saveUntil(EndAt::Step::Copy, 2, false);
    ASSERT_EQ(TempTree::read(tree.path("tgt/Anna Smith/p.jpg")), "photo bytes");
    tree.write("tgt/Bo Lee/p.jpg", "a file put there since");
    EXPECT_EQ(recover(), 1);
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_FALSE(exists("tgt/Anna Smith/p.jpg"));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Bo Lee/p.jpg")), "a file put there since");
    EXPECT_FALSE(QFile::exists(s.journalPath));
    EXPECT_FALSE(batch().contains("p.jpg"));
}

// Killed after its rename, the photo is finished: a batch block the kill cut short is written
// whole in its place, once, and its undo rows make a level.
TEST_F(SaveJournalTest, AFinishedPhotoHasItsBlocksOnceAndItsUndoLevel)
{
    for (const int cut : { -1, 0, 9 }) { // no block yet, the blocks' write not begun, cut after 9 bytes
        TempTree t;
        gstrBatchfile = t.path("_Batchfile_pcA.log");
        s.journalPath = t.path("Save journal.txt");
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        photo = t.write("src/p.jpg", "photo bytes");
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        saveUntil(EndAt::Step::Rename, 1, true, &u);
        ASSERT_TRUE(QFile::exists(t.path("src/p(#12#7#).jpg")));
        if (cut >= 0) {
            BatchFileWriter w;
            ASSERT_TRUE(w.open(gstrBatchfile, s.SrcDir, s.TgtDir));
            const qint64 at = w.size();
            w.close();
            QFile j(s.journalPath);
            ASSERT_TRUE(j.open(QIODevice::Append));
            j.write("B 0 " + QByteArray::number(at) + "\r\n");
            j.close();
            QFile b(gstrBatchfile);
            ASSERT_TRUE(b.open(QIODevice::Append));
            b.write(QByteArray("CS\r\np.jpg\r\nAnna Smith\\p.jpg\r\n").left(cut));
        }
        EXPECT_EQ(RecoverUnfinishedSave(s.journalPath, u.filePath()).brought(), 1) << cut;
        const QByteArray blocks = TempTree::read(gstrBatchfile);
        // Each block names the photo as a save that ran through does.
        const QByteArray id = identityLine(identityOfBytes("photo bytes")).toLatin1() + "\r\n";
        EXPECT_TRUE(blocks.endsWith(id + "CS\r\np.jpg\r\nAnna Smith\\p.jpg\r\n" + id
            + "CS\r\np.jpg\r\nBo Lee\\p.jpg\r\n" + id + "NS\r\np.jpg\r\np(#12#7#).jpg\r\n"))
            << cut << blocks.toStdString();
        EXPECT_EQ(blocks.count("CS\r\n"), 2) << cut;
        u.LoadFromFile();
        ASSERT_EQ(u.UndoLevelMax(), 1) << cut;
        ASSERT_EQ(u.UndoTop(), 2) << cut;
        EXPECT_EQ(u.ItemSrcPathfile(1), t.path("src/p(#12#7#).jpg")) << cut;
        EXPECT_EQ(u.ItemTgtPathfile(2), t.path("tgt/Bo Lee/p.jpg")) << cut;
        // A second start-up finds nothing left to do.
        EXPECT_EQ(RecoverUnfinishedSave(s.journalPath, u.filePath()).brought(), 0) << cut;
    }
}

// The rename block names the families of the photo's new tag by their identities. A save killed after
// its rename is finished at the next start before the families database is open: its block names them
// as the save that ran through would have, so a PC where an ID stands for another family still files
// the photo by them.
TEST_F(SaveJournalTest, AFinishedSaveNamesItsFamiliesAsASaveThatRanThrough)
{
    makeSchemaDatabase(dbPath(),
        QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES "
                       "(12, 'Anna', 'Smith', -1), (7, 'Bo', 'Lee', -1);"));
    OpenDatabase();
    const QByteArray families = (familyLine(12, databaseFamilyIdentity(12)) + QStringLiteral("\r\n")
        + familyLine(7, databaseFamilyIdentity(7)) + QStringLiteral("\r\n"))
                                    .toUtf8();
    ASSERT_TRUE(isFamilyIdentity(databaseFamilyIdentity(12)));
    saveUntil(EndAt::Step::Rename, 1, true);
    ASSERT_TRUE(exists("src/p(#12#7#).jpg"));
    CloseDatabase();
    EXPECT_EQ(recover(), 1);
    EXPECT_TRUE(batch().endsWith("NS\r\np.jpg\r\np(#12#7#).jpg\r\n" + families)) << batch().toStdString();
    EXPECT_EQ(batch().count("Family\t"), 2);
}

// A save killed after its rename and finished from its journal at the next start: the other PC,
// holding another photo of that name, refuses its blocks and names the photo, as it does those of a
// save that ran through; its own photo stays untagged and nothing is copied there.
TEST_F(SaveJournalTest, ASaveFinishedFromItsJournalIsRefusedWhereTheNameHoldsAnotherPhoto)
{
    saveUntil(EndAt::Step::Rename, 1, true);
    ASSERT_EQ(RecoverUnfinishedSave(s.journalPath, undos.filePath()).brought(), 1);
    ReplaySettings b;
    b.dataDir = tree.mkdir("b/data");
    b.srcDir = tree.mkdir("b/src");
    b.tgtDir = tree.mkdir("b/tgt");
    b.putAsideDir = tree.path("b/putaside");
    b.pcName = "pcB";
    tree.write("b/src/p.jpg", "another photo, the same name");
    tree.write("b/data/_Batchfile_260110090000_pcA.log", TempTree::read(gstrBatchfile));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
    LibReplayOps ops;
    RecordingHost host;
    runBatchReplay(b, ops, host);
    const QByteArray done
        = TempTree::read(tree.path("b/data/Batchfiles Done/2603141000_Batchfile_260110090000_pcA.log"));
    EXPECT_EQ(done.count(QByteArray("Results: ") + kOutcomeOtherPhoto), 3) << done.toStdString();
    EXPECT_EQ(TempTree::read(tree.path("b/src/p.jpg")), "another photo, the same name");
    EXPECT_TRUE(QDir(tree.path("b/tgt")).isEmpty());
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains(tree.path("b/src/p.jpg")));
}

// A journal whose record the kill cut short belongs to a save that had copied nothing: it goes,
// and nothing else is touched.
TEST_F(SaveJournalTest, AJournalCutShortTouchesNothing)
{
    saveUntil(EndAt::Step::Copy, 1, false);
    const QByteArray whole = TempTree::read(s.journalPath);
    ASSERT_FALSE(whole.isEmpty());
    tree.write("tgt/Anna Smith/p.jpg", "photo bytes"); // as if copied, which it was not
    tree.write("data/Save journal.txt", whole.left(whole.lastIndexOf("end of record") + 5));
    EXPECT_EQ(recover(), 0);
    EXPECT_FALSE(QFile::exists(s.journalPath));
    EXPECT_TRUE(exists("tgt/Anna Smith/p.jpg"));
    EXPECT_TRUE(QFile::exists(photo));
}

// A move across devices copies the photo, renames the copy into place, then removes the photo:
// killed before the removal, the photo is in both places and the start-up finishes the move.
TEST_F(SaveJournalTest, AMoveAcrossDevicesCutShortIsFinished)
{
    class CopyThenEnd : public SaveFiles {
    public:
        bool rename(const QString& from, const QString& to, QString*) override
        {
            QFile::copy(from, to);
            ::_exit(0);
        }
    };
    s.PortableCopy = true;
    s.PortCopyOrigCopyDir = tree.mkdir("port");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CopyThenEnd files;
        ScopedSeam<SaveFiles> seam(&files);
        SavePlan(s, { savePhoto(1, photo) }, { kAnna, kBo }).execute(&undos, {});
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(photo) && exists("port/p.jpg"));

    const RecoveryCounts counts = RecoverUnfinishedSave(s.journalPath, undos.filePath());
    EXPECT_EQ(counts.finished, 1);
    EXPECT_FALSE(QFile::exists(photo));
    EXPECT_EQ(TempTree::read(tree.path("port/p.jpg")), "photo bytes");
    EXPECT_TRUE(exists("tgt/Anna Smith/p.jpg") && exists("tgt/Bo Lee/p.jpg"));
    EXPECT_EQ(batch().count("CS\r\n"), 2);
    EXPECT_EQ(batch().count("NS\r\np.jpg\r\np(#12#7#).jpg\r\n"), 1);
    EXPECT_FALSE(QFile::exists(s.journalPath));
}

// An exception in the middle of a photo leaves the journal: a save made since journals apart, and
// the start-up takes the photo back once the target folder is there; while it is not, the photo
// waits in the journal and the message says so.
TEST_F(SaveJournalTest, AnExceptionMidPhotoLeavesTheJournalForTheStartUp)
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
    {
        ScopedSeam<SaveFiles> seam(&files);
        EXPECT_THROW(SavePlan(s, { savePhoto(1, photo) }, { kAnna, kBo }).execute(&undos, {}), std::bad_alloc);
    }
    ASSERT_TRUE(exists("tgt/Anna Smith/p.jpg"));
    ASSERT_TRUE(QFile::exists(s.journalPath));
    const QString other = tree.write("src/q.jpg", "other bytes");
    ASSERT_EQ(SavePlan(s, { savePhoto(2, other) }, { kBo }).execute(&undos, {}).saved, 1);
    EXPECT_TRUE(QFile::exists(s.journalPath));
    EXPECT_TRUE(exists("tgt/Bo Lee/q.jpg"));

    ASSERT_TRUE(QDir().rename(s.TgtDir, s.TgtDir + " away"));
    const RecoveryCounts waiting = recoverCounts();
    EXPECT_EQ(waiting.kept, 1);
    EXPECT_EQ(waiting.brought(), 0);
    EXPECT_TRUE(QFile::exists(s.journalPath));
    EXPECT_FALSE(QFileInfo::exists(s.TgtDir));
    EXPECT_TRUE(recoveryMessage(waiting).contains("tried again before a command that needs them and at the next start"))
        << recoveryMessage(waiting).toStdString();

    ASSERT_TRUE(QDir().rename(s.TgtDir + " away", s.TgtDir));
    const RecoveryCounts counts = recoverCounts();
    EXPECT_EQ(counts.takenBack, 1);
    EXPECT_EQ(counts.kept, 0);
    EXPECT_TRUE(recoveryMessage(counts).contains("finished 0 photos and took back 1 photo"));
    EXPECT_FALSE(exists("tgt/Anna Smith/p.jpg"));
    EXPECT_TRUE(exists("tgt/Bo Lee/q.jpg"));
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_FALSE(QFile::exists(s.journalPath));
    EXPECT_EQ(recoveryMessage(recoverCounts()), QString());
}

// A save whose undo file cannot be written keeps its journal: the start-up writes the rows once
// the file can be written, and never marks the photo done without them.
TEST_F(SaveJournalTest, RowsTheUndoFileLacksWaitInTheJournal)
{
    clsUndos away(nullptr, tree.path("gone/_Undos_pcA.log"));
    ASSERT_EQ(SavePlan(s, { savePhoto(1, photo) }, { kAnna, kBo }).execute(&away, {}).saved, 1);
    ASSERT_TRUE(exists("tgt/Anna Smith/p.jpg"));
    ASSERT_TRUE(QFile::exists(s.journalPath));

    // A later start, after this run ended without writing the undo file.
    journal::forgetHeld();
    const RecoveryCounts waiting = RecoverUnfinishedSave(s.journalPath, away.filePath());
    EXPECT_EQ(waiting.kept, 1);
    EXPECT_TRUE(QFile::exists(s.journalPath));

    ASSERT_TRUE(QDir().mkpath(tree.path("gone")));
    const RecoveryCounts counts = RecoverUnfinishedSave(s.journalPath, away.filePath());
    EXPECT_EQ(counts.finished, 1);
    EXPECT_EQ(counts.kept, 0);
    EXPECT_FALSE(QFile::exists(s.journalPath));
    clsUndos reread(nullptr, away.filePath());
    reread.LoadFromFile();
    EXPECT_EQ(reread.UndoTop(), 2);
    EXPECT_TRUE(exists("tgt/Anna Smith/p.jpg"));
    EXPECT_TRUE(exists("tgt/Bo Lee/p.jpg"));
}

// The start-up message counts what the trace lines say was done: a photo finished or taken back,
// and apart the photos the killed save had not reached.
TEST_F(SaveJournalTest, TheStartUpMessageCountsWhatTheTraceSays)
{
    const struct {
        EndAt::Step step;
        int nth;
        int finished, takenBack;
        const char* text;
    } cases[] = {
        { EndAt::Step::Rename, 2, 1, 0,
            "finished 1 photo and took back 0 photos. 2 photos the cut-short work had not reached were left as they "
            "were.\r\n<b saved>: saved, as the cut-short save was heading for" },
        { EndAt::Step::Copy, 3, 0, 1,
            "finished 0 photos and took back 1 photo. 2 photos the cut-short work had not reached were left as they "
            "were.\r\n<b>: not saved, what the cut-short save had begun was taken back" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempTree t;
        gstrBatchfile = t.path("_Batchfile_pcA.log");
        s.journalPath = t.path("Save journal.txt");
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        std::vector<SavePhoto> photos;
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg" })
            photos.push_back(savePhoto(qint16(photos.size() + 1), t.write(QStringLiteral("src/") + name, name)));
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        saveUntil(c.step, c.nth, true, &u, photos);
        QFile::remove(GetDebugFilePath());
        const RecoveryCounts counts = RecoverUnfinishedSave(s.journalPath, u.filePath());
        const QByteArray trace = TempTree::read(GetDebugFilePath());
        EXPECT_EQ(counts.finished, c.finished);
        EXPECT_EQ(trace.count(" finished as saved whole"), c.finished);
        EXPECT_EQ(counts.takenBack, c.takenBack);
        EXPECT_EQ(trace.count(" taken back to not saved"), c.takenBack);
        EXPECT_EQ(counts.notReached, 2);
        EXPECT_EQ(trace.count("the save had not reached it"), 2);
        const QString text = QString::fromUtf8(c.text)
                                 .replace("<b saved>", t.path("src/b(#12#7#).jpg"))
                                 .replace("<b>", t.path("src/b.jpg"));
        EXPECT_TRUE(recoveryMessage(counts).contains(text)) << recoveryMessage(counts).toStdString();
        EXPECT_TRUE(QFile::exists(t.path("src/c.jpg")) && QFile::exists(t.path("src/d.jpg")));
    }
}

// Journals are recovered oldest first by when they were written, save and undo journals together,
// whatever their numbers; a journal without its time of writing counts by its last change.
TEST_F(SaveJournalTest, JournalsAreRecoveredOldestFirst)
{
    const QString save = tree.path("data/Save journal.txt"), undo = tree.path("data/Undo journal.txt");
    tree.write("data/Save journal.txt", "save journal v1\r\nW 3000\r\n");
    tree.write("data/Save journal 2.txt", "save journal v1\r\nW 1000\r\n");
    tree.write("data/Undo journal.txt", "undo journal v1\r\nW 2000\r\n");
    tree.write("data/Undo journal 7.txt", "undo journal v1\r\n");
    tree.write("data/Save journal x.txt", "no journal");
    EXPECT_EQ(journal::pending({ save, undo }),
        QStringList({ tree.path("data/Save journal 2.txt"), undo, save, tree.path("data/Undo journal 7.txt") }));
    journal::Writer w;
    ASSERT_TRUE(w.begin(save, "save journal v1\r\n")); // the first free name: "Save journal 3.txt"
    w.close();
    EXPECT_EQ(journal::pending({ save }).last(), tree.path("data/Save journal 3.txt"));

    // A photo's name in the record is never taken for the time of writing.
    TempTree t;
    const QString named = t.path("Save journal.txt"), timed = t.path("Save journal 2.txt");
    t.write("Save journal.txt", "save journal v1\r\nW 10\r\n/src/W 10\r\nend of record\r\nW 3000\r\nD 0\r\n");
    t.write("Save journal 2.txt", "save journal v1\r\nend of record\r\nW 2000\r\n");
    EXPECT_EQ(journal::pending({ named }), QStringList({ timed, named }));
}

// With the target folder away a save changes nothing: no copy, no rename, no block, no row, no
// folder; it says so, naming the folder.
TEST_F(SaveJournalTest, ASaveWithoutItsTargetFolderChangesNothing)
{
    ASSERT_TRUE(QDir().rename(s.TgtDir, s.TgtDir + " away"));
    const QByteArray batchBefore = batch();
    const SavePlan::Outcome out = SavePlan(s, { savePhoto(1, photo) }, { kAnna, kBo }).execute(&undos, {});
    EXPECT_FALSE(out.started);
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_FALSE(QFileInfo::exists(s.TgtDir));
    EXPECT_EQ(batch(), batchBefore);
    EXPECT_EQ(undos.UndoTop(), 0);
    EXPECT_FALSE(QFile::exists(s.journalPath));
    EXPECT_EQ(seams.presenter.texts(),
        QStringList { QStringLiteral("Nothing was saved: the target folder ") + s.TgtDir + " is not there." });
}

// A journal can always end: a photo moved or removed since is looked for through the whole source
// folder by its literal name ("[", "?" and "*" are plain characters) and known by its copies, and
// settled as it is there: a copy stays only for a family its tag names. Found nowhere, its copies
// go to the Trash, named in the start-up message.
TEST_F(SaveJournalTest, APhotoMovedSinceIsSettledWhereItIsNow)
{
    const struct {
        const char* name;
        const char* movedTo; // relative to the tree, "" for removed
        bool annaStays, boStays, trashed;
    } cases[] = {
        { "tagged for another family", "src/x[1]?*(#3#).jpg", false, false, false },
        { "into a subfolder, untagged", "src/sub/x[1]?*.jpg", false, false, false },
        { "into a subfolder, tagged for Anna", "src/sub/deeper/x[1]?*(#12#).jpg", true, false, false },
        { "removed", "", false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(photo);
        photo = tree.write("src/x[1]?*.jpg", "photo bytes");
        tree.write("src/x[1]-.jpg", "a namesake the pattern would match"); // never taken for it
        tree.write("src/xx1a.jpg", "photo bytes"); // nor another name with the same bytes
        saveUntil(EndAt::Step::Copy, 2, true);
        ASSERT_TRUE(exists("tgt/Anna Smith/x[1]?*.jpg") && exists("tgt/Bo Lee/x[1]?*.jpg"));
        const QString movedTo = tree.path(c.movedTo);
        if (*c.movedTo == 0)
            ASSERT_TRUE(QFile::remove(photo));
        else
            ASSERT_TRUE(QDir().mkpath(QFileInfo(movedTo).absolutePath()) && QFile::rename(photo, movedTo));
        seams.recycleBin.trashed.clear();
        const RecoveryCounts counts = recoverCounts();
        EXPECT_EQ(counts.kept, 0);
        EXPECT_FALSE(QFile::exists(s.journalPath));
        EXPECT_EQ(exists("tgt/Anna Smith/x[1]?*.jpg"), c.annaStays);
        EXPECT_EQ(exists("tgt/Bo Lee/x[1]?*.jpg"), c.boStays);
        const QStringList copies { tree.path("tgt/Anna Smith/x[1]?*.jpg"), tree.path("tgt/Bo Lee/x[1]?*.jpg") };
        EXPECT_EQ(seams.recycleBin.trashed, c.trashed ? copies : QStringList());
        EXPECT_EQ(counts.trashed, c.trashed ? copies : QStringList());
        if (c.trashed) {
            EXPECT_TRUE(recoveryMessage(counts).contains("moved to the Trash:\r\n" + copies.join("\r\n")))
                << recoveryMessage(counts).toStdString();
        }
        EXPECT_TRUE(exists("src/x[1]-.jpg") && exists("src/xx1a.jpg"));
        if (*c.movedTo)
            QFile::remove(movedTo);
        QFile::remove(tree.path("tgt/Anna Smith/x[1]?*.jpg"));
        QFile::remove(GetDebugFilePath());
    }
}

} // namespace
} // namespace qv::test
