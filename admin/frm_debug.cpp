#include "admin/frm_debug.h"

namespace qv {

void ShowDebugForm() {}

QWidget* loadedDebugForm()
{
    return nullptr;
}

} // namespace qv
