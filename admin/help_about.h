#pragma once

#include <QString>

class QWidget;

namespace qv {

// The version as the About box and the update check give it: major, ".", minor in two digits.
QString VersionText();

// The help page beside the program.
QString HelpFilePath();

// The Help menu's three commands; owner is the main window.
void ShowHelp(QWidget* owner);
void CheckOnlineForUpdates(QWidget* owner);
void ShowAboutBox(QWidget* owner);

} // namespace qv
