#include "allocation/globals.h"
#include "allocation/main_window.h"

namespace qv {

int frmMain::srcFilesCount() const
{
    return gintSrcFilesCnt;
}

void frmMain::reloadSourceWithDebugList()
{
    LoadSource(false, true);
}

} // namespace qv
