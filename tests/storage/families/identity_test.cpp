#include "exchange_fixture.h"
#include "storage/exchange/transfer_sharing.h"
#include "platform/database.h"
#include "storage/batch/file.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/identity.h"
#include "storage/globals.h"

#include <QRegularExpression>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Yes to "Process it now?" and to replacing another PC's waiting copy with this PC's; the database
// question of an import gets importAnswer (its default when unset). Every text is kept.
class PcPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        texts << request.text;
        if (killAtImportQuestion && request.icon == MsgIcon::Question && isImportQuestion(request.text))
            ::raise(SIGKILL);
        if (request.text.endsWith(QLatin1String("Process it now?"))
            || request.text.endsWith(QLatin1String("Continue to export the copy from this PC?")))
            return MsgAnswer::Yes;
        if (isImportQuestion(request.text)) {
            importQuestions << request.text;
            if (importAnswer != MsgAnswer::None)
                return importAnswer;
        }
        return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
    }
    static bool isImportQuestion(const QString& text)
    {
        return text.contains(QLatin1String("was found for importing"));
    }
    QString all() const { return texts.join(QStringLiteral("\n----\n")); }
    QStringList texts, importQuestions;
    MsgAnswer importAnswer = MsgAnswer::None;
    bool killAtImportQuestion = false;
};

class FamilyIdentityTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        CloseDatabase();
        usePc(QStringLiteral("pcC"));
        makeSchemaDatabase(dbPath());
        tree.mkdir(QStringLiteral("pcC/src"));
        tree.mkdir(QStringLiteral("pcC/tgt"));
        settings(QStringLiteral("pcC"), QString());
        QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
        seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
        host.onRefresh = [] { ProcessBatchfiles(); };
        switchTo(QStringLiteral("pcA"));
    }
    void switchTo(const QString& pc)
    {
        ExchangeTest::switchTo(pc);
        SetBatchfileName(false);
        seams.clock.current = seams.clock.current.addSecs(2);
    }
    // Families a database every PC holds a copy of, from a build before identities.
    void shareFamilies(const QStringList& pcs)
    {
        for (const QString& pc : pcs) {
            switchTo(pc);
            int id = 0;
            for (const char* name : { "Ann Lee", "Ben Cole", "Cara Clark" }) {
                const QStringList parts = QString::fromLatin1(name).split(u' ');
                DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") "
                                            "VALUES (?, ?, ?, -1)"),
                    { Variant::int32(++id), Variant(parts[0]), Variant(parts[1]) });
            }
            // The photos every PC holds.
            for (const char* photo : { "p01", "p02", "p03", "p04", "p05", "p06" })
                write(src(pc, QLatin1String(photo) + QStringLiteral(".jpg")), photo);
            ExportBatchfiles(host); // registers the PC in the transfer folder
        }
    }
    // A family added here, as the Families window adds one; its ID.
    int32_t addChild(const QString& first, const QString& last)
    {
        reserveFamilyIds(DbConn(), highestKnownFamilyId(GetAppDataDir()));
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyUID, FirstName, LastName, \"Current\") "
                                    "VALUES (?, ?, ?, -1)"),
            { Variant(newFamilyIdentity()), Variant(first), Variant(last) });
        changed();
        return int32_t(DbConn().lastInsertId());
    }
    void changed()
    {
        seams.clock.current = seams.clock.current.addSecs(2);
        SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seams.clock.current)));
    }
    // A save here: the family copy, the tagged name, and both blocks in this PC's batch file.
    void file(const QString& photo, int32_t id, const QString& family)
    {
        const QString from = src(current, photo + QStringLiteral(".jpg"));
        const QString copy = tgt(current, family + u'/' + photo + QStringLiteral(".jpg"));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(from, copy));
        const QString tagged = photo + QStringLiteral("(#%1#).jpg").arg(id);
        BatchFileWriter w;
        ASSERT_TRUE(w.open(gstrBatchfile, src(current), tgt(current)));
        ASSERT_TRUE(w.add(BatchCode::CS, { from, copy }));
        ASSERT_TRUE(w.add(BatchCode::NS, { from, tagged }));
        w.close();
        ASSERT_TRUE(QFile::rename(from, src(current, tagged)));
    }
    // A rename in the Families window: the row, the folder and its block.
    void rename(int32_t id, const QString& first, const QString& from, const QString& to)
    {
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = ? WHERE FamilyID = ?"),
            { Variant(first), Variant::int32(id) });
        QDir().rename(tgt(current, from), tgt(current, to));
        ASSERT_TRUE(WriteBatchBlock(BatchCode::NTD, { from, to }));
        changed();
    }
    QStringList families()
    {
        QStringList out;
        Statement st = DbConn().prepare(
            QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies ORDER BY FamilyID"));
        while (st.next())
            out << st.value(0).displayText() + u' ' + st.value(1).displayText() + u' ' + st.value(2).displayText();
        return out;
    }
    // The photos of a PC's source and target folders, names only.
    QString photosOf(const QString& pc)
    {
        QStringList out;
        for (const QString& f : files(src(pc)).filter(QRegularExpression("^p0")))
            out << f.section(u'=', 0, 0);
        for (const QString& f : files(tgt(pc)))
            out << f.section(u'=', 0, 0);
        return out.join(u' ');
    }
    QStringList inTransfer()
    {
        return QDir(xfr + QStringLiteral("/Batchfiles")).entryList({ QStringLiteral("_Batchfile_*") }, QDir::Files);
    }
    PcPresenter presenter;
};

