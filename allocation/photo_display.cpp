/*
 * Works out how a selected photo is shown: its date text, preview size, shortened path, day or
 * session break and the allocation rate. Each function takes plain values and keeps no state
 * between calls. Text width comes through a callback, so no font is needed here.
 */
#include "allocation/photo_display.h"

#include "allocation/source_scan.h"
#include "foundation/value_format.h"
#include "platform/variant.h"

#include <QLocale>
#include <cmath>

namespace qv {

QString photoDateText(OleDate when)
{
    return QLocale().toString(dateTimeFromOle(when), QStringLiteral("ddd dd-MMM-yy - hh:mm"));
}

QSize fitPreviewSize(QSize picture, int maxW, int maxH)
{
    // An empty picture gets the whole box, which also keeps the divisions below from dividing by
    // zero.
    if (picture.isEmpty())
        return QSize(maxW, maxH);
    const qint64 w = picture.width(), h = picture.height();
    if (h > w)
        return QSize(int(maxH * w / h), maxH);
    return QSize(maxW, int(maxW * h / w));
}

QString fitPathText(const QString& path, int width, const std::function<int(const QString&)>& widthOf)
{
    QString text = QLatin1Char(' ') + path;
    do
        text.remove(0, 1);
    while (!text.isEmpty() && widthOf(text) > width);
    return text;
}

bool isNewDayOrSession(OleDate last, qint16 lastSession, OleDate now, qint16 session)
{
    return photoDay(now) != photoDay(last) || session != lastSession;
}

QString allocStatsText(int mode, bool showAllocated, int saveCount, float workSecs, int itemsInList)
{
    if (showAllocated)
        return {};
    const int n = saveCount;
    // Rounds to whole seconds and gives them as a fraction of a day: 90 becomes 90 / 86400.
    const auto span = [](double seconds) { return Variant::date(std::nearbyint(seconds) / 86400.0); };
    QString out;
    if (mode == 1 || mode == 3) {
        out = QString::number(n) + lib_FormatValue(2, Variant(n), Variant(QStringLiteral(" picture")))
            + QStringLiteral(" allocated in ") + lib_FormatValue(5, Variant::date(0), span(workSecs));
        if (n > 0)
            out += QStringLiteral(" = ") + QString::number(qint64(std::nearbyint(workSecs / n)))
                + QStringLiteral("s per file");
    }
    // With 100 s spent on 4 photos and 10 in the list, 250 s are to go.
    if ((mode == 2 || mode == 3) && n > 0)
        out += QStringLiteral(" (") + lib_FormatValue(4, Variant::date(0), span(double(workSecs) / n * itemsInList))
            + QStringLiteral(" to go)");
    return out;
}

} // namespace qv
