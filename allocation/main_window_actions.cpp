/*
 * Carries out the photo commands of the main window: the menu handlers call the button handlers,
 * and these call removeSelectedPhotos or rotateSelectedPhotos with a flag for the variant. Both
 * workers ask journalsSettled before they touch a photo, then walk the chosen rows, turn each
 * row's key into a path and hand that path to the file operation. The list is changed after the
 * operation reports success, so a photo that could not be removed keeps its row. A removal started
 * during an undo review first undoes the reviewed level.
 */
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/photo_actions.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "allocation/undos.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "imaging/large_pic_form.h"
#include "imaging/thumbnail_generator.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/replay/replay.h"
#include "storage/progress_protocol.h"
#include "ui_frm_main.h"

#include <QDir>

namespace qv {

// Delete, put aside and rotate.

namespace {

QString photoPathAt(const SourceListModel& list, int row)
{
    // Table rows count from 1, so a key that resolves to a lower row has no entry. The empty path
    // returned then makes both callers skip the file operation.
    const int tableRow = srcFileRowOfKey(list.item(row).key);
    return tableRow >= 1 ? gstrSrcFiles(tableRow, 2) : QString();
}

} // namespace

void frmMain::removeSelectedPhotos(bool putAside)
{
    // What the question is about is what goes: the undo of a reviewed level below selects its
    // photos again, also those the user had deselected.
    const QHash<QString, QString> chosen = chosenSrcPhotos();
    if (chosen.isEmpty())
        return;
    // Runs before the question and before a reviewed level is undone, so a refusal here ends the
    // command with no photo removed and no level undone.
    if (!journalsSettled(putAside ? QStringLiteral("Nothing was put aside: ") : QStringLiteral("Nothing was deleted: "),
            chosenPhotosTouch(false)))
        return;
    const QString folder = putAsideFolder();
    const QString question = putAside
        ? QStringLiteral("Move selected photos to temp folder ") + QDir::toNativeSeparators(folder + '/')
            + QStringLiteral(" (there is no built-in undo for this).  Are you sure?")
        : QStringLiteral("Delete selected pictures (there is no built-in undo for this).  Are you sure?");
    if (lib_SystemBox(MsgIcon::Question, question, MsgButtons::YesNo, MsgAnswer::Yes) != MsgAnswer::Yes)
        return;

    qint16 reviewed = 0;
    // The level number is kept across the undo, and 0 means no review was open. If the undo fails,
    // the method returns before a photo is removed.
    if (m_Undos && m_Undos->ReviewingUndo()) {
        reviewed = m_Undos->UndoLevelCurr();
        if (!UndoCurrLevel(true))
            return;
    }

    SourceListModel& list = srcFilesList();
    const std::vector<int> rows = chosenSrcRows(chosen, reviewed != 0);
    if (reviewed != 0)
        selectSrcRowsOnly(rows);
    const int firstPosition = rows.empty() ? -1 : rows.front() + 1;
    int removed = 0; // each removal moves the rows below it up by one
    bool stop = false;
    for (const int chosenRow : rows) {
        // With rows 2, 5 and 6 chosen, removing 2 moves 5 to 4, and removing that one moves 6 to 4
        // as well. A photo that could not be removed is not counted, since its row stays. This
        // needs the rows in ascending order.
        const int row = chosenRow - removed;
        const QString path = photoPathAt(list, row);
        const bool done
            = !path.isEmpty() && (putAside ? putAsideSourcePhoto(path, folder, &stop) : deleteSourcePhoto(path, &stop));
        if (done) {
            list.removeAt(row);
            ++removed;
            ShowSrcFilesCnt();
        }
        if (stop)
            break;
    }

    clearPhotoDisplay();

    // A non-zero level also means m_Undos was set above. The number must still lie within the
    // existing levels before the review is opened again.
    if (reviewed != 0 && reviewed <= m_Undos->UndoLevelMax())
        reviewUndoLevelAgain(reviewed);
    if (m_Undos && m_Undos->ReviewingUndo()) {
        // Back in the review: its photos are the selection; one more would go with the next save.
        DisplaySrcFile(true);
        return;
    }

    qint16 position = qint16(firstPosition < 0 ? 1 : firstPosition);
    // A stored return position takes precedence over the first chosen row and is used up here, so
    // the next removal goes by its own rows again.
    if (m_ReviewRetIdx > 0) {
        position = m_ReviewRetIdx;
        m_ReviewRetIdx = -1;
    }
    SelectSrcFile(position);
}

void frmMain::rotateSelectedPhotos(bool right)
{
    if (!SrcFileSelected())
        return;
    if (!journalsSettled(QStringLiteral("Nothing was turned: "), chosenPhotosTouch(false)))
        return;
    HourglassGuard hourglass;
    const bool thumbnails = ui->chkThumbnails->isChecked();
    SourceListModel& list = srcFilesList();
    const std::vector<int> rows = chosenSrcRows(chosenSrcPhotos());
    const int selected = int(rows.size());
    const bool progress = selected > 2;
    if (progress)
        ProgressBarShow(qint16(std::min(selected, 32767)), QStringLiteral("Reloading thumbnails..."));
    int number = 0;
    bool stop = false;
    for (int row : rows) {
        if (stop)
            break;
        ++number;
        const QString path = photoPathAt(list, row);
        // The file is turned first; the new thumbnail is made from the turned photo, and only with
        // thumbnails switched on and a generator present.
        if (!path.isEmpty() && rotateSourcePhoto(path, right, &stop) && thumbnails && gobjThumbGen) {
            try {
                gobjThumbGen->setFileName(path);
                const QImage thumb = gobjThumbGen->GetThumbnail().Picture(0, 0, -1, -1);
                // Seconds since midnight, made unique when two turns fall in one hundredth.
                const double secs = seam<Clock>().now().time().msecsSinceStartOfDay() / 1000.0;
                // At 12:34:56.78 the seven digits give KR45296.78; a second turn with the same
                // digits gets KR45296.78_2 and a third KR45296.78_3.
                QString key = QStringLiteral("KR") + QString::number(float(secs), 'g', 7);
                for (int n = 2; imlSourceThumbs.contains(key); ++n)
                    key = QStringLiteral("KR") + QString::number(float(secs), 'g', 7) + '_' + QString::number(n);
                imlSourceThumbs.add(key, thumb);
                list.setIconKey(row, key);
            } catch (const AppError&) {
                // The old thumbnail stays; the photo itself was turned.
            }
        }
        if (progress)
            ProgressBarStep(qint16(std::min(number, 32767)), 0);
    }
    if (progress)
        ProgressBarHide();
    DisplaySrcFile(true);
}

void frmMain::cmdDelete_Click()
{
    removeSelectedPhotos(false);
}

void frmMain::cmdMoveToTemp_Click()
{
    removeSelectedPhotos(true);
}

void frmMain::cmdRotateLeft_Click()
{
    rotateSelectedPhotos(false);
}

void frmMain::cmdRotateRight_Click()
{
    rotateSelectedPhotos(true);
}

void frmMain::mnuDelete_Click()
{
    cmdDelete_Click();
}

void frmMain::mnuMoveToTemp_Click()
{
    cmdMoveToTemp_Click();
}

void frmMain::mnuRotateLeft_Click()
{
    cmdRotateLeft_Click();
}

void frmMain::mnuRotateRight_Click()
{
    cmdRotateRight_Click();
}

} // namespace qv