// Three PCs share families 1-3. A adds Lily Park and B, which never saw A's database, adds Max Park:
// both ID 4. No PC lets the other's child take ID 4 unasked, no photo is filed for the other child,
// and every PC takes every other PC's files, which leave the transfer folder only once all did.
TEST_F(FamilyIdentityTest, ThreePcsWithOneNewIdOnEachSideKeepEachChildsPhotos)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB"), QStringLiteral("pcC") });

    switchTo(QStringLiteral("pcA"));
    ASSERT_EQ(addChild(QStringLiteral("Lily"), QStringLiteral("Park")), 4);
    file(QStringLiteral("p01"), 4, QStringLiteral("Lily Park"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcC"));
    ImportBatchfiles(host);
    EXPECT_TRUE(presenter.importQuestions.isEmpty());
    EXPECT_EQ(photosOf(QStringLiteral("pcC")).toStdString(),
        "p01(#4#).jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg Lily Park/p01.jpg");
    // B has not taken A's file yet.
    EXPECT_EQ(inTransfer().size(), 1);

    switchTo(QStringLiteral("pcB"));
    ASSERT_EQ(addChild(QStringLiteral("Max"), QStringLiteral("Park")), 4);
    file(QStringLiteral("p02"), 4, QStringLiteral("Max Park"));
    ExportBatchfiles(host);

    for (const char* pc : { "pcA", "pcC", "pcB" }) {
        SCOPED_TRACE(pc);
        presenter.importQuestions.clear();
        presenter.texts.clear();
        switchTo(QLatin1String(pc));
        ImportBatchfiles(host);
        // Asked, with No as the answer given: the copy's ID 4 is another child. B's own copy waits.
        ASSERT_EQ(presenter.importQuestions.size(), pc == QLatin1String("pcB") ? 0 : 1);
        if (!presenter.importQuestions.isEmpty()) {
            EXPECT_TRUE(presenter.importQuestions[0].contains(QLatin1String("another child")))
                << presenter.all().toStdString();
        }
        EXPECT_TRUE(presenter.all().contains(QLatin1String(pc == QLatin1String("pcB") ? "p01.jpg" : "p02.jpg")))
            << presenter.all().toStdString();
    }
    switchTo(QStringLiteral("pcA"));
    EXPECT_EQ(families().last(), QStringLiteral("4 Lily Park"));
    EXPECT_EQ(photosOf(QStringLiteral("pcA")).toStdString(),
        "p01(#4#).jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg Lily Park/p01.jpg");
    EXPECT_EQ(photosOf(QStringLiteral("pcC")).toStdString(),
        "p01(#4#).jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg Lily Park/p01.jpg");
    EXPECT_EQ(photosOf(QStringLiteral("pcB")).toStdString(),
        "p01.jpg p02(#4#).jpg p03.jpg p04.jpg p05.jpg p06.jpg Max Park/p02.jpg");
    // Every file was taken by every other PC, so none is left.
    EXPECT_EQ(inTransfer().join(' ').toStdString(), "");
}

// B answers Yes to A's database, in which ID 4 is Lily Park, and then exports its save of Max Park's
// photo, made while ID 4 meant Max there. A files nothing of it for Lily and names the photo.
TEST_F(FamilyIdentityTest, AWarnedYesThenTheOtherPcsEarlierSaveFilesNothingForAnotherChild)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB") });
    switchTo(QStringLiteral("pcA"));
    addChild(QStringLiteral("Lily"), QStringLiteral("Park"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcB"));
    addChild(QStringLiteral("Max"), QStringLiteral("Park"));
    file(QStringLiteral("p02"), 4, QStringLiteral("Max Park"));
    presenter.importAnswer = MsgAnswer::Yes;
    ImportBatchfiles(host);
    ASSERT_EQ(presenter.importQuestions.size(), 1);
    EXPECT_EQ(families().last(), QStringLiteral("4 Lily Park"));
    // Its photo of Max is no longer named for ID 4.
    EXPECT_TRUE(QFile::exists(src(QStringLiteral("pcB"), QStringLiteral("p02.jpg"))));
    ExportBatchfiles(host);

    switchTo(QStringLiteral("pcA"));
    presenter.texts.clear();
    ImportBatchfiles(host);
    EXPECT_EQ(photosOf(QStringLiteral("pcA")).toStdString(), "p01.jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg");
    EXPECT_TRUE(presenter.all().contains(QLatin1String("p02.jpg (filed to Max Park there; ID 4 is another child here")))
        << presenter.all().toStdString();
}

// A deletes Cara Clark; B declines A's database, so keeps her: her folder and copies stay on B, and
// the message says why.
TEST_F(FamilyIdentityTest, ADeclinedDatabaseHoldsBackItsDelete)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB") });
    switchTo(QStringLiteral("pcB"));
    file(QStringLiteral("p03"), 3, QStringLiteral("Cara Clark"));
    switchTo(QStringLiteral("pcA"));
    noteKnownFamilies(GetAppDataDir(), databaseFamilies(DbConn()));
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 3"));
    ASSERT_TRUE(WriteBatchBlock(BatchCode::DTD, { QStringLiteral("Cara Clark") }));
    EXPECT_TRUE(TempTree::read(gstrBatchfile).contains("DTD\r\nCara Clark\r\nFamily\t3\t"));
    changed();
    ExportBatchfiles(host);

    switchTo(QStringLiteral("pcB"));
    changed(); // B has changes of its own: asked, and the default No keeps B's families
    ImportBatchfiles(host);
    ASSERT_EQ(presenter.importQuestions.size(), 1);
    EXPECT_EQ(families().last(), QStringLiteral("3 Cara Clark"));
    EXPECT_EQ(photosOf(QStringLiteral("pcB")).toStdString(),
        "p01.jpg p02.jpg p03(#3#).jpg p04.jpg p05.jpg p06.jpg Cara Clark/p03.jpg");
    EXPECT_TRUE(presenter.all().contains(QLatin1String("deleted on the other PC but kept here")))
        << presenter.all().toStdString();
}

// Dan Day (ID 4) went from A with B's database, his photo keeping its tag. When B gives ID 4 to Eve
// Ng, A's import says so; No keeps A as it was, Yes takes the tag off Dan's photo, which is listed.
TEST_F(FamilyIdentityTest, AnIdGivenOutAgainAfterItsFamilyWentIsAskedAndUntagsOnYes)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB") });
    switchTo(QStringLiteral("pcA"));
    addChild(QStringLiteral("Dan"), QStringLiteral("Day"));
    file(QStringLiteral("p04"), 4, QStringLiteral("Dan Day"));
    switchTo(QStringLiteral("pcB"));
    changed();
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcA"));
    presenter.importAnswer = MsgAnswer::Yes;
    ImportBatchfiles(host);
    ASSERT_EQ(families().size(), 3);
    EXPECT_TRUE(QFile::exists(src(QStringLiteral("pcA"), QStringLiteral("p04(#4#).jpg"))));
    // A new family here never gets Dan's ID.
    EXPECT_EQ(addChild(QStringLiteral("Fay"), QStringLiteral("Ho")), 5);
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 5"));

    switchTo(QStringLiteral("pcB"));
    presenter.importAnswer = MsgAnswer::None;
    ASSERT_EQ(addChild(QStringLiteral("Eve"), QStringLiteral("Ng")), 4);
    ExportBatchfiles(host);

    switchTo(QStringLiteral("pcA"));
    presenter.importQuestions.clear();
    ImportBatchfiles(host);
    ASSERT_EQ(presenter.importQuestions.size(), 1);
    EXPECT_TRUE(presenter.importQuestions[0].contains(
        QLatin1String("Dan Day (1 photo filed here): went before, and its ID 4, which photos here still carry, will "
                      "name Eve Ng, another child")))
        << presenter.importQuestions[0].toStdString();
    EXPECT_EQ(families().size(), 3);
    EXPECT_TRUE(QFile::exists(src(QStringLiteral("pcA"), QStringLiteral("p04(#4#).jpg"))));

    presenter.importAnswer = MsgAnswer::Yes;
    ImportBatchfiles(host);
    EXPECT_EQ(families().last(), QStringLiteral("4 Eve Ng"));
    EXPECT_TRUE(QFile::exists(src(QStringLiteral("pcA"), QStringLiteral("p04.jpg"))));
    EXPECT_TRUE(presenter.all().contains(QLatin1String("back in the list, to be filed again: p04.jpg")))
        << presenter.all().toStdString();
}

