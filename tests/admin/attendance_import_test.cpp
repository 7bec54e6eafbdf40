/*
 * Checks the import of attendance days at two levels: matchAttendance on grids built in memory,
 * then RunAttendanceImport on workbook files against a database made for each test. An import
 * takes its file from seams.dialogs.paths, so a path is queued before the call. What it did is
 * then read back from the family flags, the LastDbUpdate stamp, the clipboard, the last text in
 * seams.presenter and the grid window under owner. The day order of the Day enum ties the grid
 * columns to the day arrays.
 */
#include "../storage/storage_fixture.h"
#include "admin/attendance_match.h"
#include "platform/app_error.h"
#include "workbook_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTableWidget>
#include <QWidget>

using namespace qv;
using namespace qv::test;

namespace {

// The values follow the sheet's columns: day d stands in column 2 + d and at index d of a days
// array. Tam is 2, so column 4; Fpm is 9, so column 11. Changing the order shifts what the tests
// write and expect.
enum Day { Mam, Mpm, Tam, Tpm, Wam, Wpm, THam, THpm, Fam, Fpm };

// A null name leaves the name cell unset, while an empty one is still written as text.
struct Row {
    QString name;
    std::vector<Day> days;
};

// Puts rows[0] in sheet row 1, the name in column 1, the ten days in columns 2 to 11 and the mark
// in column 13. The grid keeps its full height however few rows are given.
WorkbookGrid sheetOf(const std::vector<Row>& rows)
{
    WorkbookGrid grid(kAttendanceRows, kAttendanceMarkColumn);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].name.isNull())
            grid.setCell(int(r) + 1, 1, Variant(rows[r].name));
        // The ten cells are first set to False, then the listed days overwrite theirs, so a day
        // not listed is an explicit False and not an empty cell.
        for (int c = 2; c <= 11; ++c)
            grid.setCell(int(r) + 1, c, Variant::boolean(false));
        for (Day d : rows[r].days)
            grid.setCell(int(r) + 1, 2 + d, Variant::boolean(true));
        grid.setCell(int(r) + 1, 13, Variant("y")); // left by an earlier import
    }
    return grid;
}

// The days given are those the family has before the import. The last name is a Variant so that
// null can stand for a family without one.
AttendanceFamily family(qint32 id, const QString& first, const Variant& last, std::vector<Day> days = {})
{
    AttendanceFamily f;
    f.familyId = id;
    f.firstName = first;
    f.lastName = last;
    for (Day d : days)
        f.days[d] = true;
    return f;
}

std::array<bool, 10> daysOf(std::vector<Day> days)
{
    // The braces set all ten to false; daysOf({ Mam, Fpm }) then has true at 0 and 9 only.
    std::array<bool, 10> out {};
    for (Day d : days)
        out[d] = true;
    return out;
}

