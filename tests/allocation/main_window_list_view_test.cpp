#include "allocation/source_list_model.h"
#include "allocation/source_list_view.h"
#include "main_window_fixture.h"
#include "platform/thumbnail_store.h"
#include "ui_frm_main.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QCheckBox>
#include <QListView>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace qv {
namespace {

// Photos of two shapes in one list: whichever comes first, every thumbnail must show whole in its
// cell, and a selected one's frame must go round the whole cell.
class ThumbnailCellsTest : public test::MainWindowTest {
protected:
    void photo(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 0, 0));
        ASSERT_TRUE(image.save(src + '/' + name, "JPEG", 95));
    }
    void start()
    {
        load(QStringLiteral("Thumbnails=1\r\nUseEXIFdate=0\r\n"));
        window->resize(1000, 700);
    }
    void restart()
    {
        ThumbnailStore::user().flush();
        window.reset();
        closeOtherWindows();
        CloseDatabase();
        resetAllocationGlobals();
        resetAdminGlobals();
        start();
    }
    QListView* view() const { return window->ui->lvwSrcFiles; }
    static bool reddish(QRgb p) { return qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80; }

    // Each listed thumbnail's picture on screen: where the red of its photo is within its item.
    void expectWholePictures(const QString& when)
    {
        SCOPED_TRACE(when.toStdString());
        const QImage shot = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int rows = view()->model()->rowCount();
        ASSERT_EQ(rows, 4);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = view()->model()->index(r, 0);
            const QSize picture = index.data(Qt::DecorationRole).value<QImage>().size();
            const QRect item = view()->visualRect(index);
            ASSERT_TRUE(shot.rect().contains(item)) << r;
            QRect seen;
            for (int y = item.top(); y <= item.bottom(); ++y)
                for (int x = item.left(); x <= item.right(); ++x)
                    if (reddish(shot.pixel(x, y)))
                        seen |= QRect(x, y, 1, 1);
            EXPECT_EQ(seen.size(), picture) << "row " << r;
            // Its four corners, centred in a 96 x 96 cell in the middle of the item.
            const QRect cell = SourceListDelegate::thumbnailCell(item, QSize(96, 96));
            EXPECT_TRUE(cell.contains(seen)) << "row " << r;
            EXPECT_EQ(seen.center(), SourceListDelegate::pictureRect(cell, picture).center()) << "row " << r;
            for (const QPoint corner : { seen.topLeft(), seen.topRight(), seen.bottomLeft(), seen.bottomRight() })
                EXPECT_TRUE(reddish(shot.pixel(corner))) << "row " << r;
        }

        // Every item selected: a frame of the highlight colour round each whole cell, the pictures
        // untouched by it. (Without the veil a selection has while the focus is elsewhere.)
        view()->selectAll();
        for (int r = 0; r < rows; ++r)
            window->m_SrcFilesList.setGhosted(r, false);
        const QImage framed = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor active = view()->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor inactive = view()->palette().color(QPalette::Inactive, QPalette::Highlight);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = view()->model()->index(r, 0);
            const QRect item = view()->visualRect(index);
            const QRect cell = SourceListDelegate::thumbnailCell(item, QSize(96, 96));
            const QRect ring = cell.adjusted(-SourceListDelegate::kSelectionFrame, -SourceListDelegate::kSelectionFrame,
                SourceListDelegate::kSelectionFrame, SourceListDelegate::kSelectionFrame);
            ASSERT_TRUE(item.contains(ring)) << r;
            const QRgb frame = framed.pixel(ring.left(), ring.center().y());
            EXPECT_TRUE(frame == active.rgb() || frame == inactive.rgb()) << "row " << r << std::hex << frame;
            int off = 0;
            for (int y = ring.top(); y <= ring.bottom(); ++y)
                for (int x = ring.left(); x <= ring.right(); ++x)
                    if (!cell.contains(x, y) && framed.pixel(x, y) != frame)
                        ++off;
            EXPECT_EQ(off, 0) << "row " << r;
            const QRect picture = SourceListDelegate::pictureRect(cell, index.data(Qt::DecorationRole).value<QImage>().size());
            for (const QPoint corner : { picture.topLeft(), picture.topRight(), picture.bottomLeft(), picture.bottomRight() })
                EXPECT_TRUE(reddish(framed.pixel(corner))) << "row " << r;
        }
        view()->clearSelection();
    }
};

