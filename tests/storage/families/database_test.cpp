/*
 * Tests opening, repair, compaction and the parameter row against real SQLite files in the data
 * folder. Each test starts from a newly built schema database and calls OpenDatabase itself, so it
 * can first remove, damage or fill the file. A trigger logs updates of the parameter row, which
 * tells a skipped write from one that stored the same value again. The clock and the message boxes
 * are fakes reached through seams, so stamps can be compared exactly and fatal messages read back.
 */
#include "foundation/processes_help.h"
#include "platform/ole_date.h"
#include "storage_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// The update log lives in the database file itself, so a test that rebuilds the file with a plain
// makeSchemaDatabase call loses it and can't use countNow.
class DatabaseTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // Counts the UPDATE statements that reach the parameter row.
        makeSchemaDatabase(dbPath(),
            QStringLiteral(
                "CREATE TABLE updates (n INTEGER);"
                "CREATE TRIGGER count_updates AFTER UPDATE ON _tblParams BEGIN INSERT INTO updates VALUES (1); END;"));
    }
    // Needs an open database. An SQLite trigger fires once per changed row, so the count equals
    // the number of UPDATE statements only because the table holds a single row.
    int countNow()
    {
        Statement st = DbConn().prepare(QStringLiteral("SELECT COUNT(*) FROM updates"));
        // COUNT gives exactly one row, even for an empty table, but the statement must step onto
        // it before value(0) can be read.
        st.next();
        return static_cast<int>(st.value(0).toDouble());
    }
    // Worked out from the fake clock at each call, so a stamp needed later must be saved before
    // the clock moves.
    Variant now() { return Variant::date(oleFromDateTime(seams.clock.current)); }
};

TEST_F(DatabaseTest, OpensTheSchemaDatabaseAndReadsTheParameterRow)
{
    OpenDatabase();
    EXPECT_TRUE(seams.presenter.requests.empty());
    // The lower-case name is deliberate: parameter names match whatever their case, as the reads
    // of DBversion below show.
    EXPECT_EQ(GetDbParam(QStringLiteral("dbversion")).toDouble(), 1.0);
    const Variant morning = GetDbParam(QStringLiteral("MorningSessEnd"));
    ASSERT_TRUE(morning.isDate());
    // A time without a date is a fraction of a day: 12:30 is 12.5 / 24, about 0.5208.
    EXPECT_DOUBLE_EQ(morning.toDouble(), timeSerial(12, 30, 0));
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastDbUpdate")).isNull());
    EXPECT_THROW(GetDbParam(QStringLiteral("NoSuchColumn")), AppError);

    CloseDatabase();
    CloseDatabase(); // a second close is harmless
    // With no connection, reading throws instead of opening the database again; only the explicit
    // OpenDatabase below brings it back.
    EXPECT_THROW(GetDbParam(QStringLiteral("DBversion")), AppError);
    OpenDatabase();
    EXPECT_EQ(GetDbParam(QStringLiteral("DBversion")).toDouble(), 1.0);
}

TEST_F(DatabaseTest, MissingFileIsFatal)
{
    // A plain SQLite open creates a missing file, so without a check beforehand the program would
    // carry on with an empty database.
    QFile::remove(dbPath());
    EXPECT_THROW(OpenDatabase(), ProgramEnded);
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    const MsgBoxRequest& r = seams.presenter.requests[0];
    EXPECT_FALSE(r.appBox);
    EXPECT_EQ(r.icon, MsgIcon::Critical);
    EXPECT_EQ(r.buttons, MsgButtons::Ok);
    EXPECT_EQ(r.title, QStringLiteral("Quorvantelmisk"));
    EXPECT_EQ(r.text, QStringLiteral("Fatal Error: database file not found\n") + dbPath());
    EXPECT_FALSE(QFileInfo::exists(dbPath())); // never created by the program
}

// One way to spoil a good database: make damages the file at the given path, and errorPart is text
// the fatal message must then contain.
struct Unusable {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* errorPart;
};

