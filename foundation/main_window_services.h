#pragma once

#include <QString>

class QWidget;

namespace qv {

// What the library needs of the main window; the main window implements it and registers itself
// for its lifetime. Called on the user-interface thread only.
class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;
    // frmMain.lblMsg: the status label's text (may hold one line break).
    virtual void setStatusText(const QString& text) = 0;
    // frmMain.Enabled: while false the whole window ignores keyboard and mouse input.
    virtual void setWindowEnabled(bool enabled) = 0;
    virtual bool windowEnabled() const = 0;
    // The main window's title, which the message box takes as its caption.
    virtual QString caption() const = 0;
    // frmMain.hWnd: the window itself, as owner of dialogs and shell calls.
    virtual QWidget* widget() = 0;
};

// The registered main window, or nullptr before it exists (and in most tests).
MainWindowServices* mainWindowServices();
void setMainWindowServices(MainWindowServices* services);

} // namespace qv
