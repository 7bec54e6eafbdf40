#pragma once

class QWidget;

namespace qv {

class frmFamilies;

// The Families window's Import: reads the attendance sessions from a workbook into the day flags of
// the current families, then refills the window's list and loads the family that was selected
// again. True when family rows were changed. User-interface thread only.
bool ImportAttendance(frmFamilies& form);

} // namespace qv
