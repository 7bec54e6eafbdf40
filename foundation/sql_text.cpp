/*
 * Builds SQL criteria whose values travel beside the text as bound parameters, and sorts tables
 * and lists in place. lib_SQLWhere brackets the field with lib_BracketName, sends dates through
 * lib_DateToSQL and wildcard texts through likePattern, and returns a clause that the next call
 * can extend. The lib_SortArray overloads go to two templates that check the arguments, let
 * sortedOrder work out an order of row numbers, copy the cells in that order and write them back.
 */
#include "foundation/sql_text.h"

#include "foundation/conversion.h"
#include "platform/app_error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

constexpr long kErrSubscript = 9;

[[noreturn]] void subscriptOutOfRange()
{
    throw AppError(kErrSubscript, QStringLiteral("lib_SortArray"), QStringLiteral("Subscript out of range"));
}

bool isTextCell(const QString&)
{
    return true;
}
bool isTextCell(const Variant& v)
{
    return v.isText();
}
int compareCells(const QString& a, const QString& b, bool asText)
{
    return asText ? QString::compare(a, b, Qt::CaseInsensitive) : QString::compare(a, b);
}
int compareCells(const Variant& a, const Variant& b, bool asText)
{
    // Once the first key has decided for text, numbers and dates further down are compared by what
    // they display, so one rule holds for the whole range.
    if (asText)
        return QString::compare(a.displayText(), b.displayText(), Qt::CaseInsensitive);
    return compareValues(a, b);
}

// Rows first..last, resolved and checked against a table of `size` rows.
std::optional<std::pair<int, int>> rowRange(qsizetype size, int base, std::optional<int> first, std::optional<int> last)
{
    int lo = first.value_or(0);
    const int hi = last.value_or(static_cast<int>(size) - 1);
    lo = std::max(lo, base);
    // A range of one row or none returns before the bounds check, so an empty table raises
    // nothing. With 2 rows and base 1, lo and hi are both 1 and the table stays as it is.
    if (lo >= hi)
        return std::nullopt;
    if (lo < 0 || hi >= size)
        subscriptOutOfRange();
    return std::make_pair(lo, hi);
}

// Sorts row numbers instead of rows: keys C, A, B in rows 1 to 3 give the order 2, 3, 1.
template <class Cell, class KeyOf> std::vector<int> sortedOrder(int lo, int hi, KeyOf key)
{
    std::vector<int> order;
    order.reserve(static_cast<size_t>(hi - lo + 1));
    for (int r = lo; r <= hi; ++r)
        order.push_back(r);
    // Fixed once for the whole sort, because choosing text or value anew for each pair could give
    // std::stable_sort an inconsistent order.
    const bool asText = isTextCell(key(lo));
    std::stable_sort(
        order.begin(), order.end(), [&](int x, int y) { return compareCells(key(x), key(y), asText) < 0; });
    return order;
}

template <class Cell>
void sortTable(QList<QList<Cell>>& table, int columnCount, int keyColumn, int base, std::optional<int> first,
    std::optional<int> last)
{
    const int lastColumn = base + columnCount - 1;
    // A columnCount below 1 puts lastColumn before base, so no keyColumn passes and the call
    // raises even for an empty table.
    if (base < 0 || keyColumn < base || keyColumn > lastColumn)
        subscriptOutOfRange();
    const auto range = rowRange(table.size(), base, first, last);
    if (!range)
        return;
    const auto [lo, hi] = *range;
    // All rows of the range are measured before any is written, so a short row raises while the
    // table is still unchanged.
    for (int r = lo; r <= hi; ++r)
        if (table[r].size() <= lastColumn)
            subscriptOutOfRange();
    const std::vector<int> order = sortedOrder<Cell>(lo, hi, [&](int r) -> const Cell& { return table[r][keyColumn]; });
    std::vector<QList<Cell>> work;
    work.reserve(order.size());
    // The moving columns are copied out first; writing straight back would overwrite rows still to
    // be read.
    for (const int r : order)
        work.push_back(table[r].mid(base, columnCount));
    for (size_t i = 0; i < work.size(); ++i) {
        QList<Cell>& row = table[lo + static_cast<int>(i)];
        std::copy(work[i].cbegin(), work[i].cend(), row.begin() + base);
    }
}

template <class Cell>
void sortList(
    QList<Cell>& list, int columnCount, int keyColumn, int base, std::optional<int> first, std::optional<int> last)
{
    if (base < 0 || keyColumn != 1 || keyColumn < base || keyColumn > base + columnCount - 1)
        subscriptOutOfRange();
    const auto range = rowRange(list.size(), base, first, last);
    if (!range)
        return;
    const auto [lo, hi] = *range;
    const std::vector<int> order = sortedOrder<Cell>(lo, hi, [&](int r) -> const Cell& { return list[r]; });
    std::vector<Cell> work;
    work.reserve(order.size());
    for (const int r : order)
        work.push_back(list[r]);
    std::copy(work.cbegin(), work.cend(), list.begin() + lo);
}

} // namespace

