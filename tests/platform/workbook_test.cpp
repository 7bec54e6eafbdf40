/*
 * Builds small workbooks in a temporary folder, or takes the kids.xls fixture, reads them with
 * readFirstWorksheet, and compares single cells or the words of a refusal. The tests of good files
 * check where cells land when positions are given, left out or repeated. Refusals go through
 * errorOf, which turns an AppError into its description so that a table of cases can match a
 * fragment of it. The last test writes its files first and then forks, so that a memory limit
 * binds only the child, which reports back through its exit status.
 */
#include "platform/app_error.h"
#include "platform/workbook.h"
#include "temp_tree.h"
#include "workbook_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {
namespace {

using test::Members;
using test::ods;
using test::odsContent;
using test::xlsx;
using test::zipped;

// Gives an empty string when the file is read without an error, so a check that the result
// contains some words also fails if nothing was refused. Exceptions other than AppError pass
// through to the test.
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
    // The rows cover several ways of placing a cell. Row 2 is absent, M3 is the thirteenth and
    // last column asked for, N3 lies one past it, and row 101 lies one past the hundred rows. The
    // row numbered 0 has no usable number and is expected right after row 3, as row 4.
    const auto path = zipped(tree, "kids.xlsx",
        xlsx(R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>
<row r="3"><c r="A3" t="s"><v>0</v></c><c r="B3" t="b"><v>1</v></c><c r="C3"><v>0</v></c><c r="D3" t="str"><f>1=1</f><v>TRUE</v></c><c r="M3" t="inlineStr"><is><t>y</t></is></c><c r="N3"><v>5</v></c></row>
<row r="0"><c r="A0" t="inlineStr"><is><t>row 0 follows the last</t></is></c></row>
<row r="101"><c r="A101" t="inlineStr"><is><t>too far</t></is></c></row>)",
            R"(<si><t>Tom Smith</t></si><si><r><t>Name </t></r><r><t>list</t></r><rPh><t>x</t></rPh></si>)"));
    const WorkbookGrid grid = readFirstWorksheet(path, 100, 13);
    // Index 1 is the second shared string. Its two runs are joined, and the x of the phonetic run
    // (rPh) is left out.
    EXPECT_EQ(grid.cell(1, 1), Variant("Name list"));
    EXPECT_TRUE(grid.cell(2, 1).isEmpty());
    EXPECT_EQ(grid.cell(3, 1), Variant("Tom Smith"));
    EXPECT_TRUE(grid.cell(3, 2).isBool());
    EXPECT_TRUE(grid.cell(3, 2).isTrue());
    EXPECT_EQ(grid.cell(3, 3), Variant::number(0));
    // A formula result of type str stays text, even when it spells a boolean.
    EXPECT_EQ(grid.cell(3, 4), Variant("TRUE"));
    EXPECT_EQ(grid.cell(3, 13), Variant("y"));
    EXPECT_TRUE(grid.cell(3, 14).isEmpty()); // outside the columns asked for
    EXPECT_EQ(grid.cell(4, 1), Variant("row 0 follows the last"));
    // The grid keeps the height asked for, though the last filled row is 4.
    EXPECT_EQ(grid.rowCount(), 100);
}

// Reads a stored file instead of building one. The refusal test cuts and overwrites the same file,
// so replacing it affects both tests.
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
    // The blank rows run from row 4 to row 1048573, which puts the text after them in row 1048574,
    // far outside the hundred rows read. If the repeat count were ignored, that text would turn up
    // near the top.
    const auto path = zipped(tree, "kids.ods", ods(R"(<table:table table:name="Kids">
<table:table-row><table:table-cell office:value-type="string"><text:p>Jerry </text:p><text:p>Smith</text:p></table:table-cell><table:table-cell table:number-columns-repeated="2" office:value-type="boolean" office:boolean-value="true"/><table:covered-table-cell/><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="string"><text:p>twice</text:p></table:table-cell></table:table-row>
<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>after the blanks</text:p></table:table-cell></table:table-row>
</table:table><table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>no</text:p></table:table-cell></table:table-row></table:table>)"));
    const WorkbookGrid grid = readFirstWorksheet(path, 100, 13);
    EXPECT_EQ(grid.cell(1, 1), Variant("Jerry \nSmith")) << "one line a paragraph";
    EXPECT_TRUE(grid.cell(1, 2).isTrue());
    EXPECT_TRUE(grid.cell(1, 3).isTrue());
    EXPECT_TRUE(grid.cell(1, 4).isEmpty());
    // The value is in column 5 because the repeated boolean takes columns 2 and 3 and the covered
    // cell takes column 4, although it holds nothing.
    EXPECT_EQ(grid.cell(1, 5), Variant::number(2));
    EXPECT_EQ(grid.cell(2, 1), Variant("twice"));
    EXPECT_EQ(grid.cell(3, 1), Variant("twice"));
    for (int r = 4; r <= 100; ++r)
        EXPECT_TRUE(grid.cell(r, 1).isEmpty()) << r;
}

