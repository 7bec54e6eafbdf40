/*
 * Text and value helpers: trimming, searching, replacing, decoding HTML references, comparing
 * Variants and reading numbers out of text. Most are independent, but lib_Trim defines what counts
 * as blank for several of them, lib_Max and lib_Min rest on compareValues, and
 * lib_ReplaceHTMLCodes uses lib_StrReplace together with isNumericText and leadingNumber. Searches
 * that return a position count from 1, with 0 for not found. No state is kept between calls.
 */
#include "foundation/conversion.h"

#include <cmath>

namespace qv {

namespace {

Qt::CaseSensitivity sensitivity(int compareMode)
{
    // Any mode other than kCompareText compares case-sensitively.
    return compareMode == kCompareText ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// Windows-1252 in 0x80-0x9F, where it differs from Latin-1; the numeric references of pages
// made on Windows mean these characters.
QChar ansiChar(int code)
{
    static const char16_t k80[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    // Code 0x80 takes entry 0, which is 0x20AC. Codes outside the range equal their Latin-1
    // character and pass through.
    if (code >= 0x80 && code <= 0x9F)
        return QChar(k80[code - 0x80]);
    return QChar(static_cast<char16_t>(code));
}

bool isDigit(QChar c)
{
    // Accepts ASCII digits only, where QChar::isDigit would also take those of other scripts.
    return c >= u'0' && c <= u'9';
}

} // namespace

// Strips spaces only; tabs and line ends stay, unlike with QString::trimmed(). A text of nothing
// but spaces becomes empty.
QString lib_Trim(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u' ')
        ++start;
    while (end > start && text.at(end - 1) == u' ')
        --end;
    return text.mid(start, end - start);
}

QString lib_AddChars(QString text, const QString& chars, bool onlyIfMissing, bool atStart, bool atBothEnds)
{
    text = lib_Trim(text);
    // atBothEnds overrides atStart; with neither set the characters go to the end.
    const bool front = atBothEnds || atStart;
    const bool back = atBothEnds || !atStart;
    if (front && !(onlyIfMissing && text.startsWith(chars)))
        text.prepend(chars);
    if (back && !(onlyIfMissing && text.endsWith(chars)))
        text.append(chars);
    return text;
}

int lib_CountOccurrences(const QString& text, const QString& sought, int compareMode)
{
    if (sought.isEmpty())
        return 0;
    int count = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (qsizetype p = text.indexOf(sought, 0, sensitivity(compareMode)); p >= 0;
         p = text.indexOf(sought, p + 1, sensitivity(compareMode)))
        ++count;
    return count;
}

QString lib_DropChars(QString text, const QString& chars, bool repeat, bool fromStart)
{
    text = lib_Trim(text);
    // Every text starts and ends with an empty string, so with repeat the loop below would not
    // end.
    if (chars.isEmpty())
        return text;
    // Without repeat the loop runs once. Matching ignores case, and spaces uncovered by a removal
    // are not trimmed, so they stop the next match.
    do {
        if (fromStart && text.startsWith(chars, Qt::CaseInsensitive))
            text.remove(0, chars.size());
        else if (!fromStart && text.endsWith(chars, Qt::CaseInsensitive))
            text.chop(chars.size());
        else
            break;
    } while (repeat);
    return text;
}

int compareValues(const Variant& a, const Variant& b, int compareMode)
{
    // Null sorts below everything else, and two nulls are equal.
    if (a.isNull() || b.isNull())
        return (a.isNull() ? 0 : 1) - (b.isNull() ? 0 : 1);
    if (a.isText() || b.isText()) {
        // An empty value beside a text is compared as text. Against any other kind a text is the
        // greater one whatever it holds, so "5" ranks above the number 10.
        if ((a.isText() || a.isEmpty()) && (b.isText() || b.isEmpty()))
            return QString::compare(a.text(), b.text(), sensitivity(compareMode));
        return a.isText() ? 1 : -1;
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    // Values that are neither less nor greater count as equal, which includes NaN.
    return x < y ? -1 : (x > y ? 1 : 0);
}

Variant lib_Max(const Variant& a, const Variant& b)
{
    // One null makes the result null, although compareValues could rank it. On a tie b is
    // returned, here and in lib_Min.
    if (a.isNull() || b.isNull())
        return Variant::null();
    return compareValues(a, b) > 0 ? a : b;
}

Variant lib_Min(const Variant& a, const Variant& b)
{
    if (a.isNull() || b.isNull())
        return Variant::null();
    return compareValues(a, b) < 0 ? a : b;
}

Variant lib_Nz(const Variant& value, const Variant& defaultValue)
{
    // Zero and a text of spaces count as values and are kept.
    if (value.isNull() || value.isEmpty() || (value.isText() && value.text().isEmpty()))
        return defaultValue;
    return value;
}

QString lib_Plural(int count, const QString& stem, const QString& singular, const QString& plural)
{
    // Only exactly 1 is singular; 0 and negative counts take the plural.
    return stem + (count == 1 ? singular : plural);
}

QString lib_RemoveQuotes(QString text)
{
    text = lib_Trim(text);
    // The length test keeps a lone quote, which is both first and last character, from being taken
    // for a pair. One pair is removed, and spaces inside it stay.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

QString lib_ReplaceHTMLCodes(QString text, bool namedEntities, bool numericReferences, bool replaceTabs,
    const QString& tabReplacement, bool replaceLineEnds, const QString& lineEndReplacement)
{
    if (namedEntities) {
        // The last two arguments turn case adaptation off and rescanning on. The names are matched
        // without regard to case.
        text = lib_StrReplace(text, QStringLiteral("&nbsp;"), QStringLiteral(" "), false, true);
        text = lib_StrReplace(text, QStringLiteral("&quot;"), QStringLiteral("\""), false, true);
        text = lib_StrReplace(text, QStringLiteral("&lt;"), QStringLiteral("<"), false, true);
        text = lib_StrReplace(text, QStringLiteral("&gt;"), QStringLiteral(">"), false, true);
    }
    if (replaceTabs)
        text.replace(u'\t', tabReplacement);
    if (replaceLineEnds) {
        // Pairs go first; replacing the line feed alone would leave the carriage return behind. A
        // carriage return on its own is not touched.
        text.replace(QStringLiteral("\r\n"), lineEndReplacement);
        text.replace(u'\n', lineEndReplacement);
    }
    if (numericReferences) {
        // Gets the text between "&#" and ";". Numbers from 32 to 255 become a character; anything
        // else, such as 9, 8217 or x41, becomes a single space.
        const auto decode = [](QStringView code) {
            if (isNumericText(code.toString())) {
                const double value = leadingNumber(code.toString());
                if (value >= 32 && value <= 255)
                    return QString(ansiChar(static_cast<int>(std::nearbyint(value))));
            }
            return QStringLiteral(" ");
        };
        // Built front to back (a page may hold many references). The last decoded character
        // stays pending: a decoded "&" may start a new reference with what follows.
        QString out;
        out.reserve(text.size());
        QString pending;
        qsizetype pos = 0;
        for (;;) {
            // In "&#38;#65;" the first reference leaves "&" pending with "#65;" next. Together
            // they form a new reference, so the result is "A" and the "&" is never written out.
            if (pending == QLatin1String("&") && pos < text.size() && text.at(pos) == u'#') {
                const qsizetype semi = text.indexOf(u';', pos + 1);
                if (semi < 0)
                    break;
                pending = decode(QStringView(text).mid(pos + 1, semi - pos - 1));
                pos = semi + 1;
                continue;
            }
            const qsizetype p = text.indexOf(QStringLiteral("&#"), pos);
            const qsizetype semi = p < 0 ? -1 : text.indexOf(u';', p + 2);
            // Without a semicolon ahead no later reference can be complete either, so the rest is
            // copied as it stands.
            if (semi < 0)
                break;
            // The pending character did not join what follows, so it is final and goes out before
            // the plain text in between.
            out += pending;
            out += QStringView(text).mid(pos, p - pos);
            pending = decode(QStringView(text).mid(p + 2, semi - p - 2));
            pos = semi + 1;
        }
        out += pending;
        out += QStringView(text).mid(pos);
        text = out;
    }
    return text;
}

int lib_RevInStr(std::optional<int> distanceFromEnd, const QString& text, const QString& sought, int compareMode)
{
    if (sought.isEmpty())
        return 0;
    // The limit applies to where a match starts; it may run on past it. For "a" in "abcabc" a
    // distance of 3 gives limit 4 and position 4, a distance of 4 gives limit 3 and position 1. No
    // distance means the whole text, the same as a distance of 1.
    const qsizetype limit = distanceFromEnd ? text.size() + 1 - *distanceFromEnd : text.size();
    int found = 0;
    // Searches forwards and keeps the last start within the limit.
    for (qsizetype p = text.indexOf(sought, 0, sensitivity(compareMode)); p >= 0 && p + 1 <= limit;
         p = text.indexOf(sought, p + 1, sensitivity(compareMode)))
        found = static_cast<int>(p + 1);
    return found;
}

QString lib_StrReplace(QString text, const QString& sought, const QString& replacement, bool adaptCase, bool rescan)
{
    if (sought.isEmpty())
        return text;
    // A replacement holding the sought text would be replaced again and again.
    if (rescan && replacement.contains(sought, Qt::CaseInsensitive))
        rescan = false;
    const auto adapted = [&](QChar at) {
        QString inserted = replacement;
        // The first character of the match decides: below 97, which covers capitals, digits and
        // most punctuation, the replacement starts in upper case, otherwise in lower. "Cat" with
        // "dog" gives "Dog".
        if (adaptCase && !inserted.isEmpty())
            inserted[0] = at.unicode() < 97 ? inserted.at(0).toUpper() : inserted.at(0).toLower();
        return inserted;
    };
    // Built front to back, so that a page with many line ends does not cost a copy per
    // replacement. With rescan the last inserted text stays pending: the next search starts
    // inside it (one character in, or at its start when it is shorter than the sought text)
    // and may find an occurrence that runs on into the rest of the text.
    QString out;
    out.reserve(text.size());
    QString pending;
    qsizetype pendingFrom = 0;
    qsizetype from = 0;
    for (;;) {
        if (!pending.isEmpty()) {
            // One character less than the sought text is enough to finish a match that begins
            // inside pending, and too little for one that begins after it.
            const QString junction = pending + text.mid(from, sought.size() - 1);
            const qsizetype q = junction.indexOf(sought, pendingFrom, Qt::CaseInsensitive);
            if (q >= 0) {
                out += QStringView(pending).left(q);
                // Advances past the characters the match took from text. The replacement does not
                // contain the sought text, so a match uses at least one of them and the loop moves
                // forward. Replacing two spaces by one in "a", four spaces, "b" matches three
                // times and leaves a single space.
                from += q + sought.size() - pending.size();
                pending = adapted(junction.at(q));
                pendingFrom = pending.size() >= sought.size() ? 1 : 0;
                continue;
            }
            out += pending;
            pending.clear();
        }
        const qsizetype p = text.indexOf(sought, from, Qt::CaseInsensitive);
        if (p < 0)
            break;
        out += QStringView(text).mid(from, p - from);
        const QString inserted = adapted(text.at(p));
        from = p + sought.size();
        if (rescan) {
            // An empty replacement leaves nothing pending, so a match formed by closing the gap is
            // not found: dropping "ab" from "aabb" leaves "ab".
            pending = inserted;
            pendingFrom = inserted.size() >= sought.size() ? 1 : 0;
        } else {
            out += inserted;
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

QString lib_TrimNull(const QString& text)
{
    const qsizetype p = text.indexOf(QChar(0));
    // Cuts at the first zero character; a text without one is returned whole.
    return p < 0 ? text : text.left(p);
}

Variant lib_Val(const Variant& value)
{
    if (value.isNull())
        return Variant::null();
    if (!value.isText()) {
        switch (value.kind()) {
        case Variant::Kind::Int16:
        case Variant::Kind::Int32:
        case Variant::Kind::Double:
            return Variant::number(value.toDouble());
        case Variant::Kind::Date:
            // A date yields the number its display text begins with, as leadingNumber reads it.
            return Variant::number(leadingNumber(value.displayText()));
        default: // empty, and a truth value whose text is a word
            return Variant::number(0.0);
        }
    }
    const QString text = value.text();
    // Truth words give Int16 values, with -1 for true. Text that is blank or rejected below gives
    // an Int16 zero, while text that parses gives a Double.
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return Variant::int16(0);
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return Variant::int16(-1);
    if (lib_Trim(text).isEmpty())
        return Variant::int16(0);

    QString number;
    bool digitSeen = false;
    bool pointSeen = false;
    // Reads an amount such as "$ 1,234.50 each": sign and leading space are skipped, the comma is
    // dropped, and the space after the digits ends the number, giving 1234.5. Any other character
    // rejects the text, so "12 apples" gives 12 but "12apples" and "-5" give 0.
    for (const QChar c : text) {
        if (isDigit(c)) {
            number.append(c);
            digitSeen = true;
        } else if (c == u',') {
            // A comma or point must follow a digit and come before any decimal point, so ".5" and
            // "1.5,0" give 0.
            if (!digitSeen || pointSeen)
                return Variant::int16(0);
        } else if (c == u'.') {
            if (!digitSeen || pointSeen)
                return Variant::int16(0);
            number.append(c);
            pointSeen = true;
        } else if (c == u'\u00A3' || c == u'$') {
            if (digitSeen)
                return Variant::int16(0);
        } else if (c == u' ') {
            if (digitSeen)
                break;
        } else {
            return Variant::int16(0);
        }
    }
    // Reached when the text holds only currency signs and spaces.
    if (!digitSeen)
        return Variant::number(0.0);
    return Variant::number(number.toDouble());
}

Variant lib_ValueOrNull(const Variant& value)
{
    // An empty text or a zero becomes null; a text of spaces stays, and so do values that are
    // neither text nor number.
    if (value.isText())
        return value.text().isEmpty() ? Variant::null() : value;
    if (value.isNumber())
        return value.toDouble() == 0.0 ? Variant::null() : value;
    return value;
}

double leadingNumber(const QString& text)
{
    QString s;
    s.reserve(text.size());
    // Blanks are dropped everywhere, even between digits, so "1 2 3abc" reads as 123.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n')
            s.append(c);
    qsizetype i = 0;
    QString number;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+'))
        number.append(s.at(i++));
    bool digits = false;
    while (i < s.size() && isDigit(s.at(i))) {
        number.append(s.at(i++));
        digits = true;
    }
    if (i < s.size() && s.at(i) == u'.') {
        number.append(s.at(i++));
        while (i < s.size() && isDigit(s.at(i))) {
            number.append(s.at(i++));
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    if (i < s.size() && (s.at(i).toLower() == u'e' || s.at(i).toLower() == u'd')) {
        qsizetype j = i + 1;
        QString exponent = QStringLiteral("e");
        if (j < s.size() && (s.at(j) == u'-' || s.at(j) == u'+'))
            exponent.append(s.at(j++));
        bool expDigits = false;
        while (j < s.size() && isDigit(s.at(j))) {
            exponent.append(s.at(j++));
            expDigits = true;
        }
        if (expDigits)
            number.append(exponent);
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    // A number too large for a double, such as "1e999", gives 0 rather than infinity.
    return ok && std::isfinite(v) ? v : 0.0;
}

// Follows the grammar of leadingNumber but demands that the whole text fits it. Spaces and tabs
// are allowed at the ends only, so "1 2" is refused, and so is "3e", whose exponent has no digits.
// Size is not checked: "1e999" passes here although leadingNumber returns 0 for it.
bool isNumericText(const QString& text)
{
    QString s = text;
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+'))
        ++i;
    bool digits = false;
    while (i < s.size() && isDigit(s.at(i))) {
        ++i;
        digits = true;
    }
    if (i < s.size() && s.at(i) == u'.') {
        ++i;
        while (i < s.size() && isDigit(s.at(i))) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < s.size() && (s.at(i).toLower() == u'e' || s.at(i).toLower() == u'd')) {
        ++i;
        if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+'))
            ++i;
        bool expDigits = false;
        while (i < s.size() && isDigit(s.at(i))) {
            ++i;
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    // Leftover characters after the number make the text non-numeric.
    return i == s.size();
}

} // namespace qv