// Runs one family at a time against a small sheet. Many cases fill row 1 with "x" because an
// unmatched name there is not reported and its mark is not cleared; the row under test then starts
// at row 2.
TEST(AttendanceMatch, NamesSiblingsAndReports)
{
    const Variant smith("Smith");
    struct Case {
        const char* what;
        std::vector<Row> rows;
        AttendanceFamily fam;
        // Whether the outcome holds an entry for the family. When false, the days below are not
        // compared.
        bool applied;
        // The family's days after the match, which replace the old ones: in the first case { Wam }
        // gives way to Tom's { Mam }, and Jerry's { Fpm } is added to it.
        std::array<bool, 10> days;
        // One line for the family, the full name first and then the siblings still missing. With
        // only Jerry in the sheet, "Tom and Jerry" gives "Tom and Jerry Smith or Tom Smith".
        QString familiesNotFound;
        // Names of rows from 2 on that no family took. Of two "Bob" rows, row 2 gives its days and
        // row 3 ends up here.
        QString childrenNotFound;
        // Rows expected to keep their "y". The loop below starts at row 2, so a 1 in this list has
        // no effect.
        std::vector<int> marked;
    } cases[] = {
        { "both siblings: the first replaces, the second adds",
            { { "Tom Smith", { Mam } }, { "Jerry Smith", { Fpm } } }, family(1, "Tom and Jerry", smith, { Wam }), true,
            daysOf({ Mam, Fpm }), "", "", { 1, 2 } },
        { "one sibling found", { { "x", {} }, { "Jerry Smith", { Fpm } } }, family(1, "Tom and Jerry", smith, { Wam }),
            true, daysOf({ Fpm }), "Tom and Jerry Smith or Tom Smith\n", "", { 2 } },
        { "no sibling found", { { "x", {} }, { "Ann Jones", { Tam } } }, family(1, "Tom & Jerry", smith, { Wam }),
            false, daysOf({ Wam }), "Tom & Jerry Smith or Tom Smith or Jerry Smith\n", "Ann Jones\n", {} },
        { "full name first, siblings not searched", { { "Tom Smith", { Tam } }, { "Tom and Jerry Smith", { Mpm } } },
            family(1, "Tom and Jerry", smith), true, daysOf({ Mpm }), "", "", { 2 } },
        { "bracketed suffix cut from the name", { { "x", {} }, { "Anna Smith", { THam } } },
            family(2, "Anna", Variant("Smith (twins)")), true, daysOf({ THam }), "", "", { 2 } },
        { "a ( family is neither matched nor reported", { { "x", {} }, { "(Staff) Smith", { Mam } } },
            family(3, "(Staff)", smith), false, daysOf({}), "", "(Staff) Smith\n", {} },
        { "an accented first letter is a letter", { { "x", {} }, { "Élodie Smith", { Tpm } } },
            family(3, "Élodie", smith), true, daysOf({ Tpm }), "", "", { 2 } },
        { "a first digit is passed over", { { "x", {} }, { "2nd group", { Mam } } }, family(3, "2nd", Variant("group")),
            false, daysOf({}), "", "2nd group\n", {} },
        { "same child twice: the lower row wins", { { "x", {} }, { "Bob", { Mam } }, { "Bob", { Tam } } },
            family(4, "Bob", Variant::null()), true, daysOf({ Mam }), "", "Bob\n", { 2 } },
        { "row 1 matches like any other", { { "Bob", { Fam } } }, family(4, "Bob", Variant::null()), true,
            daysOf({ Fam }), "", "", { 1 } },
        { "no last name and not found", { { "x", {} }, { "Bobby", {} } }, family(4, "Bob", Variant::null()), false,
            daysOf({}), "Bob\n", "Bobby\n", {} },
        { "names compare whole", { { "x", {} }, { "Bob Smithson", {} } }, family(4, "Bob", smith), false, daysOf({}),
            "Bob Smith\n", "Bob Smithson\n", {} },
        { "case and blanks round the name aside", { { "x", {} }, { "  bob  ", { Wpm } } },
            family(4, "Bob", Variant::null()), true, daysOf({ Wpm }), "", "", { 2 } },
        { "accents aside", { { "x", {} }, { "Émile Dubois", { Mam } } }, family(5, "Emile", Variant("Dubois")),
            true, daysOf({ Mam }), "", "", { 2 } },
        { "a ring and a lower case aside", { { "x", {} }, { "åsa LIND", { Fam } } }, family(5, "Asa", Variant("Lind")),
            true, daysOf({ Fam }), "", "", { 2 } },
        { "letters of their own", { { "x", {} }, { "Søren Ærø", { Tam } } }, family(5, "Soren", Variant("Aero")), true,
            daysOf({ Tam }), "", "", { 2 } },
        { "siblings with accents", { { "x", {} }, { "Zoë Smith", { Mam } }, { "Léo Smith", { Fpm } } },
            family(6, "Zoe & Leo", smith), true, daysOf({ Mam, Fpm }), "", "", { 2, 3 } },
        { "the exact spelling before one with accents; the other row keeps its spelling",
            { { "x", {} }, { "Émile Dubois", { Mam } }, { "Emile Dubois", { Tam } } },
            family(5, "Emile", Variant("Dubois")), true, daysOf({ Tam }), "", "Émile Dubois\n", { 3 } },
        { "another letter is another name", { { "x", {} }, { "Emily Dubois", { Mam } } },
            family(5, "Emile", Variant("Dubois")), false, daysOf({}), "Emile Dubois\n", "Emily Dubois\n", {} },
    };
    for (auto& c : cases) {
        // A fresh sheet for each case, since the match changes the marks in the grid it is given.
        WorkbookGrid sheet = sheetOf(c.rows);
        const AttendanceOutcome out = matchAttendance(sheet, { c.fam });
        // Has to be an ASSERT, as applied[0] is read next; a failure also ends the test before the
        // remaining cases.
        ASSERT_EQ(out.applied.size(), c.applied ? 1u : 0u) << c.what;
        if (c.applied) {
            EXPECT_EQ(out.applied[0].days, c.days) << c.what;
        }
        EXPECT_EQ(out.familiesNotFound, c.familiesNotFound) << c.what;
        EXPECT_EQ(out.childrenNotFound, c.childrenNotFound) << c.what;
        // sheetOf gives its rows a "y" beforehand, so a row expected unmarked passes only if the
        // match cleared it. The rows below the listed ones start without a mark and must stay so.
        for (int r = 2; r <= kAttendanceRows; ++r) {
            const bool isMarked = std::find(c.marked.begin(), c.marked.end(), r) != c.marked.end();
            EXPECT_EQ(sheet.cell(r, 13) == Variant("y"), isMarked) << c.what << " row " << r;
        }
        EXPECT_EQ(sheet.cell(1, 13), Variant("y")) << "row 1's mark is never cleared";
    }
}

