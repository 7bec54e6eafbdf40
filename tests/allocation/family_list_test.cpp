/*
 * Checks how families are ordered, filtered and written as list texts, and how selections and file
 * name tags lead back to them. The fixture's tests write seven rows to a temporary database, read
 * them into two collections, one sorted by parent and one by name, and hand both to
 * buildFamilyList with a view of options. The tests without the fixture call the locale, session,
 * reselection and tag code on values of their own. Lists are built from the records and not from
 * the database, so a changed table has to be read again.
 */
#include "allocation/allocation_tag.h"
#include "allocation/family_list.h"
#include "allocation/family_orders.h"
#include "allocation/photo_session.h"
#include "platform/database.h"
#include "tests/storage/storage_fixture.h"

#include <QLocale>
#include <gtest/gtest.h>

// Readable failures for texts and lists of texts.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv {
namespace {

using test::execOnFile;
using test::makeSchemaDatabase;

QStringList texts(const std::vector<FamilyEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.text;
    return out;
}

OleDate at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return oleFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

// Inserted in an order no list shows, so a sort that falls back to insertion order shows up.
// Parents and names differ in case and Nulls, and would sort otherwise if joined wrongly.
const char* kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent, "Current", FamDaysMam, FamDaysOverride) VALUES
 (1, 'zoe', 'Adams', 'Mary', -1, 0, 0),
 (2, '(Staff)', NULL, 'Aaron', -1, -1, 0),
 (3, 'Bea', NULL, NULL, -1, 0, 0),
 (4, 'adam', 'Zed', 'mark', 0, -1, 0),
 (5, 'Carl', 'Young', NULL, -1, 0, -1),
 (6, '(Guests)', 'All', NULL, 0, 0, 0),
 (7, 'Anna', 'Brown', 'Bob', -1, 0, 0);
)sql";

// Every test gets its own database file and orders already read from it; db stays open so that a
// test can change the table and read again. The tree is declared first and so destroyed last,
// after the database that lies in it.
class FamilyOrdersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = tree.path(QStringLiteral("QuorvantelmiskData.mdb"));
        makeSchemaDatabase(path, QString::fromUtf8(kFamilies));
        db = Database::open(path);
        orders.read(*db);
    }
    BuiltFamilyList build(bool showParent, bool currOnly, std::optional<PhotoSlot> slot = {})
    {
        FamilyListView view;
        view.showParent = showParent;
        view.currOnly = currOnly;
        view.slot = slot;
        return buildFamilyList(orders.m_FamiliesByParent, orders.m_FamiliesByName, view);
    }
    test::TempTree tree;
    QString path;
    std::unique_ptr<Database> db;
    FamilyOrders orders;
};

// Keys: parent or first name joined with the last name, Null as "", case ignored, "(" families
// last. "mark"+"Zed" sorts before "Mary"+"Adams"; Bea (no parent, no last name) has the empty key.
TEST_F(FamilyOrdersTest, TextsAndOrdersForEachViewOption)
{
    // The count leaves out bracket families: seven entries less (Guests) and (Staff) give 5;
    // currOnly also drops adam and (Guests), and five entries less (Staff) give 4. Carl has no
    // parent, so his parent key is just "Young" and he follows "MaryAdams". (Guests) precedes
    // (Staff) in the parent view too, although "All" would follow "Aaron".
    struct Case {
        bool showParent, currOnly;
        QStringList texts;
        int count;
    } cases[] = {
        { true, false,
            { "  - Bea", " Bob - Anna Brown", " mark - adam Zed", " Mary - zoe Adams", "  - Carl Young",
                " (Guests) All", " (Staff)" },
            5 },
        { false, false,
            { " adam Zed", " Anna Brown", " Bea", " Carl Young", " zoe Adams", " (Guests) All", " (Staff)" }, 5 },
        { true, true, { "  - Bea", " Bob - Anna Brown", " Mary - zoe Adams", "  - Carl Young", " (Staff)" }, 4 },
        { false, true, { " Anna Brown", " Bea", " Carl Young", " zoe Adams", " (Staff)" }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "parent " << c.showParent << " current " << c.currOnly);
        const BuiltFamilyList list = build(c.showParent, c.currOnly);
        EXPECT_EQ(texts(list.entries), c.texts);
        EXPECT_EQ(list.count, c.count);
        EXPECT_EQ(list.privIdx, 0);
    }
}

