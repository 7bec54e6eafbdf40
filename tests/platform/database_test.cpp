/*
 * Tests the SQLite layer: date texts, binding and reading values, transactions, and what may be
 * opened at all. Values are converted by the type a column was declared with, so the test table
 * declares YESNO and DATETIME columns that SQLite itself does not know. Failures of opening,
 * preparing, stepping or looking up a column arrive as AppError. The last test opens a database
 * from bytes in memory, under limits on value size and on work.
 */
#include "platform/database.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace qv;

namespace {

// Creates the file through the plain SQLite interface, because Database::open refuses a file that
// does not exist. That handle is closed before the layer opens the path. The caller's tree has to
// outlive the connection returned.
std::unique_ptr<Database> makeDb(const test::TempTree& tree)
{
    const QString path = tree.path(QStringLiteral("t.db"));
    sqlite3* raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    sqlite3_exec(raw,
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, flag YESNO, "
        "at DATETIME, r REAL)",
        nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return Database::open(path);
}

TEST(DateStorageText, RoundTripsWithMilliseconds)
{
    // The whole part counts days from 1899-12-30 and the fraction is the time of day. Day 0 is
    // written as a time alone, so 12.5 / 24 gives 12:30. In a negative value the fraction still
    // counts forward: -1.25 is the day before, 1899-12-29, at 6 in the morning.
    struct Case {
        OleDate date;
        const char* text;
    } cases[] = {
        { 46095.0, "2026-03-14 00:00:00.000" },
        { 46095.5 + 0.123 / 86400.0, "2026-03-14 12:00:00.123" },
        { 12.5 / 24.0, "12:30:00.000" },
        { -1.25, "1899-12-29 06:00:00.000" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateStorageText(c.date), QLatin1String(c.text));
        OleDate back = 0;
        ASSERT_TRUE(dateFromStorageText(QLatin1String(c.text), &back)) << c.text;
        // 1e-9 of a day is under 0.1 milliseconds, so a lost or shifted millisecond fails.
        EXPECT_NEAR(back, c.date, 1e-9) << c.text;
    }
    OleDate d;
    EXPECT_TRUE(dateFromStorageText(QStringLiteral("12:30"), &d));
    EXPECT_TRUE(dateFromStorageText(QStringLiteral("2026-03-14"), &d));
    // The whole text must match: an hour of 25, 30 February and a trailing character are each
    // refused, not adjusted.
    for (const char* bad : { "", "teatime", "25:00", "2026-02-30", "12:30x" })
        EXPECT_FALSE(dateFromStorageText(QLatin1String(bad), &d)) << bad;
}

TEST(DatabaseLayer, BindsAndReadsByDeclaredType)
{
    test::TempTree tree;
    auto db = makeDb(tree);
    // A quarter of a second past noon, so that the milliseconds have to survive storage as text.
    const OleDate when = 46095.5 + 0.25 / 86400.0;
    db->run(QStringLiteral("INSERT INTO t (name, flag, at, r) VALUES (?1, ?2, ?3, ?4)"),
        { Variant(QStringLiteral("O'Brien; DROP TABLE t")), Variant::boolean(true), Variant::date(when),
            Variant::number(2.5) });
    // A null Variant and an empty one are both stored as NULL, while false is a real value and
    // reads back as false.
    db->run(QStringLiteral("INSERT INTO t (name, flag, at, r) VALUES (?1, ?2, ?3, ?4)"),
        { Variant::null(), Variant::boolean(false), Variant(), Variant::null() });
    EXPECT_EQ(db->lastInsertId(), 2);

    Statement st = db->prepare(QStringLiteral("SELECT * FROM t WHERE name = ?1"));
    // Bound as data, the quote and the semicolon have no meaning as SQL. The row is found in
    // another letter case because the column was declared NOCASE.
    st.bind(1, QStringLiteral("o'brien; drop table t")); // NOCASE
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(QStringLiteral("NAME")), Variant(QStringLiteral("O'Brien; DROP TABLE t")));
    EXPECT_TRUE(st.value(QStringLiteral("flag")).isBool());
    // True converts to the number -1, not 1, which matters to code that compares or adds flags.
    EXPECT_EQ(st.value(QStringLiteral("flag")).toDouble(), -1.0);
    EXPECT_TRUE(st.value(QStringLiteral("at")).isDate());
    EXPECT_DOUBLE_EQ(st.value(QStringLiteral("at")).toDouble(), when);
    EXPECT_EQ(st.value(QStringLiteral("id")).kind(), Variant::Kind::Int32);
    EXPECT_THROW(st.value(QStringLiteral("missing")), AppError);
    EXPECT_FALSE(st.next());

    Statement nulls = db->prepare(QStringLiteral("SELECT name, flag, at, r FROM t WHERE id = 2"));
    ASSERT_TRUE(nulls.next());
    EXPECT_TRUE(nulls.value(0).isNull());
    EXPECT_EQ(nulls.value(1), Variant::boolean(false));
    EXPECT_TRUE(nulls.value(2).isNull());
    EXPECT_TRUE(nulls.value(3).isNull());

    EXPECT_EQ(db->columnNames(QStringLiteral("t")), (QStringList { "id", "name", "flag", "at", "r" }));
    EXPECT_EQ(db->quickCheck(), QStringLiteral("ok"));
    // A wrong column name is reported on preparing, before any step is taken.
    EXPECT_THROW(db->prepare(QStringLiteral("SELECT nope FROM t")), AppError);
}

TEST(DatabaseLayer, TransactionRollsBackUnlessCommitted)
{
    test::TempTree tree;
    auto db = makeDb(tree);
    {
        // Leaves the block without commit(), so its destructor has to undo the insert of 'a'. If
        // it did not, the final list would also contain that name.
        Transaction tx(*db);
        db->run(QStringLiteral("INSERT INTO t (name) VALUES ('a')"));
    }
    {
        Transaction tx(*db);
        db->run(QStringLiteral("INSERT INTO t (name) VALUES ('b')"));
        tx.commit();
    }
    Statement st = db->prepare(QStringLiteral("SELECT group_concat(name) FROM t"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).text(), QStringLiteral("b"));
}

TEST(DatabaseLayer, NeverCreatesAFile)
{
    test::TempTree tree;
    EXPECT_THROW(Database::open(tree.path(QStringLiteral("none.db"))), AppError);
    // SQLite creates a missing file by default, so an exception alone is not enough: nothing may
    // be left behind on disk either.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("none.db"))));
}

// A folder or a named pipe in the database's place is said to be one, not a missing file, and
// opening the pipe does not wait for a writer.
TEST(DatabaseLayer, ANonRegularFileIsSaidToBeOne)
{
    test::TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("folder.db"));
    const QString pipe = tree.path(QStringLiteral("pipe.db"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : { folder, pipe }) {
        try {
            Database::open(path);
            // Reached when open returns normally; without this line the test would pass with no
            // exception thrown.
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description().contains(QLatin1String("is not a regular file")))
                << e.description().toStdString();
        }
    }
}

} // namespace

