#pragma once

class QWidget;

namespace qv {

// The maintenance window, modeless; shows the one instance, loading it first when needed.
void ShowDebugForm();
// The loaded maintenance window, or nullptr.
QWidget* loadedDebugForm();

} // namespace qv