TEST_F(DatabaseTest, UnusableDatabaseGetsOneRepairThenTheFatalMessage)
{
    const Unusable cases[] = {
        { "no DBversion column",
            [](const QString& p) {
                // The file is rebuilt from nothing, with the column dropped by the extra SQL that
                // runs on the new schema.
                QFile::remove(p);
                makeSchemaDatabase(p, QStringLiteral("ALTER TABLE _tblParams DROP COLUMN DBversion;"));
            },
            "no such column: DBversion" },
        { "no parameter row", [](const QString& p) { execOnFile(p, QStringLiteral("DELETE FROM _tblParams")); },
            "requires a current record" },
        { "not a database",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // These bytes lack the SQLite header, so SQLite rejects the file itself and not a
                // query on it. The QFile closes at the end of the lambda, so the bytes are written
                // out before the test reads them back.
                f.write(QByteArray(4096, 'x'));
            },
            "file is not a database" },
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages and file are both renewed for each case; otherwise the count of one message
        // would fail from the second case on, and damage would add up.
        seams.presenter.requests.clear();
        QFile::remove(dbPath());
        makeSchemaDatabase(dbPath());
        c.make(dbPath());
        // Read after the damage, since it is the damaged file that must survive the failed repair.
        const QByteArray before = TempTree::read(dbPath());

        EXPECT_THROW(OpenDatabase(), ProgramEnded);
        // The failed open must not leave a connection behind that later code would take for a
        // usable one.
        EXPECT_EQ(gobjDbConn, nullptr);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        const MsgBoxRequest& r = seams.presenter.requests[0];
        EXPECT_FALSE(r.appBox);
        EXPECT_EQ(r.icon, MsgIcon::Critical);
        EXPECT_TRUE(r.text.startsWith(
            QStringLiteral("Fatal Error: could not establish database integrity, repair failed\nError: ")))
            << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QLatin1String(c.errorPart))) << r.text.toStdString();
        EXPECT_TRUE(r.text.endsWith(QStringLiteral("\nDB: ") + dbPath()));
        // The repair never destroys what it cannot mend, and leaves nothing behind.
        EXPECT_TRUE(QFileInfo::exists(dbPath()));
        // The other two cases are still valid SQLite files, so for them the test asks only that
        // the file exists, not that its bytes are unchanged.
        if (QByteArray(c.name) == "not a database") {
            EXPECT_EQ(TempTree::read(dbPath()), before);
        }
        // Hidden files are listed too, so a temporary copy or journal left by the repair would
        // show up beside the database.
        const QStringList left = QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, QStringList { QStringLiteral("QuorvantelmiskData.mdb") });
    }
}

TEST_F(DatabaseTest, CompactionKeepsTheData)
{
    // Written straight to the file before OpenDatabase, so compaction works on a database this
    // test has not opened yet.
    execOnFile(dbPath(), QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName) VALUES ('Ann', 'Lee')"));
    QString target;
    ASSERT_TRUE(lib_CompactDatabaseCL(dbPath(), target, true, {}, false));
    OpenDatabase();
    Statement st = DbConn().prepare(QStringLiteral("SELECT FirstName, LastName FROM tblFamilies"));
    ASSERT_TRUE(st.next());
    // The column is asked for in lower case although the query names it FirstName, so lookup by
    // name ignores case as well.
    EXPECT_EQ(st.value(QStringLiteral("firstname")).text(), QStringLiteral("Ann"));
    // The single file left is the database, so compaction has cleared away its working copy.
    EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DatabaseTest, SetDbParamWritesAndStampsOnlyAChange)
{
    OpenDatabase();
    // The odd 123 milliseconds would expose a stamp that was rounded to whole seconds.
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0, 123));
    const Variant stamp1 = now();

    // Null stored, empty text passed: equal.
    SetDbParam(QStringLiteral("PrivacyText"), QString());
    EXPECT_EQ(countNow(), 0);
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastDbUpdate")).isNull());

    // A new value: value and stamp (with its milliseconds) in one update.
    SetDbParam(QStringLiteral("WebAllowPriv"), 1);
    // One update, not two: writing the stamp in a statement of its own would make this 2.
    EXPECT_EQ(countNow(), 1);
    EXPECT_EQ(GetDbParam(QStringLiteral("WebAllowPriv")).toDouble(), 1.0);
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), stamp1);

    // The same value again, also as the text a check box gives: nothing written.
    seams.clock.advance(5000);
    SetDbParam(QStringLiteral("WebAllowPriv"), 1);
    SetDbParam(QStringLiteral("webAllowPriv"), QStringLiteral("1"));
    EXPECT_EQ(countNow(), 1);
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), stamp1);

    // A session end typed as text compares with the stored time.
    SetDbParam(QStringLiteral("MorningSessEnd"), QStringLiteral("12:30"));
    EXPECT_EQ(countNow(), 1);
    SetDbParam(QStringLiteral("MorningSessEnd"), QStringLiteral("13:05"));
    EXPECT_EQ(countNow(), 2);
    EXPECT_DOUBLE_EQ(GetDbParam(QStringLiteral("MorningSessEnd")).toDouble(), timeSerial(13, 5, 0));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), now());
    // Saved before the clock moves on, to show below that the export columns leave the stamp
    // alone.
    const Variant stamp2 = now();

    // Export bookkeeping is not stamped.
    seams.clock.advance(5000);
    SetDbParam(QStringLiteral("LastExport"), now());
    SetDbParam(QStringLiteral("LastExportFromPC"), QStringLiteral("pcA"));
    // Each of the two export values costs one update, which takes the count from 2 to 4.
    EXPECT_EQ(countNow(), 4);
    EXPECT_EQ(GetDbParam(QStringLiteral("LastExport")), now());
    EXPECT_EQ(GetDbParam(QStringLiteral("LastExportFromPC")), Variant(QStringLiteral("pcA")));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), stamp2);

    // LastDbUpdate itself always takes the present time.
    seams.clock.advance(1);
    // The date passed in is far from the fake clock's time, so the check below fails if it is
    // stored as given.
    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(1000.0));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), now());

    // Wrong columns and wrong values are the caller's error, and change nothing.
    const int before = countNow();
    EXPECT_THROW(SetDbParam(QStringLiteral("NoSuchColumn"), 1), AppError);
    EXPECT_THROW(SetDbParam(QStringLiteral("CdAllowPriv"), QStringLiteral("yes please")), AppError);
    EXPECT_THROW(SetDbParam(QStringLiteral("AfternoonSessEnd"), QStringLiteral("teatime")), AppError);
    EXPECT_EQ(countNow(), before);
}

