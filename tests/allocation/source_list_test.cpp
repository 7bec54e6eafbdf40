/*
 * Checks how the list of source photos is built, from the rules for a single file name up to the
 * pixels of a selected thumbnail. A load puts the undo file's rows first in the global table, adds
 * the photos its folder scan finds, and then turns table rows into list items whose keys carry the
 * row number. The fixture runs that load on a temporary folder with a fake host and a fake
 * thumbnail source, and the tests compare the table, the items and the recorded calls. The table
 * and its counters are global and outlive a test, so they are reset around each one that writes to
 * them.
 */
#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/source_list_view.h"
#include "allocation/source_load.h"
#include "allocation/source_scan.h"
#include "allocation/thumbnail_cache.h"
#include "fake_program_end.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "imaging/exif_reader.h"
#include "imaging/thumbnail_generator.h"
#include "imaging_fakes.h"
#include "platform/ole_date.h"
#include "raised.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace qv {
namespace {

using test::TempTree;

// An OLE date counts days, with the time of day as the fraction, so noon ends in .5 and can be
// compared with a session end given as a fraction.
OleDate at(int y, int mo, int d, int h, int mi, int s)
{
    return oleFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// The extension is compared ignoring case and needs its dot: "jpg" alone is refused, while ".jpg",
// with nothing before the dot, is accepted.
TEST(SourceScanRules, AcceptedNamesAndCarriableNames)
{
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = { { "IMG_0001(#12#).JPG", true }, { "clip.jpeg", false }, { "clip.AVI", true }, { "a.gif", true },
        { "a.Mp4", true }, { "a.mov", true }, { "notes.txt", false }, { "jpg", false }, { "x.jpgx", false },
        { ".jpg", true } };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptedSourceName(QString::fromUtf8(c.name)), c.accepted) << c.name;

    // Accents, spaces and brackets can be carried; a backslash and control characters, the tab and
    // 0x7f here, cannot.
    EXPECT_TRUE(isCarriableSourceName(QStringLiteral("Ünïcode photo (1).jpg")));
    EXPECT_FALSE(isCarriableSourceName(QStringLiteral("a\\b.jpg")));
    EXPECT_FALSE(isCarriableSourceName(QStringLiteral("a\tb.jpg")));
    EXPECT_FALSE(isCarriableSourceName(QString(QChar(0x7f)) + ".jpg"));
}

TEST(SourceScanRules, SessionsAndColourGroups)
{
    // Session ends as fractions of a day: 0.5 is 12:00 and 17/24 is 17:00.
    const double morning = 0.5, afternoon = 17.0 / 24;
    // Each end belongs to the session it closes, so 12:00:00 is still session 1 and one second
    // later is 2. After the afternoon end the result is 0, and midnight, fraction 0, counts as
    // morning.
    EXPECT_EQ(photoSession(at(2026, 3, 2, 12, 0, 0), morning, afternoon), 1);
    EXPECT_EQ(photoSession(at(2026, 3, 2, 12, 0, 1), morning, afternoon), 2);
    EXPECT_EQ(photoSession(at(2026, 3, 2, 17, 0, 0), morning, afternoon), 2);
    EXPECT_EQ(photoSession(at(2026, 3, 2, 17, 0, 1), morning, afternoon), 0);
    EXPECT_EQ(photoSession(at(2026, 3, 2, 0, 0, 0), morning, afternoon), 1);

    // Photos in list order and the icon each gets.
    struct Case {
        OleDate when;
        const char* colour;
    } cases[] = {
        { at(2026, 3, 2, 9, 0, 0), "BLACK" }, // Monday morning: the first always toggles
        { at(2026, 3, 2, 11, 0, 0), "BLACK" }, // same session
        { at(2026, 3, 2, 12, 0, 0), "BLACK" }, // the morning end itself
        { at(2026, 3, 2, 12, 0, 1), "BLKWHT" }, // one second later: afternoon
        { at(2026, 3, 3, 12, 30, 0), "BLACK" }, // Tuesday afternoon: another day
        { at(2026, 3, 3, 20, 0, 0), "BLKWHT" }, // evening: session 0
        { at(2026, 3, 2, 20, 0, 0), "BLACK" }, // back to Monday evening
    };
    // The object remembers the previous photo, so photos must be passed in list order. The icon
    // flips when the day or the session differs from the one before: Tuesday 12:30 follows Monday
    // 12:00:01, both session 2, and still flips because the day changed.
    ColourGroups groups;
    for (const Case& c : cases)
        EXPECT_EQ(groups.next(c.when, photoSession(c.when, morning, afternoon)), QLatin1String(c.colour))
            << dateTimeFromOle(c.when).toString().toStdString();

    // A first photo of day 0 (no date) still toggles.
    ColourGroups zero;
    EXPECT_EQ(zero.next(0.0, photoSession(0.0, morning, afternoon)), "BLACK");
}

TEST(SourceScanRules, SortKeepsEqualNamesInOrder)
{
    resetAllocationGlobals();
    // "A.jpg" and "a.JPG" are equal when case is ignored, so only a stable sort keeps them in this
    // order.
    const char* names[] = { "b.jpg", "A.jpg", "a.JPG", "c.jpg" };
    for (int i = 0; i < 4; ++i) {
        gstrSrcFiles(i + 2, 1) = names[i];
        // The second column holds the starting position, which shows after the sort that whole
        // rows moved and which of the equal names came first.
        gstrSrcFiles(i + 2, 2) = QString::number(i);
    }
    // Row 1 lies outside the sorted range. Its name would come last, so it would move if the sort
    // reached beyond its bounds, which are both inclusive.
    gstrSrcFiles(1, 1) = "z.jpg";
    sortSourceRows(2, 5);
    EXPECT_EQ(gstrSrcFiles(1, 1), "z.jpg");
    QStringList order;
    for (int r = 2; r <= 5; ++r)
        order << gstrSrcFiles(r, 1) + "@" + gstrSrcFiles(r, 2);
    EXPECT_EQ(order.join(' '), "A.jpg@1 a.JPG@2 b.jpg@0 c.jpg@3");
    resetAllocationGlobals();
}

TEST(SourceScanRules, TheTableRefusesRowsBeyondItsEnd)
{
    EXPECT_EQ(test::raised([] { gstrSrcFiles(20001, 1); }).number(), 9);
    EXPECT_EQ(test::raised([] { gstrSrcFiles(1, 4); }).number(), 9);
    EXPECT_EQ(srcFileKey(17), "K17");
    // Keys turn back into row numbers; a key that is not a row's, such as the placeholder's, gives
    // 0, which is free because rows start at 1.
    EXPECT_EQ(srcFileRowOfKey("K17"), 17);
    EXPECT_EQ(srcFileRowOfKey("TNPH"), 0);
}

// What a load needs of the window, with the undo rows the undo file would give.
class FakeHost : public SourceLoadHost {
public:
    // One row for loadUndoFile to put into the table; withThumbnail also gives it a picture, so
    // the load need not make one.
    struct UndoRow {
        QString name;
        QString path;
        bool withThumbnail = false;
    };
    // Status texts are kept apart from the other calls, so a test can compare the order of the
    // steps without them.
    void setStatusText(const QString& text) override { status << text; }
    void setListView(bool thumbnails) override { calls << (thumbnails ? "thumbnail view" : "file-name view"); }
    void jumpToNewUndoLevel() override { calls << "jump"; }
    void saveUndoFile() override { calls << "save undo"; }
    void loadUndoFile() override
    {
        calls << "load undo";
        // Counting starts again at each load, so a second load in the same test overwrites the
        // undo rows rather than adding to them.
        gintSrcFilesUndoCnt = 0;
        for (const UndoRow& u : undoRows) {
            const int row = ++gintSrcFilesUndoCnt;
            gstrSrcFiles(row, 1) = u.name;
            gstrSrcFiles(row, 2) = u.path;
            // "-1" in the third column marks a photo as allocated; the scan writes the same for a
            // tagged name and "0" for an untagged one.
            gstrSrcFiles(row, 3) = "-1";
            if (u.withThumbnail && thumbs) {
                QImage image(96, 72, QImage::Format_RGB32);
                image.fill(Qt::green);
                thumbs->add(srcFileKey(row), image);
            }
        }
    }
    void setUndoLevelsCntLbl() override { calls << "undo label"; }
    void showSrcFilesCnt() override { calls << "count"; }

