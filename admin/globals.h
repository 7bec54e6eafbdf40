#pragma once

namespace qv {

// Program-wide state of the windows; one user-interface thread, nothing locks these.
extern bool gblnFormLoaded; // the main window's start-up has finished; never reset
extern bool gblnSettingsEverValid; // a validation of the Options window has passed in this run

// Back to the start-of-run values; for tests.
void resetAdminGlobals();

} // namespace qv