TEST(AttendanceMatch, NumberZeroNeverReportedAndBadCellsRefused)
{
    WorkbookGrid sheet(kAttendanceRows, kAttendanceMarkColumn);
    // With no families nothing can match, so the cell's value alone decides: the number 0 in row 5
    // stays out of the report, and the 7 in row 6 comes out as text.
    sheet.setCell(5, 1, Variant::number(0));
    sheet.setCell(6, 1, Variant::number(7));
    EXPECT_EQ(matchAttendance(sheet, {}).childrenNotFound, "7\n");

    WorkbookGrid bad = sheetOf({ { "Bob", {} } });
    // Column 4 is Tuesday morning in Bob's own row, and the text there is no truth value.
    bad.setCell(1, 4, Variant("maybe"));
    EXPECT_THROW(matchAttendance(bad, { family(4, "Bob", Variant::null()) }), AppError);
    WorkbookGrid words = sheetOf({ { "x", {} } });
    QString many;
    // Builds a first name of 21 words, w0 to w20, which must raise an error. The test does not fix
    // where the limit lies.
    for (int i = 0; i < 21; ++i)
        many += QStringLiteral("w%1 ").arg(i);
    EXPECT_THROW(matchAttendance(words, { family(5, many, Variant("Smith")) }), AppError);
}

// Starts each test with three families: 1 is current and attends Wednesday morning, 2 is current
// and attends nothing, 3 is not current and attends Wednesday morning. In flags() they read
// "0010", "0000" and "0010".
class AttendanceImport : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The old LastDbUpdate is the baseline that shows whether an import stamped the database.
        // The rows are in place before OpenDatabase connects.
        makeSchemaDatabase(dbPath(),
            "INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamDaysWam) VALUES "
            "(1, 'Tom and Jerry', 'Smith', -1, -1), (2, 'Ann', 'Jones', -1, 0), (3, 'Old', 'Gone', 0, -1);"
            "UPDATE _tblParams SET LastDbUpdate = '2020-01-01 00:00:00.000';");
        OpenDatabase();
    }
    // Shows four of the ten days in the order Mam, Mpm, Wam, Fpm, so "1001" is Monday morning and
    // Friday afternoon. A change to one of the other six days does not show here.
    QString flags(int id)
    {
        Statement st = gobjDbConn->prepare(
            "SELECT FamDaysMam, FamDaysMpm, FamDaysWam, FamDaysFpm FROM tblFamilies WHERE FamilyID = ?");
        st.bindAll({ Variant::int32(id) });
        // An EXPECT because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(st.next());
        QString out;
        for (int i = 0; i < 4; ++i)
            out += st.value(i).isTrue() ? '1' : '0';
        return out;
    }
    // The stamp set in SetUp is at midnight and its display text has no time part, hence the
    // comparisons with plain "2020-01-01".
    QString lastUpdate() { return GetDbParam("LastDbUpdate").displayText(); }
    QWidget owner;
};

