#pragma once

#include "admin/options_values.h"

#include <QDialog>
#include <QSet>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace Ui {
class frmSettings;
}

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

    // Writes the missing defaults, fills the controls from the stored settings and applies the
    // administrator's locks; afterwards nothing counts as changed.
    void LoadData();
    // Checks the values in the controls; the first failing check shows its message and the window.
    // fromMainWindow skips the transfer, portable-copy, web and CD folder checks.
    bool ValidateSettings(bool fromMainWindow);
    void Updated(bool updated);

    bool isUpdated() const { return m_Updated; }
    bool settingsValid() const { return m_SettingsValid; }
    // What the controls hold now.
    OptionsValues values() const;

    ~frmSettings() override;

protected:
    explicit frmSettings(QWidget* parent = nullptr);
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window as Close does, with its closing rule.
    void reject() override;

private:
    void Form_Load();
    void Form_QueryUnload();
    void connectHandlers();
    void cmdSave_Click();
    void save();
    // The folder picker for a box, opening at the folder it holds (tokens expanded), else at the
    // folder orElse holds, else at home; a chosen folder goes into the box in token form.
    void lookup(QLineEdit* box, const QString& prompt, QLineEdit* orElse = nullptr);
    void LoadResizeExclFamilies(int familyId);

    void resizeBoxChanged(QCheckBox* box, QSlider* maxDim, QSlider* quality);
    void batchXfrDirRule();
    void EnablePrivacyText();
    void ShowResizeExifNote();
    static void ShowMaxDimCaption(QSlider* slider, QLabel* label);
    static void ShowQualityCaption(QSlider* slider, QLabel* label);

    // Enables a control unless the administrator's file gives its setting.
    void enableUnlessLocked(QWidget* control, bool enabled);
    void lock(QWidget* control, bool lockedColour);
    void unlockAll();
    void endProgram();

    std::unique_ptr<Ui::frmSettings> m_ui;
    QSet<QWidget*> m_locked;
    bool m_LoadingData = false;
    bool m_Updated = false;
    bool m_SettingsValid = false;
    bool m_closing = false;
    bool m_saving = false;
    bool m_ending = false;
};

} // namespace qv
