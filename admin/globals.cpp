/*
 * Defines the windows' shared state and puts back its start-of-run values on request.
 */
#include "admin/globals.h"

namespace qv {

bool gblnFormLoaded = false;
bool gblnSettingsEverValid = false;
QSet<QString> gAbsentFoldersDeclined;

void resetAdminGlobals()
{
    gblnFormLoaded = false;
    gblnSettingsEverValid = false;
    gAbsentFoldersDeclined.clear();
}

} // namespace qv
