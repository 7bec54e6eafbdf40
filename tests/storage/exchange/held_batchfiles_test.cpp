/*
 * Checks that batch files naming a family the receiving PC has not met wait unreplayed in its data
 * folder, and what ends the wait. SetUp plays pcA and pcB in turn within one process and stops on
 * pcB, with two files of pcA in the transfer folder. The table test imports them, varies what
 * comes next, and reads the outcome from the files still waiting, the photos filed and the texts
 * shown or logged. The kill test starts from saved copies of the folders and cuts a forked import
 * at chosen file operations.
 */
#include "exchange_fixture.h"
#include "file_operation_cut.h"
#include "platform/ole_date.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/database.h"
#include "storage/families/identity.h"
#include "storage/leftovers.h"
#include "storage/local/store.h"
#include "storage/replay/held.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kFay = QStringLiteral("6f1c2a4e-0000-4000-8000-0000000000f1");

// pcA and pcB share Sam Lee. pcB changed its families and exported them; pcA then adds Fay Fox, files
// a photo to her and one to Sam, each in a batch file of its own, and answers No to the export question
// each time: its batch files reach the transfer folder without the families database that has Fay.
class HeldBatchfilesTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // An import replays what it took through this refresh, so a single ImportBatchfiles call
        // both takes the files and decides whether they are held.
        host.onRefresh = [] { ProcessBatchfiles(); };
        tree.mkdir(QStringLiteral("xfr/Batchfiles"));
        // Both PCs hold the same bytes under the same names: the blocks written on pcA carry the
        // identity of its photo, and pcB has to find that photo in its own folder.
        for (const char* pc : { "pcA", "pcB" })
            for (const char* photo : { "P1.jpg", "P2.jpg" })
                write(src(QLatin1String(pc), QLatin1String(photo)), QByteArray("photo ") + photo);
        addFamily(1, QStringLiteral("Sam"), QStringLiteral("Lee"), newFamilyIdentity());
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcB"));
        ASSERT_TRUE(ImportDatabase());
        advance();
        SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("changed on pcB"));
        ASSERT_TRUE(ExportDatabase());

        switchTo(QStringLiteral("pcA"));
        SetBatchfileName(false);
        addFamily(2, QStringLiteral("Fay"), QStringLiteral("Fox"), kFay);
        save(QStringLiteral("P1"), 2, QStringLiteral("Fay Fox"));
        exportWithoutDatabase();
        save(QStringLiteral("P2"), 1, QStringLiteral("Sam Lee"));
        exportWithoutDatabase();
        switchTo(QStringLiteral("pcB"));
        // Drops the boxes shown while setting up, because told() searches the text of every
        // request still recorded.
        seams.presenter.requests.clear();
    }

    // Moves the test clock on, so that what follows is stamped later than what came before; the
    // cases depend on whether a database is newer than the batch files.
    void advance() { seams.clock.advance(61 * 1000); }
    void addFamily(int id, const QString& first, const QString& last, const QString& identity)
    {
        advance();
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) "
                                    "VALUES (?, ?, ?, -1, ?)"),
            { Variant::int32(id), Variant(first), Variant(last), Variant(identity) });
        // The row goes in by plain SQL, so the date of the last family change is set by hand here.
        SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seams.clock.now())));
    }
    // A save on pcA: the family copy, the tagged name, and both blocks in its batch file.
    void save(const QString& photo, int id, const QString& family)
    {
        // With "P1", 2 and "Fay Fox" this leaves "Fay Fox/P1.jpg" in the target folder and
        // "P1(#2#).jpg" in the source folder. The rename comes last, since the copy and both
        // identityOfFile calls read the photo under its old name.
        advance();
        const QString from = src(current, photo + QStringLiteral(".jpg"));
        const QString copy = tgt(current, family + u'/' + photo + QStringLiteral(".jpg"));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(from, copy));
        BatchFileWriter w;
        ASSERT_TRUE(w.open(gstrBatchfile, src(current), tgt(current)));
        ASSERT_TRUE(w.add(BatchCode::CS, { from, copy }, identityOfFile(from)));
        ASSERT_TRUE(w.add(BatchCode::NS, { from, photo + QStringLiteral("(#%1#).jpg").arg(id) }, identityOfFile(from)));
        w.close();
        ASSERT_TRUE(QFile::rename(from, src(current, photo + QStringLiteral("(#%1#).jpg").arg(id))));
    }
    void exportWithoutDatabase()
    {
        advance();
        answer({ MsgAnswer::No });
        // A false database flag proves that the No was used and that only batch files went out;
        // with Fay's row in the transfer folder nothing would have to wait.
        ASSERT_FALSE(ExportBatchfiles(host).database);
    }
    // pcA's families go out after all.
    void exportDatabaseOfA(bool withFay)
    {
        switchTo(QStringLiteral("pcA"));
        // Without Fay's row, the exported database is later than pcA's batch files and still does
        // not name her, so waiting longer is pointless.
        if (!withFay)
            DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
        advance();
        SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("changed on pcA"));
        answer({ MsgAnswer::Yes });
        ASSERT_TRUE(ExportDatabase());
        // Ends on pcB, so that the caller's next import and its look into the data folder concern
        // the receiver.
        switchTo(QStringLiteral("pcB"));
    }
    QStringList waitingHere() const
    {
        // Looks at the current PC's data folder only, not below it, so a file moved to "Batchfiles
        // Done" no longer counts as waiting.
        return QDir(GetAppDataDir()).entryList({ QStringLiteral("_Batchfile_*_pcA.log") }, QDir::Files);
    }
    QString doneCopies() const
    {
        // Joins the processed copies into one text, so a search or a count of result lines spans
        // both files of pcA.
        QString out;
        const QDir done(GetAppDataDir() + QStringLiteral("/Batchfiles Done"));
        for (const QString& name : done.entryList({ QStringLiteral("*_Batchfile_*_pcA.log") }, QDir::Files))
            out += QString::fromUtf8(TempTree::read(done.filePath(name)));
        return out;
    }
    bool filed(const QString& photo, int id, const QString& family) const
    {
        // Checks the effect of both blocks of a save, the family copy and the tagged name; it is
        // false as soon as either is missing.
        return QFileInfo::exists(tgt(QStringLiteral("pcB"), family + u'/' + photo + QStringLiteral(".jpg")))
            && QFileInfo::exists(src(QStringLiteral("pcB"), photo + QStringLiteral("(#%1#).jpg").arg(id)));
    }
    bool told(const char* text) const
    {
        return texts().join(u'\n').contains(QLatin1String(text));
    }
};

