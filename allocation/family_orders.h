#pragma once

#include "storage/families/family.h"

#include <QString>

namespace qv {

class Database;

// The two orders every family list is built from: by parent and by first name, families whose
// first name begins with "(" after all others. Day flags hold FamDaysOverride already.
// Throws AppError when the table cannot be read; the orders then keep what they held.
struct FamilyOrders {
    colFamilies m_FamiliesByParent;
    colFamilies m_FamiliesByName;

    void read(Database& db);
};

// The queries behind the two orders (exposed for the tests).
QString familiesByParentSql();
QString familiesByNameSql();

} // namespace qv
