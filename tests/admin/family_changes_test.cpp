#include "admin/family_changes.h"
#include "admin/family_delete_journal.h"
#include "admin/family_rename_journal.h"
#include "families_fixture.h"
#include "file_operation_cut.h"
#include "storage/batch/file.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/changes.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "store_damage.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

FamilyEdit family(const QString& id, const QString& first, const QString& last, bool current = true)
{
    FamilyEdit e;
    e.familyID = id;
    e.firstName = first;
    e.lastName = last;
    e.flags[kFlagCurrent] = current;
    return e;
}

OleDate day(int y, int m, int d)
{
    OleDate out = 0;
    dateSerial(y, m, d, &out);
    return out;
}

class FamilySaveTest : public FamiliesTest { };

TEST_F(FamilySaveTest, RefusedNamesChangeNothing)
{
    addFamily("John", "Smith");
    struct Case {
        QString first, last;
        const char* message;
    } cases[] = {
        { "  ", "Smith", "Must have a First Name" },
        { "John", "Sm/ith", "'/' is not a valid character (as names are used to create file dir)" },
        { "..", "", "'..' cannot be used as a name (as names are used to create file dir)" },
        { QString(300, 'j'), "", "The name is too long (as names are used to create file dir)" },
        { "Jo\nhn", "", "'\n' is not a valid character (as names are used to create file dir)" },
    };
    for (const Case& c : cases) {
        seams.presenter.requests.clear();
        EXPECT_EQ(SaveFamily(family("", c.first, c.last)).outcome, SaveOutcome::NamesRefused);
        EXPECT_EQ(seams.presenter.texts(), QStringList { QLatin1String(c.message) });
    }
    FamilyEdit parent = family("", "Ann", "Lee");
    parent.parent = "Mum\r\nDad";
    EXPECT_EQ(SaveFamily(parent).outcome, SaveOutcome::NotSaved);
    EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
    EXPECT_TRUE(lastDbUpdate().isNull());
    EXPECT_EQ(batchBlocks(), "");
}