// Two data folders started from one copy of a database made by an earlier build: a rename on one is
// a rename on the other, unasked, with the photo filed under the new name.
TEST_F(FamilyIdentityTest, TwoDataFoldersFromOneCopiedOldDatabaseTakeARenameAsOne)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    CloseDatabase();
    const QString old = tree.path(QStringLiteral("old.mdb"));
    makeSchemaDatabase(old);
    {
        auto db = Database::open(old);
        db->exec(QStringLiteral("ALTER TABLE tblFamilies DROP COLUMN FamilyUID"));
        db->exec(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES "
                                "(1, 'Ann', 'Lee', -1), (2, 'Ben', 'Cole', -1)"));
    }
    for (const char* pc : { "pcA", "pcB" }) {
        usePc(QLatin1String(pc));
        QFile::remove(dbPath());
        ASSERT_TRUE(QFile::copy(old, dbPath()));
        write(src(QLatin1String(pc), QStringLiteral("p05.jpg")), "p05");
        QDir().mkpath(tgt(QLatin1String(pc), QStringLiteral("Ann Lee")));
    }
    switchTo(QStringLiteral("pcB"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcA"));
    ExportBatchfiles(host);
    rename(1, QStringLiteral("Anna"), QStringLiteral("Ann Lee"), QStringLiteral("Anna Lee"));
    file(QStringLiteral("p05"), 1, QStringLiteral("Anna Lee"));
    ExportBatchfiles(host);

    switchTo(QStringLiteral("pcB"));
    ImportBatchfiles(host);
    EXPECT_TRUE(presenter.importQuestions.isEmpty()) << presenter.all().toStdString();
    EXPECT_EQ(families(), QStringList({ "1 Anna Lee", "2 Ben Cole" }));
    EXPECT_EQ(photosOf(QStringLiteral("pcB")).toStdString(), "p05(#1#).jpg Anna Lee/p05.jpg");
}

// B is killed while its import asks about A's database: the next start replays nothing of A against
// B's old families, and the repeated import takes the database first, then files A's photo.
TEST_F(FamilyIdentityTest, AKillWithTheDatabaseQuestionOpenLeavesTheBatchFilesForTheRepeat)
{
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB") });
    switchTo(QStringLiteral("pcA"));
    rename(1, QStringLiteral("Anna"), QStringLiteral("Ann Lee"), QStringLiteral("Anna Lee"));
    file(QStringLiteral("p06"), 1, QStringLiteral("Anna Lee"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcB"));
    QDir().mkpath(tgt(QStringLiteral("pcB"), QStringLiteral("Ann Lee")));
    changed();
    CloseDatabase();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        presenter.killAtImportQuestion = true;
        ScopedSeam<MessagePresenter> usePresenter(&presenter);
        switchTo(QStringLiteral("pcB"));
        ImportBatchfiles(host);
        ::_exit(3); // not killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    switchTo(QStringLiteral("pcB"));
    ProcessBatchfiles(); // the next start
    EXPECT_EQ(QDir(GetAppDataDir()).entryList({ QStringLiteral("_Batchfile_*_pcA.log") }, QDir::Files).size(), 0);
    EXPECT_EQ(photosOf(QStringLiteral("pcB")).toStdString(), "p01.jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg");
    EXPECT_EQ(inTransfer().size(), 1);

    presenter.importAnswer = MsgAnswer::Yes;
    ImportBatchfiles(host);
    EXPECT_EQ(families().first(), QStringLiteral("1 Anna Lee"));
    EXPECT_EQ(photosOf(QStringLiteral("pcB")).toStdString(),
        "p01.jpg p02.jpg p03.jpg p04.jpg p05.jpg p06(#1#).jpg Anna Lee/p06.jpg");
    EXPECT_EQ(inTransfer().join(' ').toStdString(), "");
}

// A family renamed on A, its database sent on before the batch file (as an export of unallocated
// photos does): B's import of it renames B's folder; the rename's line in A's batch file then finds it done, and no
// errors box comes.
TEST_F(FamilyIdentityTest, ARenameReplayedAfterTheDatabaseRenamedTheFolderIsDone)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB") });
    switchTo(QStringLiteral("pcB"));
    file(QStringLiteral("p01"), 1, QStringLiteral("Ann Lee"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcA"));
    ImportBatchfiles(host);
    QDir().mkpath(tgt(QStringLiteral("pcA"), QStringLiteral("Ann Lee")));
    rename(1, QStringLiteral("Anna"), QStringLiteral("Ann Lee"), QStringLiteral("Anna Lee"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    presenter.importAnswer = MsgAnswer::Yes;
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(families().first(), QStringLiteral("1 Anna Lee"));
    switchTo(QStringLiteral("pcA"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcB"));
    presenter.texts.clear();
    ImportBatchfiles(host);
    EXPECT_TRUE(QFileInfo::exists(tgt(QStringLiteral("pcB"), QStringLiteral("Anna Lee/p01.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(tgt(QStringLiteral("pcB"), QStringLiteral("Ann Lee"))));
    EXPECT_FALSE(presenter.all().contains(QLatin1String("There were errors"))) << presenter.all().toStdString();
    const QDir done(GetAppDataDir() + QStringLiteral("/Batchfiles Done"));
    QString record;
    for (const QString& name : done.entryList({ QStringLiteral("*_pcA.log") }, QDir::Files))
        record += QString::fromUtf8(TempTree::read(done.filePath(name)));
    EXPECT_TRUE(record.contains(QLatin1String("Results: ok, already renamed by the families database")))
        << record.toStdString();
}

// A PC not seen in the transfer folder for a long time is named in the box; its files wait for it.
TEST_F(FamilyIdentityTest, APcNotSeenForLongIsNamedAndItsFilesWait)
{
    ScopedSeam<MessagePresenter> usePresenter(&presenter);
    shareFamilies({ QStringLiteral("pcA"), QStringLiteral("pcB"), QStringLiteral("pcC") });
    QFile pcC(xfr + u'/' + registrationFileName(QStringLiteral("pcC")));
    ASSERT_TRUE(pcC.open(QIODevice::ReadWrite));
    ASSERT_TRUE(pcC.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime));
    pcC.close();
    seams.clock.current = QDateTime::currentDateTime();
    switchTo(QStringLiteral("pcA"));
    file(QStringLiteral("p01"), 1, QStringLiteral("Ann Lee"));
    ExportBatchfiles(host);
    switchTo(QStringLiteral("pcB"));
    presenter.texts.clear();
    ImportBatchfiles(host);
    EXPECT_TRUE(presenter.all().contains(QLatin1String("have not used the transfer folder for 30 days or more")));
    EXPECT_TRUE(presenter.all().contains(QLatin1String("pcC (last seen "))) << presenter.all().toStdString();
    EXPECT_TRUE(presenter.all().contains(QLatin1String(", its file ") + registrationFileName(QStringLiteral("pcC"))));
    EXPECT_EQ(inTransfer().size(), 1);
}

} // namespace

namespace {

// A copy of an older build (no identity column) is read with the identities every PC gives its
// rows; a copy whose identities are not identities, or name one child twice, is refused.
TEST_F(FamilyIdentityTest, AnIncomingCopyIsReadWithItsIdentitiesOrRefused)
{
    CloseDatabase();
    struct Case {
        const char* name;
        const char* sql; // after the schema
        const char* refusal; // "" when the copy is read
    };
    const Case cases[] = {
        { "an older build's copy",
            "ALTER TABLE tblFamilies DROP COLUMN FamilyUID;"
            "INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (1, 'Ann', 'Lee'), (2, 'Ben', NULL);",
            "" },
        { "identities of its own",
            "INSERT INTO tblFamilies (FamilyID, FirstName, FamilyUID) VALUES "
            "(1, 'Ann', '0b6f4c1e-2f0a-4d39-9a57-3c1d8e2b7f10'), (2, 'Ben', NULL);",
            "" },
        { "one identity twice",
            "INSERT INTO tblFamilies (FamilyID, FirstName, FamilyUID) VALUES "
            "(1, 'Ann', '0b6f4c1e-2f0a-4d39-9a57-3c1d8e2b7f10'), (2, 'Ben', '0b6f4c1e-2f0a-4d39-9a57-3c1d8e2b7f10');",
            "holds an identity that is not one or that another family holds" },
        { "no identity", "INSERT INTO tblFamilies (FamilyID, FirstName, FamilyUID) VALUES (1, 'Ann', 'Ann Lee');",
            "holds an identity that is not one or that another family holds" },
        { "a newer build's copy, with a column this build does not know",
            "ALTER TABLE tblFamilies ADD COLUMN Nickname TEXT; UPDATE _tblParams SET DBversion = 3;",
            "exported by a newer version of Quorvantelmisk (database form 3, this PC's is 2). Upgrade Quorvantelmisk "
            "on this PC" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tree.path(QStringLiteral("copy-%1.mdb").arg(&c - cases));
        makeSchemaDatabase(path);
        Database::open(path)->exec(QLatin1String(c.sql));
        IncomingDatabase rows;
        const QString why = readIncomingDatabase(path, &rows);
        if (*c.refusal) {
            EXPECT_TRUE(why.contains(QLatin1String(c.refusal))) << why.toStdString();
            continue;
        }
        ASSERT_EQ(why.toStdString(), "");
        ASSERT_EQ(rows.identities.size(), 2u);
        EXPECT_EQ(rows.identities[1], legacyFamilyIdentity(2, QStringLiteral("Ben"), QString()));
        // The import names an older build's copy, so that its PC is upgraded.
        EXPECT_EQ(rows.olderForm, QLatin1String(c.name) == QLatin1String("an older build's copy"));
        if (QLatin1String(c.name) == QLatin1String("an older build's copy")) {
            EXPECT_EQ(rows.identities[0], legacyFamilyIdentity(1, QStringLiteral("Ann"), QStringLiteral("Lee")));
            // The same rows, opened here as this PC's database, get the same identities.
            usePc(QStringLiteral("pcA"));
            QFile::remove(dbPath());
            ASSERT_TRUE(QFile::copy(path, dbPath()));
            OpenDatabase();
            EXPECT_EQ(databaseFamilyIdentity(1), rows.identities[0]);
            EXPECT_EQ(databaseFamilyIdentity(2), rows.identities[1]);
            CloseDatabase();
        } else {
            EXPECT_EQ(rows.identities[0], QStringLiteral("0b6f4c1e-2f0a-4d39-9a57-3c1d8e2b7f10"));
        }
    }
}

} // namespace