    std::vector<UndoRow> undoRows;
    // Not owned: it points at the fixture's image list, the same one the load is given. When null,
    // no undo row gets a picture.
    SourceImageList* thumbs = nullptr;
    QStringList calls;
    QStringList status;
};

class SourceLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the application data folder is asked for and created, so that whatever is
        // derived from the variable lies in the temporary tree.
        qputenv("XDG_DATA_HOME", tree.path("share").toUtf8());
        QDir().mkpath(GetAppDataDir());
        seams.recycleBin.binFolder = tree.path("bin");
        resetAllocationGlobals();
        resetFoundationGlobals();
        // Pictures keep their proportions within a 96 by 96 box: a 400 by 300 photo is scaled by
        // 0.24 to 96 by 72.
        generator.setOptions(kThumbFlagAspect);
        generator.setDesiredWidth(96);
        generator.setDesiredHeight(96);
        textIcons.add("BLACK", QImage(16, 16, QImage::Format_RGB32));
        host.thumbs = &thumbs;
        options.srcDir = tree.mkdir("src");
        options.placeholderPath = QStringLiteral(QV_SOURCE_DIR "/app/beside/ThumbnailPlaceholder.gif");
        options.morningSessEnd = 0.5;
        options.afternoonSessEnd = 17.0 / 24;
    }
    void TearDown() override
    {
        resetAllocationGlobals();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    // Options are read at each call, and the list, images and cache are the fixture's, so a test
    // can change one option and load again to see what a reload keeps.
    bool load() { return LoadSourceList(host, { list, thumbs, textIcons, generator, &cache }, options); }
    // Each item as key:tag:text:icon.
    QStringList items() const
    {
        QStringList out;
        for (int r = 0; r < list.count(); ++r) {
            const SourceListItem& it = list.item(r);
            out << it.key + ':' + it.tag + ':' + it.text + ':' + it.iconKey;
        }
        return out;
    }
    QString photo(const QString& name, OleDate modified = 0)
    {
        // The content is plain text, which is enough while the fake thumbnail source answers for
        // the files.
        const QString path = tree.write("src/" + name, "not really a photo");
        if (modified != 0) {
            // The date is set after the file is written, because writing would replace it. A
            // modified value of 0 leaves the time of writing.
            const qint64 secs = dateTimeFromOle(modified).toSecsSinceEpoch();
            struct utimbuf t {
                secs, secs
            };
            utime(QFile::encodeName(path).constData(), &t);
        }
        return path;
    }

    TempTree tree;
    test::FakeSeams seams;
    test::ScopedFakeProgramEnd programEnd;
    test::FakeThumbnailSource source;
    // Declared after the fake it points to, so it is destroyed first and the seam does not outlive
    // its source.
    ScopedSeam<ThumbnailSource> useSource { &source };
    cThumbnailGenerator generator;
    SourceListModel list;
    SourceImageList thumbs;
    SourceImageList textIcons;
    ThumbnailCache cache;
    FakeHost host;
    SourceLoadOptions options;

private:
    QByteArray m_savedDataHome;
};

