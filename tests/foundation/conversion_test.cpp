/*
 * Pins down the text and value conversions by tables of inputs and exact results, including odd
 * inputs whose outcome is a rule rather than an accident. For text replacement and numeric
 * character references it also holds slow, literal versions of the rules. Random short texts are
 * run through both the library and these versions, and the results must agree. A last test feeds a
 * very large page through the two functions in turn, where quadratic copying would show as running
 * time.
 */
#include "foundation/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace qv;

namespace {

// The text is UTF-8 and is decoded before the call, which matters for the pound sign.
struct ValCase {
    const char* text;
    double expected;
};

} // namespace

TEST(LibVal, ReadsSettingTextsTolerantly)
{
    // Leading blanks and a leading currency sign are skipped, and commas are dropped before the
    // decimal point, even doubled ones: 1,,2 gives 12. A blank ends the number, so 12 34 gives 12.
    // A sign, an exponent, a second point, a comma after the point or a trailing letter makes the
    // whole result 0, not the digits read so far. TRUE gives -1 only without a leading blank.
    const ValCase cases[] = {
        { "1,234.5", 1234.5 },
        { "\u00A312.50", 12.5 },
        { "$ 7", 7 },
        { "  12", 12 },
        { "12 34", 12 },
        { "5.", 5 },
        { "007", 7 },
        { "-1", 0 },
        { "+1", 0 },
        { "1e3", 0 },
        { "12abc", 0 },
        { ".5", 0 },
        { "1.2.3", 0 },
        { "1.5,3", 0 },
        { ",5", 0 },
        { "12\u00A3", 0 },
        { "1,,2", 12 },
        { "TRUE", -1 },
        { " true", 0 },
        { "", 0 },
        { "   ", 0 },
        { "\u00A3", 0 },
        { "12\t", 0 },
        { "12\r", 0 },
    };
    // Unreadable text still gives a number, never null, so callers can calculate with the result
    // directly.
    for (const auto& c : cases) {
        const Variant v = lib_Val(Variant(QString::fromUtf8(c.text)));
        EXPECT_EQ(v.toDouble(), c.expected) << c.text;
        EXPECT_TRUE(v.isNumber()) << c.text;
    }
}

TEST(LibVal, KindsOfTheResult)
{
    // Null passes through and a number keeps its value. Among texts, the word True and blanks give
    // a 16-bit integer, digits a double.
    EXPECT_TRUE(lib_Val(Variant::null()).isNull());
    EXPECT_EQ(lib_Val(Variant(3.5)).toDouble(), 3.5);
    EXPECT_EQ(lib_Val(Variant("True")).kind(), Variant::Kind::Int16);
    EXPECT_EQ(lib_Val(Variant("  ")).kind(), Variant::Kind::Int16);
    EXPECT_EQ(lib_Val(Variant("2")).kind(), Variant::Kind::Double);
    // A truth value's text is a word, so it reads as 0.
    EXPECT_EQ(lib_Val(Variant::boolean(true)).toDouble(), 0.0);
    EXPECT_EQ(lib_Val(Variant()).toDouble(), 0.0);
    // A date gives its year, 2026, and not its day count, which would be about 46,000.
    OleDate d;
    ASSERT_TRUE(dateSerial(2026, 12, 17, &d));
    EXPECT_EQ(lib_Val(Variant::date(d)).toDouble(), 2026.0);
}

