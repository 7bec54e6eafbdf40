#include "database_transfer_fixture.h"
#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/database_incoming.h"
#include "storage/local/store.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Both PCs change their database in the same second, B exports, then A exports over B's copy. A's
// database is then replaced by hand with B's, which carries the change stamp of A's copy: A's copy
// is still not held here, so the import takes it as another PC's, and both PCs end alike.
TEST_F(TransferTest, ADatabaseReplacedByHandWithAChangeOfTheSameSecondTakesTheCopyWaiting)
{
    seams.clock.advance(1000);
    SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("A"));
    switchTo(QStringLiteral("pcB"));
    SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("B"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    seams.clock.advance(60000);
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ExportDatabase());
    ASSERT_EQ(readParamOf(copyPath(), "PrivacyText"), QStringLiteral("A"));

    CloseDatabase();
    usePc(QStringLiteral("pcB"));
    const QString ofB = dbPath();
    usePc(QStringLiteral("pcA"));
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(ofB, dbPath()));
    OpenDatabase();
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("A"));
    switchTo(QStringLiteral("pcB"));
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("A"));
}

TEST_F(TransferTest, ImportTakesAnotherPcsCopy)
{
    EXPECT_FALSE(ImportDatabase()); // no copy
    edit(QStringLiteral("A1"));
    ASSERT_TRUE(ExportDatabase());
    EXPECT_FALSE(ImportDatabase()); // our own copy
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    switchTo(QStringLiteral("pcB"));
    // Unchanged on pcB: taken without a question; the copy stays for the PCs that start to use the
    // folder later, marked taken by pcB, and is not taken again.
    ASSERT_TRUE(ImportDatabase());
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_TRUE(gobjDbConn != nullptr);
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastExportFromPC")), Variant(QStringLiteral("pcA")));
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
    EXPECT_FALSE(ImportDatabase());
    EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden),
        (QStringList {
            QStringLiteral("Quorvantelmisk.ini"), QStringLiteral("QuorvantelmiskData.mdb"), LocalStore::fileName() }));
    // An imported database is not sent back unless it changes.
    EXPECT_FALSE(ExportDatabase());

    // Changed on pcA again and on pcB: pcB is asked and Yes takes pcA's copy.
    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A2"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(localMark(), QStringLiteral("A2"));
}

// A database put in place of this PC's by hand (another PC's, a backup) after this PC exported:
// its own copy waiting in the transfer folder is newer than anything that database made or took, and
// is taken as another PC's would be (asked when the database here changed; Yes here).
TEST_F(TransferTest, ImportTakesItsOwnCopyOnlyWhereTheDatabaseHereNeitherMadeNorTookIt)
{
    struct Case {
        const char* name;
        bool copiedByHand; // pcB's database put in the place of pcA's after pcA's export
        bool changedOnB; // pcB changed it after pcA's export
        bool changedHere; // a change on pcA after the copy or the export
        bool taken;
    };
    const Case cases[] = {
        { "nothing since the export", false, false, false, false },
        { "changed here since the export", false, false, true, false },
        { "an older database copied in by hand", true, false, false, true },
        { "an older database copied in by hand and changed then", true, false, true, true },
        { "a newer database copied in by hand", true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseDatabase();
        TearDown();
        for (const char* dir : { "pcA", "pcB", "xfr" })
            QDir(tree.path(QLatin1String(dir))).removeRecursively();
        SetUp();
        switchTo(QStringLiteral("pcB"));
        edit(QStringLiteral("B0"));
        switchTo(QStringLiteral("pcA"));
        edit(QStringLiteral("A1"));
        ASSERT_TRUE(ExportDatabase());
        if (c.changedOnB) {
            switchTo(QStringLiteral("pcB"));
            edit(QStringLiteral("B1"));
            switchTo(QStringLiteral("pcA"));
        }
        if (c.copiedByHand) {
            CloseDatabase();
            const QString fromB
                = tree.path(QStringLiteral("pcB")) + dbPath().mid(tree.path(QStringLiteral("pcA")).size());
            ASSERT_TRUE(QFile::remove(dbPath()));
            ASSERT_TRUE(QFile::copy(fromB, dbPath())) << fromB.toStdString();
            OpenDatabase();
        }
        if (c.changedHere)
            edit(QStringLiteral("A2"));
        const QString before = localMark();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_EQ(ImportDatabase(), c.taken);
        EXPECT_EQ(localMark(), c.taken ? QStringLiteral("A1") : before);
        if (c.copiedByHand) {
            // Nor is the copy replaced by such a database unasked: No leaves it for the import.
            CloseDatabase();
            const QString fromB
                = tree.path(QStringLiteral("pcB")) + dbPath().mid(tree.path(QStringLiteral("pcA")).size());
            ASSERT_TRUE(QFile::remove(dbPath()));
            ASSERT_TRUE(QFile::copy(fromB, dbPath()));
            OpenDatabase();
            seams.presenter.requests.clear();
            seams.presenter.answers = { MsgAnswer::No };
            edit(QStringLiteral("A3"));
            EXPECT_FALSE(ExportDatabase());
            ASSERT_FALSE(seams.presenter.requests.empty());
            EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String("that this PC exported was found")));
            EXPECT_EQ(readParamOf(copyPath(), "PrivacyText"), QStringLiteral("A1"));
            continue;
        }
        // Taken once: the database here holds the copy now.
        EXPECT_FALSE(ImportDatabase());
        EXPECT_TRUE(QFileInfo::exists(copyPath()));
    }
}

