#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class frmDebug;
}

namespace qv {

// The maintenance window, modeless, one instance at a time; it deletes itself when closed.
class frmDebug : public QWidget {
    Q_OBJECT
public:
    explicit frmDebug(QWidget* parent = nullptr);
    ~frmDebug() override;

    void cmdResetForms_Click();
    void cmdSrcFilesDebug_Click();
    void cmdSrcFilesToClipboard_Click();
    void cmdSyncDatesMfromE_Click();

    std::unique_ptr<::Ui::frmDebug> ui;
};

// Shows the one maintenance window, loading it first when needed.
void ShowDebugForm();
// The loaded maintenance window, or nullptr.
QWidget* loadedDebugForm();

} // namespace qv