TEST(StrReplace, RescanAdaptCaseAndSelfContainingReplacement)
{
    struct Case {
        QString text, sought, replacement;
        bool adapt, rescan;
        QString expected;
    };
    // Rescanning lets three blanks shrink to one, while a single pass leaves two. Doubling an
    // apostrophe works even with rescan requested, because a replacement containing the sought
    // text is not searched again. An empty sought text changes nothing, and matching ignores case.
    const Case cases[] = {
        { "a  b   c", "  ", " ", false, true, "a b c" },
        { "a  b   c", "  ", " ", false, false, "a b  c" },
        { "O'Brien's", "'", "''", false, true, "O''Brien''s" },
        { "The cat and the dog", "the", "a", true, false, "A cat and a dog" },
        { "abc", "", "x", false, true, "abc" },
        { "xAx", "a", "", false, true, "xx" },
        { "aaa", "aa", "b", false, true, "ba" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib_StrReplace(c.text, c.sought, c.replacement, c.adapt, c.rescan), c.expected)
            << c.text.toStdString();
}

TEST(TextHelpers, AffixDropQuotesAndCounts)
{
    // The flags ask for the affix at the end, at the start and at both ends, in that order. Outer
    // blanks are trimmed first, and an affix already in place is not doubled.
    EXPECT_EQ(lib_AddChars("/Photos", "/", true, false, false), "/Photos/");
    EXPECT_EQ(lib_AddChars(" /Photos/ ", "/", true, false, false), "/Photos/");
    EXPECT_EQ(lib_AddChars("x", "'", false, false, true), "'x'");
    EXPECT_EQ(lib_AddChars("'x", "'", true, true, true), "'x'");
    EXPECT_EQ(lib_AddChars("x/", "/", false, true, false), "/x/");

    // The first flag removes all repetitions instead of one, and the second selects the start
    // instead of the end. With nothing to drop, the text is still trimmed.
    EXPECT_EQ(lib_DropChars(" \\\\dir\\\\ ", "\\", true, true), "dir\\\\");
    EXPECT_EQ(lib_DropChars(" \\\\dir\\\\ ", "\\", false, true), "\\dir\\\\");
    EXPECT_EQ(lib_DropChars("NameXX", "x", true, false), "Name");
    EXPECT_EQ(lib_DropChars(" a ", "", true, false), "a");

    // Blanks outside the quotes go and those inside stay. A lone quote is kept, since it has no
    // partner.
    EXPECT_EQ(lib_RemoveQuotes(" \"/My Photos\" "), "/My Photos");
    EXPECT_EQ(lib_RemoveQuotes("\""), "\"");
    EXPECT_EQ(lib_RemoveQuotes("\" a \""), " a ");

    // Overlapping matches count: aa occurs twice in aaa.
    EXPECT_EQ(lib_CountOccurrences("../../x", "../", kCompareText), 2);
    EXPECT_EQ(lib_CountOccurrences("aaa", "aa", kCompareExact), 2);
    EXPECT_EQ(lib_CountOccurrences("AbAB", "ab", kCompareExact), 0);
    EXPECT_EQ(lib_CountOccurrences("AbAB", "ab", kCompareText), 2);

    // Results are 1-based from the left, with 0 for not found, but the start counts from the right
    // end. In a.b.c a start of 3 is the b, so the dot at 2 is found; a start of 1 searches the
    // whole text.
    EXPECT_EQ(lib_RevInStr(1, "QVtemp.a.JPG", ".", kCompareText), 9);
    EXPECT_EQ(lib_RevInStr(std::nullopt, "a.b.c", ".", kCompareExact), 4);
    EXPECT_EQ(lib_RevInStr(3, "a.b.c", ".", kCompareExact), 2);
    EXPECT_EQ(lib_RevInStr(std::nullopt, "abc", ".", kCompareExact), 0);

    EXPECT_EQ(lib_TrimNull(QString("abc") + QChar(0) + "junk"), "abc");
    EXPECT_EQ(lib_TrimNull("abc"), "abc");
    EXPECT_EQ(lib_Plural(1, " time", "", "s"), " time");
    EXPECT_EQ(lib_Plural(0, " time", "", "s"), " times");
}

TEST(ReplaceHtmlCodes, EntitiesReferencesTabsAndLineEnds)
{
    // Switches on numeric references alone, so the other conversions cannot influence these
    // results.
    const auto numeric = [](const QString& t) { return lib_ReplaceHTMLCodes(t, false, true, false, {}, false, {}); };
    EXPECT_EQ(numeric("&#65;&#66;"), "AB");
    // A decimal code that cannot be represented becomes a blank, as does a hexadecimal one, while
    // a reference without a semicolon is left as it stands. Code 38 yields an ampersand that may
    // begin a new reference, so two steps lead to A. Code 146 is read as the Windows curly
    // apostrophe, not as a control character.
    EXPECT_EQ(numeric("x&#8217;y"), "x y");
    EXPECT_EQ(numeric("&#x41;"), " ");
    EXPECT_EQ(numeric("a&#65 and more"), "a&#65 and more");
    EXPECT_EQ(numeric("&#38;#65;"), "A");
    EXPECT_EQ(numeric("&#146;"), QString(QChar(0x2019)));
    EXPECT_EQ(numeric("&#233;"), QString(QChar(0xE9)));

    // Entity names match in any case, and the non-breaking space becomes a plain one.
    EXPECT_EQ(lib_ReplaceHTMLCodes("&LT;b&gt; &amp; &Quot;&nbsp;", true, false, false, {}, false, {}), "<b> &amp; \" ");
    EXPECT_EQ(lib_ReplaceHTMLCodes("a\tb", false, false, true, "    ", false, {}), "a    b");
    // CR LF counts as one line end and gives one bar, while a lone CR is not treated as a line
    // end.
    EXPECT_EQ(lib_ReplaceHTMLCodes("a\r\nb\nc\rd", false, false, false, {}, true, "|"), "a|b|c\rd");
}

TEST(ValueHelpers, NzMaxMinAndValueOrNull)
{
    // Null, an unset value and empty text take the default. Zero is a real value and stays.
    EXPECT_EQ(lib_Nz(Variant::null(), Variant(5)), Variant(5));
    EXPECT_EQ(lib_Nz(Variant(), Variant(5)), Variant(5));
    EXPECT_EQ(lib_Nz(Variant(""), Variant("d")), Variant("d"));
    EXPECT_EQ(lib_Nz(Variant(0), Variant(5)), Variant(0));

    // Null on either side makes the result null instead of letting the other value win.
    EXPECT_TRUE(lib_Max(Variant(3), Variant::null()).isNull());
    EXPECT_TRUE(lib_Min(Variant::null(), Variant(3)).isNull());
    EXPECT_EQ(lib_Max(Variant(10), Variant(9)), Variant(10));
    EXPECT_EQ(lib_Max(Variant("b"), Variant("a")), Variant("b"));
    EXPECT_EQ(lib_Min(Variant("B"), Variant("a")), Variant("B")); // by character code
    // A tie gives the second value.
    EXPECT_EQ(lib_Min(Variant(2), Variant::number(2.0)).kind(), Variant::Kind::Double);
    EXPECT_EQ(lib_Max(Variant::int16(2), Variant(2)).kind(), Variant::Kind::Int32);

    // Numeric zero, false, unset and empty text turn into null. The text 0 and the zero date do
    // not, so the kind of the value decides as well as its content.
    EXPECT_TRUE(lib_ValueOrNull(Variant("")).isNull());
    EXPECT_EQ(lib_ValueOrNull(Variant("0")), Variant("0"));
    EXPECT_TRUE(lib_ValueOrNull(Variant(0)).isNull());
    EXPECT_TRUE(lib_ValueOrNull(Variant::boolean(false)).isNull());
    EXPECT_TRUE(lib_ValueOrNull(Variant()).isNull());
    EXPECT_EQ(lib_ValueOrNull(Variant(5)), Variant(5));
    EXPECT_TRUE(lib_ValueOrNull(Variant::date(0)).isDate());
}

TEST(ValueHelpers, LeadingNumberAndNumericText)
{
    // Blanks between digits are skipped, so 1 2 3abc reads as 123. A number too large for a double
    // gives 0 instead of infinity.
    EXPECT_EQ(leadingNumber(" 1 2 3abc"), 123);
    EXPECT_EQ(leadingNumber("-4.5e1x"), -45);
    EXPECT_EQ(leadingNumber("abc"), 0);
    EXPECT_EQ(leadingNumber("1e999"), 0);
    EXPECT_TRUE(isNumericText(" 65 "));
    EXPECT_TRUE(isNumericText("6.5e1"));
    EXPECT_FALSE(isNumericText(""));
    EXPECT_FALSE(isNumericText("x41"));
    EXPECT_FALSE(isNumericText("1e"));
}

namespace {

// The replacement loops as the rules state them, one whole-text copy per replacement (the
// references only for the ASCII codes the generated texts can hold).
QString stepwiseStrReplace(QString text, const QString& sought, const QString& replacement, bool adapt, bool rescan)
{
    if (sought.isEmpty())
        return text;
    // Without this the loop would find the sought text inside what it just inserted and never end,
    // as when one apostrophe becomes two.
    if (rescan && replacement.contains(sought, Qt::CaseInsensitive))
        rescan = false;
    qsizetype from = 0;
    qsizetype p;
    while ((p = text.indexOf(sought, from, Qt::CaseInsensitive)) >= 0) {
        QString inserted = replacement;
        // 97 is the code of a small a, so a match that begins with a capital, a digit or a blank
        // gives a capital, and one that begins with a small letter a small one.
        if (adapt && !inserted.isEmpty())
            inserted[0] = text.at(p).unicode() < 97 ? inserted.at(0).toUpper() : inserted.at(0).toLower();
        text = text.left(p) + inserted + text.mid(p + sought.size());
        // A shorter insertion is searched again from its own position, so remaining blanks can
        // pair with it. One of equal or greater length moves on by a character, which guarantees
        // an end. A match formed with text to the left of p is not taken.
        from = !rescan ? p + inserted.size() : (inserted.size() >= sought.size() ? p + 1 : p);
    }
    return text;
}

QString stepwiseNumericReferences(QString text)
{
    qsizetype from = 0;
    qsizetype p;
    while ((p = text.indexOf(QStringLiteral("&#"), from)) >= 0) {
        const qsizetype semi = text.indexOf(u';', p + 2);
        // With no semicolon after this reference there is none for a later one either, so the
        // search can stop.
        if (semi < 0)
            break;
        const QString code = text.mid(p + 2, semi - p - 2);
        const double value = isNumericText(code) ? leadingNumber(code) : 0;
        const QString replacement = value >= 32 && value <= 127 ? QString(QChar(int(std::nearbyint(value)))) : " ";
        text.replace(p, semi - p + 1, replacement);
        // Stays at the replaced position because a decoded ampersand may open the next reference.
        // The loop still ends, since each replacement shortens the text by at least two
        // characters.
        from = p;
    }
    return text;
}

QString randomText(std::mt19937& rng, const QString& alphabet, int maxLength)
{
    // The length may be 0, so empty texts and empty sought strings come up too.
    const int n = std::uniform_int_distribution<int>(0, maxLength)(rng);
    QString s;
    for (int i = 0; i < n; ++i)
        s += alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng));
    return s;
}

} // namespace

