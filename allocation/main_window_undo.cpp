#include "allocation/allocation_tag.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/main_window_undo_view.h"
#include "allocation/source_list_model.h"
#include "allocation/source_load.h"
#include "allocation/source_scan.h"
#include "allocation/source_table.h"
#include "allocation/undo_plan.h"
#include "allocation/undos.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/hourglass.h"
#include "platform/app_error.h"
#include "platform/variant.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QItemSelectionModel>
#include <QListWidget>

namespace qv {

// Undoing a level and reviewing the undo levels.

namespace {

const QString kAllocated = QStringLiteral("BLUE");

// The box mirrors the setting Thumbnails, without reading the settings file for every photo.
bool thumbnailView(const frmMain& w)
{
    return w.ui->chkThumbnails->isChecked();
}

// The row's thumbnail, or the placeholder when none is loaded under its key.
QString thumbnailKey(const frmMain& w, const UndoItem& row)
{
    return !row.ThumbnailImgLstKey.isEmpty() && w.imlSourceThumbs.contains(row.ThumbnailImgLstKey)
        ? row.ThumbnailImgLstKey
        : QStringLiteral("TNPH");
}

// The position at which the photo of the table row takes its place in the list's order.
int listPlace(frmMain& w, int tableRow)
{
    const SourceListModel& list = w.srcFilesList();
    return sourceListPlace(
        list.count(), [&](int at) { return srcFileRowOfKey(list.item(at).key); }, tableRow, thumbnailView(w));
}

void selectListRow(frmMain& w, int row, bool scroll)
{
    const QModelIndex index = w.srcFilesList().index(row);
    w.ui->lvwSrcFiles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
    if (scroll)
        w.ui->lvwSrcFiles->scrollTo(index);
}

bool undoLevel(frmMain& w, bool keepSelections)
{
    if (!w.m_Undos || !w.foldersFollowDatabase(QStringLiteral("Nothing was undone: ")))
        return false;
    if (w.m_Undos->UndoLevelCurrExtM() == 0
        || !w.journalsSettled(QStringLiteral("Nothing was undone: "), w.undoLevelTouch(w.m_Undos->UndoLevelCurrExtM())))
        return false;
    // Read after the journals: finishing them reads the levels again.
    const qint16 level = w.m_Undos->UndoLevelCurrExtM();
    if (level == 0)
        return false;
    HourglassGuard hourglass;
    const UndoSettings settings = readUndoSettings();
    const bool thumbs = thumbnailView(w);
    if (!keepSelections) {
        w.ClearSelectedSrcFiles();
        w.ClearSelectedFamilies();
    }
    const bool reviewing = w.m_Undos->ReviewingUndo();
    SourceListModel& list = w.srcFilesList();

    UndoPlan::Callbacks callbacks;
    const bool showAllocated = w.ui->chkShowRemovedPhotos->isChecked();
    callbacks.photoBack = [&](const UndoItem& row, const QString& path) {
        gstrSrcFiles(row.SrcFilesIndex, 2) = path;
        const QString key = srcFileKey(row.SrcFilesIndex);
        int at = list.rowOfKey(key);
        // Still filed for another PC's save: listed as any allocated photo is, never offered to
        // Save, Delete or Put Aside as an unallocated one.
        if (!AllocationTagValues(path).empty()) {
            if (!showAllocated) {
                if (at >= 0)
                    list.removeAt(at);
                return;
            }
            if (at < 0) {
                at = listPlace(w, row.SrcFilesIndex);
                list.insert(at,
                    { key, thumbs ? QString() : row.Filename, thumbs ? thumbnailKey(w, row) : kAllocated, kAllocated,
                        false });
            } else if (!thumbs) {
                list.setIconKey(at, kAllocated);
            }
            list.setTag(at, kAllocated);
            list.setGhosted(at, false);
            w.ui->lvwSrcFiles->selectionModel()->select(list.index(at), QItemSelectionModel::Deselect);
            return;
        }
        if (at < 0) {
            // Back where it stood before it was saved.
            at = listPlace(w, row.SrcFilesIndex);
            if (thumbs)
                list.insert(at, { key, {}, thumbnailKey(w, row), QStringLiteral("BLACK"), false });
            else
                list.insert(at, { key, row.Filename, QStringLiteral("BLACK"), QStringLiteral("BLACK"), false });
        }
        list.setTag(at, QStringLiteral("BLACK"));
        list.setDate(at, w.photoDateTime(path));
        list.setGhosted(at, !reviewing);
        selectListRow(w, at, false);
    };
    // The level's families are selected once the family list has been rebuilt for the photos that
    // came back (the day filter rebuilds it for the photo shown), so none is passed over for a list
    // built for the photo shown before.
    std::vector<qint32> families;
    callbacks.familyRow = [&](const UndoItem& row) {
        if (!keepSelections)
            families.push_back(row.FamilyID);
    };
    UndoPlan plan(settings, [](qint16 row) { return gstrSrcFiles(row, 2); });
    const UndoPlan::Outcome outcome = plan.execute(*w.m_Undos, level, callbacks);
    if (!outcome.started)
        return false;
    // The session marks of the file names follow the photos that came back.
    if (!thumbs)
        recolourSourceList(list, w.m_MorningSessEnd, w.m_AfternoonSessEnd, [&](int tableRow) {
            return tableRow >= 1 && tableRow <= kSrcFilesMaxRow ? w.photoDateTime(gstrSrcFiles(tableRow, 2))
                                                                : kZeroDate;
        });

    if (!keepSelections) {
        w.m_Undos->ReviewUndoLevelNext(false);
        // Shown once for the whole level rather than once for every photo: the same end.
        if (!w.m_Undos->ReviewingUndo()) {
            w.DisplaySrcFile(false);
            for (qint32 family : families)
                selectFamilyEntry(w, family);
        }
    }
    w.ShowSrcFilesCnt();
    if (settings.localCopies())
        w.ui->lblMsg->setText(UndoPlan::clearedText(outcome));
    return true;
}

// A move through the levels from one of the four arrow buttons.
void reviewMove(frmMain& w, bool next, bool toEnd)
{
    if (!w.m_Undos)
        return;
    try {
        if (w.ui->chkAutoFilterFamsByDay->isChecked() && !w.m_Undos->ReviewingUndo())
            w.LoadFamilies(std::nullopt, std::nullopt, false, false, false);
        if (next)
            w.m_Undos->ReviewUndoLevelNext(toEnd);
        else
            w.m_Undos->ReviewUndoLevelPrev(toEnd);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.ReviewUndo"), e.number(), e.description(), true);
    }
}

} // namespace

void showReviewedPhoto(frmMain& w, const UndoItem& row, bool select)
{
    SourceListModel& list = w.srcFilesList();
    const bool thumbs = thumbnailView(w);
    const QString key = srcFileKey(row.SrcFilesIndex);
    int at = list.rowOfKey(key);
    if (at < 0) {
        at = listPlace(w, row.SrcFilesIndex);
        if (thumbs)
            list.insert(at, { key, {}, thumbnailKey(w, row), QStringLiteral("RED"), false });
        else
            list.insert(at, { key, row.Filename, QStringLiteral("RED"), QStringLiteral("RED"), false });
    } else {
        if (!thumbs)
            list.setIconKey(at, QStringLiteral("RED"));
        list.setTag(at, QStringLiteral("RED"));
    }
    if (select)
        selectListRow(w, at, true);
}

void selectFamilyEntry(frmMain& w, qint32 familyID)
{
    QListWidget* families = w.ui->lstFamilies;
    for (int i = 0; i < families->count(); ++i)
        if (families->item(i)->data(kFamilyItemDataRole).toInt() == familyID) {
            families->item(i)->setSelected(true);
            return;
        }
}

bool frmMain::UndoCurrLevel(bool KeepSelections)
{
    try {
        return undoLevel(*this, KeepSelections);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.UndoCurrLevel"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmMain.UndoCurrLevel"));
    }
    return false;
}

