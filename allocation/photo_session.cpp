/*
 * Sorts photos by weekday and time of day and reads a photo's date. The session test here compares
 * milliseconds since midnight, so the day part of the session ends does not count. The date falls
 * back from EXIF to the file and then to the zero date.
 */
#include "allocation/photo_session.h"

#include "allocation/source_scan.h"
#include "foundation/file_operations.h"
#include "imaging/exif_reader.h"
#include "platform/app_error.h"

namespace qv {

namespace {

// UTC keeps the stored wall-clock fields as they are: no daylight-saving gap moves them.
int msOfDay(OleDate d)
{
    return dateTimeFromOle(d, Qt::UTC).time().msecsSinceStartOfDay();
}

} // namespace

int PhotoSession(OleDate photo, OleDate morningSessEnd, OleDate afternoonSessEnd)
{
    const int t = msOfDay(photo);
    if (t <= msOfDay(morningSessEnd))
        return kSessionMorning;
    // Reached only after the morning's end: with ends at 13:00 and 18:00, 13:00:00.001 is the
    // first afternoon moment.
    if (t <= msOfDay(afternoonSessEnd))
        return kSessionAfternoon;
    return kSessionNone;
}

int PhotoWeekday(OleDate photo)
{
    return dateTimeFromOle(photo, Qt::UTC).date().dayOfWeek();
}

PhotoSlot photoSlot(OleDate photo, OleDate morningSessEnd, OleDate afternoonSessEnd)
{
    return { PhotoWeekday(photo), photoSession(photo, morningSessEnd, afternoonSessEnd) };
}

OleDate PhotoDateTime(const QString& path, bool useExif, clsEXIFreader& reader)
{
    if (useExif) {
        try {
            OleDate taken = kZeroDate;
            if (exifDateTaken(reader, path, &taken))
                return taken;
        } catch (const AppError&) {
        }
    }
    try {
        return lib_FileDate(path, QStringLiteral("M"));
    } catch (const AppError&) {
        return kZeroDate;
    }
}

} // namespace qv