TEST_F(SourceLoadTest, FileNameViewListsUndoRowsThenTheScanWithTagsAndColours)
{
    const QString src = options.srcDir;
    // The undo row's name and path differ in case from the file written next, so the two match
    // only if case is ignored.
    host.undoRows = { { "IMG_0005.JPG", src + "/IMG_0005(#3#).JPG" } };
    photo("img_0005(#3#).jpg"); // the undo row's photo, by folder and name ignoring case
    photo("sub/IMG_0005(#3#).JPG"); // the same name in another folder is another photo
    photo("IMG_0001(#12#).JPG");
    photo("b.jpg", at(2026, 3, 2, 9, 0, 0));
    photo("c.jpg", at(2026, 3, 2, 10, 0, 0));
    photo("d.jpg", at(2026, 3, 3, 9, 0, 0));
    photo("clip.jpeg");
    photo("notes.txt");
    photo("back\\slash.jpg");
    options.inclSubs = true;

    ASSERT_TRUE(load());
    EXPECT_EQ(host.calls.join(", "), "jump, file-name view, load undo, undo label, count");
    EXPECT_EQ(gintSrcFilesUndoCnt, 1);
    // Nine files are written: one is the undo row's own and three are refused by name, which
    // leaves five from the scan plus the undo row.
    EXPECT_EQ(gintSrcFilesCnt, 6);
    EXPECT_EQ(gstrSrcFiles(2, 1), "b.jpg"); // walk order: names ignoring case, folders in their place
    EXPECT_EQ(gstrSrcFiles(3, 1), "c.jpg");
    EXPECT_EQ(gstrSrcFiles(4, 1), "d.jpg");
    // The name column loses the tag, while the path column keeps the name as it is on disk.
    EXPECT_EQ(gstrSrcFiles(5, 1), "IMG_0001.JPG");
    EXPECT_EQ(gstrSrcFiles(5, 2), src + "/IMG_0001(#12#).JPG");
    EXPECT_EQ(gstrSrcFiles(5, 3), "-1");
    EXPECT_EQ(gstrSrcFiles(6, 2), src + "/sub/IMG_0005(#3#).JPG");
    EXPECT_EQ(gstrSrcFiles(2, 3), "0");
    // The tag after the key says whether a photo is allocated, the icon which colour group it is
    // in: d.jpg is a day later than c.jpg, so its icon flips to BLKWHT while its tag stays BLACK.
    EXPECT_EQ(items(),
        QStringList({ "K1:BLUE:IMG_0005.JPG:BLUE", "K2:BLACK:b.jpg:BLACK", "K3:BLACK:c.jpg:BLACK",
            "K4:BLACK:d.jpg:BLKWHT", "K5:BLUE:IMG_0001.JPG:BLUE", "K6:BLUE:IMG_0005.JPG:BLUE" }));
    EXPECT_EQ(host.status, QStringList({ "Loading source files...", "" }));
    EXPECT_TRUE(source.asked().isEmpty());

    // Allocated photos hidden: the table keeps them.
    options.removeAllocated = true;
    ASSERT_TRUE(load());
    EXPECT_EQ(gintSrcFilesCnt, 6);
    // Keys still name table rows, so the first item is K2: an item's place in the list must not be
    // taken for its row.
    EXPECT_EQ(items(), QStringList({ "K2:BLACK:b.jpg:BLACK", "K3:BLACK:c.jpg:BLACK", "K4:BLACK:d.jpg:BLKWHT" }));
    EXPECT_TRUE(host.calls.contains("save undo") == false); // start-up: the undo file is only read
    options.formLoaded = true;
    ASSERT_TRUE(load());
    EXPECT_TRUE(host.calls.contains("save undo"));
}