QString lib_BracketName(QString name, bool removeBrackets)
{
    name = lib_Trim(name);
    if (removeBrackets)
        return name.remove(u']').remove(u'[');
    // A name that already opens with a bracket counts as finished, so bracketing it a second time
    // changes nothing.
    if (name.startsWith(u'['))
        return name;
    // Only the first dot divides: a.b.c becomes [a].[b.c].
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        return u'[' + name.left(dot) + QStringLiteral("].[") + name.mid(dot + 1) + u']';
    return u'[' + name + u']';
}

SqlCondition lib_DateToSQL(OleDate value)
{
    double bound = value;
    // Truncation leaves the signed fraction and fabs drops the sign, so -1.25 binds 0.25, which is
    // 06:00.
    if (value <= 0) // no date part: the time of day alone
        bound = std::fabs(value - std::trunc(value));
    return { QStringLiteral("?"), { Variant::date(bound) } };
}

QString likePattern(const QString& wildcards)
{
    QString pattern;
    pattern.reserve(wildcards.size());
    for (const QChar c : wildcards) {
        if (c == u'*') {
            pattern += u'%';
        } else if (c == u'?') {
            pattern += u'_';
        } else {
            // The escape character is escaped too, or a backslash in the text would act on the
            // character after it. The text 50%* becomes 50\%%, a literal percent sign and then any
            // run.
            if (c == u'%' || c == u'_' || c == u'\\')
                pattern += u'\\';
            pattern += c;
        }
    }
    return pattern;
}

SqlCondition lib_SQLWhere(const QString& field, QString op, const Variant& value, SqlCondition clause, int kind,
    bool addWhere, bool joinAnd, bool includeNulls)
{
    if (!clause.text.isEmpty())
        clause.text += joinAnd ? QStringLiteral(" AND (") : QStringLiteral(" OR (");
    else
        clause.text = addWhere ? QStringLiteral(" WHERE (") : QStringLiteral(" (");
    const QString bracketed = lib_BracketName(field, false);
    // Settled before op is rewritten below: an "=" with a wildcard turns into LIKE and would
    // otherwise pick up the null test.
    const QString nullTail = includeNulls && op != QLatin1String("=")
        ? QStringLiteral(" OR ") + bracketed + QStringLiteral(" Is Null")
        : QString();
    clause.text += bracketed;

    // Captures op by reference, so a LIKE chosen further down is what gets written. Text and value
    // are added together to keep the question marks and the value list in step.
    const auto bind = [&](const Variant& v, const QString& extra = QString()) {
        clause.text += op + u'?' + extra + nullTail;
        clause.values.append(v);
    };
    // In SQL a comparison with a bound null is never true, so the test is spelled out and nothing
    // is bound.
    if (value.isNull()) {
        clause.text += op == QLatin1String("=") ? QStringLiteral(" Is Null") : QStringLiteral(" Is Not Null");
    } else if (value.isDate()) {
        if (kind == 1) {
            bind(Variant(value.displayText()));
        } else {
            const SqlCondition date = lib_DateToSQL(value.toDouble());
            clause.text += op + date.text + nullTail;
            clause.values += date.values;
        }
    } else if (value.isText()) {
        const QString text = value.text();
        const bool wildcard = text.contains(u'*') || text.contains(u'?');
        const QString given = op.trimmed().simplified().toUpper();
        const bool like = given == QLatin1String("LIKE") || given == QLatin1String("NOT LIKE");
        if (like)
            op = u' ' + given + u' '; // an explicit LIKE stays what it says
        else if (wildcard)
            op = op == QLatin1String("=") ? QStringLiteral(" LIKE ") : QStringLiteral(" NOT LIKE ");
        // Field Name with op "<>", text A* and includeNulls gives [Name] NOT LIKE ? ESCAPE '\' OR
        // [Name] Is Null, with A% bound.
        if (kind == 0 || kind == 1) {
            // Under LIKE a "%" or "_" of the text is itself, not a wildcard.
            if (wildcard || like)
                bind(Variant(likePattern(text)), QStringLiteral(" ESCAPE '\\'"));
            else
                bind(value);
        } else {
            bind(Variant::number(leadingNumber(text)));
        }
    } else if (kind == 1) {
        bind(Variant(value.displayText()));
    } else {
        // The empty value counts as 0, as it does in arithmetic.
        bind(value.isEmpty() ? Variant::int32(0) : value);
    }
    clause.text += u')';
    return clause;
}

void lib_SortArray(QList<QStringList>& table, int columnCount, int keyColumn, int base, std::optional<int> first,
    std::optional<int> last)
{
    sortTable<QString>(table, columnCount, keyColumn, base, first, last);
}

void lib_SortArray(QList<QList<Variant>>& table, int columnCount, int keyColumn, int base, std::optional<int> first,
    std::optional<int> last)
{
    sortTable<Variant>(table, columnCount, keyColumn, base, first, last);
}

void lib_SortArray(
    QStringList& list, int columnCount, int keyColumn, int base, std::optional<int> first, std::optional<int> last)
{
    sortList<QString>(list, columnCount, keyColumn, base, first, last);
}

void lib_SortArray(
    QList<Variant>& list, int columnCount, int keyColumn, int base, std::optional<int> first, std::optional<int> last)
{
    sortList<Variant>(list, columnCount, keyColumn, base, first, last);
}

} // namespace qv
