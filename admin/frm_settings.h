#pragma once

#include <QDialog>

namespace qv {

// The Options window, modeless. One instance at a time: load() creates it hidden (its load places it,
// writes the defaults of missing settings and fills the controls); closing it runs its close rules and
// deletes it. User-interface thread only.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    // The loaded window, or nullptr.
    static frmSettings* loaded();
    // The loaded window, loaded hidden first when there is none.
    static frmSettings* load();

    void LoadData();
    // Checks the values in the controls; the first failing check shows its message and the window.
    // fromMainWindow skips the transfer, portable-copy, web and CD folder checks.
    bool ValidateSettings(bool fromMainWindow);
    void Updated(bool updated);

    ~frmSettings() override;

protected:
    explicit frmSettings(QWidget* parent = nullptr);
};

} // namespace qv
