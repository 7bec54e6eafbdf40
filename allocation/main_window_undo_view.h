#pragma once

#include <memory>

namespace qv {

class clsUndos;
class frmMain;

// A new, empty clsUndos showing its label and commands in the window and taking reviewed photos
// out of its source list.
std::unique_ptr<clsUndos> makeWindowUndos(frmMain& window);

} // namespace qv