TEST(Workbook, OdsCellOutsideARowIsPassedOver)
{
    // The stray cells sit directly in the table, one before the row and one after it. Neither may
    // take up a column or start a row: Tom stays in the first cell, and the cells to the right of
    // it and below it stay empty.
    test::TempTree tree;
    const auto path = zipped(tree, "stray.ods", ods(R"(<table:table table:name="Kids">
<table:table-cell office:value-type="string"><text:p>stray</text:p></table:table-cell>
<table:table-row><table:table-cell office:value-type="string"><text:p>Tom</text:p></table:table-cell></table:table-row>
<table:table-cell office:value-type="string"><text:p>stray too</text:p></table:table-cell>
</table:table>)"));
    const WorkbookGrid grid = readFirstWorksheet(path, 10, 3);
    EXPECT_EQ(grid.cell(1, 1), Variant("Tom"));
    EXPECT_TRUE(grid.cell(1, 2).isEmpty());
    EXPECT_TRUE(grid.cell(2, 1).isEmpty());
}

TEST(Workbook, HostileAndBrokenFilesAreRefusedWithAReason)
{
    test::TempTree tree;
    const QByteArray dtd = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>)";
    // The expected text is a fragment of the message, so that a file refused for a different
    // reason fails the case. Empty braces for the limits mean the defaults.
    struct Case {
        const char* name;
        QString path;
        const char* expected;
        WorkbookLimits limits;
    };
    WorkbookLimits small;
    small.maxEntryBytes = 4096;
    // Each of these lowers one bound and leaves the others at their defaults, so the file paired
    // with it should trip over that bound alone.
    WorkbookLimits shallow, fewElements, fewCells, fewTexts, shortText;
    shallow.maxDepth = 6;
    fewElements.maxElements = 10;
    fewCells.maxCells = 4;
    fewTexts.maxSharedStrings = 4;
    shortText.maxCellText = 4;
    // row, c, is, r and t make five levels, and the worksheet and sheetData elements that enclose
    // rows bring it to seven, past the bound of six.
    const QByteArray deepCell = R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>deep</t></r></is></c></row>)";
    // Serves two cases. Its ten elements reach the bound of ten before anything around them is
    // counted, and its last text has five letters where four are allowed.
    const QByteArray fiveCells
        = R"(<row r="1"><c t="inlineStr"><is><t>a</t></is></c><c/><c/><c/><c t="inlineStr"><is><t>eeeee</t></is></c></row>)";
    const QByteArray fiveOdsCells
        = R"(<table:table><table:table-row><table:table-cell/><table:table-cell/><table:table-cell/><table:table-cell/><table:table-cell/></table:table-row></table:table>)";
    // Shared strings count from 0, so index 4 asks for the fifth of the five texts below, one more
    // than the bound of four.
    const QByteArray lastText = R"(<row r="1"><c r="A1" t="s"><v>4</v></c></row>)";
    const QByteArray fiveTexts
        = "<si><t>1</t></si><si><t>2</t></si><si><t>3</t></si><si><t>4</t></si><si><t>5</t></si>";
    // The text:c attribute gives a number of spaces, so a few bytes of XML ask for a text of
    // 1000000002 characters. The default limits must refuse it.
    const QByteArray billionSpaces
        = R"(<table:table><table:table-row><table:table-cell office:value-type="string"><text:p>a<text:s text:c="1000000000"/>b</text:p></table:table-cell></table:table-row></table:table>)";
    QFile kids(QStringLiteral(QV_TESTDATA_DIR "/workbook/kids.xls"));
    ASSERT_TRUE(kids.open(QIODevice::ReadOnly));
    const QByteArray xls = kids.readAll();
    QByteArray scrambled = xls;
    // The first 1536 bytes stay as they are, so the file still starts like an xls file and has to
    // be refused as damaged, not as something other than a workbook.
    for (qsizetype i = 1536; i < scrambled.size(); i += 7)
        scrambled[i] = char(0xFF);
    // One mebibyte of spaces, 256 times the 4096 bytes that the lowered entry bound allows.
    const QByteArray bomb(1 << 20, ' ');
    // The files are written while this list is built. Refusals for a bound are matched by the
    // file's name together with "was not read", so renaming such a file means changing its
    // expected text too.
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
        { "nested deeper than the bound", zipped(tree, "deep.xlsx", xlsx(deepCell, "")), "\"deep.xlsx\" was not read",
            shallow },
        { "more elements than the bound", zipped(tree, "busy.xlsx", xlsx(fiveCells, "")), "\"busy.xlsx\" was not read",
            fewElements },
        { "more cells than the bound", zipped(tree, "cells.ods", ods(fiveOdsCells)), "\"cells.ods\" was not read",
            fewCells },
        { "more shared texts than the bound", zipped(tree, "texts.xlsx", xlsx(lastText, fiveTexts)),
            "\"texts.xlsx\" was not read", fewTexts },
        { "a cell longer than the bound", zipped(tree, "long.xlsx", xlsx(fiveCells, "")), "\"long.xlsx\" was not read",
            shortText },
        { "a coded run of a billion spaces", zipped(tree, "spaces.ods", ods(billionSpaces)),
            "\"spaces.ods\" was not read", {} },
        { "xls cut in half", tree.write("half.xls", xls.left(xls.size() / 2)), "damaged", {} },
        { "xls records overwritten", tree.write("scrambled.xls", scrambled), "damaged", {} },
        { "OLE file that is no workbook",
            tree.write("fake.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0')),
            "not a workbook that can be read", {} },
    };
    // The message part runs only on a failure, and then reads the file a second time to show what
    // was really said.
    for (const auto& c : cases)
        EXPECT_TRUE(errorOf(c.path, c.limits).contains(c.expected))
            << c.name << ": " << errorOf(c.path, c.limits).toStdString();
}