enum class Before { Nothing, FayDeletedHere, FayKnownHereOnce };
enum class Then { Nothing, ImportAndStartUp, DatabaseWithFay, DatabaseWithFayDeclined, DatabaseWithoutFay };

struct Case {
    const char* what;
    Before before; // on pcB, before its import
    Then then; // after it
    // The three flags fix the final state: fayFiled and listed are not both true in any case, and
    // a held case with neither is one still waiting at the end.
    bool heldFirst; // the import holds pcA's files
    bool fayFiled; // at the end
    bool listed; // at the end, P1 is listed to be filed by hand
};

class HeldCase : public HeldBatchfilesTest, public ::testing::WithParamInterface<Case> { };

const Case kCases[] = {
    { "held while Fay is unknown, by imports and start-ups alike", Before::Nothing, Then::ImportAndStartUp, true,
        false, false },
    { "replayed once pcA's database brings Fay", Before::Nothing, Then::DatabaseWithFay, true, true, false },
    { "a family deleted here is not waited for", Before::FayDeletedHere, Then::Nothing, false, false, true },
    { "a family known here once is not waited for", Before::FayKnownHereOnce, Then::Nothing, false, false, true },
    { "a database of pcA exported after the files, without Fay, ends the wait", Before::Nothing,
        Then::DatabaseWithoutFay, true, false, true },
    { "pcA's database with Fay declined here ends the wait", Before::Nothing, Then::DatabaseWithFayDeclined, true,
        false, true },
};

} // namespace

