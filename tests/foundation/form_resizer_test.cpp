/*
 * Tests form resizing at two levels. The layout tests call layoutControl and windowRuleTarget with
 * plain numbers, so the arithmetic is checked without a window. The fixture tests run
 * lib_clsFormResizer on a real form with one label, where SetDefaults must come first and the
 * first Resize after it only sets the starting point.
 */
#include "fakes.h"
#include "foundation/form_resizer.h"
#include "foundation/globals.h"
#include "platform/app_error.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {
ControlLayout recorded(int left, int top, int width, int height, int font = 10)
{
    ControlLayout L;
    L.left = left;
    L.top = top;
    L.width = width;
    L.height = height;
    L.fontSize = font;
    return L;
}
} // namespace

TEST(FormResizerLayout, ScalesFromTheRecordedValues)
{
    const ControlLayout L = recorded(10, 20, 100, 50);
    const ControlPlacement same = layoutControl(L, 1.0f, 1.0f, 0, 0, false);
    EXPECT_EQ(*same.left, 10);
    EXPECT_EQ(*same.top, 20);
    EXPECT_EQ(*same.width, 100);
    EXPECT_EQ(*same.height, 50);
    EXPECT_EQ(*same.fontSize, 10);

    // The height ratio comes before the width ratio: left is 10 * 2.0 = 20, while height is 50 *
    // 1.5 = 75.
    const ControlPlacement bigger = layoutControl(L, 1.5f, 2.0f, 0, 0, false);
    EXPECT_EQ(*bigger.left, 20);
    EXPECT_EQ(*bigger.height, 75);
    EXPECT_EQ(*bigger.fontSize, 10); // fonts never grow

    EXPECT_EQ(*layoutControl(L, 0.9f, 0.75f, 0, 0, false).fontSize, 7);
    EXPECT_EQ(*layoutControl(L, 0.05f, 0.05f, 0, 0, false).fontSize, 1); // never below 1 point
}

TEST(FormResizerLayout, FlagsAndCentring)
{
    ControlLayout L = recorded(10, 20, 100, 50);
    L.AllowChgTop = false;
    L.AllowChgWidth = false;
    const ControlPlacement p = layoutControl(L, 2.0f, 2.0f, 0, 0, false);
    // A refused change leaves its field empty rather than holding the old value, so the caller can
    // tell "leave alone" from "set to".
    EXPECT_FALSE(p.top);
    EXPECT_FALSE(p.width);
    EXPECT_EQ(*p.height, 100);
    EXPECT_EQ(*p.left, 20);

    ControlLayout c = recorded(10, 20, 100, 50);
    c.CentreHeight = c.CentreWidth = true;
    const ControlPlacement centred = layoutControl(c, 2.0f, 2.0f, 601, 400, false);
    // The last two numbers passed are the space to centre in, width first. The scaled width is 100
    // * 2 = 200, so left becomes 401 / 2 = 200 in whole numbers, replacing the plainly scaled 20.
    EXPECT_EQ(*centred.left, (601 - 200) / 2);
    EXPECT_EQ(*centred.top, (400 - 100) / 2);

    ControlLayout cols = recorded(0, 0, 100, 100);
    cols.columnWidths = { 100, 51 };
    // Columns follow the width ratio only, and 51 * 1.5 = 76.5 gives 76, not 77.
    EXPECT_EQ(layoutControl(cols, 1.0f, 1.5f, 0, 0, true).columnWidths, (QList<int> { 150, 76 }));
    EXPECT_TRUE(layoutControl(cols, 1.0f, 1.5f, 0, 0, false).columnWidths.isEmpty());
}

TEST(FormResizerLayout, WindowRules)
{
    // Right and bottom are inclusive edges, so 0 to 399 is 400 wide. A right edge of 799 means
    // 800, twice the recorded width, which asks for a height of 300 * 2 = 600.
    const WinRect prev { 0, 0, 399, 299 }; // recorded 400 x 300
    // Proportion held: a width change makes the height follow, a height change the width.
    EXPECT_EQ(windowRuleTarget({ 0, 0, 799, 299 }, prev, 400, 300, true, true, true)->bottom, 600);
    EXPECT_EQ(windowRuleTarget({ 0, 0, 399, 599 }, prev, 400, 300, true, true, true)->right, 800);
    // With both edges moved the width leads: the bottom goes from 599 to the 600 worked out from
    // it.
    EXPECT_EQ(windowRuleTarget({ 0, 0, 799, 599 }, prev, 400, 300, true, true, true)->bottom, 600);
    // Height refused: the previous height comes back; with both refused only the height.
    const auto h = windowRuleTarget({ 0, 0, 499, 399 }, prev, 400, 300, false, false, false);
    EXPECT_EQ(*h, (WinRect { 0, 0, 499, 299 }));
    // Second step of the double refusal: once the height is back at its previous value, the same
    // call restores the width. A caller therefore needs two passes to undo both.
    EXPECT_EQ(windowRuleTarget({ 0, 0, 499, 299 }, prev, 400, 300, false, false, false)->right, 399);
    // An empty result means the window may stay as it is.
    EXPECT_FALSE(windowRuleTarget({ 0, 0, 499, 399 }, prev, 400, 300, true, true, false));
}

