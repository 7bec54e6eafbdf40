/*
 * Runs a family rename sixty times, interrupts it through killMidway, then repeats the start-up
 * steps and checks that the database, folders, undo file and batch file agree on one outcome. Two
 * test doubles, one for the admin host and one for the folder operations, call a shared step
 * callback after each change they make, which gives the kill its points between changes. Recovery
 * and the checks after it read the undo targets from disk, not from the object used during the
 * rename. Each trial has folders of its own, so nothing carries over from the trial before.
 */
#include "../storage/storage_fixture.h"
#include "admin/admin_host.h"
#include "admin/family_changes.h"
#include "admin/family_folders.h"
#include "admin/family_rename_journal.h"
#include "allocation/undos.h"
#include "kill_trial.h"
#include "storage/batch/file.h"
#include "storage/leftovers.h"
#include "storage/local/store.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The main window's part in a family rename: the undo levels it holds.
class UndosHost : public AdminHost {
public:
    // Keeps a reference to undos, which must outlive the host.
    UndosHost(clsUndos& undos, std::function<void()> step)
        : m_undos(undos)
        , m_step(std::move(step))
    {
    }
    void settingsSaved() override { }
    void clearUndos() override { }
    void endProgram(bool) override { }
    int srcFilesCount() const override { return 0; }
    QString srcFileCell(int, int) const override { return {}; }
    void reloadSourceWithDebugList() override { }
    std::vector<UndoTargetEdit> undoTargetEdits(const std::vector<FolderRename>& folders) const override
    {
        return m_undos.TargetEdits(folders);
    }
    bool applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back) override
    {
        // The step comes after the edits are applied, whether or not they succeeded, so a kill
        // there falls between the undo change and whatever the caller does next.
        const bool ok = m_undos.ApplyTargetEdits(edits, back);
        m_step();
        return ok;
    }

private:
    clsUndos& m_undos;
    std::function<void()> m_step;
};

// Passes the folder operations on to the real ones and reports a step after each rename,
// successful or not. Checks for existence and removals report none.
class SteppingFolders : public FamilyFolderOps {
public:
    explicit SteppingFolders(std::function<void()> step)
        : m_step(std::move(step))
    {
    }
    bool exists(const QString& path) override { return real().exists(path); }
    bool rename(const QString& from, const QString& to) override
    {
        const bool ok = real().rename(from, to);
        m_step();
        return ok;
    }
    bool remove(const QString& path) override { return real().remove(path); }

private:
    std::function<void()> m_step;
};

class RenameKillTest : public StorageTest {
protected:
    // Rows come in FamilyID order, not name order, so the namesake (1) stays first and the renamed
    // family (2) second whatever their names become.
    QStringList familyRows()
    {
        QStringList out;
        Statement st
            = DbConn().prepare(QStringLiteral("SELECT FirstName, LastName FROM tblFamilies ORDER BY FamilyID"));
        while (st.next())
            out << st.value(0).displayText() + '|' + st.value(1).displayText();
        return out;
    }
    // "folder/file=content" for every file under the folder.
    static QStringList filesUnder(const QString& folder)
    {
        // Looks exactly one level down: a file directly in the folder is not listed, and an empty
        // subfolder leaves no entry.
        QStringList out;
        const QDir dir(folder);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QString& f : QDir(dir.filePath(sub)).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                out << sub + '/' + f + '=' + QString::fromUtf8(TempTree::read(dir.filePath(sub + '/' + f)));
        return out;
    }
};

