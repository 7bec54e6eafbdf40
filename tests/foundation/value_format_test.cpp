/*
 * Checks the numbered styles of lib_FormatValue, which turns up to four values into text: ordinal
 * endings, plurals, and the span between two times given in days or in milliseconds. The tests are
 * tables of Case rows that check passes on in argument order. For the spans, a is the start and b
 * the end, while c and d adjust the layout in ways that differ by style.
 */
#include "foundation/value_format.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Gives a time span as a fraction of days: days(0, 2, 5) is 7500 / 86400. Dividing by a double
// keeps the fraction.
double days(int d, int h = 0, int m = 0, double s = 0)
{
    return d + (h * 3600 + m * 60 + s) / 86400.0;
}

// The four values go to lib_FormatValue in this order; {} stands for an argument with nothing set.
struct Case {
    int style;
    Variant a, b, c, d;
    QString expected;
};

void check(const Case& c)
{
    // The rows share this one line, so the message adds the style and the first two values to tell
    // which row failed.
    EXPECT_EQ(lib_FormatValue(c.style, c.a, c.b, c.c, c.d), c.expected)
        << "style " << c.style << " a " << c.a.displayText().toStdString() << " b " << c.b.displayText().toStdString();
}

} // namespace

TEST(FormatValue, NullsAndUnknownStyles)
{
    EXPECT_EQ(lib_FormatValue(1, Variant::null()), "");
    EXPECT_EQ(lib_FormatValue(0, Variant(1)), "");
    EXPECT_EQ(lib_FormatValue(12, Variant(1)), "");
    EXPECT_EQ(lib_FormatValue(4, Variant(0), Variant::null()), "");
}

TEST(FormatValue, OrdinalsAndNouns)
{
    // 11, 12 and 13 take "th", while 21 and 22 go by their last digit. 0 and -1 also end in "th".
    const std::pair<int, const char*> ordinals[]
        = { { 1, "st" }, { 2, "nd" }, { 3, "rd" }, { 4, "th" }, { 11, "th" }, { 12, "th" }, { 13, "th" }, { 20, "th" },
              { 21, "st" }, { 22, "nd" }, { 101, "st" }, { 111, "st" }, { 0, "th" }, { -1, "th" } };
    for (const auto& [n, suffix] : ordinals)
        EXPECT_EQ(lib_FormatValue(1, Variant(n)), suffix) << n;

    // The count is in a and the noun in b. A count of 1 leaves the noun as it is, 0 takes the
    // plural, and a leading blank is carried through.
    const Case nouns[] = { { 2, 1, " file", {}, {}, " file" }, { 2, 0, " file", {}, {}, " files" },
        { 2, 2, "box", {}, {}, "boxes" }, { 2, 2, "photo", {}, {}, "photoes" }, { 2, 3, "bus", {}, {}, "buss" },
        { 2, 2, "QUIZ", {}, {}, "QUIZes" } };
    for (const auto& c : nouns)
        check(c);
}

TEST(FormatValue, ClockDurationsRoundOnceThenSplit)
{
    const Variant zero(0.0);
    // The span is rounded to whole seconds before it is split, so 1:59:59.6 becomes 02:00:00 and
    // not 01:59:60. Style 4 then drops the seconds: 1:59:30 stays 1h 59m. Hours run on past a day,
    // as in 26:03:04. In style 3, d set to true leaves out the seconds, and c set to true shortens
    // a zero span to 00:00.
    const Case cases[] = {
        { 3, zero, days(1, 2, 3, 4), {}, {}, "26:03:04" },
        { 3, zero, days(0, 0, 5, 7), {}, true, "00:05" },
        { 3, Variant(5.5), Variant(5.5), true, {}, "00:00" },
        { 3, zero, days(0, 1, 59, 59.6), {}, {}, "02:00:00" },
        { 3, zero, days(0, 0, 0, -1), {}, {}, "-01:59:59" },
        { 4, zero, days(0, 2, 5), {}, {}, "2h 5m" },
        { 4, zero, days(0, 0, 0, 42), {}, {}, "0m" },
        { 4, zero, days(1, 6), {}, {}, "30h 0m" },
        { 4, zero, days(0, 1), {}, {}, "1h 0m" },
        { 4, zero, days(0, 0, 59), {}, {}, "59m" },
        { 4, zero, days(0, 1, 59, 59.6), {}, {}, "2h 0m" },
        { 4, zero, days(0, 1, 59, 30), {}, {}, "1h 59m" },
        { 5, zero, days(0, 1, 5, 7), {}, {}, "1h 5m 07s" },
        { 5, zero, days(0, 0, 5, 7), {}, {}, "5m 07s" },
        { 5, zero, days(0, 0, 0, 42), {}, {}, "0m 42s" },
        { 5, zero, days(0, 0, 59, 59.6), {}, {}, "1h 0m 00s" },
    };
    for (const auto& c : cases)
        check(c);
}

TEST(FormatValue, CalendarDurations)
{
    const Variant zero(0.0);
    // The rows fit years of 365 days and months of 30: 400 is 365 + 30 + 5, or 13 months and 10
    // days in style 7. 364.6 is rounded to 365 first. In style 8, d set to false drops leading
    // zero units but keeps inner ones, as in 1Y 0M 5D. A pattern in c pads to its number of
    // letters, and capitals in it stay as text.
    const Case cases[] = {
        { 6, zero, 400, {}, {}, "01-01-05" },
        { 6, zero, 40, {}, {}, "01-10" },
        { 6, zero, 5, {}, {}, "05" },
        { 6, zero, 365, {}, {}, "01-00-00" },
        { 6, zero, 364.6, {}, {}, "01-00-00" },
        { 7, zero, 40, {}, {}, "01-10" },
        { 7, zero, 400, {}, {}, "13-10" },
        { 7, zero, 5, {}, {}, "05" },
        { 8, zero, 400, {}, {}, "1Y 1M 5D" },
        { 8, zero, 40, {}, {}, "0Y 1M 10D" },
        { 8, zero, 40, {}, false, "1M 10D" },
        { 8, zero, 5, {}, false, "5D" },
        { 8, zero, 370, {}, false, "1Y 0M 5D" },
        { 8, zero, 400, "yy/mm/dd", {}, "01/01/05" },
        { 8, zero, 40, "mm MONTHS, ddd DAYS", {}, "01 MONTHS, 010 DAYS" },
    };
    for (const auto& c : cases)
        check(c);
}

TEST(FormatValue, MillisecondStyles)
{
    const Variant zero(0);
    // Style 9 rounds to hundredths before splitting, so 3599995 carries over to 01:00:00.00. Style
    // 10 cuts the fraction off: 1999 gives one second there and two in style 9.
    const Case cases[] = {
        { 9, zero, 3723456, {}, {}, "01:02:03.46" },
        { 10, zero, 3723456, {}, {}, "01:02:03" },
        { 11, zero, 3723456, {}, true, "01:02" },
        { 11, zero, 3723456, {}, {}, "01:02:03.46" },
        { 9, zero, 0, {}, {}, "00:00:00.00" },
        { 9, zero, 1234, {}, {}, "00:00:01.23" },
        { 9, zero, 1999, {}, {}, "00:00:02.00" },
        { 9, zero, 3599995, {}, {}, "01:00:00.00" },
        { 10, zero, 1999, {}, {}, "00:00:01" },
        { 10, zero, 61000, true, {}, "00:01:01" },
        { 10, zero, 0, true, {}, "00:00" },
        { 9, Variant(1000), Variant(2500), {}, {}, "00:00:01.50" },
    };
    for (const auto& c : cases)
        check(c);
}
