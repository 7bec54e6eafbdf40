/*
 * Tests the making of thumbnails, one at a time and ahead of time for a whole list. A caller sets
 * options, box size and file name, then calls GetThumbnail, which returns a surface or throws an
 * AppError whose number tells the stage that failed. Prefetch changes where the work is done but
 * not this pattern: rows are still fetched by file name, and a failed row throws when it is taken.
 * Real JPEGs and a clip check the decoding, while a scripted source checks error mapping, order
 * and how much is made ahead.
 */
#include "imaging/thumbnail_generator.h"
#include "imaging_fakes.h"
#include "platform/app_error.h"
#include "platform/jpeg_transform.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeThumbnailSource;
using test::TempTree;

// A JPEG of w x h in one colour, written with FreeImage as the cameras' files would be read.
QString writeJpeg(const TempTree& tree, const QString& name, int w, int h, QRgb colour = qRgb(200, 30, 40))
{
    const QString path = tree.path(name);
    // The bitmap belongs to this function and is unloaded before the result is checked, so a
    // failed save does not leak it.
    FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
    RGBQUAD c {};
    // Set by member name because the byte order of RGBQUAD differs between platforms.
    c.rgbRed = BYTE(qRed(colour));
    c.rgbGreen = BYTE(qGreen(colour));
    c.rgbBlue = BYTE(qBlue(colour));
    FreeImage_FillBackground(dib, &c, 0);
    const bool saved = FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), JPEG_QUALITYGOOD);
    FreeImage_Unload(dib);
    EXPECT_TRUE(saved) << path.toStdString();
    return path;
}

// Runs the call and returns the number of its AppError, or 0 if nothing was thrown. The caught
// error is copied out just in the first case, and exceptions of other types pass through to fail
// the test.
long errorOf(const std::function<void()>& f, AppError* caught = nullptr)
{
    try {
        f();
    } catch (const AppError& e) {
        if (caught)
            *caught = e;
        return e.number();
    }
    return 0;
}

// One photo, one box and the size expected of the thumbnail. The options are part of the case
// because they decide whether the proportions are kept.
struct SizeCase {
    int photoW, photoH;
    long options, boxW, boxH;
    int wantW, wantH;
};

class ThumbnailSizes : public ::testing::TestWithParam<SizeCase> { };

TEST_P(ThumbnailSizes, FitsTheBoxFromARealJpeg)
{
    const SizeCase c = GetParam();
    TempTree tree;
    cThumbnailGenerator gen;
    gen.setOptions(c.options);
    gen.setDesiredWidth(c.boxW);
    gen.setDesiredHeight(c.boxH);
    gen.setFileName(writeJpeg(tree, "photo.jpg", c.photoW, c.photoH));
    // The picture is read from a temporary surface, which is gone at the end of this statement;
    // the image keeps its pixels nevertheless.
    const QImage pic = gen.GetThumbnail().Picture(0, 0, -1, -1);
    EXPECT_EQ(pic.size(), QSize(c.wantW, c.wantH));
}

// With the proportions kept, the tighter side decides: 400 x 300 in 96 x 96 gives 96 wide and 96 *
// 300 / 400 = 72 high, and 1000 x 1000 in 160 x 120 gives 120 x 120. With 0x128 the box is filled
// whatever the shape of the photo.
INSTANTIATE_TEST_SUITE_P(Boxes, ThumbnailSizes,
    ::testing::Values(SizeCase { 400, 300, 0x24, 96, 96, 96, 72 }, // landscape
        SizeCase { 300, 400, 0x24, 96, 96, 72, 96 }, // portrait
        SizeCase { 2400, 1800, 0x24, 96, 96, 96, 72 }, // scaled decoding
        SizeCase { 1600, 1200, 0x24, 160, 120, 160, 120 }, SizeCase { 1000, 1000, 0x24, 160, 120, 120, 120 },
        SizeCase { 400, 300, 0x128, 96, 96, 96, 96 }, // no aspect flag
        SizeCase { 40, 30, 0x24, 96, 96, 40, 30 })); // never enlarged

TEST(ThumbnailGenerator, KeepsTheColoursOfTheJpeg)
{
    TempTree tree;
    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    gen.setFileName(writeJpeg(tree, "red.jpg", 1600, 1200, qRgb(220, 20, 30)));
    // The middle of the 96 x 72 result. JPEG is lossy, so each channel may be off by up to 12.
    const QRgb px = gen.GetThumbnail().Picture().pixel(48, 36);
    EXPECT_NEAR(qRed(px), 220, 12);
    EXPECT_NEAR(qGreen(px), 20, 12);
    EXPECT_NEAR(qBlue(px), 30, 12);
}