TEST_F(SourceLoadTest, ThumbnailViewSortsTheScanAndMakesEachThumbnailOnce)
{
    // z.jpg sorts after every scanned name yet stays in row 1, since only the rows after the undo
    // rows are sorted.
    host.undoRows = { { "z.jpg", options.srcDir + "/z(#1#).jpg", true } };
    photo("b.jpg");
    photo("a/c.jpg");
    const QString cutShort = photo("a/a.jpg");
    source.scripted.insert("a.jpg", { ThumbnailResult::Status::Failed, {} });
    options.inclSubs = true;
    options.thumbnails = true;

    ASSERT_TRUE(load());
    EXPECT_EQ(host.calls.join(", "), "jump, thumbnail view, load undo, undo label, count");
    // In this view an item has no text, and its icon key is its own row key instead of a colour.
    EXPECT_EQ(items(), QStringList({ "K1:BLUE::K1", "K2:BLACK::K2", "K3:BLACK::K3", "K4:BLACK::K4" }));
    // Walking the folders alone would give a, c, b, because folder a comes before b.jpg.
    EXPECT_EQ(gstrSrcFiles(2, 2), cutShort); // sorted by name: a, b, c
    EXPECT_EQ(gstrSrcFiles(3, 1), "b.jpg");
    EXPECT_EQ(gstrSrcFiles(4, 1), "c.jpg");
    // The undo row came with its thumbnail; the photo that failed shows the placeholder.
    EXPECT_EQ(thumbs.image("K1").pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(thumbs.image("K2"), thumbs.image("TNPH"));
    EXPECT_EQ(thumbs.image("K3").size(), QSize(96, 72));
    EXPECT_EQ(list.data(list.index(2), Qt::DecorationRole).value<QImage>(), thumbs.image("K3"));
    // The undo row is not among them, as its picture came with it.
    EXPECT_EQ(source.asked().size(), 4); // placeholder, a, b, c
    EXPECT_EQ(seams.presenter.requests.size(), 0u);

    // A reload makes only what changed since: b is touched, the placeholder is made again.
    const QString b = gstrSrcFiles(3, 2);
    // File times are set here in whole seconds, so a time well ahead makes sure the change is seen
    // even when the test runs within one second.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 100;
    struct utimbuf t {
        later, later
    };
    utime(QFile::encodeName(b).constData(), &t);
    ASSERT_TRUE(load());
    QStringList again = source.asked().mid(4);
    again.sort();
    // c.jpg is missing because its picture comes from the cache; a.jpg is asked for again because
    // a failed attempt is not kept there.
    QStringList want { options.placeholderPath, cutShort, b };
    want.sort();
    EXPECT_EQ(again, want);
    EXPECT_EQ(list.count(), 4);
}

TEST_F(SourceLoadTest, ARealPhotoCutShortShowsThePlaceholderAndTheListGoesOn)
{
    // Replaces the fixture's fake within this test, so that real files are decoded.
    ScopedSeam<ThumbnailSource> real { &ThumbnailSource::real() };
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
        FIBITMAP* dib = FreeImage_Allocate(400, 300, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(tree.path(QString("src/") + name)).constData(), 0);
        FreeImage_Unload(dib);
    }
    QFile b(tree.path("src/b.jpg"));
    // The first 200 bytes still begin like a JPEG, but the picture data is gone.
    ASSERT_TRUE(b.resize(200));
    options.thumbnails = true;
    ASSERT_TRUE(load());
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(thumbs.image("K2"), thumbs.image("TNPH"));
    // The photo after the broken one still gets its own thumbnail.
    EXPECT_EQ(thumbs.image("K3").size(), QSize(96, 72));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// The same wrong path does no harm in file-name view, where no placeholder is loaded. In thumbnail
// view the load shows one message and ends the program, which the fake turns into an exception.
TEST_F(SourceLoadTest, AMissingPlaceholderEndsTheProgramInThumbnailViewOnly)
{
    photo("a.jpg");
    options.placeholderPath = tree.path("nothing/ThumbnailPlaceholder.gif");
    ASSERT_TRUE(load());
    EXPECT_EQ(list.count(), 1);
    options.thumbnails = true;
    EXPECT_THROW(load(), test::ProgramEnded);
    EXPECT_EQ(seams.presenter.texts(), QStringList({ "Error: file " + options.placeholderPath + " not found" }));
}

TEST_F(SourceLoadTest, AFullTableEndsTheLoadBeforeAnythingIsListed)
{
    // One row short of full, so a.jpg takes the last row and the first load succeeds; b.jpg then
    // needs a row that does not exist.
    for (int i = 0; i < kSrcFilesMaxRow - 1; ++i)
        host.undoRows.push_back({ QString("u%1.jpg").arg(i), "/elsewhere/u.jpg" });
    photo("a.jpg");
    ASSERT_TRUE(load());
    EXPECT_EQ(gintSrcFilesCnt, kSrcFilesMaxRow);
    EXPECT_EQ(list.count(), kSrcFilesMaxRow);

    photo("b.jpg");
    // With details on, the message names the routine that failed, which is checked below.
    gblnShowErrorDetails = true;
    EXPECT_FALSE(load());
    EXPECT_EQ(gintSrcFilesCnt, kSrcFilesMaxRow);
    // The failed load leaves the list empty, although the table stays full.
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.texts().at(0).contains("LoadSource()")) << seams.presenter.texts().at(0).toStdString();
    // The second load stopped before its last step, yet it still cleared the status text.
    EXPECT_FALSE(host.calls.endsWith("count"));
    EXPECT_EQ(host.status.last(), "");
}

