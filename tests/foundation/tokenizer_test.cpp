/*
 * Checks how a delimited line is cut into parts. lib_GetLineParts3 fills an array sized by the
 * caller from index 1 and returns the count, so most tests go through split, which turns that into
 * a plain list to compare. lib_GetLinePart is asked for parts by index, and lib_GetNextToken takes
 * one token at a time off the front of the line it is given. Failures arrive as AppError and are
 * checked by number or text.
 */
#include "foundation/tokenizer.h"
#include "platform/app_error.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

LinePartsOptions pathSettings()
{
    LinePartsOptions o;
    o.separators = "/";
    o.quotePairs = "\"\"";
    return o;
}

// Entry 0 is left out of the result: capacity + 1 entries leave room for capacity parts, and
// mid(1, n) skips the first. For "/Photos/2024/img.jpg" n is 3 and entries 1 to 3 are returned.
QStringList split(const QString& line, const LinePartsOptions& o, int capacity = 100)
{
    QStringList parts(capacity + 1);
    const int n = lib_GetLineParts3(line, parts, o);
    return parts.mid(1, n);
}

} // namespace

TEST(GetLineParts3, PathSettings)
{
    struct Case {
        QString line;
        QStringList expected;
    };
    // Leading, trailing and doubled separators yield no empty parts, and blanks around a part are
    // trimmed. An opened quote does yield one: "a/" followed by a lone quote gives "a" and "". A
    // quote that is not closed runs to the end of the line.
    const Case cases[] = {
        { "/Photos/2024/img.jpg", { "Photos", "2024", "img.jpg" } },
        { "//server//share/dir/", { "server", "share", "dir" } },
        { "/a/\"b/c d\"/e", { "a", "b/c d", "e" } },
        { " a / b ", { "a", "b" } },
        { "", {} },
        { "///", {} },
        { "a/\"rest/of", { "a", "rest/of" } },
        { "a/\"", { "a", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.line, pathSettings()), c.expected) << c.line.toStdString();
}

TEST(GetLineParts3, CommandLineKeepsQuotedProgramAndPositions)
{
    LinePartsOptions o;
    o.separators = " ";
    // Bracket pairs hide the blank inside the path as quote pairs would, but the quotes stay in
    // the part.
    o.bracketPairs = "\"\"";
    QStringList parts(101);
    QList<int> locs(101);
    const QString line = "\"/opt/My App/run\" -a  file.txt";
    ASSERT_EQ(lib_GetLineParts3(line, parts, o, &locs), 3);
    EXPECT_EQ(parts[1], "\"/opt/My App/run\"");
    EXPECT_EQ(parts[2], "-a");
    EXPECT_EQ(parts[3], "file.txt");
    // Positions count from 1, hence the + 1 on indexOf: the quoted program takes 17 characters and
    // a blank, so "-a" is at 19.
    EXPECT_EQ(locs[1], 1);
    EXPECT_EQ(locs[2], line.indexOf("-a") + 1);
    EXPECT_EQ(locs[3], line.indexOf("file") + 1);
}

TEST(GetLineParts3, PageTagsAndKeptSeparators)
{
    LinePartsOptions page;
    page.separators = "\r\n";
    page.quotePairs = "\"\"";
    // A tag becomes a part of its own with its brackets kept, though no separator stands beside
    // it.
    page.enclosingPairs = "<>{}";
    EXPECT_EQ(
        split("before<b class=x>after\r\nnext", page), (QStringList { "before", "<b class=x>", "after", "next" }));

    LinePartsOptions plus;
    plus.keptSeparators = "+";
    // When not appended, the kept separator is a part by itself, and the run "++" gives a single
    // "+". When appended, the same run ends the part before it as "a+".
    plus.appendKeptSeparators = false;
    EXPECT_EQ(split("a++b", plus), (QStringList { "a", "+", "b" }));
    plus.appendKeptSeparators = true;
    EXPECT_EQ(split("a++b", plus), (QStringList { "a+", "b" }));

    LinePartsOptions terminators;
    terminators.terminators = ";";
    EXPECT_EQ(split(QString("a;;b") + QChar(0) + "c", terminators), (QStringList { "a", "b", "c" }));
}

TEST(GetLineParts3, ErrorsKeepStoredParts)
{
    LinePartsOptions uneven = pathSettings();
    // Three characters cannot form pairs, and the call fails even though the line holds no quote.
    uneven.quotePairs = "\"\"'";
    QStringList parts(101);
    try {
        lib_GetLineParts3("a", parts, uneven);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), -2147220504L);
        EXPECT_EQ(e.source(), "Lib09.lib_GetLineParts3");
        EXPECT_EQ(e.description(), "Uneven pair passed");
    }

    QStringList deep;
    // One part more than fits: of the 101 entries, entry 0 is not used. The parts stored before
    // the failure stay in the array.
    for (int i = 1; i <= 101; ++i)
        deep << QString::number(i);
    try {
        lib_GetLineParts3(deep.join('/'), parts, pathSettings());
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.description(), "LineParts array too small");
        EXPECT_EQ(parts[100], "100");
    }

    // Has room for one position, at index 1, while the line has three parts.
    QList<int> locs(2);
    try {
        lib_GetLineParts3("a/b/c", parts, pathSettings(), &locs);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.description(), "PartLocs array too small");
    }

    LinePartsOptions huge;
    huge.separators = QString(24, u'x');
    try {
        lib_GetLineParts3("a", parts, huge);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

TEST(GetLinePart, IndexUpToAndFrom)
{
    struct Case {
        int index;
        bool upTo, from;
        QString expected;
    };
    // Negative indexes count from the end, so -1 is "c"; 0 and indexes past either end give "". A
    // range is joined again from trimmed parts, and upTo wins when both flags are set.
    const Case cases[]
        = { { 2, false, false, "b" }, { -1, false, false, "c" }, { 4, false, false, "" }, { -5, false, false, "" },
              { 0, false, false, "" }, { 2, true, false, "a;b" }, { 2, false, true, "b;c" }, { 2, true, true, "a;b" } };
    for (const auto& c : cases)
        EXPECT_EQ(lib_GetLinePart(" a ; b;c", ";", c.index, c.upTo, c.from), c.expected) << c.index;
    EXPECT_EQ(lib_GetLinePart("a;\"y;z\"", ";", 2), "y;z");
}

TEST(GetNextToken, QuotesAndRest)
{
    // The line is passed in and shortened: the token and its delimiter are cut off the front, and
    // the rest is left for the next call.
    QString line = "\"a;b\";c";
    EXPECT_EQ(lib_GetNextToken(line, ";", true, true), "a;b");
    EXPECT_EQ(line, "c");
    EXPECT_EQ(lib_GetNextToken(line, ";", true, true), "c");
    EXPECT_EQ(line, "");

    line = "\"a;b\";c";
    // With both flags false a quote is an ordinary character, so the cut falls at the first
    // semicolon.
    EXPECT_EQ(lib_GetNextToken(line, ";", false, false), "\"a");
    EXPECT_EQ(line, "b\";c");

    line = " 10 AND 20";
    // The delimiter may be a word, is found whatever its case, and the blanks around it stay.
    EXPECT_EQ(lib_GetNextToken(line, "and", false, false), " 10 ");
    EXPECT_EQ(line, " 20");

    line = "abc";
    // With an empty delimiter the whole line is the token.
    EXPECT_EQ(lib_GetNextToken(line, "", false, false), "abc");
    EXPECT_EQ(line, "");
}
