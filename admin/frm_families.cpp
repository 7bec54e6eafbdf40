/*
 * Runs the dialog in which families are listed, added, edited, saved and deleted. m_Families holds
 * the queried rows and the list items carry their keys; choosing an item finds its row by key and
 * fills the boxes. User edits reach SetEditing, which locks the list and the view choices, while
 * m_Loading keeps fills by code from counting as edits. After the stored rows change, the order is
 * RequeryFamilies, FillFamilyList, then a selection. The last name is checked when its box loses
 * the focus, or a little later when a click is under way.
 */
#include "admin/frm_families.h"

#include "admin/attendance_import.h"
#include "admin/family_rules.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "foundation/window_helpers.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/seam.h"
#include "storage/settings.h"
#include "ui_frm_families.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <utility>

namespace qv {

namespace {

// Items are matched to rows by this key and not by their position in the list.
constexpr int kKeyRole = Qt::UserRole;

// No error leaves an event handler: it is reported and the window stays open.
template <class F> void guarded(const char* procName, F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmFamilies.") + QLatin1String(procName), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmFamilies.") + QLatin1String(procName));
    }
}

// On means a numeric value of exactly 1; the two view boxes store "1" and "0".
bool settingIsOne(const char* key)
{
    return lib_Val(Variant(GetIniSetting(QLatin1String(key)))).toDouble() == 1.0;
}

} // namespace

frmFamilies::frmFamilies(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmFamilies>())
{
    m_ui->setupUi(this);
    auto& ui = *m_ui;
    // Before the buttons' own handlers, so that a warning kept for the click comes before its action.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        connect(button, &QAbstractButton::clicked, this, [this] { txtLastName_ValidateHeld(); });
    connect(ui.cmdAdd, &QPushButton::clicked, this, [this] { guarded("cmdAdd_Click", [this] { cmdAdd_Click(); }); });
    connect(ui.cmdSave, &QPushButton::clicked, this, [this] { guarded("cmdSave_Click", [this] { cmdSave_Click(); }); });
    connect(ui.cmdDelete, &QPushButton::clicked, this,
        [this] { guarded("cmdDelete_Click", [this] { cmdDelete_Click(); }); });
    connect(ui.cmdCancel, &QPushButton::clicked, this,
        [this] { guarded("cmdCancel_Click", [this] { cmdCancel_Click(); }); });
    connect(ui.cmdCopyList, &QPushButton::clicked, this, [this] { cmdCopyList_Click(); });
    connect(ui.cmdImport, &QPushButton::clicked, this,
        [this] { guarded("cmdImport_Click", [this] { cmdImport_Click(); }); });
    connect(ui.chkShowParent, &QCheckBox::toggled, this,
        [this] { guarded("chkShowParent_Click", [this] { chkShowParent_Click(); }); });
    connect(ui.chkShowCurrFamsOnly, &QCheckBox::toggled, this,
        [this] { guarded("chkShowCurrFamsOnly_Click", [this] { chkShowCurrFamsOnly_Click(); }); });
    connect(ui.lvwFamilies, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The held check compares the box with the family still loaded, so it has to run before
        // the new item replaces both.
        txtLastName_ValidateHeld();
        if (item)
            guarded("lvwFamilies_ItemClick", [this, item] { lvwFamilies_ItemClick(item); });
    });
    // A click on the entry already current (after Add took its highlight) loads it again.
    connect(ui.lvwFamilies, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        txtLastName_ValidateHeld();
        // After an ordinary click the change of current item has already filled the ID box, and
        // this test keeps the family from being loaded twice.
        if (m_ui->txtFamilyID->text().isEmpty())
            guarded("lvwFamilies_ItemClick", [this, item] { lvwFamilies_ItemClick(item); });
    });
    // toggled and textChanged also fire when code fills the controls; SetEditing ignores those
    // calls while m_Loading is set. textEdited, used for the first name, fires for the user's
    // edits only.
    for (QCheckBox* box : flagBoxes())
        connect(box, &QCheckBox::toggled, this, [this] { SetEditing(true); });
    connect(ui.txtLastName, &QLineEdit::textChanged, this, [this] { SetEditing(true); });
    connect(ui.txtParent, &QLineEdit::textChanged, this, [this] { SetEditing(true); });
    // Edits the key filter never sees (the Delete key, the context menu, undo) count as editing too.
    connect(ui.txtFirstName, &QLineEdit::textEdited, this, [this] { SetEditing(true); });
    ui.txtFirstName->installEventFilter(this);
    ui.txtLastName->installEventFilter(this);

    guarded("Form_Load", [this] {
        {
            // Without the blockers, setting the boxes would run their click handlers, which write
            // the settings back and refresh the list too early.
            const QSignalBlocker b1(m_ui->chkShowParent);
            const QSignalBlocker b2(m_ui->chkShowCurrFamsOnly);
            m_ui->chkShowParent->setChecked(settingIsOne("ShowParent"));
            m_ui->chkShowCurrFamsOnly->setChecked(settingIsOne("CurrFamsOnly1"));
        }
        m_Loaded = true;
        RefreshFamilies();
    });
}

