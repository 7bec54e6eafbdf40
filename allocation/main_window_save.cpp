/*
 * Turns the photos and families selected in the window into one save, and selects the families of
 * an earlier level again for a repeat. The save first settles waiting work, then reads the
 * selection, counts the copies and asks about undo before it changes anything. A level under
 * review is undone next, after which the photos are read again and the real plan runs. The repeat
 * commands only change the family selection and then go through the same save, so the lists in the
 * window are the input of both.
 */
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/save_plan.h"
#include "allocation/source_list_model.h"
#include "allocation/undos.h"
#include "foundation/error_handler.h"
#include "foundation/hourglass.h"
#include "foundation/window_helpers.h"
#include "imaging/large_pic_form.h"
#include "platform/app_error.h"
#include "platform/variant.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "ui_frm_main.h"

#include <QItemSelectionModel>
#include <QListWidget>

namespace qv {

// Saving the selected photos to the selected families.

namespace {

// Switched off in the destructor, so each early return and each exception in saveToFamilies gives
// the normal pointer back.
class HourglassOn {
public:
    HourglassOn() { lib_SetHourglass(true); }
    ~HourglassOn() { lib_SetHourglass(false); }
};

// The family's folder name from its record; "" when the family is not known.
QString familyFolder(colFamilies* families, int32_t familyID)
{
    // The loaded families are searched first; the database is asked only for an ID they do not
    // hold.
    if (families)
        for (const clsFamily& f : *families)
            if (f.FamilyID == familyID)
                return FormatFamilyName(f.FirstName, f.LastName);
    if (!gobjDbConn)
        return {};
    Statement st
        = gobjDbConn->prepare(QStringLiteral("SELECT FirstName, LastName FROM tblFamilies WHERE FamilyID = ?"));
    st.bind(1, Variant(familyID));
    return st.next() ? FormatFamilyName(st.value(0).displayText(), st.value(1)) : QString();
}

} // namespace

// The privacy entry is no family and has no record to look up, so its folderName stays empty.
std::vector<SaveEntry> frmMain::selectedSaveEntries() const
{
    std::vector<SaveEntry> entries;
    const QListWidget* list = ui->lstFamilies;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (!item->isSelected())
            continue;
        SaveEntry e;
        e.value = item->data(kFamilyItemDataRole).toInt();
        if (e.value != kPrivacyEntryValue)
            e.folderName = familyFolder(m_FamiliesByName.get(), e.value);
        entries.push_back(std::move(e));
    }
    return entries;
}

// The rows count from 0 as in the list, but firstPosition counts from 1 as SelectSrcFile expects:
// rows 4 and 7 give 5. It stays -1 when no row yields a photo. Rows outside the list, or whose key
// leads to no table row, are passed over.
std::vector<SavePhoto> frmMain::savePhotosAt(const std::vector<int>& rows, int* firstPosition) const
{
    std::vector<SavePhoto> photos;
    if (firstPosition)
        *firstPosition = -1;
    const SourceListModel* list = viewedSrcList();
    for (int r : rows) {
        if (!list || r < 0 || r >= list->count())
            continue;
        const SourceListItem& item = list->item(r);
        const int row = srcFileRowOfKey(item.key);
        if (row <= 0)
            continue;
        if (firstPosition && *firstPosition < 0)
            *firstPosition = r + 1;
        SavePhoto p;
        p.row = static_cast<qint16>(row);
        p.name = gstrSrcFiles(row, 1);
        p.path = gstrSrcFiles(row, 2);
        p.thumbKey = item.key;
        photos.push_back(std::move(p));
    }
    return photos;
}

// An AppError or a failed allocation ends here with a report, so the click handlers need no
// handling of their own for these two.
void frmMain::SaveToFamilies()
{
    try {
        saveToFamilies();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.SaveToFamilies"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmMain.SaveToFamilies"));
    }
}

