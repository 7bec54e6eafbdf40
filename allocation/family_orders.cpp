#include "allocation/family_orders.h"

#include "platform/database.h"

namespace qv {

namespace {

// Names are joined with || and Null taken as "", as the key of each family, sorted as the user's
// language sorts them; families whose first name begins with "(" come last, by first name. Case is
// ignored, as the Families window's checks do; FamilyID keeps equal keys in a stable order.
QString orderedBy(const QString& leading)
{
    return QStringLiteral("SELECT * FROM tblFamilies ORDER BY (FirstName LIKE '(%'), (CASE WHEN FirstName LIKE "
                          "'(%' THEN 'zzz' || FirstName ELSE COALESCE(%1, '') END || COALESCE(LastName, '')) "
                          "COLLATE LOCALE, FamilyID")
        .arg(leading);
}

bool flag(const Statement& st, int column)
{
    return column >= 0 && st.value(column).isTrue();
}

void fill(Database& db, const QString& sql, colFamilies& out)
{
    Statement st = db.prepare(sql);
    const int cId = st.columnIndex(QStringLiteral("FamilyID"));
    const int cFirst = st.columnIndex(QStringLiteral("FirstName"));
    const int cLast = st.columnIndex(QStringLiteral("LastName"));
    const int cParent = st.columnIndex(QStringLiteral("Parent"));
    const int cCurrent = st.columnIndex(QStringLiteral("Current"));
    const int cWeb = st.columnIndex(QStringLiteral("NoUploadToWeb"));
    const int cCd = st.columnIndex(QStringLiteral("NoCopyToCd"));
    const int cOverride = st.columnIndex(QStringLiteral("FamDaysOverride"));
    const auto day = [&](const char* name) { return st.columnIndex(QString::fromLatin1(name)); };
    const int cMam = day("FamDaysMam"), cTam = day("FamDaysTam"), cWam = day("FamDaysWam"), cTHam = day("FamDaysTHam"),
              cFam = day("FamDaysFam");
    const int cMpm = day("FamDaysMpm"), cTpm = day("FamDaysTpm"), cWpm = day("FamDaysWpm"), cTHpm = day("FamDaysTHpm"),
              cFpm = day("FamDaysFpm");
    if (cId < 0 || cFirst < 0)
        db.fail(QStringLiteral("tblFamilies has no FamilyID or FirstName column"));
    while (st.next()) {
        clsFamily& f = out.Add(static_cast<int32_t>(st.value(cId).toDouble()));
        // The Families window never stores a Null first name; one from outside lists as "".
        f.FirstName = st.value(cFirst).isNull() ? QString() : st.value(cFirst).displayText();
        f.LastName = cLast >= 0 ? st.value(cLast) : Variant::null();
        f.Parent = cParent >= 0 ? st.value(cParent) : Variant::null();
        f.Current = flag(st, cCurrent);
        f.NoUploadToWeb = flag(st, cWeb);
        f.NoCopyToCd = flag(st, cCd);
        const bool all = flag(st, cOverride);
        f.FamDaysMam = flag(st, cMam) || all;
        f.FamDaysTam = flag(st, cTam) || all;
        f.FamDaysWam = flag(st, cWam) || all;
        f.FamDaysTHam = flag(st, cTHam) || all;
        f.FamDaysFam = flag(st, cFam) || all;
        f.FamDaysMpm = flag(st, cMpm) || all;
        f.FamDaysTpm = flag(st, cTpm) || all;
        f.FamDaysWpm = flag(st, cWpm) || all;
        f.FamDaysTHpm = flag(st, cTHpm) || all;
        f.FamDaysFpm = flag(st, cFpm) || all;
    }
}

} // namespace

QString familiesByParentSql()
{
    return orderedBy(QStringLiteral("Parent"));
}
QString familiesByNameSql()
{
    return orderedBy(QStringLiteral("FirstName"));
}

void FamilyOrders::read(Database& db)
{
    colFamilies byParent;
    colFamilies byName;
    fill(db, familiesByParentSql(), byParent);
    fill(db, familiesByNameSql(), byName);
    m_FamiliesByParent = std::move(byParent);
    m_FamiliesByName = std::move(byName);
}

} // namespace qv
