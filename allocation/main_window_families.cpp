/*
 * Fills the family list and reacts to clicks on photos and families. LoadFamilies reads the
 * families from the database when the list is empty, keeps them in two orders, and builds the
 * visible entries from these, the view switches and, if wanted, the time slot of the selected
 * photo. A click on a photo can replace the family selection with the families in its tag. A click
 * on a family refreshes the statistics and the save state, and a double click can save.
 */
#include "admin/globals.h"
#include "allocation/allocation_tag.h"
#include "allocation/family_list.h"
#include "allocation/family_orders.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/photo_session.h"
#include "allocation/source_list_model.h"
#include "allocation/undos.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "imaging/exif_reader.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <algorithm>

namespace qv {

// The family list, the day-and-session filter, and the clicks that select photos and families.

namespace {

const QString kLoadFamilies = QStringLiteral("frmMain.LoadFamilies");

int32_t itemValue(const QListWidgetItem* item)
{
    return item->data(kFamilyItemDataRole).toInt();
}

bool privacyAllowed(const char* param)
{
    return lib_Val(GetDbParam(QString::fromLatin1(param))).toDouble() == 1.0;
}

// Selects the first entry holding the value; false when none does.
bool selectFirstWithValue(QListWidget* list, int32_t value)
{
    for (int i = 0; i < list->count(); ++i)
        if (itemValue(list->item(i)) == value) {
            list->item(i)->setSelected(true);
            return true;
        }
    return false;
}

} // namespace

// An argument left unset falls back to its check box, so a caller can override one switch without
// changing the window. An AppError is reported here and does not reach the caller.
void frmMain::LoadFamilies(std::optional<bool> vShowParent, std::optional<bool> vCurrOnly, bool bReselect,
    bool bWarnLost, std::optional<bool> vAutoFilter)
{
    QListWidget* list = ui->lstFamilies;
    ui->lblMsg->setText(QStringLiteral("Loading families..."));
    ui->lblMsg->repaint();
    try {
        // The list itself decides whether to read: while it has entries, the two stored orders are
        // used again. To make this method go back to the database, the list must be emptied before
        // the call.
        if (list->count() == 0) {
            if (!gblnFormLoaded)
                lib_EventTimer(1);
            FamilyOrders orders;
            orders.read(DbConn());
            m_FamiliesByParent = std::make_unique<colFamilies>(std::move(orders.m_FamiliesByParent));
            m_FamiliesByName = std::make_unique<colFamilies>(std::move(orders.m_FamiliesByName));
            GetPrivacyText();
        }
        if (!m_FamiliesByParent)
            m_FamiliesByParent = std::make_unique<colFamilies>();
        if (!m_FamiliesByName)
            m_FamiliesByName = std::make_unique<colFamilies>();

        FamilyListView view;
        view.currOnly = vCurrOnly.value_or(ui->chkShowCurrFamsOnly->isChecked());
        view.showParent = vShowParent.value_or(ui->chkShowParent->isChecked());

        // Text and value are copied here because list->clear() below destroys the items they come
        // from.
        std::vector<FamilyEntry> remembered;
        if (bReselect)
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->isSelected())
                    remembered.push_back({ list->item(i)->text(), itemValue(list->item(i)) });

        if (vAutoFilter.value_or(ui->chkAutoFilterFamsByDay->isChecked()) && SrcFileSelected()) {
            const QString key = shownSrcIndex().data(SourceListModel::KeyRole).toString();
            const int row = srcFileRowOfKey(key);
            const QString path = row > 0 && row <= kSrcFilesMaxRow ? gstrSrcFiles(row, 2) : QString();
            if (!m_EXIF)
                m_EXIF = std::make_unique<clsEXIFreader>();
            view.slot = photoSlot(PhotoDateTime(path, m_UseEXIFdate, *m_EXIF), m_MorningSessEnd, m_AfternoonSessEnd);
        }

        // One of the two permissions is enough; each counts as granted when its parameter reads as
        // the number 1.
        view.showPrivacy = privacyAllowed("WebAllowPriv") || privacyAllowed("CdAllowPriv");
        view.privacyText = gstrPrivacyText;
        const BuiltFamilyList built = buildFamilyList(*m_FamiliesByParent, *m_FamiliesByName, view);

        list->setUpdatesEnabled(false);
        list->clear();
        for (const FamilyEntry& e : built.entries) {
            auto* item = new QListWidgetItem(e.text);
            item->setData(kFamilyItemDataRole, e.value);
            list->addItem(item);
        }
        m_PrivIdx = built.privIdx;
        QStringList lost;
        if (bReselect) {
            const Reselection again = reselectEntries(remembered, built.entries);
            // The items were added in the order of built.entries, so a row number found there is
            // also the row in the list.
            for (int row : again.rows)
                list->item(row)->setSelected(true);
            lost = again.lost;
        }
        list->setUpdatesEnabled(true);

        ui->lblMsg->clear();
        ui->lblFamiliesCnt->setText(QString::number(built.count));
        if (!gblnFormLoaded)
            lib_DebugPrint(QStringLiteral("LoadFamilies: \t")
                    + lib_FormatValue(9, Variant(0), Variant(static_cast<int>(lib_EventTimer(5)))),
                true, GetDebugFilePath());
        if (!lost.isEmpty() && bWarnLost)
            lib_Information(lostSelectionText(lost), 5);
    } catch (const AppError& e) {
        // The error may have struck after updates were switched off; without this line the list
        // would no longer repaint.
        list->setUpdatesEnabled(true);
        ui->lblMsg->clear();
        lib_ErrorHandler(kLoadFamilies, e.number(), e.description(), true);
    }
}

