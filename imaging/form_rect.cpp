/*
 * Converts window rectangles to and from the setting text "bottom;left;right;top" and trims them
 * to squares. Parsing and formatting share that order, so a formatted rectangle reads back with
 * the same four numbers.
 */
#include "imaging/form_rect.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// Whole numbers as the setting may hold them: blanks around, a sign, a fraction rounded half to even.
std::optional<int> wholeNumber(const QString& part)
{
    bool ok = false;
    const QString t = part.trimmed();
    const int i = t.toInt(&ok);
    // Plain whole numbers end here; the detour through double is for text such as "2.5", which
    // gives 2, or "3.5", which gives 4.
    if (ok)
        return i;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    const double r = std::nearbyint(d);
    // Checked before the cast, because converting a double beyond the int range is undefined.
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(r);
}

} // namespace

std::optional<FormRect> ParseFormRect(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() < 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = wholeNumber(parts.at(i));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    return FormRect { v[0], v[1], v[2], v[3] };
}

QString FormatFormRect(const WinRect& r)
{
    return QStringLiteral("%1;%2;%3;%4").arg(r.bottom).arg(r.left).arg(r.right).arg(r.top);
}

std::optional<QString> FormRectText(const QRect& outer)
{
    if (outer.x() < 0 || outer.y() < 0)
        return std::nullopt;
    return FormatFormRect(toWinRect(outer));
}

// A 700 x 600 rectangle at 140,112 keeps that corner and becomes 600 x 600, its right edge moving
// from 840 to 740.
FormRect MakeSquare(FormRect r)
{
    if (r.width() != r.height()) {
        const int side = std::min(r.width(), r.height());
        r.bottom = r.top + side;
        r.right = r.left + side;
    }
    return r;
}

} // namespace qv
