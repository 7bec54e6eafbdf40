/*
 * Handles the main window's view options, its mouse-over hints and the stopwatch for the time
 * spent allocating. An option box saves its setting and reloads the families or the source list;
 * source reloads go through reloadSourceKeepingPhoto, which can select the same photo again
 * afterwards. Hints and stopwatch both count from m_StartMonoMs on the monotonic clock, so a
 * change of the system time does not disturb them.
 */
#include "admin/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_view.h"
#include "allocation/undos.h"
#include "foundation/hourglass.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QCheckBox>
#include <QItemSelectionModel>

namespace qv {

// The view options, the list hints and the work stopwatch.

namespace {
constexpr qint64 kHintSeconds = 300;

QString boxValue(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

void frmMain::chkAutoFilterFamsByDay_Click()
{
    // A box that changes while the form is still loading neither reloads the list nor writes the
    // setting back.
    if (!gblnFormLoaded)
        return;
    const HourglassGuard hourglass;
    LoadFamilies(std::nullopt, std::nullopt, true, true, std::nullopt);
    SaveIniSetting(QStringLiteral("AutoFilterFams"), boxValue(ui->chkAutoFilterFamsByDay));
}

void frmMain::chkShowCurrFamsOnly_Click()
{
    if (!gblnFormLoaded)
        return;
    const HourglassGuard hourglass;
    LoadFamilies(std::nullopt, std::nullopt, true, true, std::nullopt);
    SaveIniSetting(QStringLiteral("CurrFamsOnly"), boxValue(ui->chkShowCurrFamsOnly));
}

void frmMain::chkShowParent_Click()
{
    if (!gblnFormLoaded)
        return;
    const HourglassGuard hourglass;
    SaveIniSetting(QStringLiteral("ShowParent"), boxValue(ui->chkShowParent));
    LoadFamilies(ui->chkShowParent->isChecked(), std::nullopt, false, false, std::nullopt);
}

void frmMain::chkShowRemovedPhotos_Click()
{
    const HourglassGuard hourglass;
    // The review is left before the reload, while the rows it marked still have their old numbers.
    if (m_Undos && m_Undos->ReviewingUndo())
        leaveUndoReview();
    reloadSourceKeepingPhoto(true);
}

void frmMain::chkThumbnails_Click()
{
    if (!gblnFormLoaded)
        return;
    const HourglassGuard hourglass;
    SaveIniSetting(QStringLiteral("Thumbnails"), boxValue(ui->chkThumbnails));
    // With false the path is not remembered, so no photo is selected again after the switch.
    reloadSourceKeepingPhoto(false);
}

void frmMain::chkUseEXIFdate_Click()
{
    if (!gblnFormLoaded)
        return;
    const HourglassGuard hourglass;
    SaveIniSetting(QStringLiteral("UseEXIFdate"), boxValue(ui->chkUseEXIFdate));
    // Set before the reload, so that whatever reads it during the reload sees the new choice.
    m_UseEXIFdate = ui->chkUseEXIFdate->isChecked();
    reloadSourceKeepingPhoto(true);
}

void frmMain::reloadSourceKeepingPhoto(bool keepPhoto)
{
    // A reload renumbers the rows, so the photo is found again by its path.
    const QString path = keepPhoto ? selectedPhotoPath() : QString();
    ShowSrcFilesLoading(true);
    // The first argument is the reverse of the box: ticked, it passes false.
    LoadSource(!ui->chkShowRemovedPhotos->isChecked(), false);
    ShowSrcFilesLoading(false);
    if (!path.isEmpty())
        selectPhotoByPath(path);
}

QString frmMain::selectedPhotoPath()
{
    if (!SrcFileSelected())
        return {};
    const QModelIndex shown = shownSrcIndex();
    if (!shown.isValid())
        return {};
    // Model rows count from 0 and photo positions from 1. The key is one leading character and the
    // table row, so a key ending in 12 after that character gives row 12; anything that is not a
    // number gives an empty path.
    const QString key = photoItemKey(shown.row() + 1);
    bool ok = false;
    const int row = key.mid(1).toInt(&ok);
    return ok ? srcFileCell(row, 2) : QString();
}

void frmMain::selectPhotoByPath(const QString& path)
{
    QAbstractItemModel* model = ui->lvwSrcFiles->model();
    QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    if (!model || !selection)
        return;
    const int count = photoItemCount();
    for (int position = 1; position <= count; ++position) {
        bool ok = false;
        const int row = photoItemKey(position).mid(1).toInt(&ok);
        if (!ok || srcFileCell(row, 2) != path)
            continue;
        // Back from position to model row: position 3 is row 2.
        const QModelIndex index = model->index(position - 1, 0);
        if (!index.isValid())
            return;
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollToSourceItem(ui->lvwSrcFiles, index);
        DisplaySrcFile(false);
        return;
    }
}

void frmMain::lstFamilies_MouseMove()
{
    bool timedOut = false;
    HintsTimedOut(timedOut);
    if (!timedOut)
        ShowMsg(ui->lstFamilies->property("hint").toString());
}

void frmMain::lvwSrcFiles_MouseMove()
{
    bool timedOut = false;
    HintsTimedOut(timedOut);
    if (!timedOut)
        ShowMsg(ui->lvwSrcFiles->property("hint").toString());
}

void frmMain::ShowMsg(const QString& msg)
{
    ui->lblMsg->setText(msg);
}

float frmMain::runSeconds() const
{
    return float(seam<Clock>().monotonicMs() - m_StartMonoMs) / 1000.0f;
}

void frmMain::HintsTimedOut(bool& result)
{
    // Whole seconds are compared, so the hints end at 301 seconds, not at 300. The flag is never
    // reset here: once timed out, the clock is no longer asked.
    if (!m_HintsTimedOut && (seam<Clock>().monotonicMs() - m_StartMonoMs) / 1000 > kHintSeconds)
        m_HintsTimedOut = true;
    result = m_HintsTimedOut;
}

void frmMain::WorkStopwatchFamilyClick()
{
    const float now = runSeconds();
    // A running timer means the last click is less than one interval old, and the time since then
    // is added: clicks at 10.0 and 14.5 seconds add 4.5. If the timer has already fired,
    // Timer1_Timer has counted that pause as one interval and nothing more is added.
    if (Timer1.isActive()) {
        if (now > m_LastFamClick)
            m_WorkSecs += now - m_LastFamClick;
        Timer1.stop();
    }
    m_LastFamClick = now;
    Timer1.start();
}

void frmMain::Timer1_Timer()
{
    // Stopped so that it fires once per click; a long pause therefore counts as a single interval,
    // however long it lasts.
    Timer1.stop();
    m_WorkSecs += Timer1.interval() / 1000.0f;
    int16_t mode = 3;
    ShowMsg(GetAllocStats(mode));
}

} // namespace qv