TEST(ThumbnailGenerator, ARotatedPhotoShowsItsNewOrientationAndFewBytesAreHeld)
{
    // The camera's EXIF block holds a landscape preview; the lossless rotation keeps it unchanged.
    TempTree tree;
    const QString photo = tree.path("dc240.jpg");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/data/exif/exif-org_kodak-dc240.jpg"), photo));
    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    gen.setFileName(photo);
    EXPECT_EQ(gen.GetThumbnail().Picture().size(), QSize(96, 72));
    // Rotates the file in place under the same name. A result remembered by name, or the preview
    // used as it is, would still be 96 x 72.
    ASSERT_EQ(jpegRotate90(photo, true), JpegRotateResult::Rotated);
    const pcMemDC held = gen.GetThumbnail();
    EXPECT_EQ(held.Picture().size(), QSize(72, 96));
    // 96 x 72 pixels at 4 bytes are 27648 bytes, well below the limit, whereas the decoded 2400 x
    // 1800 photo further down would take about 17 MB. The bound thus fails if the surface holds on
    // to the full picture.
    EXPECT_LE(held.hdc().sizeInBytes(), 40 * 1024);

    gen.setFileName(writeJpeg(tree, "big.jpg", 2400, 1800));
    EXPECT_LE(gen.GetThumbnail().hdc().sizeInBytes(), 40 * 1024);
}

TEST(ThumbnailGenerator, ThePlaceholderGifIsAGreySquare)
{
    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    gen.setFileName(QStringLiteral(QV_SOURCE_DIR "/app/beside/ThumbnailPlaceholder.gif"));
    const QImage pic = gen.GetThumbnail().Picture();
    ASSERT_EQ(pic.size(), QSize(96, 96));
    const QRgb px = pic.pixel(10, 10);
    // Equal channels mean grey, and the bound below rules out black, which is what an empty
    // surface would show.
    EXPECT_EQ(qRed(px), qGreen(px));
    EXPECT_EQ(qGreen(px), qBlue(px));
    EXPECT_GT(qRed(px), 100);
}

TEST(ThumbnailGenerator, DefaultsAreTheShellsFlagsAnd100Pixels)
{
    cThumbnailGenerator gen;
    // 296 is 0x128, the value used above for the case that ignores the proportions.
    EXPECT_EQ(gen.Options(), 296);
    EXPECT_EQ(gen.DesiredWidth(), 100);
    EXPECT_EQ(gen.DesiredHeight(), 100);
    EXPECT_EQ(gen.FileName(), QString());
}

TEST(ThumbnailGenerator, FolderAndFileParts)
{
    // The split is at the last slash, and the root keeps its slash so that it does not turn into
    // an empty folder.
    EXPECT_EQ(cThumbnailGenerator::GetFolderPath("/photo.jpg"), "/");
    EXPECT_EQ(cThumbnailGenerator::GetFilePart("/photo.jpg"), "photo.jpg");
    EXPECT_EQ(cThumbnailGenerator::GetFolderPath("/a/b/c.jpg"), "/a/b");
    EXPECT_EQ(cThumbnailGenerator::GetFolderPath("photo.jpg"), "");
    // Without a slash both parts are empty, so a bare file name is not looked up in the current
    // folder. The first case of the next test shows the error this leads to.
    EXPECT_EQ(cThumbnailGenerator::GetFilePart("photo.jpg"), "");
    EXPECT_EQ(cThumbnailGenerator::GetFilePart("/a/b/"), "");
}

TEST(ThumbnailGenerator, ErrorsNameTheFolderOrTheFile)
{
    TempTree tree;
    const QString jpeg = writeJpeg(tree, "photo.jpg", 64, 48);
    const QString garbage = tree.write("broken.jpg", QByteArray(5000, 'x'));
    const QString text = tree.write("notes.txt", "just words");
    const QString app = QCoreApplication::applicationName();
    // The cases follow the order of the stages: no folder part, a folder that does not exist, a
    // file in the folder's place, and then objects that give no thumbnail. The last group includes
    // a missing file, a name in the wrong letter case, broken data, a text and a folder.
    struct Case {
        QString fileName;
        long number;
        QString source;
        QString description;
    } cases[] = {
        { "photo.jpg", 45001, app + ".cThumbnailImage", QString::fromLocal8Bit(std::strerror(ENOENT)) },
        { tree.path("missing/photo.jpg"), 45002, app + ".cThumbnailGenerator",
            "Unable to locate the folder '" + tree.path("missing") + "'" },
        { jpeg + "/inner.jpg", 45003, app + ".cThumbnailGenerator", "Unable to bind to the folder '" + jpeg + "'" },
        { tree.path("gone.jpg"), 45005, app + ".cThumbnailGenerator",
            "The object " + tree.path("gone.jpg") + " does not support thumbnails" },
        { tree.path("PHOTO.JPG"), 45005, app + ".cThumbnailGenerator",
            "The object " + tree.path("PHOTO.JPG") + " does not support thumbnails" },
        { garbage, 45005, app + ".cThumbnailGenerator", "The object " + garbage + " does not support thumbnails" },
        { text, 45005, app + ".cThumbnailGenerator", "The object " + text + " does not support thumbnails" },
        { tree.path(), 45005, app + ".cThumbnailGenerator",
            "The object " + tree.path() + " does not support thumbnails" },
    };
    // One generator serves all cases, which also shows that an error does not spoil it for the
    // next file name.
    cThumbnailGenerator gen;
    for (const Case& c : cases) {
        gen.setFileName(c.fileName);
        // Made anew for each case, so that a call that throws nothing cannot pass on the error of
        // the case before.
        AppError e(0, {}, {});
        EXPECT_EQ(errorOf([&] { gen.GetThumbnail(); }, &e), c.number) << c.fileName.toStdString();
        EXPECT_EQ(e.source(), c.source) << c.fileName.toStdString();
        EXPECT_EQ(e.description(), c.description) << c.fileName.toStdString();
    }
}

