/*
 * Drives the large picture window through opening, swapping between its two sizes and closing, and
 * compares the settings it leaves behind. FormRectEP1 and FormRectEP2 hold the frames of size 1
 * and size 2, and FormOpenEP records whether the window was open. Most tests replace the window
 * system with a fake placement, so frames are exact numbers and a move by the user is simulated by
 * writing to its rects. The last test runs on the real placement and derives its expectations from
 * the screen it finds.
 */
#include "imaging/large_pic_form.h"
#include "imaging_fakes.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeLargePicSettings;
using test::FakePlacement;

// Gives each test its own placement and settings. Saved rectangles have to be put into settings
// before a form is constructed, because the constructor already reads them and writes them back.
class LargePic : public ::testing::Test {
protected:
    QImage photo(int w = 400, int h = 300)
    {
        QImage im(w, h, QImage::Format_RGB32);
        im.fill(Qt::darkGreen);
        return im;
    }
    QRect outer(const frmLargePic& f) { return placement.outerRect(f); }
    void doubleClick(frmLargePic& f) { QTest::mouseDClick(f.imgPic(), Qt::LeftButton); }

    FakePlacement placement;
    // Declared after placement and so destroyed before it, which keeps the pointer it was given
    // valid for its whole life.
    ScopedSeam<WindowPlacement> seam { &placement };
    FakeLargePicSettings settings;
};

TEST_F(LargePic, FirstOpenIsCentredAndSavesBothRectangles)
{
    frmLargePic form(settings);
    const QRect r = outer(form);
    EXPECT_EQ(r.size(), QSize(390, 370)); // the designed size, not made square
    // With nothing saved the frame lands at (765, 335), and both sizes start out with that same
    // rectangle.
    EXPECT_EQ(r.topLeft(), QPoint((1920 - 390) / 2, (1040 - 370) / 2));
    EXPECT_EQ(settings.values["FormRectEP1"], *FormRectText(r));
    EXPECT_EQ(settings.values["FormRectEP2"], *FormRectText(r));
    EXPECT_EQ(settings.values["FormOpenEP"], "True");
    EXPECT_EQ(form.windowTitle(), "Large Picture");
    EXPECT_FALSE(form.isVisible()); // the main window shows it
}

TEST_F(LargePic, ASavedRectangleIsMadeSquareAndSavedBackOnClose)
{
    // Bottom 712, left 140, right 760, top 112: a frame 620 wide and 600 high, which is cut to 600
    // x 600 on loading. The text read here differs from the one saved on close for that reason.
    settings.values["FormRectEP1"] = "712;140;760;112";
    frmLargePic form(settings);
    EXPECT_EQ(outer(form), QRect(140, 112, 600, 600));
    // The picture box is 28 pixels lower than the frame, the same allowance as the 420 twips in
    // SetPicSize at 15 twips a pixel.
    EXPECT_EQ(form.imgPic()->geometry(), QRect(0, 0, 600, 600 - 28));
    EXPECT_TRUE(form.queryUnload(true));
    EXPECT_EQ(settings.values["FormRectEP1"], "712;140;740;112");
    EXPECT_EQ(settings.values["FormOpenEP"], "False");
}

TEST_F(LargePic, UnreadableOrOutOfSightRectanglesCentreTheWindow)
{
    // Besides broken texts, these are a 400 x 400 frame at (5000, 5000), one of just 30 x 30
    // pixels although it lies on the screen, and one wholly above and left of it. A bad first
    // rectangle also discards the good second one: both are overwritten with the centred frame.
    for (const char* saved :
        { "abc", "712;140;760", "5400;5000;5400;5000", "130;100;130;100", "-100;-800;-200;-900" }) {
        settings.values["FormRectEP1"] = saved;
        settings.values["FormRectEP2"] = "712;140;760;112";
        frmLargePic form(settings);
        EXPECT_EQ(outer(form).size(), QSize(390, 370)) << saved;
        EXPECT_EQ(settings.values["FormRectEP1"], *FormRectText(outer(form))) << saved;
        EXPECT_EQ(settings.values["FormRectEP2"], *FormRectText(outer(form))) << saved;
    }
}

TEST_F(LargePic, ASecondScreenCounts)
{
    // The added screen starts at x = 1920, so a frame at x = 2000 is in sight there and would be
    // off the first screen.
    placement.screens << QRect(1920, 0, 1280, 1024);
    settings.values["FormRectEP1"] = "700;2000;2600;100";
    frmLargePic form(settings);
    EXPECT_EQ(outer(form), QRect(2000, 100, 600, 600));
}

TEST_F(LargePic, DoubleClickSwapsSizesSavingEachOnTheWayOut)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    settings.values["FormRectEP2"] = "1010;200;1000;210";
    frmLargePic form(settings);
    doubleClick(form); // nothing without a picture
    EXPECT_FALSE(form.isSize2());

    form.setPicture(photo());
    form.SetPicSize();
    // Writing the rectangle into the fake stands for a move by the user; the form learns of it
    // when it asks for its frame at the next swap.
    placement.rects[&form] = QRect(150, 120, 600, 600); // the user moved it
    doubleClick(form);
    EXPECT_TRUE(form.isSize2());
    // Size 1 is saved from the moved frame before size 2 is applied: 120 + 600 = 720, 150, 150 +
    // 600 = 750, 120. Swapping in the other order would store the size 2 frame under size 1.
    EXPECT_EQ(settings.values["FormRectEP1"], "720;150;750;120");
    EXPECT_EQ(outer(form), QRect(200, 210, 800, 800));
    EXPECT_EQ(form.windowTitle(), "Large Picture (Size2)");
    // 400 x 300 across the full width, centred in the height less the frame allowance
    EXPECT_EQ(form.imgPic()->geometry(), QRect(0, (800 - 28 - 600) / 2, 800, 600));

    doubleClick(form);
    EXPECT_FALSE(form.isSize2());
    EXPECT_EQ(settings.values["FormRectEP2"], "1010;200;1000;210");
    // Size 1 comes back at the moved place, not at the one loaded at the start.
    EXPECT_EQ(outer(form), QRect(150, 120, 600, 600));
    EXPECT_EQ(form.windowTitle(), "Large Picture");
}

