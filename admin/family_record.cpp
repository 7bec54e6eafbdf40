/*
 * Reads tblFamilies into FamilyRecord values. Both queries share selectList, which fixes the
 * column order, and readRow, which picks the values up by position, so the two have to change
 * together. Empty optional texts, and values in the date columns that are not dates, become Null
 * on the way.
 */
#include "admin/family_record.h"

#include "storage/families/database.h"

namespace qv {

const std::array<const char*, kFamilyFlagCount> kFamilyFlagColumns
    = { "Current", "NoUploadToWeb", "NoCopyToCd", "FamDaysMam", "FamDaysTam", "FamDaysWam", "FamDaysTHam", "FamDaysFam",
          "FamDaysMpm", "FamDaysTpm", "FamDaysWpm", "FamDaysTHpm", "FamDaysFpm", "FamDaysOverride" };

namespace {

QString selectList()
{
    QString sql = QStringLiteral("SELECT FamilyID, FirstName, LastName, Parent, StartDate, EndDate");
    for (const char* column : kFamilyFlagColumns)
        sql += QStringLiteral(", \"%1\"").arg(QLatin1String(column));
    return sql + QStringLiteral(" FROM tblFamilies");
}

Variant textOrNull(const Variant& v)
{
    if (v.isNull() || v.isEmpty())
        return Variant::null();
    return Variant(v.displayText());
}

Variant dateOrNull(const Variant& v)
{
    return v.isDate() ? v : Variant::null();
}

FamilyRecord readRow(const Statement& st)
{
    FamilyRecord r;
    r.FamilyID = static_cast<int32_t>(st.value(0).toDouble());
    r.FirstName = st.value(1).displayText();
    r.LastName = textOrNull(st.value(2));
    r.Parent = textOrNull(st.value(3));
    r.StartDate = dateOrNull(st.value(4));
    r.EndDate = dateOrNull(st.value(5));
    // The flags follow the six fixed columns, so flags[0], "Current", is value 6 and the last flag
    // is value 19.
    for (int i = 0; i < kFamilyFlagCount; ++i)
        r.flags[i] = st.value(6 + i).isTrue();
    return r;
}

} // namespace

// "K12" gives 12, while "K", "12" and "K1x" give none.
std::optional<int32_t> familyIdFromKey(const QString& key)
{
    if (!key.startsWith(QLatin1Char('K')))
        return std::nullopt;
    bool ok = false;
    const int id = key.mid(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

std::vector<FamilyRecord> QueryFamilies(bool currentOnly, bool showParent)
{
    QString sql = selectList();
    if (currentOnly)
        sql += QStringLiteral(" WHERE \"Current\"<>0");
    // The "(" families come last in any case, then by the same key the list always used.
    const QString lead = showParent ? QStringLiteral("Parent") : QStringLiteral("FirstName");
    // The first term is 0 for ordinary names and 1 for those beginning with "(". A Null parent or
    // last name counts as empty, because joining a Null with || would make the whole key Null.
    // Equal keys fall back on FamilyID, so the order stays the same from one query to the next.
    sql += QStringLiteral(" ORDER BY (substr(FirstName,1,1)='('),"
                          " (CASE WHEN substr(FirstName,1,1)='(' THEN 'zzz'||FirstName ELSE coalesce(%1,'') END)"
                          " || coalesce(LastName,'') COLLATE LOCALE, FamilyID")
               .arg(lead);
    Statement st = DbConn().prepare(sql);
    std::vector<FamilyRecord> rows;
    while (st.next())
        rows.push_back(readRow(st));
    return rows;
}

std::optional<FamilyRecord> ReadFamily(int32_t familyID)
{
    Statement st = DbConn().prepare(selectList() + QStringLiteral(" WHERE FamilyID=?"));
    st.bind(1, Variant::int32(familyID));
    if (!st.next())
        return std::nullopt;
    return readRow(st);
}

} // namespace qv
