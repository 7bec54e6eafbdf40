/*
 * Checks when the JPEG preview inside a photo's EXIF block may stand in for the photo itself. The
 * photo is red and its preview blue, so the thumbnail's colour tells which one was decoded.
 * withPreview builds the block by hand around a picture from jpegOf, and the result goes through a
 * file to the decoder's extract.
 */
#include "platform/thumbnail_source.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QFile>
#include <gtest/gtest.h>

namespace qv {
namespace {

QByteArray jpegOf(int w, int h, QRgb colour)
{
    FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
    RGBQUAD c {};
    c.rgbRed = BYTE(qRed(colour));
    c.rgbGreen = BYTE(qGreen(colour));
    c.rgbBlue = BYTE(qBlue(colour));
    FreeImage_FillBackground(dib, &c, 0);
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, dib, mem, JPEG_QUALITYGOOD);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &bytes, &size);
    // The acquired pointer belongs to the memory stream, so the bytes are copied before the stream
    // is closed.
    QByteArray out(reinterpret_cast<const char*>(bytes), int(size));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(dib);
    return out;
}

void put(QByteArray& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xff);
}

// A photo whose EXIF block carries `preview` in IFD1, as cameras store theirs.
QByteArray withPreview(const QByteArray& photo, const QByteArray& preview)
{
    // Offsets count from here: IFD0 at 8 takes 6 bytes, so IFD1 is at 14; its count, two 12-byte
    // entries and the closing link take 30 more, so the preview starts at 44. Tag 513 holds that
    // offset and 514 the length.
    QByteArray tiff("II*\0", 4);
    put(tiff, 8, 4);
    put(tiff, 0, 2); // IFD0 without entries
    put(tiff, 14, 4); // IFD1 follows
    put(tiff, 2, 2);
    put(tiff, 513, 2), put(tiff, 4, 2), put(tiff, 1, 4), put(tiff, 44, 4);
    put(tiff, 514, 2), put(tiff, 4, 2), put(tiff, 1, 4), put(tiff, quint32(preview.size()), 4);
    put(tiff, 0, 4);
    tiff += preview;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // The segment length is big-endian, unlike the block's numbers, and counts its own two bytes.
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xff);
    return photo.left(2) + app1 + payload + photo.mid(2);
}

TEST(ThumbnailPreview, OnlyAPreviewThatMatchesTheFrameStandsForThePhoto)
{
    const QRgb red = qRgb(220, 20, 30), blue = qRgb(20, 30, 220);
    const QByteArray photo = jpegOf(800, 600, red);
    // At 160 wide, 4:3 needs a height of 120, so 117 is 2.5 % off.
    struct Case {
        const char* what;
        QSize preview;
        QRgb want;
        QSize wantSize;
    } cases[] = {
        { "a preview of the same proportions", { 160, 120 }, blue, { 96, 72 } },
        { "a stale preview (the photo was rotated since)", { 120, 160 }, red, { 96, 72 } },
        { "proportions off by more than 1 %", { 160, 117 }, red, { 96, 72 } },
        { "a preview smaller than the box", { 80, 60 }, red, { 96, 72 } },
    };
    test::TempTree tree;
    for (const Case& c : cases) {
        const QString path = tree.write(QString("p%1.jpg").arg(c.preview.width() * 1000 + c.preview.height()),
            withPreview(photo, jpegOf(c.preview.width(), c.preview.height(), blue)));
        const ThumbnailResult r = ThumbnailSource::decoder().extract(path, QSize(96, 96), true);
        ASSERT_EQ(r.status, ThumbnailResult::Status::Ok) << c.what;
        EXPECT_EQ(r.image.size(), c.wantSize) << c.what;
        const QRgb px = r.image.pixel(48, 36);
        EXPECT_NEAR(qRed(px), qRed(c.want), 16) << c.what;
        EXPECT_NEAR(qBlue(px), qBlue(c.want), 16) << c.what;
    }

    // A preview pointing outside its block is not read.
    QByteArray broken = withPreview(photo, jpegOf(160, 120, blue));
    // Hits the third byte of the preview offset, turning 44 into 0x7f002c, far past the end of the
    // block. The terms skip the start marker, segment header, Exif signature, IFD1's position,
    // entry count and the fields before the value.
    broken[2 + 4 + 6 + 14 + 2 + 8 + 2] = char(0x7f);
    const ThumbnailResult r = ThumbnailSource::decoder().extract(tree.write("broken.jpg", broken), QSize(96, 96), true);
    ASSERT_EQ(r.status, ThumbnailResult::Status::Ok);
    EXPECT_NEAR(qRed(r.image.pixel(48, 36)), qRed(red), 16);
}

} // namespace
} // namespace qv
