/*
 * Turns numbers and spans into display text, by a style from 1 to 11. lib_FormatValue handles the
 * ordinal suffix and the plural word from its first arguments; for the other styles it subtracts a
 * from b and hands the span to one of three formatters, in days up to style 8 and in milliseconds
 * after that. Each formatter rounds or cuts the span to a whole number first and then splits it,
 * so that carries reach the larger units.
 */
#include "foundation/value_format.h"

#include "foundation/conversion.h"

#include <cmath>

namespace qv {

namespace {

double toNumber(const Variant& v)
{
    return v.isText() ? leadingNumber(v.text()) : v.toDouble();
}

bool flag(const Variant& v, bool defaultValue)
{
    // An empty argument means not given, so the caller's default applies; a text counts as set
    // when lib_Val reads a non-zero number from it.
    if (v.isEmpty())
        return defaultValue;
    return v.isText() ? lib_Val(v).toDouble() != 0.0 : v.isTrue();
}

// At least `width` digits, the sign in front.
QString digits(qint64 n, int width = 2)
{
    const QString text = QString::number(n < 0 ? -n : n).rightJustified(width, u'0');
    return n < 0 ? u'-' + text : text;
}

// Rounds down where C++ division rounds toward zero, so the remainder is never negative for the
// positive divisors used here: -60 seconds by 3600 gives -1 and leaves 3540.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString ordinalSuffix(double a)
{
    // The teens must be caught before the last digit is looked at: 12 gives th, 22 gives nd.
    if (a >= 11 && a <= 20)
        return QStringLiteral("th");
    switch (static_cast<long long>(std::nearbyint(a)) % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString noun(double count, const QString& word)
{
    // Only exactly 1 is singular; 0 and 1.5 take the plural.
    if (count == 1)
        return word;
    const QChar last = word.isEmpty() ? QChar() : word.back().toLower();
    return word + (last == u'o' || last == u'x' || last == u'z' ? QStringLiteral("es") : QStringLiteral("s"));
}

// Styles 3 to 5: days rounded to whole seconds, then split.
QString clockDuration(int style, double days, bool hideHours, bool noSeconds)
{
    const qint64 total = std::llround(days * 86400.0);
    // Hours are not capped at a day: 1.5 days in style 3 gives 36:00:00.
    const qint64 hours = floorDiv(total, 3600);
    const qint64 minutes = (total - hours * 3600) / 60;
    const qint64 seconds = (total - hours * 3600) % 60;
    QString out;
    if (style == 3) {
        if (!(hideHours && days <= 0))
            out = digits(hours) + u':';
        out += digits(minutes);
        if (!noSeconds)
            out += u':' + digits(seconds);
        return out;
    }
    // For 0.0625 days, or 5400 seconds, style 4 gives "1h 30m" and style 5 "1h 30m 00s".
    if (hours > 0)
        out = QString::number(hours) + QStringLiteral("h ");
    out += QString::number(minutes) + u'm';
    if (style == 5)
        out += u' ' + digits(seconds) + u's';
    return out;
}

// Styles 6 to 8: whole days, years of 365 and months of 30 days.
QString calendarDuration(int style, double days, const Variant& c, const Variant& d)
{
    qint64 rest = std::llround(days);
    if (style == 8) {
        const qint64 years = floorDiv(rest, 365);
        const qint64 inYear = rest - years * 365;
        // Twelve months of 30 days fall short of 365, so 364 days split into 12 months and 4 days.
        const qint64 months = inYear / 30;
        const qint64 dayCount = inYear % 30;
        const QString given = c.isEmpty() ? QStringLiteral("yY mM dD") : c.displayText();
        QString t = given;
        // With d switched off, leading zero units are cut from the pattern: 5 days shrink "yY mM
        // dD" to "dD" and give "5D".
        if (!flag(d, true) && years == 0) {
            const qsizetype m = t.indexOf(u'm');
            if (m >= 0)
                t = t.mid(m);
            const qsizetype dd = t.indexOf(u'd');
            if (months == 0 && dd >= 0)
                t = t.mid(dd);
        }
        const std::pair<QChar, qint64> units[] = { { u'y', years }, { u'm', months }, { u'd', dayCount } };
        for (const auto& [letter, value] : units) {
            // Measured in the uncut pattern; the run length sets the minimum digits. 400 days give
            // "1Y 1M 5D" by default and "01-01-05" for yy-mm-dd. Capitals stay as labels.
            const qsizetype firstAt = given.indexOf(letter);
            if (firstAt < 0)
                continue;
            const int run = static_cast<int>(given.lastIndexOf(letter) - firstAt + 1);
            t.replace(QString(run, letter), digits(value, run));
        }
        return t;
    }
    QString out;
    if (style == 6) {
        const qint64 years = floorDiv(rest, 365);
        if (years > 0) {
            out = digits(years) + u'-';
            rest -= years * 365;
        }
    }
    const qint64 months = floorDiv(rest, 30);
    // A zero month is still written after a year, to hold its place: 367 days in style 6 give
    // 01-00-02. Style 7 has no years, so 400 days give 13-10.
    if (months > 0 || !out.isEmpty()) {
        out += digits(months) + u'-';
        rest -= months * 30;
    }
    return out + digits(rest);
}

// Styles 9 to 11: milliseconds, rounded once to the hundredths shown (or cut to the last unit shown).
QString stopwatch(int style, double ms, bool hideHours, bool noSeconds)
{
    const bool minutesOnly = style != 9 && noSeconds;
    const bool hundredths = style == 9 || (style == 11 && !minutesOnly);
    // Rounding before the split lets 59996 ms become 00:01:00.00 in style 9, while style 10 cuts
    // it to 00:00:59.
    qint64 rest = hundredths ? std::llround(ms / 10.0) * 10 : static_cast<qint64>(std::floor(ms));
    QString out;
    if (!(hideHours && ms <= 0)) {
        const qint64 hours = floorDiv(rest, 3600000);
        out = digits(hours) + u':';
        rest -= hours * 3600000;
    }
    const qint64 minutes = floorDiv(rest, 60000);
    if (minutesOnly)
        return out + digits(minutes);
    out += digits(minutes) + u':';
    rest -= minutes * 60000;
    const qint64 seconds = floorDiv(rest, 1000);
    if (style == 10)
        return out + digits(seconds);
    rest -= seconds * 1000;
    return out + digits(seconds) + u'.' + digits(rest / 10);
}

} // namespace

QString lib_FormatValue(int style, const Variant& a, const Variant& b, const Variant& c, const Variant& d)
{
    if (a.isNull() || style < 1 || style > 11)
        return {};
    if (style == 1)
        return ordinalSuffix(toNumber(a));
    if (style == 2)
        return noun(toNumber(a), b.displayText());
    // Checked only now because styles 1 and 2 do not need b as a number.
    if (b.isNull())
        return {};
    const double span = toNumber(b) - toNumber(a);
    // Keeps the later conversions within 64 bits: 1.0e13 days are 8.64e17 seconds, below the limit
    // of about 9.2e18. NaN and infinity are turned away too.
    if (!std::isfinite(span) || std::fabs(span) > 1.0e13)
        return {};
    if (style <= 5)
        return clockDuration(style, span, flag(c, false), flag(d, false));
    if (style <= 8)
        return calendarDuration(style, span, c, d);
    return stopwatch(style, span, flag(c, false), flag(d, false));
}

} // namespace qv
