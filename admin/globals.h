#pragma once

#include <QSet>
#include <QString>

namespace qv {

// Program-wide state of the windows; one user-interface thread, nothing locks these.
extern bool gblnFormLoaded; // the main window's start-up has finished; never reset
extern bool gblnSettingsEverValid; // a validation of the Options window has passed in this run
// Absent folders the settings name and the user chose not to create, in this Options session:
// one session (its opening, its Save and the reload after it) asks about each once.
extern QSet<QString> gAbsentFoldersDeclined;

// Back to the start-of-run values; for tests.
void resetAdminGlobals();

} // namespace qv
