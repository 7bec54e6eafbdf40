#include "platform/app_error.h"
#include "platform/workbook.h"
#include "temp_tree.h"
#include "workbook_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace qv {
namespace {

using test::Members;
using test::xlsx;
using test::zipped;

QByteArray odsContent(const QByteArray& tables)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
        + tables + "</office:spreadsheet></office:body></office:document-content>";
}

Members ods(const QByteArray& tables)
{
    return { { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" }, { "content.xml", odsContent(tables) } };
}

QString errorOf(const QString& path, const WorkbookLimits& limits = {})
{
    try {
        readFirstWorksheet(path, 100, 13, limits);
    } catch (const AppError& e) {
        return e.description();
    }
    return {};
}

TEST(Workbook, XlsxFirstSheetWithSharedInlineBoolAndFormulaCells)
{
    test::TempTree tree;
    const auto path = zipped(tree, "kids.xlsx",
        xlsx(R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>
<row r="3"><c r="A3" t="s"><v>0</v></c><c r="B3" t="b"><v>1</v></c><c r="C3"><v>0</v></c><c r="D3" t="str"><f>1=1</f><v>TRUE</v></c><c r="M3" t="inlineStr"><is><t>y</t></is></c><c r="N3"><v>5</v></c></row>
<row r="101"><c r="A101" t="inlineStr"><is><t>too far</t></is></c></row>)",
            R"(<si><t>Tom Smith</t></si><si><r><t>Name </t></r><r><t>list</t></r><rPh><t>x</t></rPh></si>)"));
    const WorkbookGrid grid = readFirstWorksheet(path, 100, 13);
    EXPECT_EQ(grid.cell(1, 1), Variant("Name list"));
    EXPECT_TRUE(grid.cell(2, 1).isEmpty());
    EXPECT_EQ(grid.cell(3, 1), Variant("Tom Smith"));
    EXPECT_TRUE(grid.cell(3, 2).isBool());
    EXPECT_TRUE(grid.cell(3, 2).isTrue());
    EXPECT_EQ(grid.cell(3, 3), Variant::number(0));
    EXPECT_EQ(grid.cell(3, 4), Variant("TRUE"));
    EXPECT_EQ(grid.cell(3, 13), Variant("y"));
    EXPECT_TRUE(grid.cell(3, 14).isEmpty()); // outside the columns asked for
    EXPECT_EQ(grid.rowCount(), 100);
}

TEST(Workbook, XlsFirstSheet)
{
    const WorkbookGrid grid = readFirstWorksheet(QStringLiteral(QV_TESTDATA_DIR "/workbook/kids.xls"), 100, 13);
    EXPECT_EQ(grid.cell(1, 1), Variant("Tom Smith"));
    EXPECT_TRUE(grid.cell(1, 2).isTrue());
    EXPECT_FALSE(grid.cell(1, 3).isTrue());
    EXPECT_TRUE(grid.cell(1, 4).isTrue());
    EXPECT_EQ(grid.cell(2, 1), Variant("Jerry Smith"));
    EXPECT_FALSE(grid.cell(2, 2).isTrue());
    EXPECT_EQ(grid.cell(2, 3), Variant::number(2.5));
    EXPECT_TRUE(grid.cell(2, 4).isEmpty());
    EXPECT_TRUE(grid.cell(3, 1).isEmpty());
}

TEST(Workbook, OdsRepeatsMergedCellsAndFirstTableOnly)
{
    test::TempTree tree;
    const auto path = zipped(tree, "kids.ods", ods(R"(<table:table table:name="Kids">
<table:table-row><table:table-cell office:value-type="string"><text:p>Jerry </text:p><text:p>Smith</text:p></table:table-cell><table:table-cell table:number-columns-repeated="2" office:value-type="boolean" office:boolean-value="true"/><table:covered-table-cell/><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>after the blanks</text:p></table:table-cell></table:table-row>
</table:table><table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>no</text:p></table:table-cell></table:table-row></table:table>)"));
    const WorkbookGrid grid = readFirstWorksheet(path, 100, 13);
    EXPECT_EQ(grid.cell(1, 1), Variant("Jerry Smith"));
    EXPECT_TRUE(grid.cell(1, 2).isTrue());
    EXPECT_TRUE(grid.cell(1, 3).isTrue());
    EXPECT_TRUE(grid.cell(1, 4).isEmpty());
    EXPECT_EQ(grid.cell(1, 5), Variant::number(2));
    for (int r = 2; r <= 100; ++r)
        EXPECT_TRUE(grid.cell(r, 1).isEmpty()) << r;
}

TEST(Workbook, HostileAndBrokenFilesAreRefusedWithAReason)
{
    test::TempTree tree;
    const QByteArray dtd = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>)";
    struct Case {
        const char* name;
        QString path;
        const char* expected;
        WorkbookLimits limits;
    };
    WorkbookLimits small;
    small.maxEntryBytes = 4096;
    const QByteArray bomb(1 << 20, ' ');
    std::vector<Case> cases = {
        { "missing", tree.path("none.xlsx"), "cannot be opened", {} },
        { "text file", tree.write("list.xlsx", "Tom Smith,1,0\r\n"), "not a workbook", {} },
        { "folder", tree.mkdir("folder.ods"), "not a workbook file", {} },
        { "zip of something else", zipped(tree, "other.xlsx", { { "readme.txt", "hello" } }), "not a workbook", {} },
        { "xlsx with a DTD",
            zipped(tree, "dtd.xlsx",
                { { "xl/workbook.xml", dtd + "<workbook><sheets><sheet r:id=\"rId1\"/></sheets></workbook>" } }),
            "document type declaration", {} },
        { "ods with a DTD", zipped(tree, "dtd.ods", { { "content.xml", dtd + "<x/>" } }), "document type declaration",
            {} },
        { "zip bomb", zipped(tree, "bomb.ods", { { "content.xml", odsContent(bomb) } }), "unpacks to more", small },
        { "broken XML", zipped(tree, "broken.ods", { { "content.xml", "<office:document-content><a></b>" } }),
            "damaged", {} },
        { "missing sheet", zipped(tree, "nosheet.xlsx", { { "xl/workbook.xml", "<workbook><sheets/></workbook>" } }),
            "no worksheet", {} },
        { "sheet outside the archive's folder",
            zipped(tree, "escape.xlsx",
                { { "xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)" },
                    { "xl/_rels/workbook.xml.rels",
                        R"(<Relationships><Relationship Id="rId1" Target="../../x.xml"/></Relationships>)" } }),
            "cannot be found", {} },
        { "bad shared string index",
            zipped(tree, "sst.xlsx", xlsx(R"(<row r="1"><c r="A1" t="s"><v>99</v></c></row>)", "")), "does not hold",
            {} },
        { "OLE file that is no workbook",
            tree.write("fake.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0')),
            "not a workbook that can be read", {} },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(errorOf(c.path, c.limits).contains(c.expected))
            << c.name << ": " << errorOf(c.path, c.limits).toStdString();
}

TEST(Workbook, PipesAndOversizedFilesAreNotOpened)
{
    test::TempTree tree;
    const QString fifo = tree.path("pipe.xlsx");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(errorOf(fifo).contains("not a workbook file"));

    const QString sparse = tree.write("huge.xlsx", "PK\x03\x04");
    QFile f(sparse);
    ASSERT_TRUE(f.resize(3LL * 1024 * 1024 * 1024));
    EXPECT_TRUE(errorOf(sparse).contains("too large"));
}

} // namespace
} // namespace qv