// Family 1 is found through its siblings: Tom gives Monday morning, Jerry's tenth day cell gives
// Friday afternoon, and the stored Wednesday is replaced, which makes "1001". Ann's first day cell
// is empty and her second is 1, so she gets "0100".
TEST_F(AttendanceImport, AppliesMatchesInOneGoAndReports)
{
    seams.dialogs.paths.push_back(zipped(tree, "days.xlsx",
        xlsx(xlsxRows({ { "Name" }, { "Tom Smith", "b:1" },
                 { "Jerry Smith", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1" }, { "Ann Jones", "", "1" },
                 { "Zed Unknown", "1" } }),
            "")));
    EXPECT_TRUE(RunAttendanceImport(&owner));
    EXPECT_EQ(flags(1), "1001");
    EXPECT_EQ(flags(2), "0100");
    EXPECT_EQ(flags(3), "0010") << "a family not current is not touched";
    EXPECT_NE(lastUpdate(), "2020-01-01");
    EXPECT_EQ(QApplication::clipboard()->text(), "Zed Unknown\n") << "row 1 is never reported";
    const QString report = seams.presenter.texts().last();
    // Families 1 and 2 were found, so the paragraph on missing families is left out whole; family
    // 3 is absent from the sheet but is not current.
    EXPECT_EQ(report.indexOf("The following families"), -1);
    EXPECT_TRUE(report.contains("The following children were not found in the database:\n\nZed Unknown\n"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith("(names copied to clipboard)"));
    EXPECT_EQ(seams.dialogs.calls.at(0).title, "Select import file");
    EXPECT_EQ(seams.dialogs.calls.at(0).start, QDir::homePath()) << "not the program's folder";
    QWidget* grid = owner.findChild<QWidget*>("frmWorkbookGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisible());

    // The next import shows its sheet in the same window.
    seams.dialogs.paths.push_back(zipped(tree, "week2.xlsx", xlsx(xlsxRows({ { "Ann Jones", "1" } }), "")));
    // Only the window matters here, so the result is not looked at.
    RunAttendanceImport(&owner);
    ASSERT_EQ(owner.findChildren<QWidget*>("frmWorkbookGrid").size(), 1);
    // The same pointer shows that the window was filled again and not replaced by a new one.
    EXPECT_EQ(owner.findChild<QWidget*>("frmWorkbookGrid"), grid);
    EXPECT_TRUE(grid->windowTitle().endsWith("week2.xlsx"));
    // The table widget counts rows and columns from 0, unlike WorkbookGrid, so item(0, 0) is the
    // name in sheet row 1.
    EXPECT_EQ(grid->findChild<QTableWidget*>("grdCells")->item(0, 0)->text(), "Ann Jones");
}

// Ann's row is good and stands above the bad one. Her flags staying "0000" shows that one
// unreadable cell keeps the whole sheet from being applied.
TEST_F(AttendanceImport, AnErrorAnywhereChangesNoFamily)
{
    seams.dialogs.paths.push_back(
        zipped(tree, "bad.xlsx", xlsx(xlsxRows({ { "Ann Jones", "1" }, { "Tom Smith", "s:perhaps" } }), "")));
    EXPECT_FALSE(RunAttendanceImport(&owner));
    EXPECT_EQ(flags(1), "0010");
    EXPECT_EQ(flags(2), "0000");
    EXPECT_TRUE(seams.presenter.texts().last().startsWith("Error: (13) "))
        << seams.presenter.texts().last().toStdString();

    // Plain text under a workbook's extension: the import has to end with a message and false, not
    // with an exception reaching the test.
    seams.dialogs.paths.push_back(tree.write("notes.xls", "not a workbook"));
    EXPECT_FALSE(RunAttendanceImport(&owner));
    EXPECT_TRUE(seams.presenter.texts().last().contains("not a workbook"));
    EXPECT_EQ(flags(2), "0000");
    EXPECT_EQ(lastUpdate(), "2020-01-01") << "a refused import is no change for the other PCs";
}

// Both families match, yet the result is false: it tells whether a flag changed, not whether a
// name was found. The fifth day cell is Wednesday morning, which family 1 already has, and Ann's
// missing cells count as False.
TEST_F(AttendanceImport, MatchesThatChangeNoFlagLeaveTheDatabaseUnstamped)
{
    // Tom and Jerry attend Wednesday morning already; Ann attends nothing.
    seams.dialogs.paths.push_back(zipped(tree, "same.xlsx",
        xlsx(xlsxRows({ { "Tom and Jerry Smith", "0", "0", "0", "0", "1" }, { "Ann Jones" } }), "")));
    EXPECT_FALSE(RunAttendanceImport(&owner));
    EXPECT_EQ(flags(1), "0010");
    EXPECT_EQ(lastUpdate(), "2020-01-01");
}

// Workbooks as spreadsheet programs write them: day cells that are formulas, names built by a formula,
// carrying a comment or written with a coded space, and error values, which stop the run as any cell
// that is no truth value does.
TEST_F(AttendanceImport, WorkbooksAsSpreadsheetProgramsWriteThem)
{
    // The raw string needs its own delimiter because TRUE() followed by a quote would end a plain
    // one. Tom's row is one true cell, eight repeated false ones and a formula giving 1, so
    // columns 2 and 11 are set. The note "pays monthly" must not get into his name.
    const QByteArray odsDays
        = R"ods(<table:table table:name="Days"><table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><office:annotation><dc:creator>Office</dc:creator><dc:date>2024-09-18T18:27:00</dc:date><text:p>pays monthly</text:p></office:annotation><text:p>Tom Smith</text:p></table:table-cell><table:table-cell table:formula="of:=TRUE()" office:value-type="boolean" office:boolean-value="true"/><table:table-cell table:number-columns-repeated="8" office:value-type="boolean" office:boolean-value="false"/><table:table-cell table:formula="of:=2-1" office:value-type="float" office:value="1"/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>Ann<text:s/><text:span>Jones</text:span></text:p></table:table-cell><table:table-cell office:value-type="boolean" office:boolean-value="false"/><table:table-cell table:formula="of:=1=1" office:value-type="boolean" office:boolean-value="true"/></table:table-row></table:table>)ods";
    // The cell also carries the value 0, which would pass for False; the expected message shows
    // that the error type has to win.
    const QByteArray odsError
        = R"(<table:table><table:table-row><table:table-cell office:value-type="string"><text:p>Tom Smith</text:p></table:table-cell><table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row></table:table>)";
    const QByteArray xlsxError
        = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Tom Smith</t></is></c><c r="B1" t="e"><f>NA()</f><v>#N/A</v></c></row>)";
    struct Case {
        const char* what;
        QString path;
        bool changed;
        const char* tom; // Mam, Mpm, Wam, Fpm
        const char* ann;
        const char* message; // the start of the last message
    } cases[] = {
        // The runs that stop first: they change nothing.
        { "xls formula with an error result", QStringLiteral(QV_TESTDATA_DIR "/workbook/ours-attendance-error.xls"),
            false, "0010", "0000", "Error: (13) Type mismatch: cell B2 holds \"#N/A\"" },
        { "xlsx error cell", zipped(tree, "error.xlsx", xlsx(xlsxError, "")), false, "0010", "0000",
            "Error: (13) Type mismatch: cell B1 holds \"#N/A\"" },
        { "ods formula with an error result", zipped(tree, "error.ods", ods(odsError)), false, "0010", "0000",
            "Error: (13) Type mismatch: cell B1 holds \"#DIV/0!\"" },
        { "xls formulas for days and a name", QStringLiteral(QV_TESTDATA_DIR "/workbook/ours-attendance.xls"), true,
            "1010", "0100",
            "The following families were not found in the spreadsheet:\n\nTom and Jerry Smith or Jerry Smith" },
        { "ods comment, coded space and formulas", zipped(tree, "days.ods", ods(odsDays)), true, "1001", "0100",
            "The following families were not found in the spreadsheet:\n\nTom and Jerry Smith or Jerry Smith" },
    };
    // The database is not reset between cases, so their order counts. The error cases come first
    // and expect the flags from SetUp. The last case is a change only because Tom goes from "1010"
    // to "1001"; Ann already has "0100".
    for (const Case& c : cases) {
        seams.dialogs.paths.push_back(c.path);
        EXPECT_EQ(RunAttendanceImport(&owner), c.changed) << c.what;
        EXPECT_EQ(flags(1), c.tom) << c.what;
        EXPECT_EQ(flags(2), c.ann) << c.what;
        EXPECT_TRUE(seams.presenter.texts().last().startsWith(c.message))
            << c.what << ": " << seams.presenter.texts().last().toStdString();
    }
}

TEST_F(AttendanceImport, AFamilyWhoseNameBeginsWithAnAccentedLetterTakesItsDays)
{
    gobjDbConn->run("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES (4, ?, ?, -1)",
        { Variant(QStringLiteral("Émile")), Variant(QStringLiteral("Roux")) });
    // The rows for the two other current families are there so that the report has no missing name
    // to list.
    seams.dialogs.paths.push_back(zipped(tree, "accents.xlsx",
        xlsx(xlsxRows({ { "Tom and Jerry Smith" }, { "Ann Jones" },
                 { "Émile Roux", "1", "0", "0", "0", "0", "0", "0", "0", "0", "1" } }),
            "")));
    EXPECT_TRUE(RunAttendanceImport(&owner));
    EXPECT_EQ(flags(4), "1001");
    EXPECT_FALSE(seams.presenter.texts().last().contains("The following"))
        << seams.presenter.texts().last().toStdString();
}

TEST_F(AttendanceImport, WorkbookNamesWithAccentsFindTheFamiliesTypedWithout)
{
    gobjDbConn->run("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES "
                    "(4, 'Emile', 'Dubois', -1), (5, 'Asa', 'Lind', -1)");
    seams.dialogs.paths.push_back(zipped(tree, "accents.xlsx",
        xlsx(xlsxRows({ { "Tom and Jerry Smith" }, { "Ann Jones" },
                 { "Émile Dubois", "1", "0", "0", "0", "0", "0", "0", "0", "0", "1" },
                 { "Åsa Lind", "0", "1", "0", "0", "1" }, { "Zoë Unknown", "1" } }),
            "")));
    EXPECT_TRUE(RunAttendanceImport(&owner));
    EXPECT_EQ(flags(4), "1001");
    // Åsa's second and fifth day cells are 1, Monday afternoon and Wednesday morning, which gives
    // "0110".
    EXPECT_EQ(flags(5), "0110");
    const QString report = seams.presenter.texts().last();
    EXPECT_EQ(report.indexOf("The following families"), -1) << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromUtf8("database:\n\nZoë Unknown\n"))) << report.toStdString();
    // The sheet shown keeps the workbook's spelling, the matched rows marked.
    const auto* cells = owner.findChild<QWidget*>("frmWorkbookGrid")->findChild<QTableWidget*>("grdCells");
    ASSERT_NE(cells, nullptr);
    // Counted from 0, these are sheet rows 3 and 4, and column 12 is the mark column 13.
    for (int row : { 2, 3 }) {
        EXPECT_EQ(cells->item(row, 12)->text(), "y") << row;
    }
    EXPECT_EQ(cells->item(2, 0)->text(), QString::fromUtf8("Émile Dubois"));
    EXPECT_EQ(cells->item(3, 0)->text(), QString::fromUtf8("Åsa Lind"));
    // item() returns null for a cell that was never filled, which counts as no mark, just like an
    // empty text.
    EXPECT_EQ(cells->item(4, 12) ? cells->item(4, 12)->text() : QString(), "");
}

TEST_F(AttendanceImport, CancelledDialogChangesNothing)
{
    EXPECT_FALSE(RunAttendanceImport(&owner));
    EXPECT_EQ(lastUpdate(), "2020-01-01");
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

} // namespace
