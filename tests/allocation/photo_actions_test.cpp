/*
 * Drives the main window's delete, put-aside and turn commands on small generated pictures and
 * checks the photos on disk, the list, the boxes shown and the batch file that tells the other
 * PCs. A test writes its photos first, then loads the window, selects rows by file name and clicks
 * a button or calls a menu slot. The fixture's source folder, the window and the global batch file
 * path are shared by the helpers, so the order matters: a photo written after the load is not what
 * the list was built from.
 */
#include "allocation/photo_actions.h"
#include "allocation/source_list_model.h"
#include "main_window_fixture.h"
#include "platform/thumbnail_store.h"
#include "storage/batch/identity.h"
#include "storage/globals.h"
#include "ui_frm_main.h"

#include <FreeImage.h>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

namespace qv {
namespace {

class PhotoActionsTest : public test::MainWindowTest {
protected:
    // The name may hold a subfolder, which is made first. Pictures of one size have the same
    // pixels, so tests that must tell two photos apart give them different sizes.
    QString jpeg(const QString& name, int w = 16, int h = 8)
    {
        const QString path = src + '/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), 0);
        FreeImage_Unload(dib);
        return path;
    }
    frmMain& loadWithBatchFiles()
    {
        // Subfolders are included because some tests put photos below the source folder, and batch
        // files are switched on because batchTail() reads the commands from one.
        frmMain& w = load(QStringLiteral("CreateBatchs=1\r\nThumbnails=0\r\nSrcDirInclSubs=1\r\n"));
        return w;
    }
    // Selects the listed photos by name; the first becomes the current one.
    void select(const QStringList& names)
    {
        QListView* view = window->ui->lvwSrcFiles;
        view->selectionModel()->clearSelection();
        bool first = true;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            // The row leads to its path through the model's key, and only the file name is
            // compared, so "b.jpg" also finds "2011/b.jpg". A name that is not listed is passed
            // over silently.
            const QString path = gstrSrcFiles(srcFileRowOfKey(index.data(SourceListModel::KeyRole).toString()), 2);
            if (!names.contains(QFileInfo(path).fileName()))
                continue;
            // The first match replaces the selection and later ones add to it; ClearAndSelect on
            // each would leave only the last photo selected.
            view->selectionModel()->setCurrentIndex(
                index, first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
            first = false;
        }
    }
    int listed() const { return window->ui->lvwSrcFiles->model()->rowCount(); }
    // The batch file's commands on one line, without identity lines and the three lines before the
    // first command. The final line break leaves an empty last part, hence the closing bar: "DS",
    // "a.jpg" gives "DS|a.jpg|", and no command gives an empty text.
    QString batchTail() const
    {
        const QString text = QString::fromUtf8(withoutIdentityLines(test::TempTree::read(gstrBatchfile)));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        return lines.mid(3).join('|');
    }
    // An unreadable or missing picture gives 0 x 0, which matches no size the tests expect.
    static QSize sizeOf(const QString& path)
    {
        FIBITMAP* dib = FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0);
        const QSize s(dib ? int(FreeImage_GetWidth(dib)) : 0, dib ? int(FreeImage_GetHeight(dib)) : 0);
        if (dib)
            FreeImage_Unload(dib);
        return s;
    }
};

TEST_F(PhotoActionsTest, DeleteAsksThenRemovesOnlyWhatWentToTheTrash)
{
    const QString a = jpeg("a.jpg"), b = jpeg("2011/b.jpg");
    jpeg("c.jpg");
    loadWithBatchFiles();
    ASSERT_EQ(listed(), 3);
    select({ "a.jpg", "b.jpg" });
    seams.presenter.answers = { MsgAnswer::No };
    window->ui->cmdDelete->click();
    EXPECT_EQ(listed(), 3);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(batchTail(), "");

    // The list was loaded with this photo and both rows are still selected after the No, so the
    // delete meets one file that is there and one that is not.
    QFile::remove(b); // gone behind the program's back
    seams.presenter.answers = { MsgAnswer::Yes };
    window->mnuDelete_Click();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { a });
    EXPECT_EQ(listed(), 2) << "the vanished photo stays listed";
    EXPECT_TRUE(seams.presenter.texts().last().contains("is no longer there"));
    EXPECT_EQ(batchTail(), "DS|a.jpg|");
}

TEST_F(PhotoActionsTest, PutAsideNeverReplacesAPhotoAlreadyThere)
{
    const QString a = jpeg("a.jpg", 16, 8), b = jpeg("sub/b.jpg", 8, 8);
    const QString aside = QDir::homePath() + "/Temp/QVtemp";
    QDir().mkpath(aside);
    // The sizes tell the two apart afterwards: the 8 x 8 photo must keep the name, and the 16 x 8
    // one moved in must get the free name "a (2).jpg".
    QFile::copy(b, aside + "/a.jpg"); // another photo under the same name
    loadWithBatchFiles();
    select({ "a.jpg", "b.jpg" });
    seams.presenter.answers = { MsgAnswer::Yes };
    window->ui->cmdMoveToTemp->click();
    EXPECT_TRUE(seams.presenter.texts().first().startsWith("Move selected photos to temp folder "));
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(sizeOf(aside + "/a.jpg"), QSize(8, 8));
    EXPECT_EQ(sizeOf(aside + "/a (2).jpg"), QSize(16, 8));
    EXPECT_TRUE(QFile::exists(aside + "/b.jpg"));
    EXPECT_FALSE(QFile::exists(a));
    // Paths in the batch file are relative to the source folder and use backslashes.
    EXPECT_EQ(batchTail(), "MS|a.jpg|MS|sub\\b.jpg|");
}

