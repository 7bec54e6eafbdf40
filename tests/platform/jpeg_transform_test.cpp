/*
 * Checks that jpegRotate90 turns a JPEG on disk in place and leaves files it cannot turn as they
 * were. writeJpeg makes a picture of four flat colours, the function under test turns it, and
 * readJpeg reports the new size and the colour now at the top left, which tells the direction of
 * the turn. setOldTime and mtime show whether the modification time survives.
 */
#include "exif_jpeg.h"
#include "platform/jpeg_exif_preview.h"
#include "platform/jpeg_transform.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv;
using qv::test::TempTree;

namespace {

// Quadrants, from the top left clockwise: red, green, white, blue.
const RGBQUAD kQuad[4] = { { 0, 0, 255, 0 }, { 0, 255, 0, 0 }, { 255, 255, 255, 0 }, { 255, 0, 0, 0 } };

QString writeJpeg(const QString& path, int w, int h)
{
    FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool top = y < h / 2, left = x < w / 2;
            RGBQUAD c = kQuad[top ? (left ? 0 : 1) : (left ? 3 : 2)];
            FreeImage_SetPixelColor(bmp, x, h - 1 - y, &c); // FreeImage rows count from the bottom
        }
    }
    FreeImage_Save(FIF_JPEG, bmp, QFile::encodeName(path).constData(), JPEG_QUALITYSUPERB);
    FreeImage_Unload(bmp);
    return path;
}

struct Picture {
    int w = 0, h = 0;
    int topLeft = -1; // index into kQuad of the colour nearest the top-left pixel
};

// The load flags are 0, so FreeImage hands over the stored pixels without applying an EXIF
// orientation. The pixel is sampled two in from each edge and matched by the smallest sum of
// channel differences, since JPEG loss shifts the colours a little. A file that does not load
// gives 0 x 0 and -1, which no test expects.
Picture readJpeg(const QString& path)
{
    Picture p;
    FIBITMAP* bmp = FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0);
    if (!bmp)
        return p;
    p.w = int(FreeImage_GetWidth(bmp));
    p.h = int(FreeImage_GetHeight(bmp));
    RGBQUAD c;
    FreeImage_GetPixelColor(bmp, 2, p.h - 3, &c);
    // Above the largest possible distance, 3 x 255 = 765, so the first colour is always taken.
    int best = 1 << 30;
    for (int i = 0; i < 4; ++i) {
        const int d = std::abs(c.rgbRed - kQuad[i].rgbRed) + std::abs(c.rgbGreen - kQuad[i].rgbGreen)
            + std::abs(c.rgbBlue - kQuad[i].rgbBlue);
        if (d < best) {
            best = d;
            p.topLeft = i;
        }
    }
    FreeImage_Unload(bmp);
    return p;
}