// A family renamed onto the name of a non-current namesake, which moves aside first, killed at any
// instant and started again: the database rows, the folders, the undo rows and the batch blocks all
// show the rename, or all show none of it.
TEST_F(RenameKillTest, AKilledRenameIsFinishedOrTakenBackAtTheNextStart)
{
    int killed = 0, finished = 0, takenBack = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const QString pc = QStringLiteral("t%1").arg(trial);
        usePc(pc);
        const QString src = tree.mkdir(pc + "/src"), tgt = tree.mkdir(pc + "/tgt");
        writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
        // Family 2 is to take the name Ann Lee, which family 1 holds. Family 1 is not current, and
        // its end date 2024-12-20 gives the suffix "(ex 241220)" expected below.
        makeSchemaDatabase(dbPath(),
            "INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", EndDate) VALUES"
            " (1, 'Ann', 'Lee', 0, '2024-12-20'), (2, 'Ann', 'Leigh', -1, NULL);");
        tree.write(pc + "/tgt/Ann Lee/old.jpg", "old");
        tree.write(pc + "/tgt/Ann Leigh/new.jpg", "new");
        clsUndos undos(nullptr, GetUndoFilePath());
        undos.CreateUndoInit();
        undos.CreateUndoFill(2, "old.jpg", 1, src + "/old(#1#).jpg", tgt + "/Ann Lee/old.jpg", 1, {});
        undos.CreateUndoFin();
        undos.CreateUndoInit();
        undos.CreateUndoFill(2, "new.jpg", 2, src + "/new(#2#).jpg", tgt + "/Ann Leigh/new.jpg", 2, {});
        undos.CreateUndoFin();
        // Both undo levels must be on disk before the kill, because recovery edits the file and
        // the check rereads it.
        ASSERT_TRUE(undos.SaveToFile());
        SetBatchfileName(false);
        // Every other trial the batch file holds a block already.
        if (trial % 2 == 0) {
            // The writer goes out of scope before batchBefore is read, so the bytes taken there
            // are those of a finished block.
            BatchFileWriter writer;
            ASSERT_TRUE(writer.open(gstrBatchfile, src, tgt));
            ASSERT_TRUE(writer.add(BatchCode::DTD, { "Gone Family" }));
        }
        const QByteArray batchBefore = QFile::exists(gstrBatchfile) ? TempTree::read(gstrBatchfile) : QByteArray();
        seams.presenter.answers = { MsgAnswer::Yes }; // the namesake moves aside

        killed += killMidway(4, [&](const std::function<void()>& step) {
            OpenDatabase();
            UndosHost host(undos, step);
            setAdminHost(&host);
            SteppingFolders folders(step);
            ScopedSeam<FamilyFolderOps> useFolders(&folders);
            FamilyEdit edit;
            edit.familyID = "2";
            edit.firstName = "Ann";
            edit.lastName = "Lee";
            edit.flags[kFlagCurrent] = true;
            SaveFamily(edit);
            // A last step after SaveFamily has returned, so that a kill can also fall after the
            // whole save.
            step();
        });
        // A kill before the question leaves the Yes unused. Clearing both lists keeps it from
        // answering anything at start-up, and makes the later check on requests cover the start-up
        // alone.
        seams.presenter.requests.clear();
        seams.presenter.answers.clear();

        // The start-up a minute later: temporaries of the kill are old enough to go.
        RemoveLeftoverFiles((QDateTime::currentMSecsSinceEpoch() + 60 * 1000) * int64_t(1000000));
        OpenDatabase();
        RecoverFamilyRename([](const std::vector<UndoTargetEdit>& edits, bool back) {
            return clsUndos::applyTargetEditsToFile(GetUndoFilePath(), edits, back);
        });
        // The start-up opens the local store, which clears a making of it that the kill cut short.
        ASSERT_NE(LocalStore::of(GetAppDataDir()), nullptr);
        // The database rows alone decide which outcome is expected; the other stores must then
        // agree. Rows that match neither state fail in the else branch.
        const bool done = familyRows() == QStringList({ "Ann|Lee (ex 241220)", "Ann|Lee" });
        (done ? finished : takenBack) += 1;
        clsUndos reread(nullptr, GetUndoFilePath());
        reread.LoadFromFile();
        ASSERT_EQ(reread.UndoTop(), 2);
        QStringList targets { reread.ItemTgtPathfile(1), reread.ItemTgtPathfile(2) };
        // Keeps just what the rename appended. With no earlier content, the file's first three
        // lines are the header and are cut off as well.
        QString blocks = QString::fromUtf8(TempTree::read(gstrBatchfile).mid(batchBefore.size()));
        if (batchBefore.isEmpty())
            blocks = blocks.section("\r\n", 3); // after the header
        if (done) {
            // Files are listed by folder name, so "Ann Lee" comes before "Ann Lee (ex 241220)",
            // while the targets follow the undo levels, old.jpg first.
            EXPECT_EQ(filesUnder(tgt), QStringList({ "Ann Lee/new.jpg=new", "Ann Lee (ex 241220)/old.jpg=old" }));
            EXPECT_EQ(targets, QStringList({ tgt + "/Ann Lee (ex 241220)/old.jpg", tgt + "/Ann Lee/new.jpg" }));
            // The namesake's block must come first: Ann Lee has to be free before Ann Leigh can
            // take it.
            EXPECT_EQ(blocks, "NTD\r\nAnn Lee\r\nAnn Lee (ex 241220)\r\nNTD\r\nAnn Leigh\r\nAnn Lee\r\n");
        } else {
            EXPECT_EQ(familyRows(), QStringList({ "Ann|Lee", "Ann|Leigh" }));
            EXPECT_EQ(filesUnder(tgt), QStringList({ "Ann Lee/old.jpg=old", "Ann Leigh/new.jpg=new" }));
            EXPECT_EQ(targets, QStringList({ tgt + "/Ann Lee/old.jpg", tgt + "/Ann Leigh/new.jpg" }));
            EXPECT_EQ(blocks, "");
        }
        EXPECT_FALSE(QFile::exists(familyRenameJournalPath()));
        // Hidden files are listed too, so a temporary file left by the kill or by recovery fails
        // the check.
        const QStringList left = QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left)
            EXPECT_TRUE(QStringList({ "QuorvantelmiskData.mdb", "Quorvantelmisk.ini", "_Undos_pcA.log",
                                        "Copy folders.txt", "QuorvantelmiskLocal.db",
                                        QFileInfo(gstrBatchfile).fileName(), QFileInfo(GetDebugFilePath()).fileName() })
                            .contains(name))
                << name.toStdString();
        EXPECT_TRUE(seams.presenter.requests.empty()) << seams.presenter.texts().join('\n').toStdString();
        CloseDatabase();
    }
    std::printf("family renames killed midway: %d of 60; finished at start-up: %d, taken back: %d\n", killed, finished,
        takenBack);
    // Both outcomes must occur at least once in the sixty trials, otherwise one direction of
    // recovery would have gone untested.
    EXPECT_GT(finished, 0);
    EXPECT_GT(takenBack, 0);
}

} // namespace
} // namespace qv::test
