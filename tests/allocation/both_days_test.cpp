/*
 * Seeds a database with six families and compares the text familiesForBothDays returns for pairs
 * of dates, character by character. SetUp writes the database file before opening it, and the
 * tests then query it through gobjDbConn.
 */
#include "../storage/storage_fixture.h"
#include "allocation/both_days.h"

using namespace qv;
using namespace qv::test;

namespace {

class BothDays : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // Amy attends on Monday by FamDaysMam and Zoe by FamDaysMpm, and either is enough. Old is
        // not current, and Kim has no day flag but is listed through FamDaysOverride.
        makeSchemaDatabase(dbPath(),
            "INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\", FamDaysTHam, FamDaysMpm, FamDaysMam, "
            "FamDaysOverride) VALUES "
            "('Zoe', 'Both', 'Mum', -1, -1, -1, 0, 0),"
            "('Amy', NULL, NULL, -1, -1, 0, -1, 0),"
            "('Tim', 'OnlyThursday', NULL, -1, -1, 0, 0, 0),"
            "('Old', 'Both', NULL, 0, -1, -1, 0, 0),"
            "('(Staff)', 'Both', NULL, -1, -1, -1, 0, 0),"
            "('Kim', 'Always', NULL, -1, 0, 0, 0, -1);");
        OpenDatabase();
    }
    const QDate thursday { 2026, 12, 17 };
    const QDate monday { 2026, 12, 14 };
};

TEST_F(BothDays, CurrentFamiliesOnBothDaysInNameOrder)
{
    const auto text = familiesForBothDays(*gobjDbConn, thursday, monday, false);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
        "Families that attend both today (Thursday) and the day the photo was taken (Monday):\n\n"
        "Amy\nKim Always\nZoe Both\n");
    EXPECT_EQ(*familiesForBothDays(*gobjDbConn, thursday, monday, true),
        "Families that attend both today (Thursday) and the day the photo was taken (Monday):\n\n"
        " - Amy\n - Kim Always\nMum - Zoe Both\n");
    // With Thursday on both sides only FamDaysTHam counts, so Tim, who has no Monday flag, joins
    // the list.
    EXPECT_EQ(*familiesForBothDays(*gobjDbConn, thursday, thursday, false),
        "Families that attend both today (Thursday) and the day the photo was taken (Thursday):\n\n"
        "Amy\nKim Always\nTim OnlyThursday\nZoe Both\n");
}

TEST_F(BothDays, WeekendOnEitherSideShowsNothing)
{
    // 19 December 2026 is a Saturday and the 20th a Sunday; one weekend date is enough for an
    // empty result.
    EXPECT_FALSE(familiesForBothDays(*gobjDbConn, QDate(2026, 12, 19), monday, false).has_value());
    EXPECT_FALSE(familiesForBothDays(*gobjDbConn, thursday, QDate(2026, 12, 20), false).has_value());
    EXPECT_EQ(dayCode(4), "TH");
}

} // namespace
