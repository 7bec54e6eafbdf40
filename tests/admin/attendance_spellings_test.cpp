// libgsf's headers go first: they must not see Qt's keyword macros.
#include "../storage/storage_fixture.h"
#include "admin/attendance_match.h"
#include "workbook_fixture.h"
#include "xls_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <QWidget>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// Families whose names fold to one spelling, two by two, beside a family that folds alone.
class AttendanceSpellings : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        makeSchemaDatabase(dbPath());
        OpenDatabase();
        // Ids 1 to 10 form the pairs, the accented name first and its plain spelling next; id 11
        // has no partner. The expected strings in the cases below depend on this order.
        const std::vector<std::pair<int, QString>> names = { { 1, QStringLiteral("Lena Müller") },
            { 2, QStringLiteral("Lena Muller") }, { 3, QStringLiteral("Åsa Berg") }, { 4, QStringLiteral("Asa Berg") },
            { 5, QStringLiteral("Max Strauß") }, { 6, QStringLiteral("Max Strauss") },
            { 7, QStringLiteral("Søren Dahl") }, { 8, QStringLiteral("Soren Dahl") },
            { 9, QStringLiteral("Mads Kjær") }, { 10, QStringLiteral("Mads Kjaer") },
            { 11, QStringLiteral("Ann Jones") } };
        // Splits at the first blank: "Lena Müller" becomes first name "Lena" and last name
        // "Müller".
        for (const auto& [id, name] : names)
            gobjDbConn->run("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES (?, ?, ?, -1)",
                { Variant::int32(id), Variant(name.section(' ', 0, 0)), Variant(name.section(' ', 1)) });
    }
    // Monday morning and afternoon of each family, "10" for Monday morning only.
    QString mondays()
    {
        QString out;
        Statement st = gobjDbConn->prepare("SELECT FamDaysMam, FamDaysMpm FROM tblFamilies ORDER BY FamilyID");
        // The leading QString makes each + join text; without it the characters would be added as
        // numbers. The blank after the last family is trimmed so that the result equals the case's
        // string.
        while (st.next())
            out += QString(st.value(0).isTrue() ? '1' : '0') + (st.value(1).isTrue() ? '1' : '0') + ' ';
        return out.trimmed();
    }
    QWidget owner;
};

// One sheet row as all three file builders take it: a name with Monday morning and afternoon. The
// other eight day cells are not written at all.
struct SheetRow {
    QString name;
    bool am;
    bool pm;
};

QString xlsxFile(const TempTree& tree, const QString& name, const std::vector<SheetRow>& rows)
{
    std::vector<std::vector<QByteArray>> cells;
    for (const SheetRow& r : rows)
        cells.push_back({ r.name.toUtf8(), r.am ? "b:1" : "b:0", r.pm ? "b:1" : "b:0" });
    return zipped(tree, name + ".xlsx", xlsx(xlsxRows(cells), ""));
}

// The name goes into the markup as it stands, so it must not contain & or <.
QString odsFile(const TempTree& tree, const QString& name, const std::vector<SheetRow>& rows)
{
    const auto day = [](bool on) {
        return QByteArray(R"(<table:table-cell office:value-type="boolean" office:boolean-value=")")
            + (on ? "true" : "false") + "\"/>";
    };
    QByteArray table = "<table:table table:name=\"Days\">";
    for (const SheetRow& r : rows)
        table += R"(<table:table-row><table:table-cell office:value-type="string"><text:p>)" + r.name.toUtf8()
            + "</text:p></table:table-cell>" + day(r.am) + day(r.pm) + "</table:table-row>";
    return zipped(tree, name + ".ods", ods(table + "</table:table>"));
}

QString xlsFile(const TempTree& tree, const QString& name, const std::vector<SheetRow>& rows)
{
    QByteArray cells;
    // The cell builders count rows and columns from 0, so rows[0] is sheet row 1 and column 0
    // holds the name.
    for (size_t i = 0; i < rows.size(); ++i)
        cells += xls::textCell(int(i), 0, rows[i].name) + xls::boolCell(int(i), 1, rows[i].am)
            + xls::boolCell(int(i), 2, rows[i].pm);
    return tree.write(name + ".xls", xls::workbook(cells));
}

