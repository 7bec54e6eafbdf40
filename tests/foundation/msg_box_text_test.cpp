/*
 * Checks the text rules behind the message box without opening a window: packing a request into
 * one string, splitting long texts, dropping trailing breaks and counting lines. The functions
 * work on plain values, so the tests share no state and can run in any order.
 */
#include "foundation/msg_box_text.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for this file's QString comparisons.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace qv;

TEST(MsgBoxText, RequestTravelsAsKindCountdownAndText)
{
    // One digit of kind, the countdown right-aligned in four places, then the text without a
    // separator.
    EXPECT_EQ(encodeMsgRequest(3, 5, "Saved"), "3   5Saved");
    const DecodedMsgRequest d = decodeMsgRequest("5  12Cancel?");
    EXPECT_EQ(d.kind, 5);
    EXPECT_EQ(d.countdownSeconds, 12);
    EXPECT_EQ(d.text, "Cancel?");
}

TEST(MsgBoxText, LongTextsSplitAtTheLastBreakBefore990)
{
    // 1,249 characters stay in one piece; 1,250 is the first length that splits.
    EXPECT_FALSE(splitLongMessage(QString(1249, 'x')));
    const auto two = splitLongMessage(QString(1250, 'x'));
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->first.endsWith("...(contd)"));
    EXPECT_EQ(two->first.size(), 1240 + 10); // no blank: cut at 1,240
    EXPECT_EQ(two->second.size(), 10);

    QString text(1300, 'y');
    text[699] = ' ';  // position 700
    text[1100] = ' '; // beyond 990: not a cut
    const auto parts = splitLongMessage(text);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, text.left(700) + "...(contd)");
    EXPECT_EQ(parts->second, text.mid(700));

    QString lineEnd(1300, 'z');
    lineEnd[989] = '\n'; // position 990 itself counts
    EXPECT_EQ(splitLongMessage(lineEnd)->first.size(), 990 + 10);
}

TEST(MsgBoxText, TrailingBreaksAndCountsAreDropped)
{
    // A number after the last break goes with it, as in "Done@12", while "Copied 12" has no break
    // and keeps its number. A text of breaks alone stays unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Done@@", "Done"},
        {"Done@12", "Done"},
        {"Copied 12", "Copied 12"},
        {"Copied 12 files@ 3", "Copied 12 files"},
        {"Hello", "Hello"},
        {"@@@", "@@@"},
        {"", ""},
        {"a@b@", "a@b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimTrailingBreaks(c.in), QString(c.out)) << c.in;
}

TEST(MsgBoxText, LinesAreCountedAsTheBoxShowsThem)
{
    EXPECT_EQ(msgCharsPerLine(), 77);
    // "@" and a lone "\n" become "\r\n"; a lone "\r" is kept but still starts a line. 154
    // characters fill two lines of 77, and the break after them opens an empty third.
    const struct {
        QString in;
        QString shown;
        int lines;
    } cases[] = {
        {"one", "one", 1},
        {"a@b", "a\r\nb", 2},
        {"a\r\nb", "a\r\nb", 2},
        {"a\nb", "a\r\nb", 2},
        {"a\rb", "a\rb", 2},
        {QString(77, 'x'), QString(77, 'x'), 1},
        {QString(78, 'x'), QString(78, 'x'), 2},
        {QString(154, 'x') + "@", QString(154, 'x') + "\r\n", 3},
    };
    for (const auto& c : cases) {
        const MsgDisplayText d = buildMsgDisplayText(c.in, 77);
        EXPECT_EQ(d.text, c.shown) << c.in.toStdString();
        EXPECT_EQ(d.lines, c.lines) << c.in.toStdString();
    }
}