TEST(ThumbnailGenerator, ExtractionFailuresMapToTheirNumbers)
{
    TempTree tree;
    const QString path = tree.write("clip.jpg");
    FakeThumbnailSource fake;
    // Answers are looked up by the bare file name, without the folder.
    fake.scripted["clip.jpg"] = { ThumbnailResult::Status::Failed, {} };
    ScopedSeam<ThumbnailSource> s(&fake);
    cThumbnailGenerator gen;
    gen.setFileName(path);
    AppError e(0, {}, {});
    EXPECT_EQ(errorOf([&] { gen.GetThumbnail(); }, &e), 45007);
    EXPECT_EQ(e.description(), "ExtractImage on " + path + " failed.");

    // Success without an image is an error of its own, kept apart from a failed extraction.
    fake.scripted["clip.jpg"] = { ThumbnailResult::Status::Ok, {} };
    EXPECT_EQ(errorOf([&] { gen.GetThumbnail(); }, &e), 45008);
    EXPECT_EQ(e.description(), "No Thumbnail was provided.");

    // The scripted answer is unchanged and would give 45008 again, so 45006 shows that a width of
    // 0 is refused before the answer counts.
    gen.setDesiredWidth(0);
    EXPECT_EQ(errorOf([&] { gen.GetThumbnail(); }, &e), 45006);
}

TEST(ThumbnailGenerator, AVideoClipGivesAFrame)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempTree tree;
    const QString clip = tree.path("clip.mp4");
    QProcess p;
    // Two seconds of a generated test pattern at 320 x 240, which makes the test independent of
    // any clip on disk. Its 4:3 shape gives the 96 x 72 below.
    p.start(ffmpeg,
        { "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "2", "-pix_fmt", "yuv420p",
            "-y", clip });
    // Must succeed before the exit code is read, as that code means nothing while the process is
    // still running.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    gen.setFileName(clip);
    EXPECT_EQ(gen.GetThumbnail().Picture().size(), QSize(96, 72));

    // Not a clip at all, only named like one: the placeholder's error.
    gen.setFileName(tree.write("fake.mov", QByteArray(2000, '\0')));
    EXPECT_EQ(errorOf([&] { gen.GetThumbnail(); }), 45005);
}