// A row spelt as one family is spelt gives its days to that family alone; a row whose folded spelling
// fits two families gives them to neither and the report names both.
TEST_F(AttendanceSpellings, ARowGivesItsDaysToOneFamilyAtMost)
{
    // Letter case counts when two families fit: "MADS KJÆR" has the Æ of Mads Kjær but still fits
    // both, so neither gets its days. "ann jones" fits one family only and is taken despite its
    // case. In the first case "Lena Muller" is exact for family 2, so the second group is "10" and
    // Lena Müller is listed as not found.
    struct Case {
        const char* what;
        std::vector<SheetRow> rows;
        const char* mondays; // families 1 to 11
        // Missing families stand in id order, unmatched rows from the bottom of the sheet upwards:
        // row 5 "MADS KJÆR" comes before row 3 "asa berg".
        QStringList reported; // parts of the report
        // The same unmatched names in the same order as in the report, but without the note on the
        // families they fit.
        QString clipboard;
        // The rows whose days were taken. Row 1 holds the heading and is not checked.
        std::vector<int> marked; // rows of the sheet shown, counted from 1
    } cases[] = {
        { "exact rows for one of each pair; a folded row for both",
            { { "Name", false, false }, { "Lena Muller", true, false }, { "asa berg", true, false },
                { QStringLiteral("Søren Dahl"), true, false }, { QStringLiteral("MADS KJÆR"), true, false },
                { "ann jones", false, true } },
            "00 10 00 00 00 00 10 00 00 00 01",
            { QStringLiteral("not found in the spreadsheet:\n\nLena Müller\nÅsa Berg\nAsa Berg\nMax Strauß\nMax "
                             "Strauss\nSoren Dahl\nMads Kjær\nMads Kjaer\n"),
                QStringLiteral("not found in the database:\n\nMADS KJÆR (fits 2 families: Mads Kjær or Mads Kjaer; "
                               "none was given this row's days)\nasa berg (fits 2 families: Åsa Berg or Asa Berg; "
                               "none was given this row's days)\n(names copied to clipboard)") },
            QStringLiteral("MADS KJÆR\nasa berg\n"), { 2, 4, 6 } },
        { "upper case for both, the other member exact, every pair spelt out",
            { { "Name", false, false }, { "LENA MULLER", true, false }, { QStringLiteral("Max Strauß"), true, false },
                { "Soren Dahl", true, false }, { "Mads Kjaer", true, false },
                { QStringLiteral("Mads Kjær"), false, true }, { QStringLiteral("Åsa Berg"), false, true },
                { "Asa Berg", true, true } },
            "00 00 01 11 10 00 00 10 01 10 00",
            { QStringLiteral(
                  "LENA MULLER (fits 2 families: Lena Müller or Lena Muller; none was given this row's days)"),
                QStringLiteral("spreadsheet:\n\nLena Müller\nLena Muller\nMax Strauss\nSøren Dahl\nAnn Jones\n") },
            QStringLiteral("LENA MULLER\n"), { 3, 4, 5, 6, 7, 8 } },
        { "ß and å typed plainly in capitals fit both",
            { { "Name", false, false }, { "MAX STRAUSS", true, true }, { QStringLiteral("ÅSA BERG"), true, true },
                { QStringLiteral("LENA MÜLLER"), true, true } },
            "00 00 00 00 00 00 00 00 00 00 00",
            { QStringLiteral("LENA MÜLLER (fits 2 families: Lena Müller or Lena Muller;"),
                QStringLiteral("ÅSA BERG (fits 2 families: Åsa Berg or Asa Berg;"),
                QStringLiteral("MAX STRAUSS (fits 2 families: Max Strauß or Max Strauss;") },
            QStringLiteral("LENA MÜLLER\nÅSA BERG\nMAX STRAUSS\n"), {} },
    };
    // The same rows go through each file format and must give the same flags, report and marks.
    const std::vector<std::pair<const char*, std::function<QString(const QString&, const std::vector<SheetRow>&)>>>
        formats = {
            { "xls", [&](const QString& n, const std::vector<SheetRow>& r) { return xlsFile(tree, n, r); } },
            { "xlsx", [&](const QString& n, const std::vector<SheetRow>& r) { return xlsxFile(tree, n, r); } },
            { "ods", [&](const QString& n, const std::vector<SheetRow>& r) { return odsFile(tree, n, r); } },
        };
    // Counts on across both loops, so the nine runs use the names days1 to days9 and no file
    // replaces an earlier one.
    int n = 0;
    for (const auto& [format, make] : formats) {
        for (const Case& c : cases) {
            const std::string what = std::string(format) + ": " + c.what;
            // All runs share one database, so the last run's days are cleared first. Monday is
            // enough because the sheets have no cells for other days.
            gobjDbConn->run("UPDATE tblFamilies SET FamDaysMam = 0, FamDaysMpm = 0");
            seams.dialogs.paths.push_back(make(QStringLiteral("days%1").arg(++n), c.rows));
            // The result is not compared, since it differs by case: the third changes no flag.
            RunAttendanceImport(&owner);
            EXPECT_EQ(mondays(), c.mondays) << what;
            const QString report = seams.presenter.texts().last();
            for (const QString& part : c.reported)
                EXPECT_TRUE(report.contains(part)) << what << ": " << report.toStdString();
            EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard) << what;
            const auto* cells = owner.findChild<QWidget*>("frmWorkbookGrid")->findChild<QTableWidget*>("grdCells");
            ASSERT_NE(cells, nullptr);
            for (int r = 2; r <= int(c.rows.size()); ++r) {
                const bool marked = std::find(c.marked.begin(), c.marked.end(), r) != c.marked.end();
                // Sheet row r is table row r - 1 and mark column 13 is table column 12. A missing
                // item counts as unmarked.
                const QTableWidgetItem* mark = cells->item(r - 1, 12);
                EXPECT_EQ(mark && mark->text() == "y", marked) << what << " row " << r;
            }
        }
    }
}

} // namespace