TEST_F(SourceLoadTest, TheDebugListHoldsEveryFileTheScanMet)
{
    const QString txt = photo("a.txt");
    const QString jpg = photo("b.jpg");
    const QString tagged = photo("c(#4#P#).jpg");
    // An undo row whose file is also on disk: the scan lists the file but does not add it to the
    // table a second time.
    host.undoRows = { { "d.jpg", options.srcDir + "/d(#2#).jpg" } };
    const QString undo = photo("d(#2#).jpg");
    options.debug = true;
    ASSERT_TRUE(load());
    // Shown, then gone to the Trash, where the fake keeps it.
    ASSERT_EQ(seams.recycleBin.trashed, QStringList({ GetDebug1FilePath() }));
    const QStringList files = QDir(seams.recycleBin.binFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // How far a line goes shows how far the file got: a refused type stops after its path, the
    // undo row's photo after its name without the tag, and a photo that was added also tells
    // whether it is allocated.
    EXPECT_EQ(QString::fromUtf8(TempTree::read(seams.recycleBin.binFolder + '/' + files.at(0))),
        "Type Accepted,Path\\File,File No FamIDs,Allocated\r\n"
        ",Remove Allocateds=False\r\n"
        "false,"
            + txt + "\r\ntrue," + jpg + ",b.jpg,false\r\ntrue," + tagged + ",c.jpg,true\r\ntrue," + undo
            + ",d.jpg\r\n");
}

TEST(SourceListModelTest, BatchedItemsReachTheViewTogether)
{
    SourceListModel model;
    int inserts = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    model.beginBatch();
    for (int i = 1; i <= 3; ++i)
        model.append({ srcFileKey(i), QString("p%1.jpg").arg(i), "BLACK", "BLACK" });
    // During a batch count() and rowOfKey() already see the new items, while rowCount(), which the
    // view uses, stays at 0 until endBatch() announces them in one insertion.
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.rowOfKey("k2"), 1);
    model.endBatch();
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(model.rowCount(), 3);
    model.removeAt(0);
    // Items keep their keys when one before them is removed.
    EXPECT_EQ(model.item(0).key, "K2");
    EXPECT_EQ(test::raised([&] { model.item(5); }).number(), 35600);
}