// Names sort as the user's language sorts them, an accented first letter among its plain letter,
// "(" entries still last; a machine left in the C locale takes the common order, not code points.
TEST(FamilyOrdersLocale, AccentedNamesSortAmongTheirLetter)
{
    // A default-constructed QLocale copies the current default, which the last line puts back. The
    // loop checks with EXPECT, so a mismatch does not leave before that.
    const QLocale before;
    test::TempTree tree;
    const QString path = tree.path(QStringLiteral("QuorvantelmiskData.mdb"));
    makeSchemaDatabase(path,
        QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent) VALUES "
                       "(1, 'Zoë', 'Müller', 'Élise'), (2, '(Staff)', NULL, NULL), (3, 'Émile', 'Roux', 'Ida'), "
                       "(4, 'Eve', 'Adams', 'Eric'), (5, 'emma', 'Lee', 'Zack'), (6, 'Fay', 'Ross', 'Fred');"));
    for (const char* name : { "C", "fr_FR", "en_GB" }) {
        SCOPED_TRACE(name);
        // Set before the database is opened and read, so that both steps run under the locale
        // being tested.
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const std::unique_ptr<Database> db = Database::open(path);
        FamilyOrders orders;
        orders.read(*db);
        QStringList byName, byParent;
        for (const clsFamily& f : orders.m_FamiliesByName)
            byName << f.FirstName;
        for (const clsFamily& f : orders.m_FamiliesByParent)
            byParent << f.FirstName;
        // With case and accents set aside, "emi" comes before "emm" and "emm" before "ev"; by code
        // point É would land after z.
        EXPECT_EQ(byName, (QStringList { "Émile", "emma", "Eve", "Fay", "Zoë", "(Staff)" }));
        // The order of the parents Élise, Eric, Fred, Ida and Zack. (Staff) has no parent, yet its
        // empty key does not bring it to the front.
        EXPECT_EQ(byParent, (QStringList { "Zoë", "Eve", "Fay", "Émile", "emma", "(Staff)" }));
    }
    QLocale::setDefault(before);
}

TEST_F(FamilyOrdersTest, RecordsCarryTheirColumnsAndTheOverride)
{
    ASSERT_EQ(orders.m_FamiliesByName.Count(), 7);
    ASSERT_EQ(orders.m_FamiliesByParent.Count(), 7);
    clsFamily* carl = nullptr;
    for (clsFamily& f : orders.m_FamiliesByName)
        if (f.FamilyID == 5)
            carl = &f;
    ASSERT_NE(carl, nullptr);
    EXPECT_EQ(carl->FirstName, "Carl");
    EXPECT_EQ(carl->LastName.text(), "Young");
    EXPECT_TRUE(carl->Parent.isNull());
    EXPECT_TRUE(carl->Current);
    // Carl's row stores 0 in FamDaysMam and -1 in FamDaysOverride, yet the flag must be true: the
    // override is folded into the ten flags when the record is read.
    for (bool flag : { carl->FamDaysMam, carl->FamDaysTam, carl->FamDaysWam, carl->FamDaysTHam, carl->FamDaysFam,
             carl->FamDaysMpm, carl->FamDaysTpm, carl->FamDaysWpm, carl->FamDaysTHpm, carl->FamDaysFpm })
        EXPECT_TRUE(flag);
    // The two orders hold separate records.
    for (clsFamily& f : orders.m_FamiliesByParent)
        EXPECT_NE(&f, carl);
}

TEST_F(FamilyOrdersTest, AFailedReadThrowsAndKeepsTheOrders)
{
    db->exec(QStringLiteral("DROP TABLE tblFamilies"));
    // SetUp filled the orders; a read that cleared them before its query failed would leave 0 here
    // instead of 7.
    EXPECT_THROW(orders.read(*db), AppError);
    EXPECT_EQ(orders.m_FamiliesByName.Count(), 7);
}