TEST_F(FamilySaveTest, NamesakeCases)
{
    const OleDate end = day(2025, 7, 18);
    struct Case {
        const char* what;
        bool existingCurrent;
        QString newFirst, newLast;
        std::deque<MsgAnswer> answers;
        SaveOutcome outcome;
        QStringList rowsAfter;
        QStringList foldersAfter;
        QString blocks;
    } cases[] = {
        { "a current namesake", true, "John", "Smith", {}, SaveOutcome::NotSaved, { "John|Smith|1" }, { "John Smith" },
            "" },
        { "case is ignored", true, "john", "SMITH", {}, SaveOutcome::NotSaved, { "John|Smith|1" }, { "John Smith" },
            "" },
        { "No to the question", false, "John", "Smith", { MsgAnswer::No }, SaveOutcome::NotSaved, { "John|Smith|0" },
            { "John Smith" }, "" },
        { "Yes moves the old family aside", false, "John", "Smith", { MsgAnswer::Yes }, SaveOutcome::Saved,
            { "John|Smith (ex 250718)|0", "John|Smith|1" }, { "John Smith (ex 250718)" },
            "NTD|John Smith|John Smith (ex 250718)" },
        { "another last name is no namesake", true, "John", "Smyth", {}, SaveOutcome::Saved,
            { "John|Smith|1", "John|Smyth|1" }, { "John Smith" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbConn().exec("DELETE FROM tblFamilies");
        QDir(tgt).removeRecursively();
        QDir().mkpath(tgt + "/John Smith");
        QFile::remove(gstrBatchfile);
        addFamily("John", "Smith", c.existingCurrent, "EndDate", { Variant::date(end) });
        seams.presenter.requests.clear();
        seams.presenter.answers = c.answers;
        EXPECT_EQ(SaveFamily(family("", c.newFirst, c.newLast)).outcome, c.outcome);
        EXPECT_EQ(rows(), c.rowsAfter);
        EXPECT_EQ(folders(), c.foldersAfter);
        EXPECT_EQ(batchBlocks(), c.blocks);
    }
}

TEST_F(FamilySaveTest, NamesakeQuestionTextAndNameWithoutLastName)
{
    addFamily("Tiny", "", false);
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_EQ(SaveFamily(family("", "tiny", "")).outcome, SaveOutcome::Saved);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text,
        "There is already a family with that first name/last name (listed as non-current).  Do you wish to continue "
        "with this name in which case the existing one will be renamed as Tiny (ex ).");
    EXPECT_EQ(rows(), (QStringList { "Tiny|(ex )|0", "tiny|-|1" }));
}

TEST_F(FamilySaveTest, RenameMovesTheFolderWithTheRow)
{
    const int32_t id = addFamily("John", "Smith");
    tree.write("families/John Smith/photo.jpg");
    const SaveResult r = SaveFamily(family(QString::number(id), " John ", " Smyth "));
    EXPECT_EQ(r.outcome, SaveOutcome::Saved);
    EXPECT_EQ(r.familyID, id);
    EXPECT_EQ(rows(), QStringList { "John|Smyth|1" });
    EXPECT_TRUE(QFile::exists(tgt + "/John Smyth/photo.jpg"));
    EXPECT_EQ(folders(), QStringList { "John Smyth" });
    EXPECT_EQ(batchBlocks(), "NTD|John Smith|John Smyth");
    EXPECT_TRUE(lastDbUpdate().isDate());
    EXPECT_TRUE(familyIdsWritten());

    // Saving again without a name change renames nothing and writes no block.
    QFile::remove(gstrBatchfile);
    folderOps.renames.clear();
    EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smyth")).outcome, SaveOutcome::Saved);
    EXPECT_TRUE(folderOps.renames.isEmpty());
    EXPECT_EQ(batchBlocks(), "");
}

// A rename on a full disk from any file operation on, then the database from before it copied back by
// hand: the next start has the folder follow that database, whether the rename was saved or refused.
TEST_F(FamilySaveTest, ARenameOnAFullDiskLeavesTheFolderToFollowADatabaseCopiedBackByHand)
{
    const QString db = GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb");
    const QString before = tree.path("before.mdb");
    bool ended = false;
    int refused = 0;
    for (int at = 0; !ended && at < 300; ++at) {
        SCOPED_TRACE(at);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        QDir(tgt).removeRecursively();
        const int32_t id = addFamily("John", "Smith");
        tree.write("families/John Smith/a.jpg");
        ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
        CloseDatabase();
        QFile::remove(before);
        ASSERT_TRUE(QFile::copy(db, before));
        OpenDatabase();
        seams.presenter.requests.clear();
        armFileOperationCut(FileCut::DiskFull, at);
        SaveOutcome outcome = SaveOutcome::NotSaved;
        try {
            outcome = SaveFamily(family(QString::number(id), "John", "Smyth")).outcome;
        } catch (const AppError&) {
        }
        ended = disarmFileOperationCut() <= at;
        LocalStore::forgetProblems();
        refused += outcome == SaveOutcome::Saved ? 0 : 1;
        EXPECT_EQ(folders(), outcome == SaveOutcome::Saved ? QStringList { "John Smyth" } : QStringList { "John Smith" });
        CloseDatabase();
        ASSERT_TRUE(QFile::remove(db));
        ASSERT_TRUE(QFile::copy(before, db));
        OpenDatabase();
        FollowReplacedDatabase();
        EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
        EXPECT_EQ(folders(), QStringList { "John Smith" });
        EXPECT_TRUE(QFileInfo::exists(tgt + "/John Smith/a.jpg"));
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(refused, 0);
}

// With the target folder away (a share not connected), a rename would leave the copies in a folder
// the database no longer names: it is refused, unless the PC keeps no copies.
TEST_F(FamilySaveTest, RenameWithTheTargetFolderAwayRefusesUnlessThePcOnlyWritesBatchFiles)
{
    struct Case {
        const char* name;
        QString settings; // besides PCname and SrcDir
        bool saved;
    } cases[] = {
        { "keeps copies, target away", "CreateBatchs=1\r\nBatchOnly=0\r\nTgtDir=/nowhere/families\r\n", false },
        { "batch files off, target away", "CreateBatchs=0\r\nTgtDir=/nowhere/families\r\n", false },
        { "batch only, target away", "CreateBatchs=1\r\nBatchOnly=1\r\nTgtDir=/nowhere/families\r\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(gstrBatchfile);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        const int32_t id = addFamily("John", "Smith");
        writeSettings(
            QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=") + src + QStringLiteral("\r\n") + c.settings);
        seams.presenter.requests.clear();
        EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smyth")).outcome,
            c.saved ? SaveOutcome::Saved : SaveOutcome::NotSaved);
        EXPECT_EQ(rows(), QStringList { c.saved ? "John|Smyth|1" : "John|Smith|1" });
        EXPECT_TRUE(folderOps.renames.isEmpty());
        if (!c.saved) {
            EXPECT_TRUE(seams.presenter.texts().last().contains("target folder"));
            // A family that keeps its name saves its other details as before.
            EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smith", false)).outcome, SaveOutcome::Saved);
        }
    }
}

TEST_F(FamilySaveTest, FailedRenamePutsEverythingBack)
{
    // The old namesake moves aside first, then the family's own folder takes the freed name; the
    // second rename fails, so the first is undone and neither row changes.
    const OleDate end = day(2024, 12, 20);
    addFamily("Ann", "Lee", false, "EndDate", { Variant::date(end) });
    const int32_t id = addFamily("Ann", "Leigh");
    tree.write("families/Ann Lee/old.jpg");
    tree.write("families/Ann Leigh/new.jpg");
    folderOps.failRenameFrom = { "Ann Leigh" };
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(SaveFamily(family(QString::number(id), "Ann", "Lee")).outcome, SaveOutcome::NotSaved);
    EXPECT_EQ(folderOps.renames,
        (QStringList { "Ann Lee -> Ann Lee (ex 241220)", "Ann Leigh -> Ann Lee", "Ann Lee (ex 241220) -> Ann Lee" }));
    EXPECT_EQ(rows(), (QStringList { "Ann|Lee|0", "Ann|Leigh|1" }));
    EXPECT_TRUE(QFile::exists(tgt + "/Ann Lee/old.jpg"));
    EXPECT_TRUE(QFile::exists(tgt + "/Ann Leigh/new.jpg"));
    EXPECT_EQ(batchBlocks(), "");
    EXPECT_TRUE(lastDbUpdate().isNull());
    EXPECT_TRUE(seams.presenter.texts().last().contains("could not be renamed"));

    // Without the fault the same save goes through.
    folderOps.failRenameFrom.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(SaveFamily(family(QString::number(id), "Ann", "Lee")).outcome, SaveOutcome::Saved);
    EXPECT_EQ(rows(), (QStringList { "Ann|Lee (ex 241220)|0", "Ann|Lee|1" }));
    EXPECT_TRUE(QFile::exists(tgt + "/Ann Lee (ex 241220)/old.jpg"));
    EXPECT_TRUE(QFile::exists(tgt + "/Ann Lee/new.jpg"));
    EXPECT_EQ(batchBlocks(), "NTD|Ann Lee|Ann Lee (ex 241220)|NTD|Ann Leigh|Ann Lee");
}

TEST_F(FamilySaveTest, TakenFolderNameRefusesBeforeAnyChange)
{
    const int32_t id = addFamily("John", "Smith");
    tree.mkdir("families/John Smith");
    tree.mkdir("families/John Smyth");
    EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smyth")).outcome, SaveOutcome::NotSaved);
    EXPECT_TRUE(folderOps.renames.isEmpty());
    EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
    // A family without a folder on this PC is renamed all the same, and the other PCs are told.
    QDir(tgt + "/John Smith").removeRecursively();
    EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smyth")).outcome, SaveOutcome::Saved);
    EXPECT_EQ(batchBlocks(), "NTD|John Smith|John Smyth");
}

TEST_F(FamilySaveTest, DatesFollowTheCurrentFlag)
{
    const int32_t id = addFamily("John", "Smith");
    FamilyEdit e = family(QString::number(id), "John", "Smith", false);
    e.startDate = "01/01/2020"; // ignored when not current
    ASSERT_EQ(SaveFamily(e).outcome, SaveOutcome::Saved);
    auto row = ReadFamily(id);
    EXPECT_EQ(row->EndDate.displayText(), "2026-03-14");
    EXPECT_TRUE(row->StartDate.isNull());

    e = family(QString::number(id), "John", "Smith", true);
    ASSERT_EQ(SaveFamily(e).outcome, SaveOutcome::Saved);
    row = ReadFamily(id);
    EXPECT_EQ(row->StartDate.displayText(), "2026-03-14");
    EXPECT_TRUE(row->EndDate.isNull());

    e.startDate = "2026-03-14";
    EXPECT_EQ(SaveFamily(e).outcome, SaveOutcome::NotSaved);
    EXPECT_TRUE(seams.presenter.texts().last().contains("is not a date"));
    e.startDate = "31/12/2026"; // as the Options window writes its dates
    ASSERT_EQ(SaveFamily(e).outcome, SaveOutcome::Saved);
    EXPECT_EQ(ReadFamily(id)->StartDate.displayText(), "2026-12-31");
}

TEST_F(FamilySaveTest, RowRemovedElsewhereIsNotWrittenAgain)
{
    const int32_t id = addFamily("John", "Smith");
    DbConn().run("DELETE FROM tblFamilies WHERE FamilyID=?", { Variant::int32(id) });
    EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smith")).outcome, SaveOutcome::FamilyGone);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(FamilySaveTest, NamesakeTestTakesNamesLiterally)
{
    addFamily("Jo_n", "O'Brien");
    addFamily("100%", "");
    struct Case {
        QString first, last;
        SaveOutcome outcome;
    } cases[] = {
        { "John", "O'Brien", SaveOutcome::Saved }, // "_" matches no other character
        { "jo_n", "o'brien", SaveOutcome::NotSaved },
        { "1000", "", SaveOutcome::Saved }, // nor does "%"
        { "100%", "", SaveOutcome::NotSaved },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveFamily(family("", c.first, c.last)).outcome, c.outcome) << c.first.toStdString();
}

TEST_F(FamilySaveTest, RowRenamedElsewhereRenamesItsPresentFolder)
{
    // An imported database renamed the family while the window still showed the old name.
    const int32_t id = addFamily("John", "Smith");
    DbConn().run("UPDATE tblFamilies SET LastName='Smythe' WHERE FamilyID=?", { Variant::int32(id) });
    tree.mkdir("families/John Smith");
    tree.mkdir("families/John Smythe");
    EXPECT_EQ(SaveFamily(family(QString::number(id), "John", "Smithson")).outcome, SaveOutcome::Saved);
    EXPECT_EQ(folders(), (QStringList { "John Smith", "John Smithson" }));
    EXPECT_EQ(batchBlocks(), "NTD|John Smythe|John Smithson");
}

class FamilyDeleteTest : public FamiliesTest { };

TEST_F(FamilyDeleteTest, DeletesTheRowWithItsFolder)
{
    const int32_t id = addFamily("John", "Smith");
    addFamily("Ann", "Lee");
    const QString identity = databaseFamilyIdentity(id);
    tree.write("families/John Smith/a.jpg");
    EXPECT_EQ(DeleteFamily(id, [] { return false; }), DeleteOutcome::NotDeleted);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
    EXPECT_EQ(rows(), QStringList { "Ann|Lee|1" });
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { tgt + "/John Smith" });
    EXPECT_EQ(batchBlocks(), "DTD|John Smith");
    // The other PCs learn which child went, not only the folder's name.
    EXPECT_EQ(batchFamilyLines(), QStringList { QStringLiteral("Family\t%1\t%2").arg(id).arg(identity) });
    EXPECT_TRUE(lastDbUpdate().isDate());
    EXPECT_TRUE(familyIdsWritten());
}

// A record of known families that cannot be read stops the delete before it acts, as its batch block
// would go out without the family it was: row, folder and batch file stay, and the box names the error.
TEST_F(FamilyDeleteTest, ARecordOfFamiliesThatCannotBeReadStopsTheDelete)
{
    const int32_t id = addFamily("John", "Smith");
    tree.write("families/John Smith/a.jpg");
    ASSERT_NE(LocalStore::of(GetAppDataDir()), nullptr);
    const QString store = knownFamiliesPath(GetAppDataDir());
    const QByteArray batch = TempTree::read(gstrBatchfile);
    damageStoreTable(store, QStringLiteral("family_known"));
    EXPECT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::NotDeleted);
    EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
    EXPECT_EQ(folders(), QStringList { "John Smith" });
    EXPECT_TRUE(seams.recycleBin.trashed.isEmpty());
    EXPECT_EQ(TempTree::read(gstrBatchfile), batch);
    EXPECT_FALSE(QFile::exists(familyDeleteJournalPath()));
    const QStringList boxes = seams.presenter.texts();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.back().startsWith("The local record of the families could not be read ("))
        << boxes.back().toStdString();
    EXPECT_TRUE(boxes.back().contains(store)) << boxes.back().toStdString();
}

// A delete killed at any of its file operations is finished at the next start-up, or never began:
// never a row left naming a folder already in the Trash, nor a block written twice.
TEST_F(FamilyDeleteTest, AKilledDeleteIsFinishedAtTheNextStart)
{
    bool ended = false;
    int at = 0;
    for (; !ended && at < 200; ++at) {
        SCOPED_TRACE(at);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        const int32_t id = addFamily("John", "Smith");
        tree.write("families/John Smith/a.jpg");
        QFile::remove(gstrBatchfile);
        QDir(tree.path("trash")).removeRecursively();
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(FileCut::Kill, at);
            ::_exit(DeleteFamily(id, [] { return true; }) == DeleteOutcome::Deleted ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        CloseDatabase();
        OpenDatabase(); // started again
        // As at a start-up: the recovery runs before the current batch file is chosen.
        const QString current = gstrBatchfile;
        gstrBatchfile.clear();
        RecoverFamilyDelete();
        gstrBatchfile = current;
        const bool deleted = rows().isEmpty();
        EXPECT_EQ(QFileInfo::exists(tgt + "/John Smith"), !deleted);
        EXPECT_EQ(batchBlocks(), deleted ? "DTD|John Smith" : "");
        EXPECT_FALSE(QFileInfo::exists(familyDeleteJournalPath()));
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(at, 5) << "the delete's file operations";
}

// A full disk at any of a delete's file operations: the delete is done, or nothing changed, or its
// folder went and the box names the family whose row waits for the next start, which drops it.
TEST_F(FamilyDeleteTest, ADeleteOnAFullDiskNamesTheFamilyItLeavesForTheNextStart)
{
    bool ended = false;
    int waited = 0;
    for (int at = 0; !ended && at < 200; ++at) {
        SCOPED_TRACE(at);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        const int32_t id = addFamily("John", "Smith");
        tree.write("families/John Smith/a.jpg");
        QFile::remove(familyDeleteJournalPath());
        seams.presenter.requests.clear();
        armFileOperationCut(FileCut::DiskFull, at);
        const DeleteOutcome outcome = DeleteFamily(id, [] { return true; });
        disarmFileOperationCut();
        LocalStore::forgetProblems();
        ended = outcome == DeleteOutcome::Deleted;
        const bool folder = QFileInfo::exists(tgt + "/John Smith");
        if (ended || folder) {
            EXPECT_EQ(rows().isEmpty(), ended);
            EXPECT_NE(folder, ended);
            continue;
        }
        ++waited;
        EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
        const QStringList boxes = seams.presenter.texts();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.back().endsWith("The delete is finished when the program starts next: John Smith"))
            << boxes.back().toStdString();
        RecoverFamilyDelete();
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(familyDeleteJournalPath()));
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(waited, 0) << "a full disk at the database's commit";
}

// A delete left for the next start (a full disk at the commit), and then a database copied here by hand
// that renames another family: the start finishes the delete, and the folders still follow the copy.
TEST_F(FamilyDeleteTest, ADeleteLeftForTheNextStartHidesNoDatabaseCopiedHereByHand)
{
    const QString db = GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb");
    const QString copied = tree.path("copied.mdb");
    bool waited = false;
    for (int at = 0; !waited && at < 200; ++at) {
        SCOPED_TRACE(at);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        QDir(tgt).removeRecursively();
        QFile::remove(familyDeleteJournalPath());
        const int32_t id = addFamily("John", "Smith", true, "FamilyUID", { Variant("uid-john") });
        const int32_t other = addFamily("Ann", "Lee", true, "FamilyUID", { Variant("uid-ann") });
        tree.write("families/John Smith/a.jpg");
        tree.write("families/Ann Lee/b.jpg");
        ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
        // The other PC's database, which renamed Ann Lee.
        DbConn().run(
            QStringLiteral("UPDATE tblFamilies SET LastName='Hill' WHERE FamilyID=?"), { Variant::int32(other) });
        CloseDatabase();
        QFile::remove(copied);
        ASSERT_TRUE(QFile::copy(db, copied));
        OpenDatabase();
        DbConn().run(
            QStringLiteral("UPDATE tblFamilies SET LastName='Lee' WHERE FamilyID=?"), { Variant::int32(other) });
        armFileOperationCut(FileCut::DiskFull, at);
        const DeleteOutcome outcome = DeleteFamily(id, [] { return true; });
        disarmFileOperationCut();
        LocalStore::forgetProblems();
        waited = outcome == DeleteOutcome::NotDeleted && !QFileInfo::exists(tgt + "/John Smith")
            && QFileInfo::exists(familyDeleteJournalPath());
        if (!waited)
            continue;
        CloseDatabase();
        ASSERT_TRUE(QFile::remove(db));
        ASSERT_TRUE(QFile::copy(copied, db));
        OpenDatabase();
        seams.presenter.requests.clear();
        // As at a start-up.
        RecoverFamilyDelete();
        FollowReplacedDatabase();
        EXPECT_EQ(rows(), QStringList { "Ann|Hill|1" });
        EXPECT_EQ(folders(), QStringList { "Ann Hill" });
        EXPECT_TRUE(QFileInfo::exists(tgt + "/Ann Hill/b.jpg"));
        const QStringList boxes = seams.presenter.texts();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.back().contains("Ann Lee -> Ann Hill")) << boxes.back().toStdString();
    }
    EXPECT_TRUE(waited) << "a full disk at the database's commit";
}

// A delete whose program could not end it (its block unwritten on a full disk, or written and the stamp
// refused), and this PC's work after it: the start that finishes the delete keeps the blocks written
// since, and writes the delete's block once.
TEST_F(FamilyDeleteTest, TheStartThatFinishesADeleteKeepsTheBlocksWrittenSince)
{
    for (const bool blockWritten : { false, true }) {
        SCOPED_TRACE(blockWritten);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        const int32_t id = addFamily("John", "Smith");
        QFile::remove(gstrBatchfile);
        ASSERT_TRUE(OpenBatchfile().add(BatchCode::DTF, { tgt + QStringLiteral("/Ann Lee/a.jpg") }));
        const FamilyDeleteRecord record { id, QStringLiteral("John Smith"), QString(), gstrBatchfile,
            QFileInfo(gstrBatchfile).size() };
        ASSERT_TRUE(writeFamilyDeleteJournal(familyDeleteJournalPath(), record));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID=?"), { Variant::int32(id) });
        BatchFileWriter later = OpenBatchfile();
        if (blockWritten) {
            ASSERT_TRUE(later.add(BatchCode::DTD, { QStringLiteral("John Smith") }));
        }
        ASSERT_TRUE(later.add(BatchCode::DTF, { tgt + QStringLiteral("/Ann Lee/b.jpg") }));
        later.close();
        const QString before = batchBlocks();
        const QString current = gstrBatchfile;
        gstrBatchfile.clear();
        RecoverFamilyDelete();
        gstrBatchfile = current;
        EXPECT_EQ(batchBlocks().toStdString(),
            (blockWritten ? before : before + QStringLiteral("|DTD|John Smith")).toStdString());
        EXPECT_FALSE(QFileInfo::exists(familyDeleteJournalPath()));
    }
}

// A delete killed before its row went, and the program started again with the target folder away (a
// share not connected): the family and its folder stay, and the delete waits. It is finished once the
// target folder is there, by the next start-up, before the next export or import, or before the next
// delete; a family renamed meanwhile is the user's to keep.
TEST_F(FamilyDeleteTest, ADeleteLeftByAKillWaitsForTheTargetFolder)
{
    enum class By { StartUp, Exchange, NextDelete };
    const struct {
        const char* name;
        bool renamedMeanwhile;
        By by;
        QStringList rowsAfter, foldersAfter;
    } cases[] = {
        { "the next start-up", false, By::StartUp, { "Ann|Lee|1" }, { "Ann Lee" } },
        { "the next export or import", false, By::Exchange, { "Ann|Lee|1" }, { "Ann Lee" } },
        { "the next delete", false, By::NextDelete, {}, {} },
        { "renamed meanwhile", true, By::StartUp, { "John|Brown|1", "Ann|Lee|1" }, { "Ann Lee", "John Brown" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        QDir(tgt).removeRecursively();
        QDir(tree.path("trash")).removeRecursively();
        const int32_t id = addFamily("John", "Smith");
        const int32_t ann = addFamily("Ann", "Lee");
        tree.write("families/John Smith/a.jpg");
        tree.write("families/Ann Lee/b.jpg");
        const FamilyDeleteRecord record { id, QStringLiteral("John Smith"), tgt + "/John Smith", QString(), -1 };
        ASSERT_TRUE(writeFamilyDeleteJournal(familyDeleteJournalPath(), record));
        ASSERT_TRUE(QDir().rename(tgt, tgt + " away"));
        RecoverFamilyDelete();
        FinishWaitingFamilyDelete();
        EXPECT_EQ(rows(), (QStringList { "John|Smith|1", "Ann|Lee|1" }));
        EXPECT_TRUE(QFileInfo::exists(familyDeleteJournalPath()));
        ASSERT_TRUE(QDir().rename(tgt + " away", tgt));
        EXPECT_EQ(folders(), (QStringList { "Ann Lee", "John Smith" }));
        if (c.renamedMeanwhile) {
            DbConn().run(QStringLiteral("UPDATE tblFamilies SET LastName='Brown' WHERE FamilyID=?"),
                { Variant::int32(id) });
            ASSERT_TRUE(QDir().rename(tgt + "/John Smith", tgt + "/John Brown"));
        }
        if (c.by == By::NextDelete)
            EXPECT_EQ(DeleteFamily(ann, [] { return true; }), DeleteOutcome::Deleted);
        else if (c.by == By::Exchange)
            FinishWaitingFamilyDelete();
        else
            RecoverFamilyDelete();
        EXPECT_EQ(rows(), c.rowsAfter);
        EXPECT_EQ(folders(), c.foldersAfter);
        EXPECT_FALSE(QFileInfo::exists(familyDeleteJournalPath()));
    }
}

// An add killed at any of its file operations: a family that is there is stamped as a change, or the
// export would never send it (killed at the commit, before the stamp).
TEST_F(FamilySaveTest, AKilledAddLeavesNoFamilyTheExportWouldNotSend)
{
    bool ended = false;
    int at = 0;
    for (; !ended && at < 200; ++at) {
        SCOPED_TRACE(at);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        DbConn().run(QStringLiteral("UPDATE _tblParams SET LastDbUpdate = NULL"));
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(FileCut::Kill, at);
            ::_exit(SaveFamily(family("", "Lily", "Park")).outcome == SaveOutcome::Saved ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        CloseDatabase();
        OpenDatabase(); // started again
        if (!rows().isEmpty()) {
            EXPECT_TRUE(lastDbUpdate().isDate());
        }
    }
    EXPECT_TRUE(ended);
}

// A database put back by hand from before a delete here (another PC's copy, a backup): the family
// stays deleted at the next start while its folder is gone, and is kept when its folder came back too.
TEST_F(FamilyDeleteTest, AFamilyDeletedHereStaysDeletedInADatabaseCopiedInByHand)
{
    for (const bool folderBack : { false, true }) {
        SCOPED_TRACE(folderBack ? "with its folder" : "without its folder");
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        QDir(tgt).removeRecursively();
        const int32_t id = addFamily("John", "Smith");
        addFamily("Ann", "Lee");
        tree.write("families/John Smith/a.jpg");
        CloseDatabase();
        const QString db = GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb");
        const QString before = tree.path("before.mdb");
        QFile::remove(before);
        ASSERT_TRUE(QFile::copy(db, before));
        OpenDatabase();
        ASSERT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
        if (folderBack)
            tree.write("families/John Smith/a.jpg");
        CloseDatabase();
        ASSERT_TRUE(QFile::remove(db));
        ASSERT_TRUE(QFile::copy(before, db));
        OpenDatabase();
        seams.presenter.requests.clear();
        KeepDeletedFamiliesDeleted();
        if (folderBack) {
            EXPECT_EQ(rows(), (QStringList { "John|Smith|1", "Ann|Lee|1" }));
            EXPECT_TRUE(seams.presenter.requests.empty());
            continue;
        }
        EXPECT_EQ(rows(), QStringList { "Ann|Lee|1" });
        ASSERT_EQ(seams.presenter.texts().size(), 1);
        EXPECT_TRUE(seams.presenter.texts()[0].endsWith(QLatin1String("They stay deleted: John Smith")))
            << seams.presenter.texts()[0].toStdString();
        // Sent to the other PCs with the next export.
        EXPECT_TRUE(lastDbUpdate().isDate());
        EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull());
        seams.presenter.requests.clear();
        KeepDeletedFamiliesDeleted();
        EXPECT_TRUE(seams.presenter.requests.empty());
    }
}

// The same start on a full disk: the database cannot be changed, and the box names the families that
// stay until the next start, which deletes them. Also where the start opens the local store on the full
// disk, which leaves it unwritable and so unusable: its families deleted here are still read.
TEST_F(FamilyDeleteTest, AFullDiskKeepsADeletedFamilyOnlyUntilTheNextStart)
{
    for (const bool storeOpen : { true, false }) {
        SCOPED_TRACE(storeOpen ? "store open" : "store opened on the full disk");
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        QDir(tgt).removeRecursively();
        const int32_t id = addFamily("John", "Smith");
        addFamily("Ann", "Lee");
        tree.write("families/John Smith/a.jpg");
        CloseDatabase();
        const QString db = GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb");
        const QString before = tree.path("before.mdb");
        QFile::remove(before);
        ASSERT_TRUE(QFile::copy(db, before));
        OpenDatabase();
        ASSERT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
        CloseDatabase();
        ASSERT_TRUE(QFile::remove(db));
        ASSERT_TRUE(QFile::copy(before, db));
        OpenDatabase();
        seams.presenter.requests.clear();
        if (!storeOpen)
            LocalStore::closeAll();
        armFileOperationCut(FileCut::DiskFull, 0);
        KeepDeletedFamiliesDeleted();
        disarmFileOperationCut();
        LocalStore::forgetProblems();
        EXPECT_EQ(rows(), (QStringList { "John|Smith|1", "Ann|Lee|1" }));
        ASSERT_EQ(seams.presenter.texts().size(), 1);
        EXPECT_TRUE(seams.presenter.texts()[0].endsWith(
            QLatin1String("They are deleted when the program starts next: John Smith")))
            << seams.presenter.texts()[0].toStdString();
        KeepDeletedFamiliesDeleted();
        EXPECT_EQ(rows(), QStringList { "Ann|Lee|1" });
    }
}

// A store that cannot be read at all at the start: the box says the families deleted here wait.
TEST_F(FamilyDeleteTest, AStoreThatCannotBeReadAtTheStartSaysTheDeletesWait)
{
    const int32_t id = addFamily("John", "Smith");
    ASSERT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
    LocalStore::closeAll();
    const QString store = QDir(GetAppDataDir()).filePath(LocalStore::fileName());
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    seams.presenter.requests.clear();
    KeepDeletedFamiliesDeleted();
    LocalStore::forgetProblems();
    ASSERT_EQ(seams.presenter.texts().size(), 1);
    EXPECT_TRUE(seams.presenter.texts()[0].startsWith(
        QLatin1String("The families deleted on this PC cannot be read from the record of its exchange (")))
        << seams.presenter.texts()[0].toStdString();
}

// A family added gets an identity of its own, and an ID that no family this PC ever held had: also
// after the database was replaced by a copy whose counter is lower (another PC's).
TEST_F(FamilySaveTest, AnAddedFamilyHasItsOwnIdentityAndAnIdNeverGivenBefore)
{
    ASSERT_EQ(SaveFamily(family("", "Lily", "Park")).outcome, SaveOutcome::Saved);
    const QString lily = databaseFamilyIdentity(1);
    EXPECT_TRUE(isFamilyIdentity(lily));
    ASSERT_EQ(DeleteFamily(1, [] { return true; }), DeleteOutcome::Deleted);
    DbConn().exec(QStringLiteral("DELETE FROM sqlite_sequence"));
    ASSERT_EQ(SaveFamily(family("", "Max", "Park")).outcome, SaveOutcome::Saved);
    Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FamilyUID FROM tblFamilies"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toDouble(), 2.0);
    EXPECT_TRUE(isFamilyIdentity(st.value(1).text()));
    EXPECT_NE(st.value(1).text(), lily);
}

TEST_F(FamilyDeleteTest, FolderThatStaysKeepsTheRowUnlessTheUserSaysOtherwise)
{
    const int32_t id = addFamily("John", "Smith");
    tree.write("families/John Smith/a.jpg");
    seams.recycleBin.fail = true;
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::NotDeleted);
    EXPECT_EQ(rows(), QStringList { "John|Smith|1" });
    EXPECT_TRUE(seams.presenter.texts().last().contains("could not be removed"));
    EXPECT_EQ(batchBlocks(), "");

    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(QFile::exists(tgt + "/John Smith/a.jpg"));
}

TEST_F(FamilyDeleteTest, NoTargetFolderRefusesUnlessThePcOnlyWritesBatchFiles)
{
    struct Case {
        const char* name;
        QString settings; // besides PCname and SrcDir
        bool deleted;
        QString blocks;
    } cases[] = {
        { "keeps copies, no target", "CreateBatchs=1\r\nBatchOnly=0\r\nTgtDir=\r\n", false, "" },
        { "batch only but batch files off", "CreateBatchs=0\r\nBatchOnly=1\r\nTgtDir=\r\n", false, "" },
        { "batch only, no target", "CreateBatchs=1\r\nBatchOnly=1\r\nTgtDir=\r\n", true, "DTD|John Smith" },
        { "batch only, target missing", "CreateBatchs=1\r\nBatchOnly=1\r\nTgtDir=/nowhere/families\r\n", true,
            "DTD|John Smith" },
        { "target without the family's folder", "CreateBatchs=1\r\nBatchOnly=0\r\nTgtDir=" + tgt + "\r\n", true,
            "DTD|John Smith" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(gstrBatchfile);
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies"));
        const int32_t id = addFamily("John", "Smith");
        writeSettings(
            QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=") + src + QStringLiteral("\r\n") + c.settings);
        seams.presenter.requests.clear();
        folderOps.removed.clear();
        bool asked = false;
        EXPECT_EQ(DeleteFamily(id, [&] { return asked = true; }),
            c.deleted ? DeleteOutcome::Deleted : DeleteOutcome::NotDeleted);
        EXPECT_EQ(asked, c.deleted);
        EXPECT_EQ(rows().size(), c.deleted ? 0 : 1);
        EXPECT_EQ(batchBlocks(), c.blocks);
        EXPECT_TRUE(folderOps.removed.isEmpty());
        if (!c.deleted)
            EXPECT_TRUE(seams.presenter.texts().last().contains("target folder"));
        else
            EXPECT_TRUE(seams.presenter.requests.empty());
    }
}

TEST_F(FamilyDeleteTest, StoredNameThatIsNoFolderNameTouchesNoFolder)
{
    // As an imported database might hold it.
    const int32_t id = addFamily("..", "");
    tree.write("families/keep.jpg");
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(DeleteFamily(id, [] { return true; }), DeleteOutcome::Deleted);
    EXPECT_TRUE(folderOps.removed.isEmpty());
    EXPECT_TRUE(QFile::exists(tgt + "/keep.jpg"));
    EXPECT_EQ(batchBlocks(), "");
}

} // namespace

namespace {

// The main window's undo levels as the rename reaches them: the folders asked about and each
// rewrite, forward or back; applying can be made to fail like an undo file that cannot be written.
class UndoLevelsHost : public AdminHost {
public:
    void settingsSaved() override { }
    void clearUndos() override { }
    void endProgram(bool) override { }
    int srcFilesCount() const override { return 0; }
    QString srcFileCell(int, int) const override { return {}; }
    void reloadSourceWithDebugList() override { }
    std::vector<UndoTargetEdit> undoTargetEdits(const std::vector<FolderRename>& folders) const override
    {
        asked = folders;
        std::vector<UndoTargetEdit> out;
        for (const FolderRename& f : folders)
            out.push_back({ 1, f.from + "/a.jpg", f.to + "/a.jpg" });
        return out;
    }
    bool applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back) override
    {
        for (const UndoTargetEdit& e : edits)
            applied << QFileInfo(back ? e.from : e.to).dir().dirName() + (back ? " (back)" : "");
        return !failApply;
    }
    mutable std::vector<FolderRename> asked;
    QStringList applied;
    bool failApply = false;
};

class FamilyRenameUndoTest : public FamiliesTest {
protected:
    void SetUp() override
    {
        FamiliesTest::SetUp();
        setAdminHost(&host);
    }
    void TearDown() override
    {
        setAdminHost(nullptr);
        FamiliesTest::TearDown();
    }
    UndoLevelsHost host;
};

// The undo rows follow every folder the save renames, the namesake's too, also where the folder is
// not on this PC; an undo file that cannot take them stops the rename with everything as it was.
TEST_F(FamilyRenameUndoTest, TheUndoRowsMoveWithTheFoldersOrNothingMoves)
{
    addFamily("Ann", "Lee", false, "EndDate", { Variant::date(day(2024, 12, 20)) });
    const int32_t id = addFamily("Ann", "Leigh");
    tree.write("families/Ann Leigh/new.jpg");
    const FamilyEdit edit = family(QString::number(id), "Ann", "Lee");

    host.failApply = true;
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(SaveFamily(edit).outcome, SaveOutcome::NotSaved);
    EXPECT_EQ(host.applied, QStringList({ "Ann Lee (ex 241220)", "Ann Lee" }));
    EXPECT_EQ(rows(), (QStringList { "Ann|Lee|0", "Ann|Leigh|1" }));
    EXPECT_EQ(folders(), QStringList { "Ann Leigh" });
    EXPECT_EQ(batchBlocks(), "");
    EXPECT_TRUE(seams.presenter.texts().last().contains("undo file could not be written"));
    EXPECT_FALSE(QFile::exists(familyRenameJournalPath()));

    host.failApply = false;
    host.applied.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_EQ(SaveFamily(edit).outcome, SaveOutcome::Saved);
    const std::vector<FolderRename> expected { { tgt + "/Ann Lee", tgt + "/Ann Lee (ex 241220)" },
        { tgt + "/Ann Leigh", tgt + "/Ann Lee" } };
    EXPECT_EQ(host.asked, expected);
    EXPECT_EQ(host.applied, QStringList({ "Ann Lee (ex 241220)", "Ann Lee" }));
    EXPECT_EQ(folders(), QStringList { "Ann Lee" });
    EXPECT_FALSE(QFile::exists(familyRenameJournalPath()));
}

} // namespace
