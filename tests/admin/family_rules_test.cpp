/*
 * Checks the plain functions behind the families window, with no window or database: name checks,
 * list and count texts, the clipboard text, date texts and folder names. Most tests loop over a
 * table of inputs and expected results, and a failing row prints its input, so a new rule is
 * usually one more row. Texts are compared whole, so the punctuation, spaces and line ends of a
 * message are part of what is fixed here. The tests share no state and may run in any order.
 */
#include "admin/family_rules.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// One fault is reported per call, so rows with two faults fix the order. "Jo\hn" with "Sm/ith"
// reports the backslash, because the first name is looked at before the last, and "Sm*th?" reports
// '*', the earlier of its two characters.
TEST(FamilyRules, NameChecksGiveTheFirstFault)
{
    const QString tooLong(300, QLatin1Char('a'));
    // Near the end the table covers the folder name as a whole. " .. " with a blank last name is
    // trimmed to ".." and refused, while "." with "." is accepted, since joined by a space they
    // make ". .". The length limit lies between 243 characters, accepted, and 244, refused.
    struct Case {
        QString first, last;
        QString fault; // "" when the names may be saved
    } cases[] = {
        { "John", "Smith", "" },
        { "   ", "Smith", "Must have a First Name" },
        { "", "", "Must have a First Name" },
        { "John", "Sm/ith", "'/' is not a valid character (as names are used to create file dir)" },
        { "Jo\\hn", "Sm/ith", "'\\' is not a valid character (as names are used to create file dir)" },
        { "John", "a:b", "':' is not a valid character (as names are used to create file dir)" },
        { "John", "\"Smith\"", "'\"' is not a valid character (as names are used to create file dir)" },
        { "John", QStringLiteral("Sm\tith"), "'\t' is not a valid character (as names are used to create file dir)" },
        { "John", "Sm*th?", "'*' is not a valid character (as names are used to create file dir)" },
        // The letters of any language, composed or with a combining mark.
        { QString::fromUtf8("Zoë"), QString::fromUtf8("Müller"), "" },
        { QString::fromUtf8("Zoe\u0301"), QString::fromUtf8("Ōta 王"), "" },
        { QString::fromUtf8("Zoé"), QString::fromUtf8("Mar¿tin"),
            QString::fromUtf8("'¿' is not a valid character (as names are used to create file dir)") },
        { QString::fromUtf8("Zoé"), QString::fromUtf8("Martin\u00a0"),
            QString::fromUtf8("'\u00a0' is not a valid character (as names are used to create file dir)") },
        { QString::fromUtf8("Ann"), QString::fromUcs4(U"\U00020000x"), "" },
        // Characters that are harmless in a folder name and in bound SQL.
        { "John (twins)", "O'Brien-Smith & Co", "" },
        { "Anna_1", "100% [x] {y} ~;@,.`", "" },
        { QString::fromUtf8("£¬!$^=+#"), "", "" },
        // Names that would not make one folder inside the target folder.
        { ".", "", "'.' cannot be used as a name (as names are used to create file dir)" },
        { " .. ", "  ", "'..' cannot be used as a name (as names are used to create file dir)" },
        { ".", ".", "" },
        { tooLong, "", "The name is too long (as names are used to create file dir)" },
        { QString(243, 'a'), "", "" },
        { QString(244, 'a'), "", "The name is too long (as names are used to create file dir)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameFault(c.first, c.last), c.fault) << c.first.toStdString() << " / " << c.last.toStdString();
}

// A stored family's names are judged by what the user changed in them.
TEST(FamilyRules, NamesLeftAsStoredKeepTheirCharacters)
{
    const QString refused = QString::fromUtf8("'?' is not a valid character (as names are used to create file dir)");
    // The stored names go in as third and fourth arguments, and each name is compared with its own
    // stored one. "Emile?" with a new last name "Roux" passes because the first name is unchanged,
    // but "Emilie?" is newly typed and refused. A slash or a blank first name is refused even when
    // nothing was changed.
    struct Case {
        QString first, last, storedFirst, storedLast;
        QString fault;
    } cases[] = {
        { "Emile?", "Dubois", "Emile?", "Dubois", "" },
        { " Emile? ", "Aberg*", "Emile?", "Aberg*", "" },
        { "Emile?", "Roux", "Emile?", "Dubois", "" }, // only the last name changed
        { "Emilie?", "Dubois", "Emile?", "Dubois", refused },
        { "Emile", "Eluard?", "Emile", "Dubois", refused },
        { "Emile?", "Dubois", "Emile", "Dubois", refused },
        { "John", "Sm/ith", "John", "Sm/ith", "'/' is not a valid character (as names are used to create file dir)" },
        { "   ", "Dubois", QString::fromUtf8("Émile"), "Dubois", "Must have a First Name" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameFault(c.first, c.last, c.storedFirst, c.storedLast), c.fault)
            << c.first.toStdString() << " / " << c.last.toStdString();
}

TEST(FamilyRules, RetiredNamesCarryTheEndDate)
{
    // 31 January 2025 becomes 250131, that is year, month and day with two digits each. A null
    // date leaves the space after "ex", and a null last name drops the space before the bracket.
    OleDate end = 0;
    ASSERT_TRUE(dateSerial(2025, 1, 31, &end));
    EXPECT_EQ(retiredLastName(Variant("Smith"), Variant::date(end)), "Smith (ex 250131)");
    EXPECT_EQ(retiredLastName(Variant("Smith"), Variant::null()), "Smith (ex )");
    EXPECT_EQ(retiredLastName(Variant::null(), Variant::date(end)), "(ex 250131)");
    EXPECT_EQ(retiredLastName(Variant::null(), Variant::null()), "(ex )");
}

TEST(FamilyRules, ListTextsCountsAndCopyList)
{
    // The parent comes before " - " only when asked for. A null parent still leaves the separator,
    // giving " - Ann and Bob", while a bracketed first name shows alone, even with the parent
    // "Boss".
    FamilyRecord withParent { 1, "John", Variant("Smith"), Variant("Mary & Tom"), {}, {}, {} };
    FamilyRecord noParent { 2, "Ann and Bob", Variant::null(), Variant::null(), {}, {}, {} };
    FamilyRecord bracket { 3, "(Staff)", Variant::null(), Variant("Boss"), {}, {}, {} };
    EXPECT_EQ(familyListText(withParent, false), "John Smith");
    EXPECT_EQ(familyListText(withParent, true), "Mary & Tom - John Smith");
    EXPECT_EQ(familyListText(noParent, true), " - Ann and Bob");
    EXPECT_EQ(familyListText(bracket, true), "(Staff)");

    // Children are counted by the joiners "&" and "and" in any case; a comma adds none, so "Ann,
    // Bob & Cy" gives 2. The whole text is searched: "Mary & Tom - John Smith" gives 2 and "Sandy"
    // 1, making 3. Bracketed entries count for nothing, and with no others left the text is empty.
    struct Count {
        QStringList texts;
        QString expected;
    } counts[] = {
        { { "Ann & Bob Smith" }, "1 families, 2 children" },
        { { "Ann and Bob and Cy" }, "1 families, 3 children" },
        { { "Ann AND Bob" }, "1 families, 2 children" },
        { { "Ann, Bob & Cy" }, "1 families, 2 children" },
        { { "Mary & Tom - John Smith", "Sandy" }, "2 families, 3 children" },
        { { "(Staff)", "(Visitors & Co)" }, "" },
        { {}, "" },
    };
    for (const Count& c : counts)
        EXPECT_EQ(familyCountsText(c.texts), c.expected) << c.texts.join(';').toStdString();

    const QStringList plain { "Ann Smith", "(Staff)", "Bob" };
    EXPECT_EQ(copyListText(plain, false), "Ann Smith\r\nBob\r\n");
    // With parents shown, " - " becomes a tab so that parent and name paste into two columns. An
    // empty parent leaves a leading tab, and "Odd", which has no separator, is copied as it is.
    const QStringList parents { "Mary - Ann Smith", " - Bob", "(Staff)", "Odd" };
    EXPECT_EQ(copyListText(parents, true), "Mary\tAnn Smith\r\n\tBob\r\nOdd\r\n");
    EXPECT_EQ(copyListText({ "(Staff)" }, true), "");
}

TEST(FamilyRules, DatesShowWithFourDigitYearsAndReadBack)
{
    OleDate d = 0;
    ASSERT_TRUE(dateSerial(2026, 3, 4, &d));
    // The form the Options window's dates have.
    EXPECT_EQ(familyDateText(Variant::date(d)), "04/03/2026");
    // Half a day after midnight is noon, and a time is shown only when there is one.
    EXPECT_EQ(familyDateText(Variant::date(d + 0.5)), "04/03/2026 12:00:00");
    EXPECT_EQ(familyDateText(Variant::null()), "");
    for (const OleDate value : { d, d + 0.5 }) {
        const auto back = readFamilyDateText(familyDateText(Variant::date(value)));
        ASSERT_TRUE(back);
        // The tolerance of 1e-6 day is about 0.09 seconds, enough for rounding in the fraction but
        // not for a lost second.
        EXPECT_NEAR(*back, value, 1e-6);
    }
    for (const char* good : { " 04/03/2026 ", "4/3/2026", "31/12/2026", "31/12/2026 23:59:59", "31/12/2026 9:05" })
        EXPECT_TRUE(readFamilyDateText(QLatin1String(good))) << good;
    // Refused are a two-digit year, days and months that do not exist, such as 30 February or
    // month 13, and the year-first order. Day and month are not swapped to rescue "01/13/2026".
    for (const char* bad : { "", "04/03/26", "30/02/2026", "tomorrow", "01/13/2026", "2026-03-04" })
        EXPECT_FALSE(readFamilyDateText(QLatin1String(bad))) << bad;
}

TEST(FamilyRules, FolderNames)
{
    // Dots are refused only when they are the entire name, so "a..b" and ". ." remain valid.
    for (const char* good : { "John Smith", ". .", "a..b", "-x" })
        EXPECT_TRUE(isSingleFolderName(QLatin1String(good))) << good;
    for (const char* bad : { "", ".", "..", "a/b", "/", "a\nb" })
        EXPECT_FALSE(isSingleFolderName(QLatin1String(bad))) << bad;
    EXPECT_FALSE(isSingleFolderName(QString(256, 'a')));
}

} // namespace