frmFamilies::~frmFamilies() = default;

// The boxes come in the order of kFamilyFlagColumns, so boxes[i] belongs to flags[i]. Each column
// needs a check box of the matching name in the form: findChild gives a null pointer for a missing
// one, and the callers use the pointers untested.
std::vector<QCheckBox*> frmFamilies::flagBoxes() const
{
    std::vector<QCheckBox*> boxes;
    for (const char* column : kFamilyFlagColumns)
        boxes.push_back(findChild<QCheckBox*>(QStringLiteral("chk") + QLatin1String(column)));
    return boxes;
}

void frmFamilies::RequeryFamilies()
{
    // m_CurrentRow is an index into the rows about to be replaced, so it is dropped first. If the
    // query throws, no row counts as loaded, and the last name check does nothing.
    m_CurrentRow = -1;
    m_Families = QueryFamilies(m_ui->chkShowCurrFamsOnly->isChecked(), m_ui->chkShowParent->isChecked());
}

void frmFamilies::RefreshFamilies()
{
    RequeryFamilies();
    FillFamilyList();
    SelectFirstFamily();
}

void frmFamilies::FillFamilyList()
{
    QListWidget* list = m_ui->lvwFamilies;
    {
        // Clearing and filling the list can change its current item, and each change would load a
        // family into the boxes. The list is left without a current item, and the caller then
        // selects one.
        const QSignalBlocker blocker(list);
        list->clear();
        const bool showParent = m_ui->chkShowParent->isChecked();
        for (const FamilyRecord& family : m_Families) {
            auto* item = new QListWidgetItem(familyListText(family, showParent), list);
            item->setData(kKeyRole, family.key());
        }
        list->setCurrentItem(nullptr);
        list->clearSelection();
    }
    ShowFamilyCounts();
}

void frmFamilies::ShowFamilyCounts()
{
    // Counts what the list shows, so the families hidden by the current-only choice are not
    // included.
    QStringList texts;
    for (int i = 0; i < m_ui->lvwFamilies->count(); ++i)
        texts << m_ui->lvwFamilies->item(i)->text();
    m_ui->lblSrcCnt->setText(familyCountsText(texts));
}

void frmFamilies::lvwFamilies_ItemClick(QListWidgetItem* item)
{
    if (!item)
        return;
    const std::optional<int32_t> id = familyIdFromKey(item->data(kKeyRole).toString());
    int row = -1;
    // Without a valid key the loop is skipped and row stays -1, as it does for a key that is no
    // longer among the rows; the boxes are then left alone.
    for (size_t i = 0; id && i < m_Families.size(); ++i) {
        if (m_Families[i].FamilyID == *id)
            row = static_cast<int>(i);
    }
    if (row < 0)
        return;
    // Filling the boxes fires their change signals. Without this flag every load would switch to
    // editing, lock the list and turn Close into Cancel.
    m_Loading = true;
    m_CurrentRow = row;
    const FamilyRecord& family = m_Families[row];
    auto& ui = *m_ui;
    ui.txtFamilyID->setText(QString::number(family.FamilyID));
    ui.txtFirstName->setText(family.FirstName);
    ui.txtLastName->setText(family.LastName.displayText());
    ui.txtParent->setText(family.Parent.displayText());
    const std::vector<QCheckBox*> boxes = flagBoxes();
    for (int i = 0; i < kFamilyFlagCount; ++i)
        boxes[i]->setChecked(family.flags[i]);
    ui.txtStartDate->setText(familyDateText(family.StartDate));
    ui.txtEndDate->setText(familyDateText(family.EndDate));
    ui.cmdDelete->setEnabled(GetSelectedCount(ui.lvwFamilies) >= 1);
    ui.lblMsg->clear();
    // The warning is given at most once per load, so a newly loaded family can bring it up again.
    m_LastNameWarned = false;
    m_Loading = false;
}

