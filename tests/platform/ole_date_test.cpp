/*
 * Checks the conversion between calendar dates and OLE dates, which count days from 30 December
 * 1899 with the time as a fraction, and the comparison and text rules of Variant.
 */
#include "platform/ole_date.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(OleDate, DateSerialCarriesAndMapsTwoDigitYears)
{
    struct Case {
        int y, m, d;
        QDate expected;
    } cases[] = {
        {1899, 12, 30, QDate(1899, 12, 30)}, {2024, 13, 1, QDate(2025, 1, 1)}, {2024, 0, 1, QDate(2023, 12, 1)},
        {2024, 3, 0, QDate(2024, 2, 29)},    {29, 1, 1, QDate(2029, 1, 1)},    {30, 1, 1, QDate(1930, 1, 1)},
        {2024, -11, 1, QDate(2023, 1, 1)},   {2024, 1, 32, QDate(2024, 2, 1)},
    };
    for (const auto& c : cases) {
        // Starts at -1 because the epoch itself is 0: from 0, the first case would pass even if
        // nothing were written.
        OleDate d = -1;
        ASSERT_TRUE(dateSerial(c.y, c.m, c.d, &d)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(dateTimeFromOle(d).date(), c.expected) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_FALSE(dateSerial(10000, 1, 1, nullptr));
    // Day 0 carries back to 31 December 99, so the range applies to the carried date.
    EXPECT_FALSE(dateSerial(100, 1, 0, nullptr));
}

TEST(OleDate, TimeCarriesIntoNextDayAndRoundTrips)
{
    OleDate d;
    ASSERT_TRUE(dateSerial(2024, 6, 30, &d));
    const OleDate next = combineDateTime(d, timeSerial(24, 0, 1));
    EXPECT_EQ(dateTimeFromOle(next), QDateTime(QDate(2024, 7, 1), QTime(0, 0, 1)));
    const QDateTime dt(QDate(2001, 2, 19), QTime(6, 40, 5, 250));
    EXPECT_EQ(dateTimeFromOle(oleFromDateTime(dt)), dt);
    // Before the epoch the time fraction still counts forwards from midnight.
    EXPECT_EQ(dateTimeFromOle(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // The whole part -1 is 29 December and 0.25 is six hours; plainly adding them would give
    // -0.75.
    EXPECT_EQ(oleFromDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
}

TEST(VariantValue, NullDiffersFromEmptyAndTruthIsMinusOne)
{
    EXPECT_FALSE(Variant() == Variant::null());
    EXPECT_TRUE(Variant::null() == Variant::null());
    EXPECT_EQ(Variant::boolean(true).toDouble(), -1.0);
    EXPECT_EQ(Variant::boolean(true).displayText(), "True");
    EXPECT_EQ(Variant(3.5).displayText(), "3.5");
    EXPECT_EQ(Variant(12).displayText(), "12");
    // Text never equals a number here, while numbers of different types compare by value.
    EXPECT_FALSE(Variant("0") == Variant(0));
    EXPECT_TRUE(Variant::int16(5) == Variant(5.0));
}
