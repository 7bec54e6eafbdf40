/*
 * Refuses to start during an edit, runs the import and, if rows changed, refills the list.
 */
#include "admin/attendance_import.h"

#include "admin/attendance_match.h"
#include "admin/frm_families.h"
#include "foundation/message_box.h"

namespace qv {

bool ImportAttendance(frmFamilies& form)
{
    // The refill below would load over the edits.
    if (form.editing()) {
        showAppBox(MsgIcon::Exclamation, QStringLiteral("Save or cancel the family you are editing before importing."));
        return false;
    }
    const QString key = form.selectedKey();
    const bool changed = RunAttendanceImport(&form);
    if (changed) {
        form.RefreshFamilies();
        // A family missing from the refilled list gives way to the first; with nothing selected
        // before, nothing is selected.
        if (!key.isEmpty() && !form.SelectFamily(key))
            form.SelectFirstFamily();
    }
    return changed;
}

} // namespace qv