// The same for another PC's copy taken here before: an older database put back by hand takes it again.
TEST_F(TransferTest, ACopyTakenBeforeIsTakenAgainByAnOlderDatabasePutBackByHand)
{
    edit(QStringLiteral("A1"));
    CloseDatabase();
    const QString backup = tree.path(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    OpenDatabase();
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_FALSE(ImportDatabase());
    CloseDatabase();
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(backup, dbPath()));
    OpenDatabase();
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("B1"));
    EXPECT_FALSE(ImportDatabase());
}

TEST_F(TransferTest, ImportRewritesTheFamilyIdList)
{
    DbConn().exec(
        "INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES ('Ann', 'Lee', -1), ('Bob', NULL, 0)");
    edit(QStringLiteral("A1"));
    ASSERT_TRUE(ExportDatabase());

    switchTo(QStringLiteral("pcB"));
    const QString src = tree.mkdir(QStringLiteral("photosB"));
    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcB\r\nBatchXfrDir=%1\r\nSrcDir=%2\r\n").arg(xfr, src));
    const QString list = tree.write(QStringLiteral("photosB/_FamilyIDs.csv"), {}); // as a new PC has it
    ASSERT_TRUE(ImportDatabase());
    const QStringList lines = QString::fromUtf8(TempTree::read(list)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("Ann")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("Bob")));
}

TEST_F(TransferTest, DamagedOrHostileIncomingCopyChangesNothing)
{
    enum Spoil { Sql, Garbage, Fifo, Sparse };
    struct Case {
        const char* name;
        Spoil spoil;
        const char* sql; // run on a good export
        const char* reasonPart;
    } cases[] = {
        { "not a database", Garbage, nullptr, "not a database" },
        { "trigger", Sql, "CREATE TRIGGER t AFTER INSERT ON tblFamilies BEGIN DELETE FROM _tblParams; END;",
            "triggers" },
        { "view", Sql, "CREATE VIEW v AS SELECT * FROM tblFamilies;", "views" },
        { "recursive view as the parameter row", Sql,
            "DROP TABLE _tblParams; CREATE VIEW _tblParams AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
            "SELECT n + 1 FROM r) SELECT n AS DBversion, 'pcB' AS LastExportFromPC FROM r;",
            "views" },
        { "index", Sql, "CREATE UNIQUE INDEX i ON tblFamilies (LastName);", "indexes" },
        { "missing column", Sql, "ALTER TABLE tblFamilies DROP COLUMN Parent;", "tblFamilies" },
        { "extra column", Sql, "ALTER TABLE _tblParams ADD COLUMN Extra TEXT;", "_tblParams" },
        { "generated column", Sql,
            "ALTER TABLE _tblParams DROP COLUMN PrivacyText; "
            "ALTER TABLE _tblParams ADD COLUMN PrivacyText TEXT GENERATED ALWAYS AS ('x') VIRTUAL;",
            "generated" },
        { "extra table", Sql, "CREATE TABLE more (x);", "tables" },
        { "no parameter row", Sql, "DELETE FROM _tblParams;", "parameter row is missing" },
        { "two parameter rows", Sql, "INSERT INTO _tblParams (DBversion) VALUES (2);", "2 parameter rows" },
        { "parameter of the wrong type", Sql, "UPDATE _tblParams SET DBversion = 'one';", "DBversion" },
        { "family of the wrong type", Sql, "INSERT INTO tblFamilies (FirstName, \"Current\") VALUES ('Ann', 'yes');",
            "family 1" },
        { "long text", Sql, "UPDATE _tblParams SET PrivacyText = printf('%.*c', 100000, 'x');", "PrivacyText" },
        { "huge text", Sql, "UPDATE _tblParams SET PrivacyText = printf('%.*c', 3000000, 'x');", "too big" },
        { "named pipe", Fifo, nullptr, "not a regular file" },
        { "sparse 3 GB file", Sparse, nullptr, "larger than 64 MB" },
    };
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        // A good copy from pcB, then spoiled.
        QFile::remove(copyPath());
        SetDbParam(QStringLiteral("LastExport"), Variant::null());
        ASSERT_TRUE(ExportDatabase());
        execOnFile(copyPath(), QStringLiteral("UPDATE _tblParams SET LastExportFromPC = 'pcB'"));
        QByteArray incoming;
        if (c.spoil == Sql) {
            execOnFile(copyPath(), QLatin1String(c.sql));
            incoming = TempTree::read(copyPath());
        } else if (c.spoil == Garbage) {
            QFile f(copyPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, '\x5a'));
            f.close();
            incoming = TempTree::read(copyPath());
        } else if (c.spoil == Fifo) {
            QFile::remove(copyPath());
            ASSERT_EQ(::mkfifo(QFile::encodeName(copyPath()).constData(), 0600), 0);
        } else {
            QFile f(copyPath());
            ASSERT_TRUE(f.resize(3LL * 1024 * 1024 * 1024));
        }

        switchTo(QStringLiteral("pcA"));
        const QByteArray before = TempTree::read(dbPath());
        EXPECT_FALSE(ImportDatabase());
        EXPECT_TRUE(gobjDbConn != nullptr);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String(c.reasonPart)))
            << seams.presenter.requests[0].text.toStdString();
        EXPECT_EQ(TempTree::read(dbPath()), before);
        if (c.spoil == Sql || c.spoil == Garbage) {
            EXPECT_EQ(TempTree::read(copyPath()), incoming);
        }
        EXPECT_TRUE(QFileInfo::exists(copyPath()));
        // ini, database and the local store
        EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        EXPECT_EQ(localMark(), QString());
        EXPECT_TRUE(seams.recycleBin.trashed.isEmpty());
        switchTo(QStringLiteral("pcB"));
    }
}

