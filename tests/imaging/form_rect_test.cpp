/*
 * Checks the text form of a saved window frame and the arithmetic that fits a picture box into a
 * window. The four numbers stand in the order bottom, left, right, top, and parsing, formatting
 * and squaring all rely on that order. SetPicSize is checked with plain numbers and no window: a
 * tall picture is fitted to the window height less 420, a wide or square one to the full width,
 * and both are then centred in what remains.
 */
#include "imaging/form_rect.h"
#include "imaging/large_pic_layout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Each of the first four parts must hold a number; one that is missing, empty, not numeric or too
// large for 32 bits voids the whole text instead of counting as 0.
TEST(FormRect, ParseTable)
{
    struct Case {
        const char* text;
        std::optional<FormRect> want;
    } cases[] = {
        { "712;140;760;112", FormRect { 712, 140, 760, 112 } },
        { "712;140;760;112;99", FormRect { 712, 140, 760, 112 } }, // further parts ignored
        { " 712; 140 ;760;112", FormRect { 712, 140, 760, 112 } },
        { "-5;0;10;-20", FormRect { -5, 0, 10, -20 } },
        { "712.5;140;760;112", FormRect { 712, 140, 760, 112 } }, // half to even
        { "", std::nullopt },
        { "712;140;760", std::nullopt },
        { "712;x;760;112", std::nullopt },
        { "712;;760;112", std::nullopt },
        { "99999999999;0;1;1", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFormRect(c.text), c.want) << c.text;
}

TEST(FormRect, FormatIsTheOuterFrameWithRightAndBottomOnePast)
{
    const QRect outer(140, 112, 600, 600); // last pixel at 739,711
    EXPECT_EQ(FormRectText(outer), QString("712;140;740;112"));
    EXPECT_EQ(FormatFormRect(FormRect { 712, 140, 760, 112 }), "712;140;760;112");
    EXPECT_EQ(ParseFormRect("712;140;740;112")->toRect(), outer);
    EXPECT_EQ(FormRectText(QRect(0, 0, 10, 10)), QString("10;0;10;0"));
    // A negative left edge gives no text at all, so a caller must test the result before saving
    // it. Parsing is more lenient and accepts negative numbers.
    EXPECT_EQ(FormRectText(QRect(-1, 5, 10, 10)), std::nullopt);
    EXPECT_EQ(FormRectText(QRect(-32000, -32000, 160, 24)), std::nullopt); // minimised
}

TEST(FormRect, MakeSquareKeepsTheTopLeftCorner)
{
    // The shorter side wins: 620 wide by 600 high becomes 600, so right moves to 140 + 600 = 740.
    // In the next case 100 wide by 800 high pulls the bottom up to 100 + 100 = 200.
    EXPECT_EQ(MakeSquare(FormRect { 712, 140, 760, 112 }), (FormRect { 712, 140, 740, 112 }));
    EXPECT_EQ(MakeSquare(FormRect { 900, 10, 110, 100 }), (FormRect { 200, 10, 110, 100 }));
    EXPECT_EQ(MakeSquare(FormRect { 50, 0, 50, 0 }), (FormRect { 50, 0, 50, 0 }));
}

TEST(SetPicSize, FitsAndCentresTheBox)
{
    struct Case {
        QSize picture;
        double winW, winH;
        PicBox want;
    } cases[] = {
        { { 3000, 4000 }, 9000, 9000, { 1282, 0, 6435, 8580 } }, // portrait: full inner height
        { { 4000, 3900 }, 9000, 9000, { 0, -97, 9000, 8775 } }, // wide, taller than the room: cut at both ends
        { { 4000, 3000 }, 9000, 9000, { 0, 915, 9000, 6750 } },
        { { 1000, 1000 }, 6000, 5000, { 0, -710, 6000, 6000 } }, // square counts as wide
        { { 3, 4 }, 5851, 8420, { -74, 0, 6000, 8000 } }, // (5851 - 6000) = -149 -> -74 towards zero
    };
    for (const Case& c : cases) {
        // First case: height 9000 - 420 = 8580, width 8580 * 3 / 4 = 6435, left (9000 - 6435) / 2
        // = 1282 without its fraction.
        const PicBox b = SetPicSize(c.picture, c.winW, c.winH, {});
        EXPECT_DOUBLE_EQ(b.left, c.want.left) << c.picture.width();
        EXPECT_DOUBLE_EQ(b.top, c.want.top) << c.picture.width();
        EXPECT_DOUBLE_EQ(b.width, c.want.width) << c.picture.width();
        EXPECT_DOUBLE_EQ(b.height, c.want.height) << c.picture.width();
    }
}

TEST(SetPicSize, HalvesRoundHalfToEvenThenDropTheFraction)
{
    // The box is 5720 wide: remainders 3280, 3281, 3280.5 and 3281.5
    EXPECT_DOUBLE_EQ(SetPicSize({ 2, 3 }, 9000, 9000, {}).left, 1640);
    EXPECT_DOUBLE_EQ(SetPicSize({ 2, 3 }, 9001, 9000, {}).left, 1640);
    EXPECT_DOUBLE_EQ(SetPicSize({ 2, 3 }, 9000.5, 9000, {}).left, 1640);
    EXPECT_DOUBLE_EQ(SetPicSize({ 2, 3 }, 9001.5, 9000, {}).left, 1641); // 3281.5 -> 3282 -> 1641
}

TEST(SetPicSize, WithoutAPictureOnlyTheStepsWithoutTheRatioRun)
{
    const PicBox before { 50, 60, 700, 800 };
    // An empty picture takes the wide path, which sets left and width from the window. The height
    // would need the ratio, so the 800 passed in stays and top becomes 3890.
    const PicBox b = SetPicSize({ 0, 0 }, 9000, 9000, before);
    EXPECT_DOUBLE_EQ(b.left, 0);
    EXPECT_DOUBLE_EQ(b.width, 9000);
    EXPECT_DOUBLE_EQ(b.height, 800); // kept
    EXPECT_DOUBLE_EQ(b.top, (9000 - 420 - 800) / 2); // still centred on the kept height
}

} // namespace
} // namespace qv
