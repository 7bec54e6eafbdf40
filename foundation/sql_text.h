#pragma once

#include "platform/ole_date.h"
#include "platform/variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// A piece of SQL for SQLite: the text with a "?" for every value, and the values to bind in that order.
// Values never become part of the text.
struct SqlCondition {
    QString text;
    QList<Variant> values;
};

// A column or table name in square brackets ("tbl.col" gives "[tbl].[col]"), or with removeBrackets the
// name without any. Names come from the program's fixed lists, never from outside.
QString lib_BracketName(QString name, bool removeBrackets);

// A date-time as one bound value: the date part only when the value lies after 30 December 1899, the time
// part only when it has one.
SqlCondition lib_DateToSQL(OleDate value);

// The clause so far with one more bracketed criterion on field: " WHERE (" or " (" to start, " AND (" or
// " OR (" after. Kind 0 binds texts as texts, kind 1 binds every value as text, another kind binds the
// number at the start of a text. A text holding "*" or "?" is matched with LIKE (NOT LIKE for another
// operator than "=", LIKE or NOT LIKE), "*" and "?" meaning any run and any one character; under LIKE
// every other character of the text, "%" and "_" too, matches only itself. A null value gives
// "Is Null" or "Is Not Null"; with includeNulls an operator other than "=" also matches null columns.
SqlCondition lib_SQLWhere(const QString& field, QString op, const Variant& value, SqlCondition clause, int kind,
    bool addWhere, bool joinAnd, bool includeNulls);

// The LIKE pattern (escaped with "\") matching a text whose "*" and "?" are wildcards.
QString likePattern(const QString& wildcards);

// Stable ascending sort of rows first..last (the table's own bounds when omitted; a first row below base
// is raised to base) by the key column. Columns are numbered from 0 as stored; the columns base to
// base + columnCount - 1 move with their row, others stay. Text keys (decided by the first row's key)
// compare ignoring case, others by value. Raises AppError 9 for a key column or row outside the table.
void lib_SortArray(QList<QStringList>& table, int columnCount, int keyColumn, int base,
    std::optional<int> first = std::nullopt, std::optional<int> last = std::nullopt);
void lib_SortArray(QList<QList<Variant>>& table, int columnCount, int keyColumn, int base,
    std::optional<int> first = std::nullopt, std::optional<int> last = std::nullopt);
// One-dimensional lists: the key column must be 1.
void lib_SortArray(QStringList& list, int columnCount, int keyColumn, int base, std::optional<int> first = std::nullopt,
    std::optional<int> last = std::nullopt);
void lib_SortArray(QList<Variant>& list, int columnCount, int keyColumn, int base,
    std::optional<int> first = std::nullopt, std::optional<int> last = std::nullopt);

} // namespace qv