TEST_F(FamilyOrdersTest, PrivacyEntryComesLast)
{
    FamilyListView view;
    view.currOnly = true;
    view.showPrivacy = true;
    view.privacyText = QStringLiteral("Private");
    BuiltFamilyList list = buildFamilyList(orders.m_FamiliesByParent, orders.m_FamiliesByName, view);
    // Five current families take 0 to 4, so the privacy entry lands at 5. The count does not
    // include it and stays at 4, without (Staff).
    ASSERT_EQ(list.entries.size(), 6u);
    EXPECT_EQ(list.entries.back(), (FamilyEntry { " (Private)", kPrivacyEntryValue }));
    EXPECT_EQ(list.privIdx, 5);
    EXPECT_EQ(list.count, 4);

    // Alone in an empty list it sits at 0, which callers read as "not shown".
    colFamilies none, none2;
    // An empty text still gets its brackets, because the builder adds them and the leading space.
    view.privacyText.clear();
    list = buildFamilyList(none, none2, view);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].text, " ()");
    EXPECT_EQ(list.privIdx, 0);
    EXPECT_EQ(list.count, 0);
}

// Each family attends one session of the ten; a family with the override attends all.
TEST(DayFilter, EachOfTheTenSessionsTakesItsOwnFlag)
{
    bool clsFamily::*flags[5][2] = {
        { &clsFamily::FamDaysMam, &clsFamily::FamDaysMpm },
        { &clsFamily::FamDaysTam, &clsFamily::FamDaysTpm },
        { &clsFamily::FamDaysWam, &clsFamily::FamDaysWpm },
        { &clsFamily::FamDaysTHam, &clsFamily::FamDaysTHpm },
        { &clsFamily::FamDaysFam, &clsFamily::FamDaysFpm },
    };
    for (int day = 1; day <= 5; ++day)
        for (int s = 1; s <= 2; ++s) {
            clsFamily f;
            f.*flags[day - 1][s - 1] = true;
            // Each flag is tried against all 21 slots of seven days and sessions 0 to 2. With only
            // FamDaysTam set, for example, { 2, 1 } is attended and { 2, 2 } is not, but { 6, 1 }
            // and { 3, 0 } are: weekends and session 0 have no flag and let every family through.
            for (int d2 = 1; d2 <= 7; ++d2)
                for (int s2 = 0; s2 <= 2; ++s2) {
                    const bool expected = (d2 == day && s2 == s) || d2 > 5 || s2 == 0;
                    EXPECT_EQ(attendsSlot(f, { d2, s2 }), expected) << day << s << " at " << d2 << s2;
                }
        }
}

TEST(DayFilter, SessionEndsCountExactly)
{
    const OleDate morningEnd = timeSerial(12, 30, 0);
    const OleDate afternoonEnd = timeSerial(15, 30, 0);
    // An end belongs to its session: 12:30:00.000 is still morning and one millisecond later is
    // afternoon. Midnight counts as morning, so the morning has no lower bound.
    struct Case {
        QTime time;
        int session;
    } cases[] = {
        { QTime(0, 0), kSessionMorning },
        { QTime(12, 30, 0), kSessionMorning },
        { QTime(12, 30, 0, 1), kSessionAfternoon },
        { QTime(12, 30, 1), kSessionAfternoon },
        { QTime(15, 30, 0), kSessionAfternoon },
        { QTime(15, 30, 1), kSessionNone },
        { QTime(23, 59, 59), kSessionNone },
    };
    // Dates far from the epoch make the day fraction lose its last bits.
    for (int year : { 1999, 2026, 2099 })
        for (const auto& c : cases) {
            // An OLE date counts days in a double. In 2026 the whole part is about 46,000, where
            // neighbouring doubles lie about 7e-12 of a day apart, so the fraction for 12:30 can
            // differ from timeSerial's in its last bits. One millisecond is about 1.2e-8 of a day
            // and still stands out.
            const OleDate when = at(year, 6, 17, c.time.hour(), c.time.minute(), c.time.second(), c.time.msec());
            EXPECT_EQ(photoSlot(when, morningEnd, afternoonEnd).session, c.session)
                << year << " " << c.time.toString().toStdString();
        }
    // 16 March 2026 is a Monday.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PhotoWeekday(at(2026, 3, 16 + i, 10, 0, 0)), i + 1);
    // Day zero of OLE dates, 30 December 1899, was a Saturday.
    EXPECT_EQ(PhotoWeekday(kZeroDate), 6);
}