bool frmFamilies::SelectFamily(const QString& key)
{
    QListWidget* list = m_ui->lvwFamilies;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(kKeyRole).toString() != key)
            continue;
        {
            // The signals are blocked and the family is loaded by the call below instead. That way
            // it is loaded exactly once, and also when the item was already current and no change
            // would be signalled; Cancel relies on this to bring the stored values back.
            const QSignalBlocker blocker(list);
            list->setCurrentItem(item);
            item->setSelected(true);
        }
        lvwFamilies_ItemClick(item);
        return true;
    }
    return false;
}

void frmFamilies::SelectFirstFamily()
{
    QListWidget* list = m_ui->lvwFamilies;
    if (list->count() == 0) {
        // Nothing stays on show that Save or Delete could take for a listed row.
        clearEditControls();
        return;
    }
    SelectFamily(list->item(0)->data(kKeyRole).toString());
}

QString frmFamilies::selectedKey() const
{
    const QList<QListWidgetItem*> selected = m_ui->lvwFamilies->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->data(kKeyRole).toString();
}

void frmFamilies::SetEditing(bool editing)
{
    // Calls made while code fills the boxes are dropped, also those with false, so the state has
    // to be set before or after a load and not during it.
    if (m_Loading)
        return;
    m_Editing = editing;
    const FamiliesControls c = familiesControls(editing);
    m_ui->lvwFamilies->setEnabled(c.listEnabled);
    m_ui->cmdAdd->setEnabled(c.addEnabled);
    m_ui->chkShowParent->setEnabled(c.viewChoicesEnabled);
    m_ui->chkShowCurrFamsOnly->setEnabled(c.viewChoicesEnabled);
    m_ui->cmdCancel->setText(c.cancelCaption);
}

// An empty ID box is what marks a new family: Delete and the last name check then do nothing. Only
// the "Current" flag starts ticked, and the date boxes are not touched.
void frmFamilies::clearEditControls()
{
    m_Loading = true;
    auto& ui = *m_ui;
    ui.txtFamilyID->clear();
    ui.txtFirstName->clear();
    ui.txtLastName->clear();
    ui.txtParent->clear();
    const std::vector<QCheckBox*> boxes = flagBoxes();
    for (int i = 0; i < kFamilyFlagCount; ++i)
        boxes[i]->setChecked(i == kFlagCurrent);
    ui.cmdDelete->setEnabled(false);
    m_LastNameWarned = false;
    m_Loading = false;
}

// Takes the boxes as they stand, without trimming or checking; the ID is passed as text and is
// empty for a new family.
FamilyEdit frmFamilies::editedFamily() const
{
    const auto& ui = *m_ui;
    FamilyEdit edit;
    edit.familyID = ui.txtFamilyID->text();
    edit.firstName = ui.txtFirstName->text();
    edit.lastName = ui.txtLastName->text();
    edit.parent = ui.txtParent->text();
    const std::vector<QCheckBox*> boxes = flagBoxes();
    for (int i = 0; i < kFamilyFlagCount; ++i)
        edit.flags[i] = boxes[i]->isChecked();
    edit.startDate = ui.txtStartDate->text();
    edit.endDate = ui.txtEndDate->text();
    return edit;
}

void frmFamilies::cmdAdd_Click()
{
    // This takes away the highlight but not the current item, so Cancel can later go back to the
    // family shown before. Editing starts with the first change and not here, so until then the
    // Cancel button still closes the window.
    m_ui->lvwFamilies->clearSelection();
    clearEditControls(); // the date boxes keep the dates shown
    m_ui->txtFirstName->setFocus();
}

