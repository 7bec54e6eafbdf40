/*
 * Checks the building of SQL conditions and the sorting of tables in memory. A SqlCondition pairs
 * text holding "?" marks with the values for them in the same order; lib_SQLWhere receives the
 * condition so far and extends both, so a caller can bind by position. lib_SortArray reorders a
 * range of rows in place by one key column and moves only the columns it was given. One test also
 * runs conditions against a real database, to show that the escaped LIKE patterns match as
 * intended.
 */
#include "foundation/sql_text.h"
#include "platform/app_error.h"
#include "platform/database.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(SqlText, BracketName)
{
    EXPECT_EQ(lib_BracketName("Name", false), "[Name]");
    // Outer blanks and brackets already present are removed first, so the brackets are not
    // doubled.
    EXPECT_EQ(lib_BracketName(" [Name] ", false), "[Name]");
    EXPECT_EQ(lib_BracketName("tblFamilies.FamilyID", false), "[tblFamilies].[FamilyID]");
    // Only the first dot separates table and column.
    EXPECT_EQ(lib_BracketName("a.b.c", false), "[a].[b.c]");
    EXPECT_EQ(lib_BracketName(" [tbl].[col] ", true), "tbl.col");
    EXPECT_EQ(lib_BracketName(" Name ", false), "[Name]");
}

