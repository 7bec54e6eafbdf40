#include "platform/variant.h"

#include <QLocale>

#include <cmath>

namespace qv {

QString Variant::displayText() const
{
    switch (m_kind) {
    case Kind::Empty:
    case Kind::Null:
        return {};
    case Kind::Text:
        return text();
    case Kind::Bool:
        return toDouble() != 0.0 ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int16:
    case Kind::Int32:
        return QString::number(static_cast<qint64>(toDouble()));
    case Kind::Double: {
        const double v = toDouble();
        if (v == std::trunc(v) && std::fabs(v) < 1e15)
            return QString::number(static_cast<qint64>(v));
        return QString::number(v, 'g', 15);
    }
    case Kind::Date: {
        const double d = toDouble();
        const QDateTime dt = dateTimeFromOle(d);
        const bool hasDate = std::trunc(d) != 0.0;
        const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
        if (hasDate && hasTime)
            return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (hasTime)
            return dt.toString(QStringLiteral("hh:mm:ss"));
        return dt.toString(QStringLiteral("yyyy-MM-dd"));
    }
    }
    return {};
}

bool operator==(const Variant& a, const Variant& b)
{
    if (a.isText() || b.isText())
        return a.isText() && b.isText() && a.text() == b.text();
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toDouble() == b.toDouble();
}

} // namespace qv
