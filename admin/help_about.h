#pragma once

class QWidget;

namespace qv {

// The Help menu's three commands; owner is the main window.
void ShowHelp(QWidget* owner);
void CheckOnlineForUpdates(QWidget* owner);
void ShowAboutBox(QWidget* owner);

} // namespace qv
