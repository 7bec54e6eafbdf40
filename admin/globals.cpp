#include "admin/globals.h"

namespace qv {

bool gblnFormLoaded = false;
bool gblnSettingsEverValid = false;

void resetAdminGlobals()
{
    gblnFormLoaded = false;
    gblnSettingsEverValid = false;
}

} // namespace qv