// A connection to outside bytes: no view or trigger of the file runs, no value beyond the cap is
// read, and a statement that runs past the step budget fails, as do all after it.
TEST(DatabaseLayer, UntrustedImageIsBoundedAndRunsNoSchemaCode)
{
    test::TempTree tree;
    {
        // The block closes the connection before the file is read as bytes. Row 1 has a name of
        // 5000 characters, five times the cap of 1000 set below, and row 2 a short one.
        auto db = makeDb(tree);
        db->exec(QStringLiteral("INSERT INTO t (id, name) VALUES (1, printf('%.*c', 5000, 'x'));"
                                "INSERT INTO t (id, name) VALUES (2, 'short');"
                                "CREATE VIEW v AS SELECT * FROM t;"));
    }
    const QByteArray image = test::TempTree::read(tree.path(QStringLiteral("t.db")));
    {
        auto db = Database::openUntrusted(image, QStringLiteral("t.db"), 1'000'000, 1000);
        EXPECT_THROW(db->prepare(QStringLiteral("SELECT * FROM v")), AppError);
        Statement shortName = db->prepare(QStringLiteral("SELECT name FROM t WHERE id = 2"));
        ASSERT_TRUE(shortName.next());
        EXPECT_EQ(shortName.textAt(0), QStringLiteral("short"));
        Statement longName = db->prepare(QStringLiteral("SELECT name FROM t WHERE id = 1"));
        // A value over the cap makes the step fail; it is not cut short. Row 2 of the same table
        // can still be read.
        EXPECT_THROW(longName.next(), AppError);
        EXPECT_THROW(db->exec(QStringLiteral("DELETE FROM t")), AppError); // read-only
        // The refusals so far, of the view, the long value and the deletion, do not count as a
        // spent budget.
        EXPECT_FALSE(db->budgetSpent());
        // This recursion has no end of its own, so it is the budget of 1,000,000 steps that stops
        // it.
        EXPECT_THROW(db->exec(QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                                             "SELECT count(*) FROM r")),
            AppError);
        EXPECT_TRUE(db->budgetSpent());
        // With its LIMIT this one would end by itself, yet it fails too: the budget belongs to the
        // connection and is not renewed for each statement.
        EXPECT_THROW(db->exec(QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                                             "LIMIT 5000) SELECT count(*) FROM r")),
            AppError);
    }
    // Bytes that are no database, and no bytes at all, are already refused on opening, so a caller
    // does not get a connection that fails later.
    EXPECT_THROW(Database::openUntrusted(QByteArray(4096, 'z'), QStringLiteral("z"), 1'000'000, 1000), AppError);
    EXPECT_THROW(Database::openUntrusted(QByteArray(), QStringLiteral("z"), 1'000'000, 1000), AppError);
}