// The order of the members matters: gen is declared last and destroyed first, while the seam and
// the source that its prefetching uses still exist.
class Prefetching : public ::testing::Test {
protected:
    QStringList makeFiles(int n)
    {
        QStringList paths;
        // The number is padded to three digits, so row 10 is p010.jpg, the name scripted in the
        // next test.
        for (int i = 0; i < n; ++i)
            paths << tree.write(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        return paths;
    }
    TempTree tree;
    FakeThumbnailSource fake;
    ScopedSeam<ThumbnailSource> seam { &fake };
    cThumbnailGenerator gen;
};

TEST_F(Prefetching, RowsComeInOrderAndAFailedRowDoesNotEndTheList)
{
    QStringList paths = makeFiles(100);
    // All answers are scripted before Prefetch, because from that call on the source is asked
    // without waiting for a row to be taken.
    for (int i = 0; i < 100; ++i) // each row recognisable by its picture's width
        fake.scripted[QFileInfo(paths[i]).fileName()] = { ThumbnailResult::Status::Ok, [i] {
                                                             QImage im(i + 1, 5, QImage::Format_RGB32);
                                                             im.fill(Qt::blue);
                                                             return im;
                                                         }() };
    fake.scripted["p010.jpg"] = { ThumbnailResult::Status::NotSupported, {} };
    // Row 20 keeps its scripted picture but loses its file. Together with the unsupported row 10
    // it makes up the two failures counted below.
    QFile::remove(paths[20]);
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    gen.Prefetch(paths);

    int placeholders = 0;
    for (int i = 0; i < 100; ++i) {
        gen.setFileName(paths[i]);
        try {
            // Row i is i + 1 pixels wide, so a row handed out under another's name is noticed at
            // once.
            EXPECT_EQ(gen.GetThumbnail().Width(), i + 1);
        } catch (const AppError& e) {
            EXPECT_EQ(e.number(), 45005);
            ++placeholders;
        }
    }
    EXPECT_EQ(placeholders, 2);
    EXPECT_EQ(fake.asked().size(), 100); // every file made once, none again on the spot
}

TEST_F(Prefetching, SkippedRowsAndFilesOutsideTheListStillWork)
{
    const QStringList paths = makeFiles(30);
    const QString other = tree.write("other.jpg");
    gen.Prefetch(paths);
    // Jumps over rows 2 to 4 and 7 to 28, as a list does when it is scrolled.
    for (int i : { 0, 1, 5, 6, 29 }) {
        gen.setFileName(paths[i]);
        EXPECT_NO_THROW(gen.GetThumbnail()) << i;
    }
    gen.setFileName(other);
    EXPECT_EQ(gen.GetThumbnail().Width(), 100);
    // A file that was not in the list is made when it is asked for, and the source sees its
    // absolute path.
    EXPECT_TRUE(fake.asked().contains(QFileInfo(other).absoluteFilePath()));
}

TEST_F(Prefetching, TheLookAheadBoundsWhatIsMadeBeforeRowsAreTaken)
{
    const QStringList paths = makeFiles(40);
    const struct {
        qsizetype lookAhead;
        qsizetype madeAhead;
    } cases[] = { { 10, 10 }, { 40, 40 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookAhead);
        // A source of its own for each round, so the count starts at 0. It hides the fixture's
        // source until the end of the round.
        FakeThumbnailSource counting;
        ScopedSeam<ThumbnailSource> use(&counting);
        gen.Prefetch(paths, c.lookAhead);
        // Waits for at least the expected number, as the work runs in the background and may take
        // up to the 10 seconds allowed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return counting.asked().size() >= c.madeAhead; }, 10000));
        // A quarter of the look-ahead taken makes room for as many more, up to the end of the list.
        const qsizetype taken = c.lookAhead / 4;
        for (qsizetype i = 0; i < taken; ++i) {
            gen.setFileName(paths[i]);
            gen.GetThumbnail();
        }
        // A look-ahead of 10 has 10 / 4 = 2 rows taken and ends at 12; one of 40 has 10 taken but
        // stops at the 40 rows there are.
        const qsizetype after = std::min<qsizetype>(c.madeAhead + taken, paths.size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return counting.asked().size() >= after; }, 10000));
        // Cancelled before the exact comparison, because the waits above prove a lower bound
        // alone. It also ends the work while the source of this round still exists.
        gen.CancelPrefetch();
        EXPECT_EQ(counting.asked().size(), after);
    }
}

TEST(ThumbnailGeneratorReal, PrefetchGivesWhatTheSingleCallGives)
{
    TempTree tree;
    QStringList paths;
    // The shapes run from 300 x 900 to 740 x 460, turning from portrait to landscape at row 8, and
    // the red value rises by 20 a row. Swapped rows therefore differ in size or colour.
    for (int i = 0; i < 12; ++i)
        paths << writeJpeg(tree, QStringLiteral("r%1.jpg").arg(i), 300 + 40 * i, 900 - 40 * i, qRgb(i * 20, 100, 50));
    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    QList<QImage> single;
    for (const QString& p : paths) {
        gen.setFileName(p);
        single << gen.GetThumbnail().Picture();
    }
    gen.Prefetch(paths);
    for (int i = 0; i < paths.size(); ++i) {
        gen.setFileName(paths[i]);
        EXPECT_EQ(gen.GetThumbnail().Picture(), single[i]) << i;
    }
    // Asked for the list's three bytes a pixel, the workers hand over the same pictures so.
    gen.Prefetch(paths, 0, QImage::Format_RGB888);
    for (int i = 0; i < paths.size(); ++i) {
        gen.setFileName(paths[i]);
        const QImage picture = gen.GetThumbnail().Picture();
        EXPECT_EQ(picture.format(), QImage::Format_RGB888) << i;
        // QImage's comparison also looks at the format, so the single result has to be converted
        // first.
        EXPECT_EQ(picture, single[i].convertToFormat(QImage::Format_RGB888)) << i;
    }
}

} // namespace
} // namespace qv
