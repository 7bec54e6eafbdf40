/*
 * Loads the source photos into the list and keeps the picture, its details and the command buttons
 * in step with the selection. Selection signals only set a flag and start a timer;
 * followSrcSelection then compares the selection with what was last shown and displays another
 * photo, updates the buttons or, during an undo review, puts the old selection back.
 * rememberShownPhoto records the state used for that comparison, so each path that displays a
 * photo has to go through it. Photos are recognised by key, because row numbers shift when photos
 * leave the list.
 */
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/photo_display.h"
#include "allocation/photo_session.h"
#include "allocation/source_list_view.h"
#include "allocation/source_load.h"
#include "allocation/source_scan.h"
#include "allocation/undos.h"
#include "allocation/window_fit.h"
#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "foundation/window_helpers.h"
#include "imaging/exif_reader.h"
#include "imaging/form_rect.h"
#include "imaging/large_pic_form.h"
#include "imaging/thumbnail_generator.h"
#include "imaging/window_placement.h"
#include "platform/app_error.h"
#include "platform/seam.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <algorithm>
#include <cstdio>

namespace qv {

// The source photo table and list, its selection, and the display of the selected photo.

namespace {

// Pictures for the preview are read at most this large: enough for the large-picture window.
constexpr int kPreviewReadSide = 2560;

// Gives the loader its access to the window without the loader knowing frmMain. It keeps a plain
// reference and lives only for the length of one LoadSource call.
class MainSourceLoadHost final : public SourceLoadHost {
public:
    explicit MainSourceLoadHost(frmMain& window)
        : w(window)
    {
    }
    void setStatusText(const QString& text) override { w.setStatusText(text); }
    void setListView(bool thumbnails) override
    {
        setSourceListViewMode(w.ui->lvwSrcFiles, thumbnails);
        // A new list shows from its top, not where the last one was scrolled to.
        w.ui->lvwSrcFiles->scrollToTop();
    }
    void jumpToNewUndoLevel() override { w.leaveUndoReview(); }
    void saveUndoFile() override
    {
        if (w.m_Undos)
            w.m_Undos->SaveToFile();
    }
    void loadUndoFile() override
    {
        // Set to zero even when there is no undo object, so that a count from an earlier load does
        // not carry over.
        gintSrcFilesUndoCnt = 0;
        if (w.m_Undos)
            w.m_Undos->LoadFromFile();
    }
    void setUndoLevelsCntLbl() override
    {
        if (w.m_Undos)
            w.m_Undos->SetUndoLevelsCntLbl();
    }
    void showSrcFilesCnt() override { w.ShowSrcFilesCnt(); }

private:
    frmMain& w;
};

// At most this many photos shown before are remembered for a deselected current item.
constexpr int kShownHistory = 8;

// An invalid index gives an empty key, and the methods below read an empty key as "no photo".
QString keyOf(const QModelIndex& index)
{
    return index.isValid() ? index.data(SourceListModel::KeyRole).toString() : QString();
}

bool markedByReview(const QModelIndex& index)
{
    return index.data(SourceListModel::TagRole).toString().compare(QLatin1String("RED"), Qt::CaseInsensitive) == 0;
}

// The selected rows as ordered, merged runs, so that two selections of the same rows compare equal.
std::vector<std::pair<int, int>> rowRuns(const QItemSelection& selection)
{
    // Sorting comes first because a selection keeps its ranges in the order they were made. Ranges
    // 5-6, 0-2 and 3-3 become 0-3 and 5-6: row 3 directly follows row 2 and joins it, while row 5
    // leaves a gap after 3.
    std::vector<std::pair<int, int>> runs;
    for (const QItemSelectionRange& range : selection)
        if (range.isValid())
            runs.emplace_back(range.top(), range.bottom());
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }
    return merged;
}

// Returns a null image when the file cannot be read, which DisplaySrcFile tests for. The
// orientation noted in the file is not applied, so the pixels come as they are stored.
QImage readPreviewPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // Scaling while reading saves memory on big photos: 5120 x 3840 is read as 2560 x 1920. A file
    // whose size the reader cannot tell beforehand is read at full size.
    if (size.isValid() && (size.width() > kPreviewReadSide || size.height() > kPreviewReadSide))
        reader.setScaledSize(size.scaled(kPreviewReadSide, kPreviewReadSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

// Sets the list view up on the first call and only returns the model after that. Methods that need
// the view's selection model call it first, some of them for the set-up alone.
SourceListModel& frmMain::srcFilesList()
{
    if (ui->lvwSrcFiles->model() != &m_SrcFilesList) {
        setupSourceListView(ui->lvwSrcFiles, &m_SrcFilesList);
        if (imlSourceText.count() == 0)
            fillSourceTextIcons(imlSourceText);
        // Fetched after the set-up, since Qt gives a view a new selection model along with its
        // model. The test above keeps these signals from being connected twice, which would run
        // each handler twice.
        QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
        connect(selection, &QItemSelectionModel::currentChanged, this, &frmMain::srcSelectionChanged);
        connect(selection, &QItemSelectionModel::selectionChanged, this, &frmMain::srcSelectionChanged);
        // A load numbers the rows afresh: the keys remembered name other photos now.
        connect(&m_SrcFilesList, &QAbstractItemModel::modelReset, this, [this] { m_ShownHistory.clear(); });
    }
    return m_SrcFilesList;
}

// Positions count from 1 and model rows from 0, so position 1 is row 0. A position outside the
// list gives an invalid index.
QModelIndex frmMain::srcFileIndex(int position) const
{
    return m_SrcFilesList.index(position - 1);
}

void frmMain::LoadSource(bool pblnRemoveAllocated, bool pblnDebug)
{
    SourceListModel& list = srcFilesList();
    // Made at the first load and kept for the later ones.
    if (!gobjThumbGen) {
        gobjThumbGen = std::make_unique<cThumbnailGenerator>();
        gobjThumbGen->setOptions(kThumbFlagAspect | kThumbFlagScreen);
        gobjThumbGen->setDesiredWidth(96);
        gobjThumbGen->setDesiredHeight(96);
    }
    // The stored settings are the base; the arguments and the state of the window are then laid
    // over them, so these assignments must come after it.
    SourceLoadOptions options = SourceLoadOptions::fromSettings();
    options.removeAllocated = pblnRemoveAllocated;
    options.debug = pblnDebug;
    options.thumbnails = ui->chkThumbnails->isChecked();
    options.useExifDate = m_UseEXIFdate;
    options.morningSessEnd = m_MorningSessEnd;
    options.afternoonSessEnd = m_AfternoonSessEnd;
    options.formLoaded = gblnFormLoaded;
    MainSourceLoadHost host(*this);
    LoadSourceList(host, { list, imlSourceThumbs, imlSourceText, *gobjThumbGen, &m_SrcThumbCache }, options);
    // The start-up benchmark checks what a start listed (after the load's time is taken); it waits for
    // the last line before it ends the program.
    static const QString dump = qEnvironmentVariable("QV_SOURCE_LIST_DUMP");
    if (!dump.isEmpty()) {
        const bool written = writeSourceListDump(list, dump);
        std::fprintf(stderr, "%s %s\n", written ? "source list written to" : "cannot write the source list to",
            qPrintable(dump));
        // Flushed so that the waiting benchmark gets the line at once.
        std::fflush(stderr);
    }
}

void frmMain::ShowSrcFilesLoading(bool bShow)
{
    if (bShow) {
        ui->txtSrcfilesBg->setGeometry(ui->lvwSrcFiles->geometry());
        ui->txtSrcfilesBg->show();
        ui->lvwSrcFiles->hide();
        ui->lblSrcFilesCnt->hide();
    } else {
        ui->lvwSrcFiles->show();
        ui->txtSrcfilesBg->hide();
        ui->lblSrcFilesCnt->show();
    }
}

// Takes a position counted from 1. One past the end is cut to the last photo and written back to
// the caller; one below 1 selects the first photo but leaves the caller's value alone. With 3
// photos, 7 becomes 3, while -1 selects position 1 and stays -1. An empty list changes neither the
// value nor the display.
void frmMain::SelectSrcFile(int16_t& Index)
{
    HighlightSourceSelections(false);
    SourceListModel& list = srcFilesList();
    const int count = list.count();
    if (count == 0)
        return;
    if (Index > count)
        Index = int16_t(count);
    const int position = Index >= 1 ? Index : 1;
    const QModelIndex item = srcFileIndex(position);
    // Select adds the photo to the selection and does not clear it, so a caller wanting this photo
    // alone must clear the selection first.
    ui->lvwSrcFiles->selectionModel()->setCurrentIndex(item, QItemSelectionModel::Select);
    scrollToSourceItem(ui->lvwSrcFiles, item);
    DisplaySrcFile(true);
}

bool frmMain::SrcFileSelected()
{
    srcFilesList();
    return shownSrcIndex().isValid();
}

// Null until srcFilesList has set the view up. The const methods use this because they cannot do
// the set-up themselves.
const SourceListModel* frmMain::viewedSrcList() const
{
    return qobject_cast<const SourceListModel*>(ui->lvwSrcFiles->model());
}

// Picks the one photo to display out of a selection that may hold many: the current item if it is
// selected, else the photo shown most recently that still is, else the topmost selected one. The
// result is invalid when nothing is selected.
QModelIndex frmMain::shownSrcIndex() const
{
    const QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    const SourceListModel* list = viewedSrcList();
    if (!selection || !list || list->count() == 0)
        return {};
    const auto showable = [selection](const QModelIndex& index) {
        return index.isValid() && selection->isSelected(index) && !keyOf(index).isEmpty();
    };
    const QModelIndex current = ui->lvwSrcFiles->currentIndex();
    if (showable(current))
        return current;
    // Read from the back, where the newest key stands. A key whose photo has left the list finds
    // no selected row and is passed over.
    for (auto key = m_ShownHistory.crbegin(); key != m_ShownHistory.crend(); ++key) {
        const QModelIndex shown = list->index(list->rowOfKey(*key));
        if (showable(shown))
            return shown;
    }
    const std::vector<std::pair<int, int>> runs = rowRuns(selection->selection());
    for (const auto& run : runs)
        for (int row = run.first; row <= run.second; ++row)
            if (showable(list->index(row)))
                return list->index(row);
    return {};
}

// Maps each selected photo's key, in capitals, to its name in the table. chosenSrcRows needs both:
// the key to find the row again and the name to tell whether it still holds the same photo.
QHash<QString, QString> frmMain::chosenSrcPhotos() const
{
    QHash<QString, QString> chosen;
    const QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    const SourceListModel* list = viewedSrcList();
    if (!selection || !list)
        return chosen;
    for (const auto& run : rowRuns(selection->selection()))
        for (int row = run.first; row <= run.second && row < list->count(); ++row) {
            const QString& key = list->item(row).key;
            const int tableRow = srcFileRowOfKey(key);
            if (tableRow >= 1 && tableRow <= kSrcFilesMaxRow)
                chosen.insert(key.toUpper(), gstrSrcFiles(tableRow, 1));
        }
    return chosen;
}

// The rows come back in list order, whatever order the hash has, and selectSrcRowsOnly relies on
// this to join neighbours. With unallocatedOnly set, rows tagged BLUE are left out.
std::vector<int> frmMain::chosenSrcRows(const QHash<QString, QString>& chosen, bool unallocatedOnly) const
{
    std::vector<int> rows;
    const SourceListModel* list = viewedSrcList();
    if (chosen.isEmpty() || !list)
        return rows;
    for (int row = 0; row < list->count(); ++row) {
        const QString& key = list->item(row).key;
        const auto found = chosen.constFind(key.toUpper());
        if (found == chosen.cend() || (unallocatedOnly && list->item(row).tag == QLatin1String("BLUE")))
            continue;
        // A row of the table holding another photo (the table was loaded again) is not the one chosen.
        const int tableRow = srcFileRowOfKey(key);
        if (tableRow >= 1 && tableRow <= kSrcFilesMaxRow && gstrSrcFiles(tableRow, 1) == *found)
            rows.push_back(row);
    }
    return rows;
}

void frmMain::ClearSelectedSrcFiles()
{
    srcFilesList();
    ui->lvwSrcFiles->selectionModel()->clearSelection();
}

void frmMain::HighlightSourceSelections(bool pblnHighlight)
{
    SourceListModel& list = srcFilesList();
    QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    // Goes through the whole list and not just the selection, so that rows no longer selected lose
    // their mark. With false it clears every mark.
    for (int row = 0; row < list.count(); ++row)
        list.setGhosted(row, pblnHighlight && selection->isRowSelected(row));
}

void frmMain::ShowSrcFilesCnt()
{
    ui->lblSrcFilesCnt->setText(QString::number(srcFilesList().count()));
}

// One click can raise both connected signals. The zero timer lets them end before anything is
// displayed, so they lead to one follow instead of two.
void frmMain::srcSelectionChanged()
{
    m_SrcFollowPending = true;
    if (!m_SrcFollowTimer.isActive())
        m_SrcFollowTimer.start(0);
}

// Replaces the selection with the given rows, which must be in ascending order for neighbours to
// be joined: 2, 3, 4, 9 become the ranges 2-4 and 9-9. An empty vector clears the selection. The
// current item does not move.
void frmMain::selectSrcRowsOnly(const std::vector<int>& rows)
{
    const SourceListModel* list = viewedSrcList();
    if (!list)
        return;
    QItemSelection only;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        only.select(list->index(rows[i]), list->index(rows[j]));
        i = j + 1;
    }
    ui->lvwSrcFiles->selectionModel()->select(only, QItemSelectionModel::ClearAndSelect);
}

// The input flag tells a change made by the user from one made by the program; only the user's is
// held to the limits of a review.
void frmMain::followSrcSelection(bool input)
{
    if (!m_SrcFollowPending)
        return;
    if (!m_StartupDone || m_ShuttingDown) {
        // A change made during start-up or shutdown is dropped, not put off.
        m_SrcFollowPending = false;
        return;
    }
    // Not in the middle of a job or a question: the job shows its own end.
    if (m_Following || !isEnabled() || QApplication::activeModalWidget()) {
        // The pending flag stays set, so the change is looked at again 50 ms later and is not
        // lost.
        m_SrcFollowTimer.start(50);
        return;
    }
    m_SrcFollowPending = false;
    QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    if (!selection || ui->lvwSrcFiles->model() != &m_SrcFilesList)
        return;
    // Compared by key, so a photo that merely moved up because a row above it was removed does not
    // count as another one.
    const bool moved = keyOf(ui->lvwSrcFiles->currentIndex()) != m_FollowedCurrentKey;
    if (!moved && rowRuns(selection->selection()) == rowRuns(m_ShownSelection))
        return;
    // A nested call meets this flag in the test above and tries again later, instead of following
    // while a display is half done.
    m_Following = true;
    try {
        const bool reviewing = m_Undos && m_Undos->ReviewingUndo();
        if (input && reviewing && reviewRefuses()) {
            // Nothing else changes.
        } else if (moved) {
            // The program's own moves during a review are its review's.
            if (reviewing && !input)
                DisplaySrcFile(true);
            else
                lvwSrcFiles_ItemClick();
        } else if (keyOf(shownSrcIndex()) != m_ShownKey) {
            // The photo on show was deselected: another selected one takes its place, or none.
            DisplaySrcFile(true);
        } else {
            // The photo on show is the same and only the rest of the selection changed, so the
            // picture is not read again; the marks and the commands are brought up to date.
            rememberShownPhoto(shownSrcIndex());
            if (!reviewing)
                HighlightSourceSelections(true);
            enablePhotoCommands();
            enableSave();
        }
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.lvwSrcFiles_ItemClick"), e.number(), e.description(), true);
    }
    // Also reached after an AppError, since the catch ends it. A flag left set would make each
    // later follow put itself off again.
    m_Following = false;
}

// During a review only photos tagged RED may be current or selected. One other photo among them is
// enough to refuse the whole change; the former selection and current item are then put back, the
// user is told, and true is returned.
bool frmMain::reviewRefuses()
{
    QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    const QModelIndex current = ui->lvwSrcFiles->currentIndex();
    bool refused = current.isValid() && !markedByReview(current);
    for (const auto& run : rowRuns(selection->selection()))
        for (int row = run.first; row <= run.second && !refused; ++row)
            refused = !markedByReview(m_SrcFilesList.index(row));
    if (!refused)
        return false;
    // What is put back is what the display follows already, so following it again changes nothing.
    selection->select(m_ShownSelection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves only the current item, so the selection just put back stays as it is.
    selection->setCurrentIndex(
        m_SrcFilesList.index(m_SrcFilesList.rowOfKey(m_FollowedCurrentKey)), QItemSelectionModel::NoUpdate);
    lib_Information(
        QStringLiteral("You cannot view new photos when in Review mode. Click the * button to leave Review mode."), 5);
    return true;
}

// The shown photo and the current item are kept apart because they can differ: a current item that
// was deselected remains current while another photo is on show.
void frmMain::rememberShownPhoto(const QModelIndex& shown)
{
    m_ShownKey = keyOf(shown);
    m_FollowedCurrentKey = keyOf(ui->lvwSrcFiles->currentIndex());
    m_ShownSelection = ui->lvwSrcFiles->selectionModel()->selection();
    if (m_ShownKey.isEmpty())
        return;
    // Taken out before it is added, so each key stands in the history once with the newest last:
    // A, B, C becomes B, C, A when A is shown again.
    m_ShownHistory.removeAll(m_ShownKey);
    m_ShownHistory.append(m_ShownKey);
    while (m_ShownHistory.size() > kShownHistory)
        m_ShownHistory.removeFirst();
}

void frmMain::clearPhotoDisplay()
{
    ui->lblPictureMsg->hide();
    ui->lblSrcFileDets->clear();
    ui->lblSrcFileDets1->clear();
    ui->imgPic->clear();
    // Cleared with the label, since ShowLargePic takes its picture from here and not from the
    // scaled one in the window.
    m_PreviewPicture = QImage();
    if (m_LargePic)
        m_LargePic->setPicture(QImage());
}

void frmMain::enablePhotoCommands()
{
    const bool selected = GetSelectedCount(ui->lvwSrcFiles) > 0;
    for (QWidget* w :
        std::initializer_list<QWidget*> { ui->cmdDelete, ui->cmdRotateRight, ui->cmdRotateLeft, ui->cmdMoveToTemp })
        w->setEnabled(selected);
    for (QAction* a : { ui->mnuDelete, ui->mnuRotateRight, ui->mnuRotateLeft, ui->mnuMoveToTemp, ui->mnuFamsBothDays })
        a->setEnabled(selected);
    // Repeating a selection needs a photo and a selection to repeat, for the buttons and the menu alike.
    const bool repeat = selected && m_RepeatAvail;
    ui->cmdRepeatSelect->setEnabled(repeat);
    ui->cmdRepeatnSave->setEnabled(repeat);
    ui->mnuRepeatSelect->setEnabled(repeat);
    ui->mnuRepeatnSave->setEnabled(repeat);
}

// Save needs a photo on show, no selected photo tagged BLUE, and a selected family other than the
// privacy entry. A single BLUE photo among many therefore disables it, and so does privacy chosen
// alone.
void frmMain::enableSave()
{
    bool saveable = false;
    const QItemSelectionModel* selection = ui->lvwSrcFiles->selectionModel();
    if (selection && selection->hasSelection() && shownSrcIndex().isValid()) {
        saveable = true;
        // A photo marked as allocated is never saved through Save.
        for (const QItemSelectionRange& range : selection->selection()) {
            for (int row = range.top(); row <= range.bottom() && saveable; ++row)
                if (range.model()
                        ->index(row, 0)
                        .data(SourceListModel::TagRole)
                        .toString()
                        .compare(QLatin1String("BLUE"), Qt::CaseInsensitive)
                    == 0)
                    saveable = false;
        }
        if (saveable) {
            const QList<QListWidgetItem*> families = ui->lstFamilies->selectedItems();
            saveable = std::any_of(families.begin(), families.end(), [](const QListWidgetItem* item) {
                return item->data(kFamilyItemDataRole).toInt() != kPrivacyEntryValue;
            });
        }
    }
    ui->cmdSave->setEnabled(saveable);
    // Read back from the button and not from saveable: Qt reports a button inside a disabled
    // parent as disabled, and the menu entry then follows that.
    ui->mnuSave->setEnabled(ui->cmdSave->isEnabled());
}

// Shows the photo shownSrcIndex picks, with its path, date and picture, then refreshes the
// commands and families. Passing true skips the review check, for moves the program makes itself.
void frmMain::DisplaySrcFile(bool pblnIgnoreReviewingUndo)
{
    srcFilesList();
    const bool reviewing = m_Undos && m_Undos->ReviewingUndo();
    if (!pblnIgnoreReviewingUndo && reviewing && reviewRefuses())
        return;
    if (!reviewing)
        HighlightSourceSelections(true);
    const QModelIndex shown = shownSrcIndex();
    // Recorded before the returns below, so that followSrcSelection does not take the same
    // selection for a new one and display it again.
    rememberShownPhoto(shown);
    if (!shown.isValid()) {
        // Nothing on show that a command could be taken to act on.
        clearPhotoDisplay();
        enablePhotoCommands();
        enableSave();
        return;
    }
    // The table is reached through the key, not the list row, as the two numberings part once
    // photos are removed from the list.
    const int row = srcFileRowOfKey(keyOf(shown));
    QString path, name;
    try {
        path = gstrSrcFiles(row, 2);
        name = gstrSrcFiles(row, 1);
    } catch (const AppError&) {
        return;
    }

    const QFontMetrics metrics = ui->lblSizingMsg->fontMetrics();
    const QString pathText = fitPathText(ConvertSpecialFolderPath(path, true), ui->lblSrcFileDets->width(),
        [&](const QString& text) { return metrics.horizontalAdvance(text); });
    ui->lblSizingMsg->setText(pathText);
    ui->lblSrcFileDets->setText(pathText);

    const OleDate when = photoDateTime(path);
    ui->lblSrcFileDets1->setText(photoDateText(when));
    const qint16 session = photoSession(when, m_MorningSessEnd, m_AfternoonSessEnd);
    // The last date and session are replaced only after this test; set earlier, they would equal
    // the new photo's and no change would be noticed.
    if (isNewDayOrSession(m_LastPhotoDate, m_LastPhotoSess, when, session) && m_BeepOnDtChg)
        QApplication::beep();
    m_LastPhotoDate = when;
    m_LastPhotoSess = session;

    const QString ending = name.right(4).toLower();
    if (ending == QLatin1String(".jpg") || ending == QLatin1String(".gif")) {
        ui->lblPictureMsg->hide();
        m_PreviewPicture = readPreviewPicture(path);
        if (m_PreviewPicture.isNull()) {
            ui->imgPic->clear();
            ui->lblPictureMsg->setText(QStringLiteral("Cannot read file"));
            ui->lblPictureMsg->show();
        } else {
            // Only the copy in the label is reduced to this size. m_PreviewPicture keeps the
            // larger one, so the large window does not have to enlarge a small preview.
            const QSize fitted = fitPreviewSize(m_PreviewPicture.size(), m_PicMaxW, m_PicMaxH);
            // Centred in the fixed picture area, so no other control moves from photo to photo.
            ui->imgPic->setFixedSize(fitted);
            // Half the space left over goes on each side: a picture 300 wide in an area 400 wide
            // starts at 50.
            ui->imgPic->move(
                (ui->fraPicArea->width() - fitted.width()) / 2, (ui->fraPicArea->height() - fitted.height()) / 2);
            ui->imgPic->setPixmap(
                QPixmap::fromImage(m_PreviewPicture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            if (m_LargePic)
                ShowLargePic();
        }
    } else if (ending == QLatin1String(".mov") || ending == QLatin1String(".mp4") || ending == QLatin1String(".avi")) {
        ui->imgPic->clear();
        // Emptied so that the large window cannot show the photo displayed before the movie.
        m_PreviewPicture = QImage();
        if (m_LargePic)
            m_LargePic->setPicture(QImage());
        ui->lblPictureMsg->setText(QStringLiteral("Cannot display movies, but you can still allocate them"));
        ui->lblPictureMsg->show();
    }

    enablePhotoCommands();

    if (m_Undos)
        m_Undos->SetUndoLevelsCntLbl();
    // Left out during a review, whose family selection belongs to the level under review.
    if (!reviewing && ui->chkAutoFilterFamsByDay->isChecked())
        LoadFamilies(std::nullopt, std::nullopt, true, true);
    // Comes after the filter above, so that it sees the families as that load left them.
    if (!ui->lstFamilies->selectedItems().isEmpty())
        lstFamilies_Click();
    ui->lvwSrcFiles->setFocus();
}

// Gives the large-picture window its first place: right of the main window, else left of it, else
// over the picture area. Without a known screen area it stays where it is.
void frmMain::placeLargePicFirstTime()
{
    WindowPlacement& placement = seam<WindowPlacement>();
    const QList<QRect> areas = placement.availableAreas();
    if (areas.isEmpty())
        return;
    const QRect main = placement.outerRect(*this);
    const QRect area = areaHolding(main, areas);
    QRect rect = placement.outerRect(*m_LargePic);
    // A window too big for the screen area becomes a square with the area's shorter side: 1920 x
    // 1040 gives 1040 x 1040.
    if (rect.width() > area.width() || rect.height() > area.height()) {
        const int side = std::min(area.width(), area.height());
        rect.setSize(QSize(side, side));
    }
    // Beside the main window where the screen has room, else over the picture, never over the lists.
    if (area.right() - main.right() >= rect.width()) {
        // QRect counts the right edge as its last pixel, hence the 1: with the main window ending
        // at 1399 this one starts at 1400.
        rect.moveLeft(main.right() + 1);
    } else if (main.left() - area.left() >= rect.width()) {
        rect.moveRight(main.left() - 1);
    } else {
        const QPoint picture = ui->fraPicArea->mapToGlobal(ui->fraPicArea->rect().center());
        rect.moveCenter(QPoint(picture.x(), rect.center().y()));
        rect.moveTop(main.top());
    }
    placement.moveTo(*m_LargePic, fitIntoArea(rect, area));
    // Read back after the move, so the place saved is the one the window really got. With
    // FormRectEP1 filled, ShowLargePic no longer treats the window as new.
    if (const auto text = FormRectText(placement.outerRect(*m_LargePic))) {
        m_LargePicSettings.save(QStringLiteral("FormRectEP1"), *text);
        m_LargePicSettings.save(QStringLiteral("FormRectEP2"), *text);
    }
}

// Opens the large-picture window if there is none and hands it the current picture. If that or the
// showing raises an AppError, the saved placement is blanked and the step tried once more; a
// second failure is passed over, as the main window can go on without it.
void frmMain::ShowLargePic()
{
    const QImage picture = ui->imgPic->pixmap().isNull() ? QImage() : m_PreviewPicture;
    const auto feed = [&] {
        if (!m_LargePic) {
            // A blank entry means that no place has been saved yet.
            const bool first = m_LargePicSettings.read(QStringLiteral("FormRectEP1")).trimmed().isEmpty();
            m_LargePic = new frmLargePic(m_LargePicSettings);
            // The window deletes itself when closed, so m_LargePic has to be tested before each
            // use.
            m_LargePic->setAttribute(Qt::WA_DeleteOnClose);
            if (first)
                placeLargePicFirstTime();
        }
        // Hidden while the picture and its size change, so that the new picture is not seen at the
        // old size.
        m_LargePic->imgPic()->hide();
        m_LargePic->setPicture(picture);
        m_LargePic->SetPicSize();
        m_LargePic->imgPic()->show();
    };
    const auto forgetPlacement = [&] {
        SaveIniSetting(QStringLiteral("FormRectEP1"), Variant(QString()));
        SaveIniSetting(QStringLiteral("FormRectEP2"), Variant(QString()));
    };
    try {
        feed();
    } catch (const AppError&) {
        try {
            forgetPlacement();
            feed();
        } catch (const AppError&) {
        }
    }
    if (!m_LargePic)
        return;
    try {
        m_LargePic->show();
    } catch (const AppError&) {
        try {
            forgetPlacement();
            m_LargePic->show();
        } catch (const AppError&) {
        }
    }
}

QString frmMain::GetAllocStats(int16_t& mode)
{
    return allocStatsText(mode, ui->chkShowRemovedPhotos->isChecked(), m_SaveCount, m_WorkSecs, srcFilesList().count());
}

void frmMain::imgPic_DblClick()
{
    if (!ui->imgPic->pixmap().isNull())
        ShowLargePic();
}

// Does nothing while the large window is open, as DisplaySrcFile already feeds it each picture it
// reads.
void frmMain::lvwSrcFiles_DblClick()
{
    if (!m_LargePic)
        ShowLargePic();
}

int frmMain::photoItemCount() const
{
    return m_SrcFilesList.count();
}

// Positions count from 1: in a list of 3, position 3 reads item 2, while 0 and 4 give an empty
// string.
QString frmMain::photoItemTag(int position) const
{
    return position >= 1 && position <= m_SrcFilesList.count() ? m_SrcFilesList.item(position - 1).tag : QString();
}

QString frmMain::photoItemKey(int position) const
{
    return position >= 1 && position <= m_SrcFilesList.count() ? m_SrcFilesList.item(position - 1).key : QString();
}

// A row or column the table refuses gives an empty string here, so callers need not catch the
// AppError.
QString frmMain::srcFileCell(int row, int column) const
{
    try {
        return gstrSrcFiles(row, column);
    } catch (const AppError&) {
        return {};
    }
}

OleDate frmMain::photoDateTime(const QString& path)
{
    // Made at the first photo and kept, so going through the list does not build a reader for each
    // one.
    if (!m_EXIF)
        m_EXIF = std::make_unique<clsEXIFreader>();
    return PhotoDateTime(path, m_UseEXIFdate, *m_EXIF);
}

} // namespace qv
