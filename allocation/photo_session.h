#pragma once

#include "platform/ole_date.h"

#include <QString>

namespace qv {

class clsEXIFreader;

// Session codes of a photo's time of day (photoSession of the source scan).
inline constexpr int kSessionNone = 0;
inline constexpr int kSessionMorning = 1;
inline constexpr int kSessionAfternoon = 2;

// Monday 1 to Sunday 7 (the zero date is a Saturday).
int PhotoWeekday(OleDate photo);

// The weekday and session a photo was taken in, for the day filter; a photo taken at a session's
// end itself is in that session.
struct PhotoSlot {
    int weekday = 6;
    int session = kSessionNone;
};
PhotoSlot photoSlot(OleDate photo, OleDate morningSessEnd, OleDate afternoonSessEnd);

// The photo's date taken when useExif is set and the reader finds one, else its file's last-write
// time in local time; the zero date for a file that is not there. Never throws.
OleDate PhotoDateTime(const QString& path, bool useExif, clsEXIFreader& reader);

} // namespace qv