void frmFamilies::cmdSave_Click()
{
    // Also when Enter saves with the focus still in the last name box.
    txtLastName_Validate();
    const FamilyEdit edit = editedFamily();
    const SaveResult result = SaveFamily(edit);
    switch (result.outcome) {
    case SaveOutcome::NamesRefused:
        SetEditing(false);
        return;
    case SaveOutcome::NotSaved:
        // The editing state and the typed values stay, so the user can correct them or try again.
        return;
    case SaveOutcome::FamilyGone:
        // The list still shows a row that no longer exists, so it is read again before the editing
        // state ends.
        RefreshFamilies();
        SetEditing(false);
        return;
    case SaveOutcome::Saved:
        break;
    }
    m_DBupdated = true;
    // A changed name or parent can move the family to another place in the list, so the rows are
    // read again and not patched.
    RequeryFamilies();
    FillFamilyList();
    // The saved family may be missing from the list, for example when only current families are
    // shown and its "Current" box was just cleared. The first entry is selected then.
    if (!SelectFamily(QStringLiteral("K") + QString::number(result.familyID)))
        SelectFirstFamily();
    // Otherwise the next accepted key in the first name box would take the "Saved" text for an old
    // refusal and clear it.
    m_KeyRefusalShown = false;
    // This has to come after the selection, because loading a family clears the status line.
    m_ui->lblMsg->setText(QStringLiteral("Saved"));
    if (lib_Trim(edit.firstName).startsWith(QLatin1Char('(')))
        lib_Information(QStringLiteral(
            "Note: first names starting with ( are treated in a number of sprecial ways eg. sorted last."));
    SetEditing(false);
}

void frmFamilies::cmdDelete_Click()
{
    const QString idText = m_ui->txtFamilyID->text();
    // The ID text is read by the key parser, so "12" becomes "K12" and then 12. After Add the box
    // is empty and there is nothing to delete.
    const std::optional<int32_t> id = familyIdFromKey(QStringLiteral("K") + idText);
    if (idText.isEmpty() || !id)
        return;
    QListWidgetItem* current = m_ui->lvwFamilies->currentItem();
    const QString entry = current ? current->text() : QString();
    const auto confirm = [&entry] {
        const std::optional<QString> answer = seam<Dialogs>().inputBox(
            QStringLiteral("Delete ") + entry + QStringLiteral(" and all their photos.\nType YES to confirm"),
            QLatin1String(kExeName), QString());
        // "yes" in any case confirms; another text, or no answer at all, does not.
        return answer && answer->compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
    };
    switch (DeleteFamily(*id, confirm)) {
    case DeleteOutcome::NotDeleted:
        return;
    case DeleteOutcome::FamilyGone:
        RefreshFamilies();
        return;
    case DeleteOutcome::Deleted:
        break;
    }
    m_DBupdated = true;
    // The focus is moved before the Delete button is disabled, as Qt would otherwise pass it on to
    // the next control in the tab order. Selecting a family below can enable the button again.
    m_ui->cmdAdd->setFocus();
    m_ui->cmdDelete->setEnabled(false);
    RequeryFamilies();
    FillFamilyList();
    SelectFirstFamily();
}

void frmFamilies::cmdCancel_Click()
{
    if (!m_Editing) {
        accept();
        return;
    }
    // Ends the editing state first. The reload that follows fills the boxes under m_Loading, so it
    // does not start editing again.
    SetEditing(false);
    QListWidgetItem* current = m_ui->lvwFamilies->currentItem();
    if (!current || !SelectFamily(current->data(kKeyRole).toString()))
        clearEditControls();
}

void frmFamilies::cmdCopyList_Click()
{
    QStringList texts;
    // Takes the texts from the list itself, so the copy has the order and the choice of families
    // on screen.
    for (int i = 0; i < m_ui->lvwFamilies->count(); ++i)
        texts << m_ui->lvwFamilies->item(i)->text();
    lib_SetClipboardText(copyListText(texts, m_ui->chkShowParent->isChecked()));
}

void frmFamilies::cmdImport_Click()
{
    // The main window rebuilds its family list from the new session flags.
    if (ImportAttendance(*this))
        m_DBupdated = true;
}

void frmFamilies::chkShowParent_Click()
{
    SaveIniSetting(QStringLiteral("ShowParent"), Variant(m_ui->chkShowParent->isChecked() ? "1" : "0"));
    RefreshFamilies();
}

void frmFamilies::chkShowCurrFamsOnly_Click()
{
    SaveIniSetting(QStringLiteral("CurrFamsOnly1"), Variant(m_ui->chkShowCurrFamsOnly->isChecked() ? "1" : "0"));
    if (m_Loaded)
        RefreshFamilies();
}

