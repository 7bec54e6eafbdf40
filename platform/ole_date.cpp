/*
 * Converts between calendar dates, clock times and day-count doubles. Below zero the fraction
 * still runs forward in time, so such a value cannot be added to as a plain number: split takes it
 * apart into a signed day count and a fraction, and fromDaysAndMs puts one together after carrying
 * whole days.
 */
#include "platform/ole_date.h"

#include <cmath>

namespace qv {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// The signed day count and the time fraction (always >= 0) of a date value.
void split(OleDate d, qint64* days, double* frac)
{
    // trunc cuts towards zero: -1.25 gives -1 day and 0.25, where floor would give -2.
    const double whole = std::trunc(d);
    *days = static_cast<qint64>(whole);
    *frac = std::fabs(d - whole);
}

OleDate fromDaysAndMs(qint64 days, qint64 ms)
{
    // ms may be negative or beyond one day: day 0 with -21600000 ms becomes day -1 with 64800000
    // ms, returned as -1.75.
    days += ms / 86400000;
    ms %= 86400000;
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    const double frac = ms / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}
} // namespace

bool dateSerial(int year, int month, int day, OleDate* out)
{
    // The century is added before months carry: year 99, month 13 becomes 1999 and then January
    // 2000.
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    // Carry months into years, then days from the first of that month.
    int m0 = month - 1;
    // Division cuts towards zero, so negative months need their own branch: month 0 gives m0 = -1,
    // one year back and m0 = 11.
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    if (year < 100 || year > 9999)
        return false;
    const QDate first(year, m0 + 1, 1);
    const QDate result = first.addDays(day - 1);
    if (!result.isValid() || result.year() < 100 || result.year() > 9999)
        return false;
    if (out)
        *out = static_cast<double>(kEpoch.daysTo(result));
    return true;
}

double timeSerial(int hours, int minutes, int seconds)
{
    const double total = hours * 3600.0 + minutes * 60.0 + seconds;
    return total / 86400.0;
}

OleDate combineDateTime(OleDate date, double time)
{
    qint64 days;
    double frac;
    split(date, &days, &frac);
    const qint64 ms = std::llround((frac + time) * kMsPerDay);
    return fromDaysAndMs(days, ms);
}

OleDate oleFromDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return kZeroDate;
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    const qint64 days = kEpoch.daysTo(local.date());
    return fromDaysAndMs(days, local.time().msecsSinceStartOfDay());
}

QDateTime dateTimeFromOle(OleDate d, Qt::TimeSpec spec)
{
    qint64 days;
    double frac;
    split(d, &days, &frac);
    qint64 ms = std::llround(frac * kMsPerDay);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += d >= 0 ? 1 : -1;
    }
    // spec only labels the clock time; nothing is shifted.
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), spec);
}

DateParts splitOleDate(OleDate d)
{
    const QDateTime dt = dateTimeFromOle(d);
    const QDate date = dt.date();
    const QTime time = dt.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()};
}

} // namespace qv