TEST_F(DatabaseTest, PrivacyTextReadsEveryTime)
{
    OpenDatabase();
    // The stored value is null here. Qt treats a null and an empty QString as equal, so this check
    // accepts either.
    EXPECT_EQ(GetPrivacyText(), QString());
    SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("Private"));
    // The database stays open between the two reads, so a text cached by the first call would fail
    // here. The global must follow as well.
    EXPECT_EQ(GetPrivacyText(), QStringLiteral("Private"));
    EXPECT_EQ(gstrPrivacyText, QStringLiteral("Private"));
}

} // namespace

namespace {

// What the other windows' SQL relies on: yes/no stored as -1 and 0 (0 by default), names that
// match ignoring case, one parameter row.
TEST_F(DatabaseTest, SchemaStoresYesNoAsMinusOneAndZeroAndNamesIgnoreCase)
{
    OpenDatabase();
    // Current is an SQL keyword, hence the quotes. NoUploadToWeb and FamDaysOverride are left out
    // so that their defaults can be checked.
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\", FamDaysMam) "
                                "VALUES (?1, ?2, ?3, ?4)"),
        { Variant(QStringLiteral("Ann")), Variant(QStringLiteral("Lee")), Variant::boolean(true),
            Variant::boolean(false) });
    // SQLite reports no declared type for an expression, so adding 0 gives the stored number and
    // not a value converted to yes/no.
    Statement raw = DbConn().prepare(QStringLiteral(
        "SELECT \"Current\" + 0, FamDaysMam + 0, NoUploadToWeb + 0, FamDaysOverride + 0, StartDate IS NULL "
        "FROM tblFamilies WHERE FirstName = ?1 AND LastName = ?2"));
    // The names differ in case from the inserted Ann and Lee, so a row comes back only if the
    // columns compare without regard to case.
    raw.bindAll({ Variant(QStringLiteral("ANN")), Variant(QStringLiteral("lee")) });
    ASSERT_TRUE(raw.next());
    EXPECT_EQ(raw.value(0).toDouble(), -1.0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(raw.value(i).toDouble(), 0.0) << i;
    // IS NULL is worked out by SQLite, where true is 1; the -1 applies only to stored yes/no
    // values.
    EXPECT_EQ(raw.value(4).toDouble(), 1.0);

    Statement rows = DbConn().prepare(QStringLiteral("SELECT COUNT(*) FROM _tblParams"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toDouble(), 1.0);
    // A null value passes; the loop fails only for a listed name that GetDbParam can't read from
    // the table.
    for (const QString& c : kParamsColumns)
        EXPECT_NO_THROW(GetDbParam(c)) << c.toStdString();
}

} // namespace