// A picture of every colour, as a day of children's paintings gives, on which a tint cannot be seen.
QImage plasma(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Hue moves by 7 a column and 13 a row, and brightness stays between 128 and 255: pixel (10,
    // 2) has hue 96 and value 148.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, QColor::fromHsv((x * 7 + y * 13) % 360, 255, 128 + (x * y) % 128).rgb());
    return image;
}

// A selected thumbnail's cell differs on screen from an unselected one outside the picture, and a
// ghosted selection keeps its veil beside that.
TEST(SourceListViewTest, ASelectedThumbnailIsFramedOutsideItsPicture)
{
    SourceImageList images;
    images.add("P", plasma(QSize(96, 72)));
    SourceListModel model;
    model.setImageList(&images);
    // The three cells share one picture and have no text, so any difference between them comes
    // from their state.
    for (int i = 1; i <= 3; ++i)
        model.append({ srcFileKey(i), QString(), "P", "BLACK" });
    SourceListView view;
    setupSourceListView(&view, &model);
    setSourceListViewMode(&view, true);
    view.resize(400, 200);
    view.show();
    view.selectionModel()->select(model.index(1), QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(2), QItemSelectionModel::Select);
    model.setGhosted(2, true);
    // One pixel format for all the cells, so that their pixels can be compared directly.
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A cell must lie wholly inside the grabbed picture, since copying beyond its edge would bring
    // in pixels the view did not draw.
    const auto cell = [&](int row) {
        const QRect r = view.visualRect(model.index(row));
        EXPECT_TRUE(shot.rect().contains(r)) << row;
        return shot.copy(r);
    };
    const QImage plain = cell(0), selected = cell(1), ghosted = cell(2);
    ASSERT_EQ(plain.size(), selected.size());
    // The picture: where the unselected cell is not the background.
    const QRgb background = plain.pixel(0, 0);
    // Starts empty and grows to the smallest rectangle that holds every pixel unlike the
    // background.
    QRect picture;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != background)
                picture |= QRect(x, y, 1, 1);
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_NE(picture, plain.rect()) << "no cell around the picture";
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (!picture.contains(x, y) && selected.pixel(x, y) != plain.pixel(x, y))
                ++differing;
    // At least as many changed pixels as a line one pixel wide around the picture: 336 for 96 by
    // 72.
    EXPECT_GE(differing, 2 * (picture.width() + picture.height()));
    // The middle of the left edge must have the highlight colour; either palette group will do,
    // because the window may or may not be active during the test.
    const QRgb edge = selected.pixel(0, selected.height() / 2);
    EXPECT_TRUE(edge == view.palette().color(QPalette::Active, QPalette::Highlight).rgb()
        || edge == view.palette().color(QPalette::Inactive, QPalette::Highlight).rgb())
        << std::hex << edge;
    EXPECT_NE(ghosted, selected);
    // The corner lies outside the picture, so the ghosted cell still shows there that it is
    // selected.
    EXPECT_NE(ghosted.pixel(0, 0), plain.pixel(0, 0));
}

} // namespace
} // namespace qv
