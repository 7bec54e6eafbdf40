#pragma once

class QWidget;

namespace qv {

// The Families window's Import: reads the attendance sessions from a workbook into the day flags of
// the current families. owner is the Families window (frmFamilies); the import refills its list and
// loads the family that was selected again (RequeryFamilies, FillFamilyList, SelectFamily).
// True when family rows were changed. User-interface thread only.
bool ImportAttendance(QWidget* owner);

} // namespace qv
