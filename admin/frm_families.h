#pragma once

#include "admin/family_changes.h"
#include "admin/family_record.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QListWidgetItem;

namespace Ui {
class frmFamilies;
}

namespace qv {

// The Families window, shown modal by the main window's Settings menu, which reads DBupdated
// afterwards. It edits one family at a time; the rules live in family_rules.h and family_changes.h.
// User-interface thread only.
class frmFamilies : public QDialog {
    Q_OBJECT
public:
    explicit frmFamilies(QWidget* parent = nullptr);
    ~frmFamilies() override;
    // A family was saved or deleted since the window was loaded.
    bool DBupdated() const { return m_DBupdated; }

    // The list, also for the attendance import.
    void RefreshFamilies(); // rows read again, list filled, first family loaded
    void RequeryFamilies(); // rows read again with the present view choices; the list stays as it is
    void FillFamilyList();
    void lvwFamilies_ItemClick(QListWidgetItem* item); // loads the entry's family into the edit controls
    void SelectFirstFamily();
    bool SelectFamily(const QString& key); // false when no entry has the key
    QString selectedKey() const; // "" when no entry is selected
    void ShowFamilyCounts();
    void SetEditing(bool editing);
    bool editing() const { return m_Editing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cmdAdd_Click();
    void cmdSave_Click();
    void cmdDelete_Click();
    void cmdCancel_Click();
    void cmdCopyList_Click();
    void cmdImport_Click();
    void chkShowParent_Click();
    void chkShowCurrFamsOnly_Click();
    bool txtFirstName_KeyPress(QKeyEvent* event); // false discards the key
    void txtLastName_Validate(); // warns once per family loaded
    // The warning held back when a press on a control took the focus from the last name box.
    void txtLastName_ValidateHeld();
    bool clickedOnPress(const QWidget* widget) const; // a press there begins a click the control acts on

    void clearEditControls();
    FamilyEdit editedFamily() const;
    std::vector<QCheckBox*> flagBoxes() const;

    std::unique_ptr<Ui::frmFamilies> m_ui;
    std::vector<FamilyRecord> m_Families; // the rows behind the list, in list order
    int m_CurrentRow = -1; // the loaded row of m_Families, -1 for none
    bool m_Loading = false;
    bool m_Editing = false;
    bool m_DBupdated = false;
    bool m_Loaded = false;
    bool m_LastNameWarned = false;
    bool m_LastNameCheckHeld = false;
    bool m_KeyRefusalShown = false; // lblMsg names a key the first name box refused
};

} // namespace qv
