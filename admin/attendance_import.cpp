#include "admin/attendance_import.h"

namespace qv {

void ImportAttendance(QWidget*) { }

} // namespace qv