// The form owns the label as its Qt parent, so the raw pointer must not be deleted. The fakes are
// declared first and so outlive the form.
struct FormResizerTest : ::testing::Test {
    void SetUp() override
    {
        resetFoundationGlobals();
        gblnShowErrorDetails = true;
        form.resize(400, 300);
        label = new QLabel("photo", &form);
        label->setObjectName("imgPic");
        label->setGeometry(40, 30, 200, 100);
        form.show();
    }
    FakeSeams fakes;
    QWidget form;
    QLabel* label = nullptr;
};

TEST_F(FormResizerTest, FirstPassOnlyRemembersThenControlsFollow)
{
    lib_clsFormResizer resizer;
    resizer.Resize(); // before SetDefaults: nothing, and not the first pass
    resizer.SetDefaults(&form);
    form.resize(800, 600);
    resizer.Resize();
    EXPECT_EQ(label->geometry(), QRect(40, 30, 200, 100));
    // Going back to 400 x 300 and out again gives the later passes real size changes to act on.
    form.resize(400, 300);
    resizer.Resize();
    form.resize(800, 600);
    resizer.Resize();
    EXPECT_NEAR(label->x(), 80, 1);
    // The frame adds the same pixels to both sizes, which pulls the ratio a little under 2. With
    // 10 pixels of border it is 810 / 410, about 1.98, and the width about 395.
    EXPECT_NEAR(label->width(), 400, 5); // outer-frame ratios, "+ 1" included
    form.resize(400, 300);
    resizer.Resize();
    // Exact equality holds because positions are worked out from the recorded values, not from the
    // current ones, so rounding does not build up over passes.
    EXPECT_EQ(label->geometry(), QRect(40, 30, 200, 100));
}

TEST_F(FormResizerTest, ProportionHeldOnceAndTheMovesEchoIsNotAChange)
{
    lib_clsFormResizer resizer;
    resizer.SetDefaults(&form);
    resizer.setConstrainProportion(Variant(true));
    resizer.Resize(); // first pass
    form.resize(800, 300); // the user widens it
    resizer.Resize();
    const QSize held = form.frameGeometry().size();
    EXPECT_NEAR(held.height(), 600, 10); // outer-frame ratios
    // The size change of that move arrives later; it must not move the window again.
    for (int echo = 0; echo < 3; ++echo)
        resizer.Resize();
    EXPECT_EQ(form.frameGeometry().size(), held);
}

TEST_F(FormResizerTest, ControlSettingMatchesExactNames)
{
    lib_clsFormResizer resizer;
    EXPECT_THROW(resizer.ControlSetting("imgPic", Variant(0)), AppError);
    resizer.SetDefaults(&form);
    // Empty arguments leave their settings untouched, which is why AllowChgTop is still true
    // below. Both the text "True" and -1 count as true.
    resizer.ControlSetting("imgPic", {}, {}, {}, {}, Variant("True"), Variant(-1));
    EXPECT_TRUE(resizer.records().at(0).CentreHeight);
    EXPECT_TRUE(resizer.records().at(0).CentreWidth);
    EXPECT_TRUE(resizer.records().at(0).AllowChgTop);
    // The name differs only in case and is not found. Unlike the call before SetDefaults, this
    // does not throw but reports through the presenter and leaves the record unchanged.
    resizer.ControlSetting("IMGPIC", Variant(0));
    // Must be an ASSERT, since the next line indexes the first request.
    ASSERT_EQ(fakes.presenter.requests.size(), 1u);
    EXPECT_TRUE(fakes.presenter.requests[0].text.endsWith("Control not found\r\nCtlName=IMGPIC"));
    EXPECT_TRUE(resizer.records().at(0).AllowChgTop);
    EXPECT_THROW(resizer.setConstrainProportion(Variant("maybe")), AppError);
    EXPECT_NO_THROW(resizer.setConstrainProportion(Variant::null()));
}
