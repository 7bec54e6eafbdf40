#pragma once

class QWidget;

namespace qv {

// The Families window's Import: reads the attendance sessions from a workbook into the day flags of
// the current families. owner is the Families window, which reads its list again afterwards.
// User-interface thread only.
void ImportAttendance(QWidget* owner);

} // namespace qv