void frmMain::ClearSelectedFamilies()
{
    if (!ui->lstFamilies->selectedItems().isEmpty())
        ui->lstFamilies->clearSelection();
    // With no family selected there is nothing to save to, so button and menu entry are switched
    // off even if the selection was already empty.
    ui->cmdSave->setEnabled(false);
    ui->mnuSave->setEnabled(ui->cmdSave->isEnabled());
}

void frmMain::cmdSelectAll_Click()
{
    QListWidget* list = ui->lstFamilies;
    for (int i = 0; i < list->count(); ++i)
        if (selectAllTakes(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

void frmMain::cmdClearAll_Click()
{
    ClearSelectedFamilies();
}

void frmMain::lvwSrcFiles_ItemClick()
{
    srcFilesList();
    QListView* view = ui->lvwSrcFiles;
    QItemSelectionModel* selection = view->selectionModel();
    QAbstractItemModel* model = view->model();
    if (!selection || !model)
        return;
    // With several photos selected the display still follows the current one, but nothing else moves.
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.size() == 1) {
        const QModelIndex item = selected.first();
        view->scrollTo(item);
        // Scrolls two rows past the click so that the following photos come into view: row 5 leads
        // to row 7. In a list of 20, counted from 0, a click on row 18 skips this, as there is no
        // row 20.
        if (item.row() + 2 < model->rowCount())
            view->scrollTo(model->index(item.row() + 2, 0));
        try {
            const int row = srcFileRowOfKey(item.data(SourceListModel::KeyRole).toString());
            // When column 3 holds -1, the families in the photo's allocation tag replace the
            // current selection. For other photos the selected families stay as they are, ready
            // for the next save.
            if (row > 0 && row <= kSrcFilesMaxRow && gstrSrcFiles(row, 3) == QLatin1String("-1")) {
                ClearSelectedFamilies();
                // A value with no entry in the present list, for example because the list is
                // filtered by day, is passed over without a message.
                for (int32_t value : AllocationTagValues(gstrSrcFiles(row, 2)))
                    selectFirstWithValue(ui->lstFamilies, value);
            }
        } catch (const AppError& e) {
            lib_ErrorHandler(QStringLiteral("frmMain.lvwSrcFiles_ItemClick"), e.number(), e.description(), true);
        }
    }
    // Also reached when several photos are selected or the tag could not be read.
    DisplaySrcFile(false);
}

void frmMain::lstFamilies_Click()
{
    if (!m_Undos || !m_Undos->ReviewingUndo())
        HighlightSourceSelections(true);

    WorkStopwatchFamilyClick();

    int16_t mode = 3;
    ui->lblMsg->setText(GetAllocStats(mode));

    enableSave();
}

void frmMain::lstFamilies_DblClick()
{
    // The family must still be selected after the double click, and saving must be enabled; a
    // double click that leaves it deselected saves nothing.
    const QListWidgetItem* focused = ui->lstFamilies->currentItem();
    if (ui->cmdSave->isEnabled() && focused && focused->isSelected())
        SaveToFamilies();
}

} // namespace qv