TEST_P(HeldCase, ImportHoldsTheFilesOfASenderUntilItsFamiliesCome)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    if (c.before == Before::FayDeletedHere) {
        // SetUp left pcB current, so the note lands in its data folder; it carries the identity
        // that Fay has on pcA.
        ASSERT_TRUE(noteDeletedFamily(GetAppDataDir(), { 2, kFay, QStringLiteral("Fay Fox") }));
    }
    if (c.before == Before::FayKnownHereOnce) {
        ASSERT_TRUE(noteKnownFamilies(GetAppDataDir(), { { 2, kFay, QStringLiteral("Fay Fox") } }));
    }
    // The count is of files taken from the transfer folder, so it is 2 whether they are then held
    // or replayed.
    EXPECT_EQ(ImportBatchfiles(host).count, 2);
    if (c.heldFirst) {
        // Taken and kept in the data folder as they came, the later file of pcA with the first.
        EXPECT_EQ(waitingHere().size(), 2);
        EXPECT_TRUE(doneCopies().isEmpty()) << doneCopies().toStdString();
        // pcB knows Sam, so P2 could be filed by itself. That it is not shows the hold covers the
        // sender's later files too, which keeps them in order.
        EXPECT_FALSE(filed(QStringLiteral("P2"), 1, QStringLiteral("Sam Lee")));
        EXPECT_TRUE(told("The batch files of pcA wait here, unreplayed")) << texts().join(u'\n').toStdString();
        EXPECT_TRUE(QDir(xfr + QStringLiteral("/Batchfiles")).entryList({ QStringLiteral("_Batchfile_*") }).isEmpty());
    }
    // The first import's notice has the words "wait here, unreplayed" as well; left in place, it
    // would satisfy the check at the end.
    seams.presenter.requests.clear();
    if (c.then == Then::ImportAndStartUp) {
        ImportBatchfiles(host);
        ProcessBatchfiles();
    } else if (c.then != Then::Nothing) {
        exportDatabaseOfA(c.then != Then::DatabaseWithoutFay);
        if (c.then == Then::DatabaseWithFayDeclined) {
            // Gives pcB changes of its own to lose, so that the import asks before it replaces the
            // database.
            SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("changed on pcB again"));
            answer({ MsgAnswer::No }); // keeps pcB's changes
        }
        ImportBatchfiles(host);
        if (c.then == Then::DatabaseWithFayDeclined) {
            EXPECT_TRUE(told("lose any changes made in the local one?")) << texts().join(u'\n').toStdString();
            EXPECT_FALSE(told("Database imported")) << texts().join(u'\n').toStdString();
        }
    }
    // For the first case this is true, not false, not false: still held, so two files wait and P2
    // is not filed. For the deleted family heldFirst is false, so none waits and P2 is filed
    // although P1 is listed.
    const bool stillHeld = c.heldFirst && !c.fayFiled && !c.listed;
    EXPECT_EQ(waitingHere().size(), stillHeld ? 2 : 0);
    EXPECT_EQ(filed(QStringLiteral("P2"), 1, QStringLiteral("Sam Lee")), !stillHeld);
    EXPECT_EQ(filed(QStringLiteral("P1"), 2, QStringLiteral("Fay Fox")), c.fayFiled);
    if (c.then != Then::Nothing) {
        EXPECT_EQ(told("These photos were not filed or tagged here"), c.listed) << texts().join(u'\n').toStdString();
        EXPECT_EQ(told("wait here, unreplayed"), stillHeld) << texts().join(u'\n').toStdString();
    } else {
        // With no second step, the requests of the only import were cleared above, so the outcome
        // is read from the processed copies instead.
        EXPECT_EQ(doneCopies().contains(QLatin1String("Results: failed, the family ID names no family here")), c.listed)
            << doneCopies().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldCase, ::testing::ValuesIn(kCases));