TEST_F(FamilyOrdersTest, FilterFallsBackWhenOnlyBracketFamiliesAttend)
{
    // The filtered flag is true even where the slot removes nobody, as on Saturday or in session
    // 0, where every current family stays.
    struct Case {
        const char* name;
        PhotoSlot slot;
        bool currOnly;
        QStringList texts;
    } cases[] = {
        // Monday morning: adam (own flag), Carl (override) and (Staff).
        { "monday am", { 1, 1 }, false, { " adam Zed", " Carl Young", " (Staff)" } },
        { "monday am current", { 1, 1 }, true, { " Carl Young", " (Staff)" } },
        { "saturday", { 6, 1 }, true, { " Anna Brown", " Bea", " Carl Young", " zoe Adams", " (Staff)" } },
        { "evening", { 2, 0 }, true, { " Anna Brown", " Bea", " Carl Young", " zoe Adams", " (Staff)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltFamilyList list = build(false, c.currOnly, c.slot);
        EXPECT_EQ(texts(list.entries), c.texts);
        EXPECT_TRUE(list.filtered);
    }
    // Without Carl's override nobody but (Staff) attends Monday morning among the current ones:
    // the list falls back to every current family.
    db->exec(QStringLiteral("UPDATE tblFamilies SET FamDaysOverride = 0"));
    // The flags sit in the records, so the UPDATE has no effect on the list until they are read
    // again.
    orders.read(*db);
    const BuiltFamilyList list = build(false, true, PhotoSlot { 1, 1 });
    EXPECT_FALSE(list.filtered);
    EXPECT_EQ(texts(list.entries), (QStringList { " Anna Brown", " Bea", " Carl Young", " zoe Adams", " (Staff)" }));
    EXPECT_EQ(list.count, 4);
}

TEST(Reselection, KeepsWhatIsListedWhereverItMovedAndReportsTheRest)
{
    const std::vector<FamilyEntry> remembered
        = { { " Bob - Anna Brown", 7 }, { " Mary - zoe Adams", 1 }, { " (Private)", kPrivacyEntryValue } };
    const std::vector<FamilyEntry> rebuilt = { { " zoe Adams", 1 }, { " Anna Brown", 7 }, { " Bea", 3 } };
    const Reselection r = reselectEntries(remembered, rebuilt);
    // Rows are indexes into rebuilt, in the order of remembered, and matched by value because the
    // texts changed: 7 is now at row 1 and 1 at row 0. A value not found is reported by its
    // remembered text.
    EXPECT_EQ(r.rows, (std::vector<int> { 1, 0 }));
    EXPECT_EQ(r.lost, QStringList { " (Private)" });
    EXPECT_EQ(lostSelectionText({ " Bob - Anna Brown", " Bea" }),
        "Some of your family selections were lost when the family list was rebuilt using selected filtering\r\n\r\n"
        " Bob - Anna Brown\r\n Bea\r\n");
}

TEST(SelectAll, SkipsBracketTextsOnly)
{
    // Only the start of the text decides: a space followed by "(" is left out, while a bracket
    // further on, as in " Mary - (x", does not matter.
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        { " Anna Brown", true },
        { "  - Bea", true },
        { " (Staff)", false },
        { " (Private)", false },
        { " (Dad) - Tom", false }, // a parent beginning with "(" when parents show
        { " Mary - (x", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectAllTakes(QString::fromUtf8(c.text)), c.taken) << c.text;
}

TEST(AllocationTag, ReadsTheTagBeforeTheExtensionOfTheFileNameOnly)
{
    // The tag must stand right before the extension or the end of the name, so "(#2#)x.jpg" has
    // none, and of two tags the later counts. P or p gives kPrivacyEntryValue. An x voids the
    // whole tag, but a number too large for int32_t is dropped alone: "(#99999999999#8#)" gives 8.
    // A dot in a folder's name starts no extension.
    struct Case {
        const char* path;
        std::vector<int32_t> values;
    } cases[] = {
        { "/photos/IMG_0042(#7#12#P#).jpg", { 7, 12, kPrivacyEntryValue } },
        { "/photos/IMG_0042(#7#).JPG", { 7 } },
        { "IMG(#3#)", { 3 } },
        { "/photos/(#2#)/IMG_0042.jpg", {} },
        { "/photos/(#2#)/IMG_0042(#5#).jpg", { 5 } },
        { "/photos/old(#2#)x.jpg", {} },
        { "/photos/a(#1#)b(#4#p#).mov", { 4, kPrivacyEntryValue } },
        { "/photos/IMG(#7#x#).jpg", {} },
        { "/photos/IMG(#7.jpg", {} },
        { "/photos/IMG(#99999999999#8#).jpg", { 8 } },
        { "/photos.d/IMG(#9#)", { 9 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllocationTagValues(QString::fromUtf8(c.path)), c.values) << c.path;
}

} // namespace
} // namespace qv