TEST_F(ThumbnailCellsTest, EveryPictureShowsWholeWhicheverShapeComesFirst)
{
    const struct {
        const char* what;
        QSize first;
        QSize other;
    } cases[] = {
        { "landscape first", QSize(400, 300), QSize(300, 400) },
        { "upright first", QSize(300, 400), QSize(400, 300) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(src).removeRecursively();
        QDir().mkpath(src);
        photo("a.jpg", c.first);
        photo("b.jpg", c.other);
        photo("c.jpg", c.first);
        photo("d.jpg", c.other);
        start();
        expectWholePictures("first start");
        window->mnuRefresh_Click();
        expectWholePictures("after Refresh");
        restart();
        ASSERT_FALSE(ThumbnailStore::user().find(src + "/b.jpg", thumbnailStampOf(src + "/b.jpg"), 128).isNull());
        expectWholePictures("second start");
        window.reset();
        closeOtherWindows();
        CloseDatabase();
        resetAllocationGlobals();
        resetAdminGlobals();
    }
}

// A reload shows its list from the top, or where the photo it keeps stands, wherever the last list
// was scrolled to.
// A list that got no photo at its load (all of them filed) still shows the placeholder of a photo an
// undo brings back, not an empty cell.
TEST_F(ThumbnailCellsTest, APhotoBroughtBackIntoAnEmptyListShowsThePlaceholder)
{
    start();
    ASSERT_EQ(view()->model()->rowCount(), 0);
    window->srcFilesList().insert(0, { QStringLiteral("K1"), {}, QStringLiteral("TNPH"), QStringLiteral("BLACK"), true });
    EXPECT_FALSE(view()->model()->index(0, 0).data(Qt::DecorationRole).value<QImage>().isNull());
}

TEST_F(ThumbnailCellsTest, AReloadShowsTheListFromItsTopOrAtThePhotoItKeeps)
{
    for (int i = 1; i <= 40; ++i)
        photo(QStringLiteral("t%1.jpg").arg(i, 2, 10, QLatin1Char('0')), i % 3 ? QSize(32, 24) : QSize(24, 32));
    start();
    QScrollBar* bar = view()->verticalScrollBar();
    scrollToSourceItem(view(), view()->model()->index(39, 0));
    ASSERT_GT(bar->value(), 0);
    const auto firstRowShows = [&] {
        const QRect first = view()->visualRect(view()->model()->index(0, 0));
        return first.isValid() && view()->viewport()->rect().contains(first);
    };
    window->ui->chkThumbnails->click(); // to file names
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(firstRowShows());
    scrollToSourceItem(view(), view()->model()->index(39, 0));
    window->ui->chkThumbnails->click(); // back to thumbnails
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(firstRowShows());

    // A list longer than the view lays out at once; the photo kept stands beyond its first part.
    window.reset();
    QDir(src).removeRecursively();
    QDir().mkpath(src);
    for (int i = 1; i <= 1200; ++i) {
        QFile f(src + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    closeOtherWindows();
    CloseDatabase();
    resetAllocationGlobals();
    resetAdminGlobals();
    load(QStringLiteral("UseEXIFdate=0\r\n"));
    const QModelIndex far = view()->model()->index(1099, 0);
    view()->selectionModel()->setCurrentIndex(far, QItemSelectionModel::ClearAndSelect);
    window->ui->chkUseEXIFdate->click(); // a reload that keeps the photo shown
    const QModelIndex kept = view()->selectionModel()->currentIndex();
    ASSERT_EQ(kept.row(), 1099);
    EXPECT_TRUE(view()->viewport()->rect().intersects(view()->visualRect(kept)))
        << view()->visualRect(kept).y() << " in " << view()->viewport()->height();
}

} // namespace
} // namespace qv