// pcB is killed at each file operation of the import that holds pcA's files, and of the one that
// replays them: at the end each save is replayed once, and none is listed to be filed by hand.
TEST_F(HeldBatchfilesTest, AKillWhileHeldLosesNothing)
{
    namespace fs = std::filesystem;
    const auto snapshot = [&](const QString& name) {
        fs::remove_all(tree.path(name).toStdString());
        fs::create_directories(tree.path(name).toStdString());
        for (const char* part : { "pcA", "pcB", "xfr" })
            fs::copy(tree.path(QLatin1String(part)).toStdString(),
                tree.path(name + u'/' + QLatin1String(part)).toStdString(), fs::copy_options::recursive);
    };
    const auto restore = [&](const QString& name) {
        // The database and the local store are closed before their files are replaced, so that
        // nothing open still refers to the removed ones.
        CloseDatabase();
        LocalStore::closeAll();
        for (const char* part : { "pcA", "pcB", "xfr" }) {
            fs::remove_all(tree.path(QLatin1String(part)).toStdString());
            fs::copy(tree.path(name + u'/' + QLatin1String(part)).toStdString(),
                tree.path(QLatin1String(part)).toStdString(), fs::copy_options::recursive);
        }
        usePc(QStringLiteral("pcB"));
        OpenDatabase();
    };
    int kills = 0;
    // pcB's import, in a child killed at file operation `at`; the start-up after it replays what it left.
    const auto killedImport = [&](int at) {
        // Closed before the fork, so that the child opens its own connections instead of sharing
        // the parent's.
        CloseDatabase();
        LocalStore::closeAll();
        const pid_t child = ::fork();
        if (child == 0) {
            RemoveLeftoverFiles(); // the run's start-up, which marks its temporary copies
            OpenDatabase();
            // Armed after the start-up, so that operation numbers begin with the import, as they
            // do in counted().
            armFileOperationCut(FileCut::Kill, at);
            ImportBatchfiles(host);
            disarmFileOperationCut();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 3 means the import ended before reaching the cut; any other end counts as a
        // kill.
        kills += WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 1;
        // From here the parent plays pcB's next start: leftovers go first, then the database is
        // opened, and the replay comes last because it needs the families.
        RemoveLeftoverFiles();
        OpenDatabase();
        FollowReplacedDatabase();
        ProcessBatchfiles();
    };
    const auto finish = [&] {
        exportDatabaseOfA(true);

        ImportBatchfiles(host);
        EXPECT_TRUE(waitingHere().isEmpty());
        EXPECT_TRUE(filed(QStringLiteral("P1"), 2, QStringLiteral("Fay Fox")));
        EXPECT_TRUE(filed(QStringLiteral("P2"), 1, QStringLiteral("Sam Lee")));
        // Two saves of two blocks each make four results; a fifth would mean a block replayed
        // twice, a third alone a block lost.
        EXPECT_EQ(doneCopies().count(QStringLiteral("Results: ok")), 4) << doneCopies().toStdString();
        EXPECT_FALSE(doneCopies().contains(QLatin1String("Results: failed"))) << doneCopies().toStdString();
    };
    const auto counted = [&](const std::function<void()>& command) {
        armFileOperationCut(FileCut::Count, 0);
        command();
        return disarmFileOperationCut();
    };

    snapshot(QStringLiteral("held-before"));
    // This import changes the folders, so the state was saved before it; the count sets the range
    // of cuts below.
    const int holding = counted([&] { ImportBatchfiles(host); });
    ASSERT_EQ(waitingHere().size(), 2);
    exportDatabaseOfA(true);
    // Saved with pcA's files held and its database waiting in the transfer folder, the state from
    // which the replaying import starts.
    snapshot(QStringLiteral("held-after"));

    const int replaying = counted([&] { ImportBatchfiles(host); });
    ASSERT_TRUE(filed(QStringLiteral("P1"), 2, QStringLiteral("Fay Fox")));

    // Spreads about a dozen cuts over the run: 100 operations give a step of 8 and 13 cuts. Below
    // 12 the division gives 0, and without the minimum of 1 the loop would not advance.
    const auto stride = [](int operations) { return std::max(1, operations / 12); };
    for (int at = 0; at < holding; at += stride(holding)) {
        SCOPED_TRACE(QStringLiteral("holding import cut at %1 of %2").arg(at).arg(holding).toStdString());
        restore(QStringLiteral("held-before"));
        killedImport(at);
        // Run again before Fay's database comes, to take what the killed import left in the
        // transfer folder.
        ImportBatchfiles(host);
        finish();
    }
    for (int at = 0; at < replaying; at += stride(replaying)) {
        SCOPED_TRACE(QStringLiteral("replaying import cut at %1 of %2").arg(at).arg(replaying).toStdString());
        restore(QStringLiteral("held-after"));
        killedImport(at);

        ImportBatchfiles(host);
        EXPECT_TRUE(waitingHere().isEmpty());
        EXPECT_TRUE(filed(QStringLiteral("P1"), 2, QStringLiteral("Fay Fox")));
        EXPECT_TRUE(filed(QStringLiteral("P2"), 1, QStringLiteral("Sam Lee")));
        EXPECT_FALSE(doneCopies().contains(QLatin1String("not filed"))) << doneCopies().toStdString();
    }
    // Guards against cuts that do not strike: with 12 or more operations in each import, the loops
    // make at least 24 cuts.
    EXPECT_GT(kills, 20) << holding << " and " << replaying << " file operations";
}