TEST_F(PhotoActionsTest, RotationWritesItsCommandOnlyForATurnedPhoto)
{
    const QString a = jpeg("a.jpg", 16, 8);
    const QString gif = src + "/anim.gif";
    {
        FIBITMAP* dib = FreeImage_Allocate(4, 2, 8);
        FreeImage_Save(FIF_GIF, dib, QFile::encodeName(gif).constData(), 0);
        FreeImage_Unload(dib);
    }
    const QByteArray gifBytes = test::TempTree::read(gif);
    loadWithBatchFiles();
    // Read before the turn, since the identity line written ahead of the command must match the
    // photo as it was before turning.
    const QByteArray upright = test::TempTree::read(a);
    select({ "a.jpg", "anim.gif" });
    window->ui->cmdRotateRight->click();
    EXPECT_EQ(sizeOf(a), QSize(8, 16));
    // The other PC turns the photo only when it is the one turned here.
    EXPECT_TRUE(test::TempTree::read(gstrBatchfile)
                    .endsWith(identityLine(identityOfBytes(upright)).toLatin1() + "\r\nRSR\r\na.jpg\r\n"));
    EXPECT_EQ(test::TempTree::read(gif), gifBytes);
    EXPECT_EQ(batchTail(), "RSR|a.jpg|");
    EXPECT_TRUE(seams.presenter.requests.empty()) << "a GIF is left alone without a message";
    // The selection is still the one made before the first turn. Turning back adds a second
    // command and does not cancel the first.
    window->mnuRotateLeft_Click();
    EXPECT_EQ(sizeOf(a), QSize(16, 8));
    EXPECT_EQ(batchTail(), "RSR|a.jpg|RSL|a.jpg|");
    EXPECT_EQ(listed(), 2);
}

// A photo whose command for the other PCs cannot be written is not changed, and the user is told; the
// photos after it are left as they are.
TEST_F(PhotoActionsTest, APhotoWhoseCommandCannotBeWrittenIsLeftAndTheWorkStops)
{
    enum class Act { Delete, PutAside, Turn };
    const struct {
        Act act;
        const char* said;
    } cases[] = { { Act::Delete, "was not deleted" }, { Act::PutAside, "was not put aside" },
        { Act::Turn, "was not turned" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        QDir(src).removeRecursively();
        QDir(QDir::homePath() + "/Temp/QVtemp").removeRecursively();
        const QString a = jpeg("a.jpg", 16, 8), b = jpeg("b.jpg", 16, 8);
        loadWithBatchFiles();
        // A batch file that cannot be written, as on a full disk.
        QFile::remove(gstrBatchfile);
        // A folder standing at the batch file's path makes opening it for writing fail; the file
        // has to go first, or the folder could not be made.
        ASSERT_TRUE(QDir().mkpath(gstrBatchfile));
        select({ "a.jpg", "b.jpg" });
        seams.presenter.answers = { MsgAnswer::Yes };
        if (c.act == Act::Delete)
            window->ui->cmdDelete->click();
        else if (c.act == Act::PutAside)
            window->ui->cmdMoveToTemp->click();
        else
            window->ui->cmdRotateRight->click();
        const QString box = seams.presenter.texts().last();
        EXPECT_TRUE(box.startsWith("The photo " + a + " " + c.said)) << box.toStdString();
        EXPECT_TRUE(box.contains("Nothing was changed.")) << box.toStdString();
        EXPECT_EQ(seams.presenter.texts().filter("could not be written").size(), 1) << "one box, then it stops";
        EXPECT_EQ(sizeOf(a), QSize(16, 8));
        EXPECT_EQ(sizeOf(b), QSize(16, 8)) << "the next photo is left as it was";
        EXPECT_EQ(listed(), 2);
        // The folder and the recorded boxes go before the next case, so that its load finds the
        // path free and the count of one box covers that case alone.
        QDir(gstrBatchfile).removeRecursively();
        seams.presenter.requests.clear();
    }
}

TEST_F(PhotoActionsTest, ATurnedPhotosCachedThumbnailIsReplacedThoughItKeepsItsTime)
{
    const QString a = jpeg("a.jpg", 64, 32);
    load(QStringLiteral("Thumbnails=1\r\n"));
    ThumbnailStore& cache = ThumbnailStore::user();
    cache.flush();
    const qint64 before = thumbnailStampOf(a).mtime;
    // A 64 x 32 photo fits within the 128 asked for, so its thumbnail keeps that size and the
    // swapped sides show later whether it was replaced.
    ASSERT_EQ(cache.find(a, thumbnailStampOf(a), 128).size(), QSize(64, 32));
    select({ "a.jpg" });
    window->ui->cmdRotateRight->click();
    cache.flush();
    // The unchanged time is the condition under test: without it, a changed stamp alone could make
    // the old thumbnail miss.
    ASSERT_EQ(thumbnailStampOf(a).mtime, before);
    // What the next start finds in the cache is the photo as it is now.
    EXPECT_EQ(cache.find(a, thumbnailStampOf(a), 128).size(), QSize(32, 64));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Nothing is selected here by hand: the load already shows a.jpg, so a single Down key must bring
// b.jpg into the details label.
TEST_F(PhotoActionsTest, MovingThroughThePhotosWithTheKeysShowsEachOne)
{
    jpeg("a.jpg");
    jpeg("b.jpg");
    loadWithBatchFiles();
    QListView* view = window->ui->lvwSrcFiles;
    ASSERT_TRUE(window->ui->lblSrcFileDets->text().endsWith("a.jpg"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(window->ui->lblSrcFileDets->text().endsWith("b.jpg"))
        << window->ui->lblSrcFileDets->text().toStdString();
}

} // namespace
} // namespace qv