// The incoming rows go into a database of our own schema: what the other file declared beyond
// them (a CHECK constraint, other column types) is gone, and the replaced database is in the Trash.
TEST_F(TransferTest, ImportBuildsAFreshDatabaseFromTheRows)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    execOnFile(copyPath(),
        QStringLiteral("CREATE TABLE f2 (FamilyID INTEGER PRIMARY KEY AUTOINCREMENT, FirstName TEXT "
                       "CHECK (length(FirstName) < 5), LastName TEXT, Parent TEXT, \"Current\" INTEGER, "
                       "NoUploadToWeb INTEGER, NoCopyToCd INTEGER, FamDaysMam INTEGER, FamDaysMpm INTEGER, "
                       "FamDaysTam INTEGER, FamDaysTpm INTEGER, FamDaysWam INTEGER, FamDaysWpm INTEGER, "
                       "FamDaysTHam INTEGER, FamDaysTHpm INTEGER, FamDaysFam INTEGER, FamDaysFpm INTEGER, "
                       "FamDaysOverride INTEGER, StartDate TEXT, EndDate TEXT);"
                       "DROP TABLE tblFamilies; ALTER TABLE f2 RENAME TO tblFamilies;"
                       "INSERT INTO tblFamilies VALUES (7, 'Ann', 'Lee', NULL, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                       "0, 0, '2024-09-02 00:00:00.000', NULL);"
                       "UPDATE sqlite_sequence SET seq = 41 WHERE name = 'tblFamilies';"));
    switchTo(QStringLiteral("pcA"));
    const QString oldLocal = TempTree::read(dbPath());
    seams.recycleBin.binFolder = tree.path(QStringLiteral("bin"));
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("B1"));
    ASSERT_EQ(seams.recycleBin.trashed, QStringList { dbPath() });
    EXPECT_EQ(TempTree::read(tree.path(QStringLiteral("bin/1_QuorvantelmiskData.mdb"))), oldLocal);

    Statement row = DbConn().prepare(QStringLiteral("SELECT FirstName, \"Current\", StartDate FROM tblFamilies"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0), Variant(QStringLiteral("Ann")));
    EXPECT_EQ(row.value(1), Variant::boolean(true));
    EXPECT_TRUE(row.value(2).isDate());
    EXPECT_FALSE(row.next());
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName) VALUES ('Bartholomew')"));
    EXPECT_EQ(DbConn().lastInsertId(), 42);
    Statement schema = DbConn().prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%CHECK%'"));
    ASSERT_TRUE(schema.next());
    EXPECT_EQ(schema.value(0), Variant::int32(0));
}

} // namespace
