#pragma once

#include "platform/ole_date.h"

#include <QSize>
#include <QString>
#include <functional>

namespace qv {

// The rules behind the display of the selected photo, without widgets.

// "ddd dd-mmm-yy - hh:nn" with the names of the user's language, as Mon 02-Mar-26 - 09:05.
QString photoDateText(OleDate when);

// The preview's size for a picture of size picture in a box of maxW x maxH: a portrait picture
// takes the box's height, any other its width, with the picture's proportions.
QSize fitPreviewSize(QSize picture, int maxW, int maxH);

// The path as the path label shows it: a leading blank and the path, then characters dropped at
// the front until widthOf(text) is no more than width (the first pass always drops the blank).
QString fitPathText(const QString& path, int width, const std::function<int(const QString&)>& widthOf);

// True when the photo belongs to another day, or the same day and another session, than the
// photo shown before it.
bool isNewDayOrSession(OleDate last, qint16 lastSession, OleDate now, qint16 session);

// The allocation rate: mode 1 the rate, 2 the time to go, 3 both, other modes "".
// "" while allocated photos are shown.
QString allocStatsText(int mode, bool showAllocated, int saveCount, float workSecs, int itemsInList);

} // namespace qv
