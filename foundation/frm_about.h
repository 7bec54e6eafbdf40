#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

namespace qv {

// The About window; its OK button closes it. lib_LoadAboutBox fills and shows it.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    ~frmAbout() override;
    Ui::frmAbout& ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::frmAbout> m_ui;
};

} // namespace qv
