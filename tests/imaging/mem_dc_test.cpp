/*
 * Checks an off-screen surface that takes in pictures and hands out whole or partial copies of
 * itself. The surface grows to fit what is put in and does not shrink, so a smaller picture
 * overlays the top left corner of an older one. Pictures going in and out may share pixel memory
 * with the surface, but later painting must not show through in either direction.
 */
#include "imaging/mem_dc.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

QImage filled(int w, int h, QRgb c)
{
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(c);
    return im;
}

TEST(MemDC, ANewInstanceHasNoSurface)
{
    pcMemDC dc;
    EXPECT_EQ(dc.Width(), 0);
    EXPECT_EQ(dc.Height(), 0);
    EXPECT_TRUE(dc.hdc().isNull());
    EXPECT_TRUE(dc.Picture().isNull());
}

TEST(MemDC, TheSurfaceOnlyGrowsAndANewOneIsBlack)
{
    pcMemDC dc;
    dc.CreateFromHBitmap(filled(100, 80, qRgb(255, 0, 0)));
    // Asking for less than the present 100 changes nothing. Asking for 200 below replaces the
    // surface: the height of 80 is kept, the old pixels are not.
    dc.setWidth(50);
    EXPECT_EQ(dc.Width(), 100);
    EXPECT_EQ(dc.Picture().pixel(99, 79), qRgb(255, 0, 0));

    dc.setWidth(200);
    EXPECT_EQ(dc.Width(), 200);
    EXPECT_EQ(dc.Height(), 80);
    EXPECT_EQ(dc.Picture().pixel(10, 10), qRgb(0, 0, 0));
}

TEST(MemDC, CopiesABitmapAndHandsOutIndependentPictures)
{
    QImage source = filled(96, 72, qRgb(1, 2, 3));
    source.setPixel(95, 71, qRgb(9, 8, 7));
    QImage picture;
    {
        // The inner scope ends the instance before the picture is examined, which shows that a
        // picture handed out does not depend on the surface it came from.
        pcMemDC dc;
        dc.CreateFromHBitmap(source);
        EXPECT_EQ(dc.Width(), 96);
        EXPECT_EQ(dc.Height(), 72);
        // A width or height of -1 stands for the full extent of the surface.
        picture = dc.Picture(0, 0, -1, -1);
        source.fill(Qt::white); // the instance keeps its own copy
        EXPECT_EQ(dc.Picture().pixel(95, 71), qRgb(9, 8, 7));

        dc.CreateFromHBitmap(filled(50, 50, qRgb(0, 255, 0)));
        EXPECT_EQ(dc.Width(), 96);
        EXPECT_EQ(dc.Height(), 72);
        const QImage after = dc.Picture();
        EXPECT_EQ(after.pixel(49, 49), qRgb(0, 255, 0));
        // Just outside the 50 x 50 block the first bitmap is still there.
        EXPECT_EQ(after.pixel(50, 50), qRgb(1, 2, 3));
    }
    ASSERT_EQ(picture.size(), QSize(96, 72));
    EXPECT_EQ(picture.pixel(95, 71), qRgb(9, 8, 7));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(1, 2, 3));
}

// A thumbnail of a long list passes through without a copy: the whole picture becomes the surface
// and comes out again, shared, in its own format; painting on later still leaves the caller's alone.
TEST(MemDC, AWholeOpaquePictureIsSharedNotCopied)
{
    for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_RGB888 }) {
        QImage source = filled(96, 72, qRgb(1, 2, 3)).convertToFormat(format);
        pcMemDC dc;
        dc.CreateFromHBitmap(source);
        const QImage out = dc.Picture();
        // Equal addresses prove the sharing. constBits() is needed here, since bits() would detach
        // the image and make a copy of its own.
        EXPECT_EQ(out.constBits(), source.constBits()) << format;
        EXPECT_EQ(out.format(), format);

        dc.CreateFromHBitmap(filled(10, 10, qRgb(0, 255, 0)));
        EXPECT_EQ(dc.Picture().pixel(5, 5), qRgb(0, 255, 0)) << format;
        EXPECT_EQ(dc.Picture().pixel(50, 50), qRgb(1, 2, 3)) << format;
        EXPECT_EQ(source.pixel(5, 5), qRgb(1, 2, 3)) << format;
        EXPECT_EQ(out.pixel(5, 5), qRgb(1, 2, 3)) << format;
    }
}

TEST(MemDC, PartsAndPainting)
{
    pcMemDC dc;
    QImage source = filled(20, 10, qRgb(5, 5, 5));
    source.setPixel(12, 4, qRgb(200, 100, 0));
    dc.CreateFromPicture(source);

    // Pixel (12, 4) lies at (2, 2) of a part that starts at (10, 2). The height of -1 gives all 10
    // rows, not just the 8 below the start.
    const QImage part = dc.Picture(10, 2, 5, -1);
    ASSERT_EQ(part.size(), QSize(5, 10));
    EXPECT_EQ(part.pixel(2, 2), qRgb(200, 100, 0));

    QImage target = filled(30, 30, qRgb(255, 255, 255));
    // Copies 4 x 4 pixels from (10, 2) to (3, 4), so source pixel (12, 4) lands on (5, 6) and the
    // last pixel written is (6, 7).
    dc.PaintPicture(target, 3, 4, 4, 4, 10, 2);
    EXPECT_EQ(target.pixel(5, 6), qRgb(200, 100, 0));
    EXPECT_EQ(target.pixel(7, 8), qRgb(255, 255, 255)); // outside the 4 x 4 block
}

} // namespace
} // namespace qv
