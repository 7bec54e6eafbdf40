/*
 * Tests the photo list of the main window: which row is selected, what the labels, preview and
 * commands show for it, and how the list looks with and without thumbnails. Each test writes files
 * into the temporary source folder, calls LoadSource to fill the list, then selects a photo by
 * position and reads the widgets back. The fixture points the data folder into its own temporary
 * tree, so settings and undo logs stay there. Positions given to SelectSrcFile count from 1, while
 * the model's rows count from 0, and much of the checking turns on that difference.
 */
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/undos.h"
#include "fakes.h"
#include "imaging/large_pic_form.h"
#include "imaging_fakes.h"
#include "platform/ole_date.h"
#include "storage/globals.h"
#include "storage/settings.h"
#include "temp_tree.h"
#include "ui_frm_main.h"

#include <FreeImage.h>
#include <QAction>
#include <QDir>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <gtest/gtest.h>
#include <utime.h>

namespace qv {
namespace {

using test::TempTree;

class MainWindowSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data folder is derived from this variable, so it must be redirected before the
        // folder is made and before the first setting is written.
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path("share").toUtf8());
        QDir().mkpath(GetAppDataDir());
        resetStorageGlobals();
        resetAllocationGlobals();
        SaveIniSetting("SrcDir", Variant(tree.mkdir("src")));
        window = std::make_unique<frmMain>();
        window->m_PicMaxW = window->m_PicMaxH = 136; // as the start-up reads them from imgPic
    }
    void TearDown() override
    {
        // The window goes first, while the globals it was built on are still in place.
        window.reset();
        resetAllocationGlobals();
        resetStorageGlobals();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    // Writes a w by h JPEG into the source folder. Its modification time is set only when a valid
    // one is given; otherwise the file keeps the time of writing. LoadSource has to run afterwards
    // for the list to show it.
    QString jpeg(const QString& name, int w, int h, QDateTime modified = {})
    {
        const QString path = tree.path("src/" + name);
        FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), 0);
        FreeImage_Unload(dib);
        if (modified.isValid()) {
            const qint64 secs = modified.toSecsSinceEpoch();
            struct utimbuf t {
                secs, secs
            };
            utime(QFile::encodeName(path).constData(), &t);
        }
        return path;
    }
    // Selected rows as positions from 1, sorted because the selection model promises no order:
    // rows 2 and 0 come back as 1, 3.
    QList<int> selectedPositions() const
    {
        QList<int> out;
        for (const QModelIndex& i : window->ui->lvwSrcFiles->selectionModel()->selectedRows())
            out << i.row() + 1;
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads the ghosting from the model's items and not from the selection, so a test can tell the
    // two apart.
    QList<int> ghostedPositions() const
    {
        QList<int> out;
        for (int r = 0; r < window->m_SrcFilesList.count(); ++r)
            if (window->m_SrcFilesList.item(r).ghosted)
                out << r + 1;
        return out;
    }

    TempTree tree;
    test::FakeSeams seams;
    test::FakePlacement placement;
    // Declared after the fake it points to and before the window, so that destruction in reverse
    // order lets go of them window first, fake last.
    ScopedSeam<WindowPlacement> usePlacement { &placement };
    std::unique_ptr<frmMain> window;

private:
    QByteArray m_savedDataHome;
};

