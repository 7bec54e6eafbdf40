#pragma once

#include <QDateTime>

namespace qv {

// Dates as the program stores and compares them: days since 30 December 1899, the fraction
// being the time of day. Dates before that day have a negative whole part and a positive
// time fraction (-1.25 is 29 December 1899, 06:00).
using OleDate = double;

inline constexpr OleDate kZeroDate = 0.0;

// Year, month and day with carry: month 13 is January of the next year, month 0 December of
// the year before, day 0 the last day of the month before. Years 0-29 mean 2000-2029, 30-99
// mean 1930-1999. Returns false when the result falls outside the years 100 to 9999.
bool dateSerial(int year, int month, int day, OleDate* out);
// Hours, minutes and seconds with carry, as a signed fraction of a day (24:00 is 1.0).
double timeSerial(int hours, int minutes, int seconds);
// A date plus a time fraction that may carry across midnight.
OleDate combineDateTime(OleDate date, double time);

// Local-time conversions; a QDateTime that is not valid gives the zero date.
OleDate oleFromDateTime(const QDateTime& dt);
QDateTime dateTimeFromOle(OleDate d, Qt::TimeSpec spec = Qt::LocalTime);

struct DateParts {
    int year, month, day, hour, minute, second, millisecond;
};
DateParts splitOleDate(OleDate d);

} // namespace qv
