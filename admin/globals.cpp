#include "admin/globals.h"

namespace qv {

bool gblnFormLoaded = false;

void resetAdminGlobals()
{
    gblnFormLoaded = false;
}

} // namespace qv