struct timespec mtime(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setOldTime(const QString& path)
{
    // The first entry is the access time, left alone; the second is the modification time. Its
    // nanoseconds catch a turn that restores whole seconds only.
    const struct timespec t[2] = { { 0, UTIME_OMIT }, { 1'000'000'000, 123'456'789 } };
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0);
}

} // namespace

TEST(JpegTransform, TurnsBothWaysKeepingTimeAndPermissions)
{
    TempTree tree;
    // Turning 50 x 30 right brings the bottom edge to the left, so the 14 rows past the last full
    // block go and the result is 16 x 50. Its sampled pixel (2, 2) comes from column 2, row 13 of
    // the original, still red because that quadrant ends at row 14. Turned left, the right edge
    // goes to the top and 50 columns become 48.
    struct Case {
        bool right;
        int w, h; // before
        int ow, oh; // after: the partial 16-pixel blocks of the edge that would turn to the top or left go
        int topLeft;
    } cases[] = {
        { true, 64, 32, 32, 64, 3 },
        { false, 64, 32, 32, 64, 1 },
        { true, 50, 30, 16, 50, 0 },
        { false, 50, 30, 30, 48, 1 },
    };
    for (const auto& c : cases) {
        const QString p = writeJpeg(tree.path(QString("p%1x%2%3.jpg").arg(c.w).arg(c.h).arg(c.right)), c.w, c.h);
        ::chmod(QFile::encodeName(p).constData(), 0640);
        setOldTime(p);
        ASSERT_EQ(jpegRotate90(p, c.right), JpegRotateResult::Rotated) << c.w << "x" << c.h;
        const Picture after = readJpeg(p);
        EXPECT_EQ(after.w, c.ow);
        EXPECT_EQ(after.h, c.oh);
        EXPECT_EQ(after.topLeft, c.topLeft) << (c.right ? "right " : "left ") << c.w;
        EXPECT_EQ(mtime(p).tv_sec, 1'000'000'000);
        EXPECT_EQ(mtime(p).tv_nsec, 123'456'789);
        struct stat st { };
        ::stat(QFile::encodeName(p).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    // Four turns right bring the first picture back; nothing is left beside the photos.
    const QString p = tree.path("p64x321.jpg");
    // The first case already turned this file once, and 64 and 32 are multiples of 16, so no turn
    // drops pixels.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(jpegRotate90(p, true), JpegRotateResult::Rotated);
    EXPECT_EQ(readJpeg(p).topLeft, 0);
    EXPECT_EQ(QDir(tree.path()).entryList(QDir::Files).size(), 4);
}

// A photo the camera tagged as turned is upright once the user turns it: its tag then says normal
// (1), so that every viewer shows the pixels as the program does, and the rest of its EXIF block
// stays. Both PCs turn it to the same bytes. A photo without the tag gets none.
TEST(JpegTransform, ATurnedPhotoIsTaggedNormal)
{
    TempTree tree;
    for (const bool intel : { true, false }) {
        SCOPED_TRACE(intel ? "Intel" : "Motorola");
        QByteArray tagged = TempTree::read(writeJpeg(tree.path("plain.jpg"), 64, 32));
        // The segment goes in behind the two-byte start-of-image marker, which must stay first.
        tagged.insert(2, test::orientationSegment(6, intel));
        const QString here = tree.write("here.jpg", tagged);
        const QString there = tree.write("there.jpg", tagged);
        ASSERT_EQ(jpegExifOrientation(tagged), 6);
        ASSERT_EQ(jpegRotate90(here, true), JpegRotateResult::Rotated);
        const Picture after = readJpeg(here);
        EXPECT_EQ(after.w, 32);
        EXPECT_EQ(after.h, 64);
        EXPECT_EQ(after.topLeft, 3);
        const QByteArray turned = TempTree::read(here);
        EXPECT_EQ(jpegExifOrientation(turned), 1);
        // A missing tag reads as 1 too, so this proves that the tag was rewritten and not dropped.
        EXPECT_GE(findJpegExifOrientation(turned).at, 0);
        EXPECT_TRUE(turned.contains(QByteArray("Cam\0", 4)));
        ASSERT_EQ(jpegRotate90(there, true), JpegRotateResult::Rotated);
        EXPECT_EQ(TempTree::read(there), turned);
    }
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString dated = tree.write("dated.jpg", test::exifJpeg("2021:03:04 05:06:07", picture));
    ASSERT_EQ(jpegRotate90(dated, false), JpegRotateResult::Rotated);
    const QByteArray turned = TempTree::read(dated);
    EXPECT_EQ(findJpegExifOrientation(turned).at, -1);
    EXPECT_TRUE(turned.contains("2021:03:04 05:06:07"));
}

TEST(JpegTransform, LeavesOtherFilesAsTheyWere)
{
    TempTree tree;
    const QByteArray text = "not a photo";
    // Begins with a start marker and an APP0 header, so it counts as a JPEG and gives Failed,
    // where plain text gives NotJpeg. The segment's 16 bytes run into the filler, and no marker
    // follows them.
    const QByteArray broken = QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + QByteArray(200, 'x');
    const QString txt = tree.write("a.jpg", text);
    const QString bad = tree.write("b.jpg", broken);
    setOldTime(txt);
    setOldTime(bad);
    EXPECT_EQ(jpegRotate90(txt, true), JpegRotateResult::NotJpeg);
    EXPECT_EQ(jpegRotate90(bad, false), JpegRotateResult::Failed);
    EXPECT_EQ(jpegRotate90(tree.path("missing.jpg"), true), JpegRotateResult::Failed);
    EXPECT_EQ(jpegRotate90(tree.path(), true), JpegRotateResult::Failed);
    EXPECT_EQ(TempTree::read(txt), text);
    EXPECT_EQ(TempTree::read(bad), broken);
    EXPECT_EQ(mtime(bad).tv_sec, 1'000'000'000);
    EXPECT_FALSE(QFile::exists(tree.path("missing.jpg")));
    EXPECT_EQ(QDir(tree.path()).entryList(QDir::Files).size(), 2);
}