void frmMain::reviewUndoLevelAgain(qint16 level)
{
    if (!m_Undos || level < 1 || level > m_Undos->UndoLevelMax())
        return;
    try {
        m_Undos->ReviewUndoLevel(level, false);
    } catch (const AppError&) {
        // The level has no rows to show: no review.
    }
    m_Undos->SetUndoLevelsCntLbl();
}

void frmMain::ClearUndos()
{
    if (m_Undos)
        m_Undos->Clear();
    m_Undos = makeWindowUndos(*this);
}

void frmMain::cmdUndo_Click()
{
    UndoCurrLevel(false);
}

void frmMain::mnuUndo_Click()
{
    cmdUndo_Click();
}

void frmMain::cmdReviewUndoLA_Click()
{
    reviewMove(*this, false, true);
}

void frmMain::cmdReviewUndoL1_Click()
{
    const QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    if (selection && srcFilesList().count() > 0) {
        const QModelIndex current = ui->lvwSrcFiles->currentIndex();
        if (current.isValid() && selection->isSelected(current)) {
            m_ReviewRetIdx = int16_t(current.row() + 1);
        } else {
            const QModelIndexList rows = selection->selectedRows();
            int first = -1;
            for (const QModelIndex& i : rows)
                first = first < 0 ? i.row() : std::min(first, i.row());
            if (first >= 0)
                m_ReviewRetIdx = int16_t(first + 1);
        }
    }
    reviewMove(*this, false, false);
}

void frmMain::cmdReviewUndoR1_Click()
{
    reviewMove(*this, true, false);
}

void frmMain::cmdReviewUndoRA_Click()
{
    reviewMove(*this, true, true);
}

void frmMain::leaveUndoReview()
{
    if (!m_Undos)
        return;
    const bool reviewing = m_Undos->ReviewingUndo();
    m_Undos->JumpToNewUndoLevel();
    if (reviewing)
        ClearSelectedFamilies();
}

void frmMain::cmdReviewUndoNew_Click()
{
    leaveUndoReview();
    try {
        int16_t position = m_ReviewRetIdx;
        SelectSrcFile(position);
    } catch (const AppError&) {
    }
    m_ReviewRetIdx = -1;
}

} // namespace qv
