#include "admin/attendance_import.h"

#include "admin/attendance_match.h"
#include "admin/frm_families.h"

namespace qv {

bool ImportAttendance(QWidget* owner)
{
    auto* families = qobject_cast<frmFamilies*>(owner);
    const QString key = families ? families->selectedKey() : QString();
    if (!RunAttendanceImport(owner))
        return false;
    if (families) {
        families->RequeryFamilies();
        families->FillFamilyList();
        if (key.isEmpty() || !families->SelectFamily(key))
            families->SelectFirstFamily();
    }
    return true;
}

} // namespace qv
