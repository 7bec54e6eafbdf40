#pragma once

#include "platform/variant.h"
#include "platform/workbook.h"

#include <QString>
#include <array>
#include <vector>

class QWidget;

namespace qv {

// The ten session flags in the workbook's column order B to K.
inline constexpr std::array<const char*, 10> kAttendanceColumns = { "FamDaysMam", "FamDaysMpm", "FamDaysTam",
    "FamDaysTpm", "FamDaysWam", "FamDaysWpm", "FamDaysTHam", "FamDaysTHpm", "FamDaysFam", "FamDaysFpm" };
inline constexpr int kAttendanceRows = 100;
inline constexpr int kAttendanceMarkColumn = 13; // M

struct AttendanceFamily {
    qint32 familyId = 0;
    QString firstName;
    Variant lastName; // Null when the family has none
    std::array<bool, 10> days {};
};

struct AttendanceOutcome {
    std::vector<AttendanceFamily> applied; // families with their new flags, in the order they were read
    QString familiesNotFound; // one line per family, each ending with "\n"
    QString childrenNotFound; // column A of each unmarked row, 100 down to 2, each ending with "\n"
    // The same rows as the report shows them: a row whose spelling fits several families names them.
    QString childrenNotFoundShown;
};

// Matches the current families against the sheet: clears column M in rows 2-100, marks each applied
// row "y" and works out every family's flags. A row goes to the family spelt as it is; by its spelling
// with accents and case aside only when no family is spelt so and no other family's name reads the
// same, so that one row never gives its days to two children. Changes nothing else. Throws AppError
// for a day cell that is no truth value or a first name of more than 20 words.
AttendanceOutcome matchAttendance(WorkbookGrid& sheet, const std::vector<AttendanceFamily>& currentFamilies);

// The Families window's Import: asks for the workbook, reads and matches it whole, writes the flags of
// the matched families in one transaction, shows the marked sheet and the report. True when family rows
// were changed. Every failure is told to the user and leaves the families as they were.
bool RunAttendanceImport(QWidget* owner);

} // namespace qv