TEST(StrReplace, BuiltInOnePassGivesWhatTheStepwiseRulesGive)
{
    // A fixed seed lets a failing case be repeated.
    std::mt19937 rng(20260314);
    for (int i = 0; i < 20000; ++i) {
        // Few letters in both cases and short lengths make matches, overlaps and insertions that
        // form new matches frequent.
        const QString text = randomText(rng, "aAbB ", 14);
        const QString sought = randomText(rng, "aAb ", 3);
        const QString replacement = randomText(rng, "abB ", 4);
        // The two flags run through their four combinations in every four rounds.
        const bool adapt = i % 2;
        const bool rescan = (i / 2) % 2;
        ASSERT_EQ(lib_StrReplace(text, sought, replacement, adapt, rescan),
            stepwiseStrReplace(text, sought, replacement, adapt, rescan))
            << text.toStdString() << " | " << sought.toStdString() << " | " << replacement.toStdString() << adapt
            << rescan;
    }
    for (int i = 0; i < 20000; ++i) {
        // The digits can spell 38, the ampersand, so references that produce further references
        // occur among the random texts.
        const QString text = randomText(rng, "&#;3869 x", 24);
        ASSERT_EQ(lib_ReplaceHTMLCodes(text, false, true, false, {}, false, {}), stepwiseNumericReferences(text))
            << text.toStdString();
    }
}

TEST(StrReplace, LargePageOfLineEndsAndReferences)
{
    // A copy of the whole text per replacement would not finish on a page this size.
    const int lines = 200000;
    QString page;
    for (int i = 0; i < lines; ++i)
        page += QStringLiteral("a&#66;\n");
    // The line feed is contained in its replacement, so the requested rescan must be dropped here.
    // Each line grows from 7 to 8 characters, and decoding then leaves 4: a, B, CR and LF.
    const QString crlf = lib_StrReplace(page, "\n", "\r\n", false, true);
    EXPECT_EQ(crlf.size(), page.size() + lines);
    const QString decoded = lib_ReplaceHTMLCodes(crlf, false, true, false, {}, false, {});
    EXPECT_EQ(decoded.size(), lines * 4);
    EXPECT_TRUE(decoded.startsWith("aB\r\naB\r\n"));
}