TEST_F(MainWindowSourceTest, SelectionByPositionGhostingAndTheCount)
{
    for (int i = 1; i <= 5; ++i)
        jpeg(QString("p%1.jpg").arg(i), 30, 20);
    window->LoadSource(true);
    frmMain& w = *window;
    ASSERT_EQ(w.ui->lblSrcFilesCnt->text(), "5");
    // Both calls remove index 3, since the fifth photo moves up once the fourth is gone. Left are
    // p1 to p3.
    for (int i = 0; i < 2; ++i)
        w.m_SrcFilesList.removeAt(3);
    w.ShowSrcFilesCnt();
    EXPECT_EQ(w.ui->lblSrcFilesCnt->text(), "3");

    // The index is passed by reference and corrected: 5 is past the end of three photos, so it
    // comes back as 3, which is row 2.
    int16_t index = 5;
    w.SelectSrcFile(index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(w.ui->lvwSrcFiles->currentIndex().row(), 2);
    EXPECT_EQ(selectedPositions(), QList<int>({ 3 }));
    EXPECT_TRUE(w.SrcFileSelected());
    EXPECT_EQ(w.ui->lblSrcFileDets1->text().isEmpty(), false);

    // Below the range the index itself stays 0, yet the first row becomes current and is added to
    // the selection.
    index = 0;
    w.SelectSrcFile(index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(w.ui->lvwSrcFiles->currentIndex().row(), 0);
    EXPECT_EQ(selectedPositions(), QList<int>({ 1, 3 })); // the others keep their state
    EXPECT_EQ(ghostedPositions(), QList<int>({ 1, 3 })); // the display ghosts exactly the selection

    // Ghosting and selection are taken back in two separate steps; the first leaves the selection
    // for the second to clear.
    w.HighlightSourceSelections(false);
    EXPECT_TRUE(ghostedPositions().isEmpty());
    w.ClearSelectedSrcFiles();
    EXPECT_TRUE(selectedPositions().isEmpty());
    EXPECT_EQ(w.photoItemCount(), 3);
    EXPECT_EQ(w.photoItemKey(2), "K2");
    EXPECT_EQ(w.photoItemTag(2), "BLACK");

    // With an empty list even a position of 1 selects nothing.
    w.m_SrcFilesList.clear();
    index = 1;
    w.SelectSrcFile(index);
    EXPECT_FALSE(w.SrcFileSelected());
}

TEST_F(MainWindowSourceTest, TheShownPhotoFillsTheLabelsThePreviewAndTheCommands)
{
    // The expected date text has English day and month names, so the default locale is fixed here
    // and put back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime monday(QDate(2026, 3, 2), QTime(9, 5));
    const QString wide = jpeg("a.jpg", 300, 200, monday);
    jpeg("b.jpg", 200, 300);
    tree.write("src/c.jpg", "not a picture");
    tree.write("src/clip.AVI", "no movie either");
    frmMain& w = *window;
    w.LoadSource(true);
    ASSERT_EQ(w.m_SrcFilesList.count(), 4);
    // The preview keeps its proportions inside a 136 by 136 box: 300 by 200 gives 136 wide and 136
    // * 200 / 300 = 90 high, fraction dropped. Rows 3 and 4 expect the size of row 2, the photo
    // shown just before them, so the order of the cases matters.
    const struct {
        int position;
        QSize preview;
        const char* message; // "" when the message is hidden
    } cases[] = {
        { 1, { 136, 90 }, "" },
        { 2, { 90, 136 }, "" },
        { 3, { 90, 136 }, "Cannot read file" },
        { 4, { 90, 136 }, "Cannot display movies, but you can still allocate them" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        w.ClearSelectedSrcFiles();
        int16_t index = int16_t(c.position);
        w.SelectSrcFile(index);
        EXPECT_EQ(w.ui->imgPic->size(), c.preview);
        EXPECT_EQ(w.ui->imgPic->pixmap().isNull(), c.position > 2);
        // The window has not been shown, so isVisible would be false for its labels in any case;
        // isVisibleTo asks only about the label's own state.
        EXPECT_EQ(w.ui->lblPictureMsg->isVisibleTo(&w), *c.message != 0);
        if (*c.message) {
            EXPECT_EQ(w.ui->lblPictureMsg->text(), c.message);
        }
        // Deleting and rotating are offered even for the unreadable file and the movie. The repeat
        // commands stay off until m_RepeatAvail is set, as further down.
        EXPECT_TRUE(w.ui->cmdDelete->isEnabled());
        EXPECT_TRUE(w.ui->mnuRotateLeft->isEnabled());
        EXPECT_FALSE(w.ui->cmdRepeatSelect->isEnabled());
        EXPECT_FALSE(w.ui->mnuRepeatnSave->isEnabled());
    }

    w.ClearSelectedSrcFiles();
    w.m_RepeatAvail = true;
    // Wide enough for the whole path, so the text can be compared without shortening.
    w.ui->lblSrcFileDets->setFixedWidth(2000);
    int16_t first = 1;
    w.SelectSrcFile(first);
    EXPECT_EQ(w.ui->lblSrcFileDets1->text(), "Mon 02-Mar-26 - 09:05");
    EXPECT_EQ(w.ui->lblSrcFileDets->text(), wide);
    EXPECT_TRUE(w.ui->cmdRepeatSelect->isEnabled());
    EXPECT_TRUE(w.ui->mnuRepeatSelect->isEnabled());
    EXPECT_TRUE(w.ui->cmdRepeatnSave->isEnabled());
    EXPECT_TRUE(w.ui->mnuRepeatnSave->isEnabled());

    // A narrow label shows the end of the path.
    w.ui->lblSrcFileDets->setFixedWidth(60);
    w.DisplaySrcFile(true);
    const QString shown = w.ui->lblSrcFileDets->text();
    EXPECT_TRUE(wide.endsWith(shown) && shown.size() < wide.size()) << shown.toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST_F(MainWindowSourceTest, InReviewModeOnlyThePhotosOfTheReviewedLevelAreShown)
{
    jpeg("a.jpg", 300, 200);
    jpeg("b.jpg", 200, 300);
    frmMain& w = *window;
    w.m_Undos = std::make_unique<clsUndos>(nullptr, tree.path("share/undos.log"));
    w.LoadSource(true);
    // An undo level is built by Init, Fill and Fin in that order; here it holds a.jpg alone, and
    // level 1 is then put under review.
    w.m_Undos->CreateUndoInit();
    w.m_Undos->CreateUndoFill(1, "a.jpg", 1, gstrSrcFiles(1, 2), tree.path("tgt/a.jpg"), 7, "");
    w.m_Undos->CreateUndoFin();
    w.m_Undos->ReviewUndoLevel(1, true);
    ASSERT_TRUE(w.m_Undos->ReviewingUndo());
    w.m_SrcFilesList.setTag(0, "RED");

    const QModelIndex b = w.m_SrcFilesList.index(1);
    // The row is selected directly and DisplaySrcFile called by hand, so that its argument can be
    // varied: with false the untagged b.jpg is refused, with true it is shown.
    w.ui->lvwSrcFiles->selectionModel()->setCurrentIndex(b, QItemSelectionModel::ClearAndSelect);
    w.DisplaySrcFile(false);
    EXPECT_EQ(seams.presenter.texts(),
        QStringList({ "You cannot view new photos when in Review mode. Click the * button to leave Review mode." }));
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].countdownSeconds, 5);
    EXPECT_TRUE(w.ui->lblSrcFileDets->text().isEmpty());
    EXPECT_FALSE(w.ui->lvwSrcFiles->selectionModel()->isSelected(b)) << "the refused photo is not selected";

    w.ui->lvwSrcFiles->selectionModel()->setCurrentIndex(b, QItemSelectionModel::ClearAndSelect);
    w.DisplaySrcFile(true);
    EXPECT_TRUE(w.ui->lblSrcFileDets->text().endsWith("b.jpg"));
    const QModelIndex a = w.m_SrcFilesList.index(0);
    w.ui->lvwSrcFiles->selectionModel()->setCurrentIndex(a, QItemSelectionModel::ClearAndSelect);
    w.DisplaySrcFile(false);
    EXPECT_TRUE(w.ui->lblSrcFileDets->text().endsWith("a.jpg"));
    // Still the one request from the refusal: neither the forced display of b.jpg nor that of the
    // RED photo raised a box.
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

TEST_F(MainWindowSourceTest, ThumbnailsInAnIconGridFileNamesInOneColumn)
{
    jpeg("a.jpg", 300, 200);
    frmMain& w = *window;
    QListView* view = w.ui->lvwSrcFiles;
    {
        // The box is ticked with its signals blocked, so its handler does not run and the explicit
        // LoadSource is what applies the new state.
        const QSignalBlocker quiet(w.ui->chkThumbnails);
        w.ui->chkThumbnails->setChecked(true);
    }
    w.LoadSource(true);
    EXPECT_EQ(view->viewMode(), QListView::IconMode);
    EXPECT_TRUE(view->uniformItemSizes());
    EXPECT_EQ(view->iconSize(), QSize(96, 96));
    const QModelIndex first = view->model()->index(0, 0);
    // 300 by 200 fitted into the 96 by 96 icon: 96 wide, 96 * 200 / 300 = 64 high.
    EXPECT_EQ(first.data(Qt::DecorationRole).value<QImage>().size(), QSize(96, 64));
    EXPECT_FALSE(first.data(Qt::DisplayRole).isValid());

    {
        const QSignalBlocker quiet(w.ui->chkThumbnails);
        w.ui->chkThumbnails->setChecked(false);
    }
    w.LoadSource(true);
    EXPECT_EQ(view->viewMode(), QListView::ListMode);
    EXPECT_FALSE(view->isWrapping());
    // The index is fetched again after the reload; the old one serves only to reach the model.
    EXPECT_EQ(first.model()->index(0, 0).data(Qt::DisplayRole).toString(), "a.jpg");
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::DecorationRole).value<QImage>().size(), QSize(16, 16));
}

TEST_F(MainWindowSourceTest, DoubleClickOpensTheLargePictureWindowWithThePhoto)
{
    jpeg("a.jpg", 300, 200);
    frmMain& w = *window;
    w.LoadSource(true);
    int16_t first = 1;
    w.SelectSrcFile(first);
    EXPECT_FALSE(w.m_LargePic);
    w.lvwSrcFiles_DblClick();
    ASSERT_TRUE(w.m_LargePic);
    EXPECT_TRUE(w.m_LargePic->isVisible());
    EXPECT_TRUE(w.m_LargePic->hasPicture());
    // The open state is stored as a setting as soon as the window appears.
    EXPECT_EQ(GetIniSetting("FormOpenEP"), "True");

    // Sorted after a.jpg, the clip takes position 2 once the list is loaded again.
    tree.write("src/b.mov", "clip");
    w.LoadSource(true);
    int16_t second = 2;
    w.SelectSrcFile(second);
    EXPECT_FALSE(w.m_LargePic->hasPicture()); // a movie empties it
}

} // namespace
} // namespace qv