// Returns whether the box may have the key; eventFilter swallows it when this is false. Keys that
// change the text also start the editing state.
bool frmFamilies::txtFirstName_KeyPress(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->key() == Qt::Key_Escape)
        return true;
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        SetEditing(true);
        return true;
    }
    // Handled before the text test below, where its control character would let it through without
    // starting the editing state.
    if (event->key() == Qt::Key_Backspace) {
        if (lib_KeyFilter(QChar(8), true) == 0)
            return false;
        SetEditing(true);
        return true;
    }
    const QString text = event->text();
    // Keys without a character (arrows, Delete, Tab) are the box's own business.
    if (text.isEmpty() || text.front().unicode() < 32 || text.front().unicode() == 127)
        return true;
    // Copy, Paste and Cut have been let through above, as have combinations whose text is a
    // control character. What is left would carry a printable character and is swallowed.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (lib_IsKeyDown(QStringLiteral("^")) || lib_IsKeyDown(QStringLiteral("%")))
        return false;
    // A refused character is said in the status line, never dropped unseen.
    if (const char32_t refused = firstInvalidNameCharacter(text)) {
        m_ui->lblMsg->setText(invalidNameCharacterText(refused));
        m_KeyRefusalShown = true;
        QApplication::beep();
        return false;
    }
    // The line is cleared only after a refusal, so other messages in it are not wiped by typing.
    if (std::exchange(m_KeyRefusalShown, false))
        m_ui->lblMsg->clear();
    SetEditing(true);
    return true;
}

void frmFamilies::txtLastName_Validate()
{
    // Only a stored family that is loaded into the boxes is checked. A new entry has an empty ID,
    // and after a requery there is no row to compare with.
    if (m_LastNameWarned || m_ui->txtFamilyID->text().isEmpty() || m_CurrentRow < 0)
        return;
    const FamilyRecord& loaded = m_Families[m_CurrentRow];
    // Giving a last name to a family that had none is not taken for an attempt to reuse its entry.
    if (loaded.LastName.isNull() || loaded.LastName.displayText().isEmpty())
        return;
    if (m_ui->txtLastName->text() != loaded.LastName.displayText()) {
        // A name the save will refuse gets the refusal's reason there, not a warning about a save
        // that cannot happen.
        if (!nameFault(
                m_ui->txtFirstName->text(), m_ui->txtLastName->text(), loaded.FirstName, loaded.LastName.displayText())
                 .isEmpty())
            return;
        // Set only when the warning is really shown. A name that was refused above leaves it
        // unset, so a corrected one is still warned about on the next check.
        m_LastNameWarned = true;
        lib_Exclamation(QStringLiteral("Warning: if you are trying to add a NEW family, do not simply rename an old "
                                       "one. Start a new entry instead."));
    }
}

void frmFamilies::txtLastName_ValidateHeld()
{
    // The flag is taken down before the check, so the several handlers that call this for one
    // click run it once.
    if (std::exchange(m_LastNameCheckHeld, false))
        txtLastName_Validate();
}

// The focus can go to a widget inside the list, so its descendants count as the list too. A null
// widget gives false.
bool frmFamilies::clickedOnPress(const QWidget* widget) const
{
    return qobject_cast<const QAbstractButton*>(widget) || widget == m_ui->lvwFamilies
        || (widget && m_ui->lvwFamilies->isAncestorOf(widget));
}

bool frmFamilies::eventFilter(QObject* watched, QEvent* event)
{
    // A filter that returns true stops the event, hence the negation.
    if (watched == m_ui->txtFirstName && event->type() == QEvent::KeyPress)
        return !txtFirstName_KeyPress(static_cast<QKeyEvent*>(event));
    // Back in the box, the held check is dropped: leaving the box again will decide anew.
    if (watched == m_ui->txtLastName && event->type() == QEvent::FocusIn)
        m_LastNameCheckHeld = false;
    // Only a move to another control of the window, not a box or another window taking the focus.
    if (watched == m_ui->txtLastName && event->type() == QEvent::FocusOut) {
        // By the time this event arrives, focusWidget already names the control that is taking the
        // focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason && clickedOnPress(QApplication::focusWidget()))
            // A box shown between the press and the release would take the release, and the click
            // would be lost: the warning is held until the control acts on the click.
            m_LastNameCheckHeld = true;
        else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            txtLastName_Validate();
    }
    return QDialog::eventFilter(watched, event);
}

void frmFamilies::keyPressEvent(QKeyEvent* event)
{
    // Esc would close the window and drop the edits; only Close and the title bar do that.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Other keys keep their usual dialog behaviour, such as Enter pressing the default button.
    QDialog::keyPressEvent(event);
}

} // namespace qv