TEST_F(LargePic, UserCloseInSize2ReturnsToSize1AndStaysOpen)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    settings.values["FormRectEP2"] = "1010;200;1000;210";
    frmLargePic form(settings);
    form.setPicture(photo());
    doubleClick(form);
    ASSERT_TRUE(form.isSize2());
    placement.rects[&form] = QRect(300, 300, 700, 700);

    // In size 2 with a picture, the user's close is refused and acts as a swap back: the size 2
    // frame is saved, size 1 is restored and the window stays. FormOpenEP is set to False all the
    // same.
    EXPECT_FALSE(form.queryUnload(true));
    EXPECT_FALSE(form.isSize2());
    EXPECT_EQ(settings.values["FormRectEP2"], "1000;300;1000;300");
    EXPECT_EQ(outer(form), QRect(140, 112, 600, 600));
    EXPECT_EQ(settings.values["FormOpenEP"], "False");
}

TEST_F(LargePic, UserCloseInSize2WithoutAPictureCloses)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    frmLargePic form(settings);
    form.setPicture(photo());
    doubleClick(form);
    // The swap back depends on a picture being there, just as the double click does, so without
    // one the close goes through even in size 2.
    form.setPicture(QImage()); // the main window emptied it
    EXPECT_TRUE(form.queryUnload(true));
    EXPECT_EQ(settings.values["FormOpenEP"], "False");
}

TEST_F(LargePic, OffTheScreenNothingIsSavedAndTheWindowCloses)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    frmLargePic form(settings);
    form.setPicture(photo());
    doubleClick(form);
    // Cleared so that the list holds just what the close writes. The frame at x = -40 has no text,
    // which skips saving the rectangle and also the return to size 1.
    settings.saves.clear();
    placement.rects[&form] = QRect(-40, 100, 600, 600);
    EXPECT_TRUE(form.queryUnload(true));
    EXPECT_EQ(settings.saves, QStringList { "FormOpenEP=False" });
}

TEST_F(LargePic, TheProgramsCloseNeverCancelsAndKeepsTheWindowForTheNextStart)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    settings.values["FormRectEP2"] = "1010;200;1000;210";
    frmLargePic form(settings);
    form.setPicture(photo());
    form.show();
    doubleClick(form);
    ASSERT_TRUE(form.isSize2());
    // A close() from code is not the user's, so size 2 does not hold it back, and FormOpenEP stays
    // True where queryUnload(true) would set it to False.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(settings.values["FormRectEP2"], "1010;200;1000;210");
    EXPECT_EQ(settings.values["FormOpenEP"], "True");
}

TEST_F(LargePic, SetPicSizeFitsAPortraitPicture)
{
    settings.values["FormRectEP1"] = "712;140;740;112";
    frmLargePic form(settings);
    form.setPicture(photo(300, 400));
    // At 15 twips a pixel the 600 pixel frame is 9000 twips; 1282, 6435 and 8580 twips come out as
    // 85, 429 and 572 pixels.
    form.SetPicSize();
    // 9000 x 9000 twips: 8580 high, 6435 wide, left 1282
    EXPECT_EQ(form.imgPic()->geometry(), QRect(85, 0, 429, 572));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(LargePicReal, OnTheRealScreensTheWindowIsCentredAndSwapsSizes)
{
    test::FakeLargePicSettings settings;
    frmLargePic form(settings);
    WindowPlacement& real = WindowPlacement::real();
    const QRect area = real.availableAreas().value(0);
    const QRect outer = real.outerRect(form);
    // Later positions are computed from this area, so there is no point in going on without a
    // screen.
    ASSERT_FALSE(area.isEmpty());
    EXPECT_TRUE(area.contains(outer.center(), false)) << area.width() << "x" << area.height();
    EXPECT_EQ(settings.values["FormRectEP1"], *FormRectText(outer));

    // Set after construction, because the constructor has just saved the centred frame under both
    // names. The form reads this value at the double click.
    settings.values["FormRectEP2"] = FormatFormRect(toWinRect(QRect(area.topLeft() + QPoint(10, 10), QSize(300, 300))));
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    form.setPicture(picture);
    form.show();
    QTest::mouseDClick(form.imgPic(), Qt::LeftButton);
    EXPECT_TRUE(form.isSize2());
    EXPECT_EQ(form.windowTitle(), "Large Picture (Size2)");
    // Moved to size 2; the resizer then holds the proportion the window had at its load.
    EXPECT_EQ(real.outerRect(form).topLeft(), area.topLeft() + QPoint(10, 10));
    EXPECT_EQ(real.outerRect(form).width(), 300);
    EXPECT_EQ(form.imgPic()->width(), 300); // a wide picture takes the full width
    EXPECT_TRUE(form.close()); // the program's close
    EXPECT_EQ(settings.values["FormOpenEP"], "True");
}

} // namespace
} // namespace qv
