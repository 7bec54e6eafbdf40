#pragma once

#include <QDialog>

namespace qv {

// The Families window, shown modal by the main window's Settings menu. User-interface thread only.
class frmFamilies : public QDialog {
    Q_OBJECT
public:
    explicit frmFamilies(QWidget* parent = nullptr);
    ~frmFamilies() override;
    // A family was saved or deleted since the window was loaded.
    bool DBupdated() const { return m_DBupdated; }

private:
    bool m_DBupdated = false;
};

} // namespace qv