void frmMain::saveToFamilies()
{
    HourglassOn hourglass;
    // Both checks may load the photo list again and then return false, so the selection must not
    // be read before them. The second is not run when the first refuses.
    if (!foldersFollowDatabase(QStringLiteral("Nothing was saved: "))
        || !journalsSettled(QStringLiteral("Nothing was saved: "), chosenPhotosTouch(true)))
        return;
    ++m_SaveCount;
    const SaveSettings settings = readSaveSettings();
    int firstPosition = -1;
    const std::vector<SaveEntry> entries = selectedSaveEntries();
    // Held by photo key and not by list row, so that the same photos can be found again after an
    // undo has changed the list.
    const QHash<QString, QString> chosen = chosenSrcPhotos();
    std::vector<SavePhoto> photos = savePhotosAt(chosenSrcRows(chosen), &firstPosition);
    // This plan serves only for counting. The one carried out is built further down, because
    // undoing a reviewed level can change the photos and their paths.
    SavePlan counting(settings, photos, entries);
    if (counting.copyCount() == 0)
        return;
    // Asked before a reviewed level is undone, so that No leaves the review as it was.
    const std::optional<bool> undoOn = SavePlan::askUndoCapacity(counting.copyCount(), counting.rowCount());
    // No value means the user called the save off; a value of false means it goes on without undo,
    // and execute then gets a null pointer.
    if (!undoOn)
        return;

    qint16 reviewed = 0;
    if (m_Undos && m_Undos->ReviewingUndo()) {
        reviewed = m_Undos->UndoLevelCurr();
        if (!UndoCurrLevel(true))
            return;
        // The undo renamed them back, and selected the level's photos the user had left out.
        const std::vector<int> rows = chosenSrcRows(chosen, true);
        selectSrcRowsOnly(rows);
        photos = savePhotosAt(rows, &firstPosition);
    }

    SavePlan plan(settings, photos, entries);
    auto* model = qobject_cast<SourceListModel*>(ui->lvwSrcFiles->model());
    const bool keepSaved = ui->chkShowRemovedPhotos->isChecked();
    SavePlan::Callbacks callbacks;
    callbacks.copied = [this](qint32 made, qint32 total) {
        ui->lblMsg->setText(SavePlan::copiedText(made, total));
        ui->lblMsg->repaint();
    };
    callbacks.photoSaved = [&](const SavePhoto& photo, const QString& newPath) {
        // The table must hold the new path even when the row leaves the list, since the table row
        // itself remains.
        gstrSrcFiles(photo.row, 2) = newPath;
        if (!keepSaved && model) {
            // Looked up by key for each photo: every removal shifts the rows below it, so a row
            // number noted before the save would be out of date.
            const int row = model->rowOfKey(srcFileKey(photo.row));
            if (row >= 0)
                model->removeAt(row);
        }
        ShowSrcFilesCnt();
    };
    const SavePlan::Outcome outcome = plan.execute(*undoOn ? m_Undos.get() : nullptr, callbacks);
    if (!outcome.started)
        return;

    InitButtons();
    m_RepeatAvail = true;
    clearPhotoDisplay();

    // Back to the level now bearing the reviewed number, unless that is this save or none is left.
    if (reviewed != 0 && m_Undos && reviewed < m_Undos->UndoLevelMax())
        reviewUndoLevelAgain(reviewed);

    if (!m_Undos || !m_Undos->ReviewingUndo()) {
        ClearSelectedFamilies();
        selectPhotoAfterSave(firstPosition);
        if (m_AutoReselPriv && m_PrivIdx != 0 && m_PrivIdx < ui->lstFamilies->count())
            ui->lstFamilies->item(m_PrivIdx)->setSelected(plan.privacyChosen());
    } else {
        // Back in the review: its photos are the selection; one more would go with the next save.
        DisplaySrcFile(true);
    }
}

void frmMain::selectPhotoAfterSave(int firstPosition)
{
    // A waiting m_ReviewRetIdx wins over the first saved photo and is used up by this call. A
    // position of -1 is fine here, as SelectSrcFile takes anything below 1 as the first photo.
    int16_t position = static_cast<int16_t>(m_ReviewRetIdx > 0 ? m_ReviewRetIdx : firstPosition);
    if (m_ReviewRetIdx > 0)
        m_ReviewRetIdx = -1;
    SelectSrcFile(position);
}

// Selects the families recorded in the level's undo items. A level holds an item for each of its
// saved rows, so one family can come up several times; selecting it again changes nothing. A
// family no longer in the list is passed over.
void frmMain::RepeatSelect()
{
    if (!m_Undos)
        return;
    const qint16 level = m_Undos->UndoLevelCurrExtPM();
    if (level == 0)
        return;
    ClearSelectedFamilies();
    const qint16 first = m_Undos->LevelIndexLower(level);
    if (first == 0)
        return;
    QListWidget* list = ui->lstFamilies;
    for (qint16 r = first; r <= m_Undos->LevelIndexUpper(level); ++r) {
        const int32_t value = m_Undos->ItemFamilyID(r);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(kFamilyItemDataRole).toInt() == value) {
                list->item(i)->setSelected(true);
                break;
            }
    }
    // As a click in the list would: Save follows the families now selected.
    if (!list->selectedItems().isEmpty())
        lstFamilies_Click();
}

void frmMain::cmdSave_Click()
{
    SaveToFamilies();
}

void frmMain::cmdRepeatnSave_Click()
{
    // The save reads its families from the list, so they must be selected before it starts.
    RepeatSelect();
    SaveToFamilies();
}

void frmMain::cmdRepeatSelect_Click()
{
    RepeatSelect();
}

void frmMain::mnuSave_Click()
{
    cmdSave_Click();
}

void frmMain::mnuRepeatnSave_Click()
{
    cmdRepeatnSave_Click();
}

void frmMain::mnuRepeatSelect_Click()
{
    cmdRepeatSelect_Click();
}

} // namespace qv
