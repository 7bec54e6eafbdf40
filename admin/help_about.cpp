#include "admin/help_about.h"

namespace qv {

void ShowHelp(QWidget*) {}
void CheckOnlineForUpdates(QWidget*) {}
void ShowAboutBox(QWidget*) {}

} // namespace qv
