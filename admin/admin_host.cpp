/*
 * Holds one process-wide AdminHost pointer, null until set, and never deletes it.
 */
#include "admin/admin_host.h"

namespace qv {

namespace {
AdminHost* g_host = nullptr;
}

AdminHost* adminHost()
{
    return g_host;
}

void setAdminHost(AdminHost* host)
{
    g_host = host;
}

} // namespace qv
