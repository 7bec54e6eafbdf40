#pragma once

#include "platform/ole_date.h"

#include <QString>

namespace qv {

class clsEXIFreader;

// Session codes of a photo's time of day.
inline constexpr int kSessionNone = 0;
inline constexpr int kSessionMorning = 1;
inline constexpr int kSessionAfternoon = 2;

// 1 at or before the morning end, else 2 at or before the afternoon end, else 0. Times of day
// are compared in whole milliseconds, so a photo taken at an end itself is in that session.
int PhotoSession(OleDate photo, OleDate morningSessEnd, OleDate afternoonSessEnd);

// Monday 1 to Sunday 7 (the zero date is a Saturday).
int PhotoWeekday(OleDate photo);

// The weekday and session a photo was taken in, for the day filter.
struct PhotoSlot {
    int weekday = 6;
    int session = kSessionNone;
};
PhotoSlot photoSlot(OleDate photo, OleDate morningSessEnd, OleDate afternoonSessEnd);

// The photo's date taken when useExif is set and the reader finds one, else its file's last-write
// time in local time; the zero date for a file that is not there. Never throws.
OleDate PhotoDateTime(const QString& path, bool useExif, clsEXIFreader& reader);

} // namespace qv
