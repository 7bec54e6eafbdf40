/*
 * Builds the text naming the families that attend on both of two weekdays. Each date becomes a day
 * code, the codes pick the session columns the query tests, and each row found adds a line below
 * the heading. When no family matches, the heading stands alone.
 */
#include "allocation/both_days.h"

#include "platform/database.h"
#include "storage/families/family.h"

#include <QLocale>

namespace qv {

QString dayCode(int weekday)
{
    static const char* const codes[] = { "M", "T", "W", "TH", "F" };
    return weekday >= 1 && weekday <= 5 ? QString::fromLatin1(codes[weekday - 1]) : QString();
}

namespace {

// Column names are built from the fixed day codes only.
QString dayClause(const QString& code)
{
    // Either session counts as attending; "TH" tests FamDaysTHam and FamDaysTHpm.
    return QStringLiteral("(FamDays%1am <> 0 OR FamDays%1pm <> 0)").arg(code);
}

} // namespace

std::optional<QString> familiesForBothDays(Database& db, QDate today, QDate photoDay, bool showParent)
{
    const QString photoCode = dayCode(photoDay.dayOfWeek());
    const QString todayCode = dayCode(today.dayOfWeek());
    // An invalid date has weekday 0 and so ends here too.
    if (photoCode.isEmpty() || todayCode.isEmpty())
        return std::nullopt;
    const QLocale locale;
    QString message = QStringLiteral("Families that attend both today (") + locale.dayName(today.dayOfWeek())
        + QStringLiteral(") and the day the photo was taken (") + locale.dayName(photoDay.dayOfWeek())
        + QStringLiteral("):\n\n");
    // The % in '(%' survives arg() because no digit follows it.
    Statement st = db.prepare(QStringLiteral("SELECT FirstName, LastName, Parent FROM tblFamilies "
                                             "WHERE (\"Current\" <> 0 AND FirstName NOT LIKE '(%') "
                                             "AND (FamDaysOverride <> 0 OR (%1 AND %2)) "
                                             "ORDER BY FirstName COLLATE LOCALE, LastName COLLATE LOCALE")
                                  .arg(dayClause(todayCode), dayClause(photoCode)));
    while (st.next()) {
        const QString name = FormatFamilyName(st.value(0).text(), st.value(1));
        message += (showParent ? st.value(2).displayText() + QStringLiteral(" - ") : QString()) + name + '\n';
    }
    return message;
}

} // namespace qv