TEST(SqlText, DateBoundWithTheDateAndTimeItHas)
{
    OleDate day;
    ASSERT_TRUE(dateSerial(2026, 12, 17, &day));
    // An OleDate counts days and holds the time of day as the fraction, so adding the two gives
    // one value with both parts.
    const SqlCondition d = lib_DateToSQL(day + timeSerial(14, 5, 9));
    EXPECT_EQ(d.text, "?");
    ASSERT_EQ(d.values.size(), 1);
    EXPECT_TRUE(d.values[0].isDate());
    EXPECT_DOUBLE_EQ(d.values[0].toDouble(), day + timeSerial(14, 5, 9));
    // A value before 1900 has no date part: its time of day alone.
    EXPECT_DOUBLE_EQ(lib_DateToSQL(-1.25).values[0].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(lib_DateToSQL(0).values[0].toDouble(), 0.0);
}

TEST(SqlText, NamesakeQueryOfTheFamiliesWindow)
{
    // The result of one call goes into the next. The fifth argument chooses how the value is
    // converted, the sixth asks for " WHERE " in front, and the seventh joins with AND instead of
    // OR.
    SqlCondition c = lib_SQLWhere("FamilyID", "<>", Variant(12), {}, 2, false, true, false);
    c = lib_SQLWhere("LastName", "=", Variant("O'Brien"), c, 0, false, true, true);
    c = lib_SQLWhere("FirstName", "=", Variant("Ann"), c, 0, false, true, true);
    EXPECT_EQ(c.text, " ([FamilyID]<>?) AND ([LastName]=?) AND ([FirstName]=?)");
    ASSERT_EQ(c.values.size(), 3);
    EXPECT_EQ(c.values[0], Variant(12));
    // The value is bound and never becomes part of the SQL text, so the quote needs no doubling.
    EXPECT_EQ(c.values[1], Variant("O'Brien"));
    EXPECT_EQ(c.values[2], Variant("Ann"));

    // In SQL "= NULL" is true for no row, so a null value turns into "Is Null" and leaves nothing
    // to bind.
    const SqlCondition nullName = lib_SQLWhere("LastName", "=", Variant::null(), {}, 0, true, true, true);
    EXPECT_EQ(nullName.text, " WHERE ([LastName] Is Null)");
    EXPECT_TRUE(nullName.values.isEmpty());
}

TEST(SqlText, WhereCriteria)
{
    struct Case {
        QString op;
        Variant value;
        // Kind 0 keeps the value, 1 turns it into text (5 becomes "5") and 2 into a number. For 2
        // the leading digits count: " 12abc" gives 12, "abc" and an empty value give 0, and a
        // boolean stays as it is.
        int kind;
        // Adds "OR Is Null" only to "<>" with a real value, because SQL's "<>" would leave out
        // rows without one.
        bool includeNulls;
        QString text;
        // Left empty where the condition binds no value; the loop then expects an empty list.
        Variant bound;
    };
    // With kind 0, "*" or "?" in the value turns "=" into LIKE and "<>" into NOT LIKE. They become
    // "%" and "_", while a "%" or "_" already there gets a backslash: "50%_off*" is bound as
    // "50\%\_off%".
    const Case cases[] = {
        { "<>", Variant::null(), 0, false, " ([F] Is Not Null)", {} },
        { "<>", Variant::null(), 0, true, " ([F] Is Not Null)", {} },
        { "=", Variant("Sm*t?"), 0, false, " ([F] LIKE ? ESCAPE '\\')", Variant("Sm%t_") },
        { "<>", Variant("50%_off*"), 0, false, " ([F] NOT LIKE ? ESCAPE '\\')", Variant("50\\%\\_off%") },
        { "<>", Variant("x"), 0, true, " ([F]<>? OR [F] Is Null)", Variant("x") },
        { "=", Variant("x"), 0, true, " ([F]=?)", Variant("x") },
        { "=", Variant(5), 1, false, " ([F]=?)", Variant("5") },
        { "=", Variant::boolean(true), 1, false, " ([F]=?)", Variant("True") },
        { "=", Variant(" 12abc"), 2, false, " ([F]=?)", Variant::number(12) },
        { "=", Variant("abc"), 2, false, " ([F]=?)", Variant::number(0) },
        { "=", Variant::boolean(true), 2, false, " ([F]=?)", Variant::boolean(true) },
        { "=", Variant(), 2, false, " ([F]=?)", Variant(0) },
        // An explicit LIKE stays LIKE, and its "%" and "_" are literal.
        { " LIKE ", Variant("a"), 0, false, " ([F] LIKE ? ESCAPE '\\')", Variant("a") },
        { " LIKE ", Variant("Sm*"), 0, false, " ([F] LIKE ? ESCAPE '\\')", Variant("Sm%") },
        { " like ", Variant("50%_"), 0, false, " ([F] LIKE ? ESCAPE '\\')", Variant("50\\%\\_") },
        { " NOT LIKE ", Variant("a?"), 0, false, " ([F] NOT LIKE ? ESCAPE '\\')", Variant("a_") },
    };
    for (const auto& c : cases) {
        const SqlCondition r = lib_SQLWhere("F", c.op, c.value, {}, c.kind, false, true, c.includeNulls);
        EXPECT_EQ(r.text, c.text) << c.value.displayText().toStdString();
        if (c.bound.isEmpty()) {
            EXPECT_TRUE(r.values.isEmpty());
        } else {
            ASSERT_EQ(r.values.size(), 1) << c.text.toStdString();
            EXPECT_EQ(r.values[0], c.bound) << c.text.toStdString();
            // The kind is compared as well, because the text "5" and the number 5 are different
            // bindings.
            EXPECT_EQ(r.values[0].kind(), c.bound.kind()) << c.text.toStdString();
        }
    }

    // As the database reads them.
    qv::test::TempTree tree;
    // SQLite opens an empty file as a new, empty database.
    auto db = Database::open(tree.write("like.db", ""));
    db->exec("CREATE TABLE t (F TEXT); INSERT INTO t VALUES ('50% off'), ('500 off'), ('Smith'), ('Smyth');");
    // Counts the matching rows. The condition brings its own " WHERE ", and -1 would mean that the
    // query returned no row.
    const auto count = [&](const QString& op, const QString& value) {
        const SqlCondition w = lib_SQLWhere("F", op, Variant(value), {}, 0, true, true, false);
        Statement st = db->prepare("SELECT count(*) FROM t" + w.text);
        st.bind(1, w.values[0]);
        return st.next() ? st.value(0).toDouble() : -1;
    };
    // Only '50% off' matches. An unescaped "%" would also let '500 off' through and give 2.
    EXPECT_EQ(count(" LIKE ", "50%*"), 1);
    EXPECT_EQ(count(" LIKE ", "Sm?th"), 2);
    // The underscore is literal here; as a wildcard it would match Smith and Smyth.
    EXPECT_EQ(count(" LIKE ", "Sm_th"), 0);
    EXPECT_EQ(count(" NOT LIKE ", "Sm*"), 2);

    OleDate day;
    ASSERT_TRUE(dateSerial(2026, 12, 17, &day));
    const SqlCondition asText = lib_SQLWhere("D", ">", Variant::date(day), {}, 1, false, true, false);
    EXPECT_EQ(asText.text, " ([D]>?)");
    // Kind 1 turns a date into year-month-day text.
    EXPECT_EQ(asText.values[0], Variant("2026-12-17"));
    const SqlCondition asDate
        = lib_SQLWhere("D", ">", Variant::date(day), { { " ([A]=?)" }, { Variant(1) } }, 0, true, false, false);
    // The sixth argument is true, yet no " WHERE " appears, because there is already a condition
    // to continue.
    EXPECT_EQ(asDate.text, " ([A]=?) OR ([D]>?)");
    ASSERT_EQ(asDate.values.size(), 2);
    EXPECT_TRUE(asDate.values[1].isDate());
}

TEST(SortArray, StableIgnoringCaseOverTheRowRange)
{
    QList<QStringList> table
        = { { "r0", "keep" }, { "x", "Beta" }, { "x", "alpha" }, { "x", "Alpha" }, { "x", "beta" } };
    // The arguments after the table are the number of columns, the key column and the base, then
    // optionally the first and last row. Here only column 1 moves, and the rows start at 1, so
    // "keep" in row 0 stays.
    lib_SortArray(table, 1, 1, 1);
    QStringList keys;
    for (const auto& row : table)
        keys << row[1];
    // "alpha" and "Alpha" are equal without case and keep their input order, as do "Beta" and
    // "beta".
    EXPECT_EQ(keys, (QStringList { "keep", "alpha", "Alpha", "Beta", "beta" }));
    // Column 0 lies outside base..base+count-1 and stays in place.
    EXPECT_EQ(table[0][0], "r0");

    // The main window's table: undo rows first, then the scanned rows sorted by name with their paths.
    QList<QStringList> src = { { "", "", "", "" }, { "", "z.jpg", "/s/z.jpg", "-1" }, { "", "b.jpg", "/s/b.jpg", "0" },
        { "", "A.jpg", "/s/A.jpg", "0" } };
    // Only rows 2 and 3 are sorted. Columns 1 to 3 move together, so a path stays with its name,
    // and row 1 keeps its place although "z.jpg" would sort last.
    lib_SortArray(src, 3, 1, 1, 2, 3);
    EXPECT_EQ(src[1], (QStringList { "", "z.jpg", "/s/z.jpg", "-1" }));
    EXPECT_EQ(src[2], (QStringList { "", "A.jpg", "/s/A.jpg", "0" }));
    EXPECT_EQ(src[3], (QStringList { "", "b.jpg", "/s/b.jpg", "0" }));
}

TEST(SortArray, NumbersByValueAndOneDimension)
{
    QList<QList<Variant>> table = { { Variant(10) }, { Variant(9) }, { Variant(100) } };
    // As text the order would be 10, 100, 9; numbers are compared by value.
    lib_SortArray(table, 1, 0, 0);
    EXPECT_EQ(table[0][0], Variant(9));
    EXPECT_EQ(table[1][0], Variant(10));
    EXPECT_EQ(table[2][0], Variant(100));

    QStringList names = { "", "_Batchfile_2_PC", "_batchfile_1_PC", "_Batchfile_999999999999_PC" };
    // In a plain list the entries are the rows. std::nullopt leaves the first row to the base, so
    // the empty entry at index 0 is not sorted.
    lib_SortArray(names, 2, 1, 1, std::nullopt, 3);
    EXPECT_EQ(names, (QStringList { "", "_batchfile_1_PC", "_Batchfile_2_PC", "_Batchfile_999999999999_PC" }));

    // A key column of numbers with a text among them: numbers first, no error.
    QList<Variant> mixed = { Variant("b"), Variant(3), Variant("a"), Variant(1) };
    // The range is 1 to 3, which is why the "b" at index 0 stays in front of the numbers.
    lib_SortArray(mixed, 1, 1, 1, 1, 3);
    EXPECT_EQ(mixed, (QList<Variant> { Variant("b"), Variant(1), Variant(3), Variant("a") }));
}

TEST(SortArray, NoOpRangesAndSubscriptErrors)
{
    QStringList one = { "b", "a" };
    lib_SortArray(one, 1, 1, 1); // first raised to base 1: one row
    EXPECT_EQ(one, (QStringList { "b", "a" }));
    lib_SortArray(one, 1, 1, 1, 1, 1);
    EXPECT_EQ(one, (QStringList { "b", "a" }));

    QList<QStringList> t = { { "b" }, { "a" } };
    // Tells whether the call raised an AppError with number 9. Another number or no error at all
    // gives false.
    const auto raisesNine = [](auto&& call) {
        try {
            call();
        } catch (const AppError& e) {
            return e.number() == 9;
        }
        return false;
    };
    EXPECT_TRUE(raisesNine([&] { lib_SortArray(t, 1, 1, 0); })); // key column beyond the columns
    EXPECT_TRUE(raisesNine([&] { lib_SortArray(t, 1, 0, 0, 0, 5); })); // rows beyond the table
    EXPECT_TRUE(raisesNine([&] { lib_SortArray(t, 2, 0, 0); })); // rows shorter than the columns
    EXPECT_TRUE(raisesNine([&] { lib_SortArray(one, 2, 2, 1, 0, 1); })); // a list's key column must be 1
    // The failed calls moved nothing: a sort would have put "a" first.
    EXPECT_EQ(t, (QList<QStringList> { { "b" }, { "a" } }));
}

TEST(SortArray, TwentyThousandRows)
{
    QList<QStringList> table;
    table.reserve(20001);
    // Fills row 0, which the sort below leaves out by starting at row 1.
    table.append(QStringList { "", "" });
    // i % 5000 gives each name four times among 20,000 rows, so there are ties to test the order
    // of equal names.
    for (int i = 20000; i >= 1; --i)
        table.append(QStringList { QString::number(i), QStringLiteral("IMG_%1.jpg").arg(i % 5000, 5, 10, QChar('0')) });
    lib_SortArray(table, 2, 1, 0, 1);
    // Comparing each row with the one before it is enough to prove the whole order, and ASSERT
    // stops at the first bad pair.
    for (int r = 2; r <= 20000; ++r)
        ASSERT_LE(QString::compare(table[r - 1][1], table[r][1], Qt::CaseInsensitive), 0);
    // Equal names keep their input order (descending numbers).
    EXPECT_GT(table[1][0].toInt(), table[2][0].toInt());
}