TEST(Workbook, PipesAndOversizedFilesAreNotOpened)
{
    test::TempTree tree;
    const QString fifo = tree.path("pipe.xlsx");
    // Opening a pipe for reading waits until something opens it for writing. Nothing does here, so
    // a reader that opened the path before checking its type would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(errorOf(fifo).contains("not a workbook file"));

    // The file begins with the zip signature, so its size is what has to get it refused.
    const QString sparse = tree.write("huge.xlsx", "PK\x03\x04");
    QFile f(sparse);
    // Resizing extends the file without writing its contents, so on file systems with sparse files
    // it takes up hardly any disk. The LL suffix is needed because 3221225472 does not fit in a
    // 32-bit int.
    ASSERT_TRUE(f.resize(3LL * 1024 * 1024 * 1024));
    EXPECT_TRUE(errorOf(sparse).contains("too large"));
}

#if !defined(__SANITIZE_ADDRESS__)
// Finds the VmSize line that Linux reports for the current process and converts its kB figure to
// bytes: "VmSize: 20480 kB" gives 20971520. The prefix is seven characters long, and stoll skips
// the blanks after it and stops at the unit. Without such a line the result is 0.
qint64 addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoll(line.substr(7)) * 1024;
    return 0;
}
#endif

// Hostile workbooks that unpack within the size caps but would make an unbounded parse build
// gigabytes: each is refused by name, or read, inside a small address space.
TEST(Workbook, HostileWorkbooksStayWithinASmallAddressSpace)
{
    test::TempTree tree;
    struct Case {
        const char* name;
        QString path;
        bool refused;
    };
    // There are 2500000 entries, so the index 2400000 used below does exist. The refusal has to
    // come from a bound, not from a bad index.
    const QByteArray tinyTexts = QByteArray("<si/>").repeated(2'500'000);
    // The repeats case describes 1048576 rows of 16384 columns, over 17 billion cells, yet it must
    // be read: only the 1300 cells asked for need to be held. The other three must be refused.
    std::vector<Case> cases = {
        { "deep", zipped(tree, "deep.xlsx", xlsx(QByteArray("<x>").repeated(4'000'000), "")), true },
        { "cells",
            zipped(tree, "cells.xlsx", xlsx("<row r=\"1\">" + QByteArray("<c/>").repeated(3'000'000) + "</row>", "")),
            true },
        { "tiny texts",
            zipped(tree, "texts.xlsx", xlsx(R"(<row r="1"><c r="A1" t="s"><v>2400000</v></c></row>)", tinyTexts)),
            true },
        { "repeats",
            zipped(tree, "repeats.ods",
                ods(R"(<table:table><table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>)")),
            false },
    };
    // An unprivileged process cannot raise a lowered hard limit again, so the limit is set in a
    // child and the tests that follow keep their memory. A crash also stays in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory needs more address space than any limit would allow.
        const rlim_t limit = static_cast<rlim_t>(addressSpaceBytes() + 256LL * 1024 * 1024);
        // The limit is what the child already has mapped plus 256 MiB, so the allowance for
        // reading does not depend on how large the test program is.
        const rlimit rl { limit, limit };
        setrlimit(RLIMIT_AS, &rl);
#endif
        // Failed assertions in the child would not reach the parent, so results travel as bits: if
        // cases 1 and 3 fail, the value is 2 + 8 = 10. An exit status carries eight bits, which
        // limits this table to eight cases.
        int failed = 0; // one bit a case
        for (size_t i = 0; i < cases.size(); ++i) {
            // Stays false when memory runs out, so that counts as a failure whether or not the
            // case expects a refusal.
            bool ok = false;
            try {
                readFirstWorksheet(cases[i].path, 100, 13);
                ok = !cases[i].refused;
            } catch (const AppError& e) {
                // A refusal passes only if one was expected and the message names the file.
                ok = cases[i].refused && e.description().contains(QFileInfo(cases[i].path).fileName());
            } catch (const std::bad_alloc&) {
            }
            failed |= ok ? 0 : 1 << i;
        }
        // Leaves at once, without returning into the test runner or flushing output buffers copied
        // by the fork, which could print the parent's text twice.
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so death by a signal ends the test
    // here, before the bits are read.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    // Takes the bits apart in the order the child set them, so both loops must go through the same
    // table.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(WEXITSTATUS(status) & (1 << i)) << cases[i].name << ": not refused by name, or out of memory";
}

} // namespace
} // namespace qv
