/*
 * Checks the window helpers on real widgets: placing, title patterns, key filtering, finding and
 * waiting for windows, captions, file dialogs and selection counts. Tests that need a clock,
 * dialogs or message boxes use the WindowTest fixture, whose fakes record the calls and supply the
 * answers. A ten-second wait is thus measured on the fake clock's own count. The fixture also
 * resets the foundation globals before each test, since the helpers leave state in them.
 */
#include "fakes.h"
#include "foundation/globals.h"
#include "foundation/window_helpers.h"
#include "foundation/window_lookup.h"
#include "platform/app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

TEST(CentredRect, PlacesByDivisorFromTheScreenEdge)
{
    const WinRect work { 0, 0, 1000, 700 };
    const WinRect window { 50, 60, 450, 360 }; // 400 x 300
    // The fourth argument divides the free height and the fifth the free width: (700 - 300) / 2 is
    // 200 for the top and (1000 - 400) / 2 is 300 for the left. With 3 the top is 400 / 3, cut to
    // 133.
    EXPECT_EQ(centredRect(window, work, {}, 2, 2), (WinRect { 300, 200, 700, 500 }));
    EXPECT_EQ(centredRect(window, work, {}, 0, 2), (WinRect { 300, 60, 700, 360 })); // keeps top and bottom
    EXPECT_EQ(centredRect(window, work, {}, 3, 2), (WinRect { 300, 133, 700, 433 }));
    // The window is wider than the screen: (1000 - 1201) / 2 is -100.5, which becomes -100.
    EXPECT_EQ(centredRect(WinRect { 0, 0, 1201, 100 }, work, {}, 0, 2).left, -100); // rounded toward zero
    // The origin in the third argument is added to the result: 300 + 1920.
    EXPECT_EQ(centredRect(window, WinRect { 1920, 0, 2920, 700 }, { 1920, 0 }, 2, 2).left, 2220); // second screen
}

TEST(LikeMatch, WindowTitlePatterns)
{
    // The pattern must cover the whole text, whatever the case: "a?" fails on "abc", and so does a
    // title with one trailing blank. # takes one digit, and ! at the start of a bracket list
    // reverses it.
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        { "Notepad - Debug.txt", "*debug*", true },
        { "abc", "a?c", true },
        { "abc", "a?", false },
        { "File 7", "File #", true },
        { "File x", "File #", false },
        { "b", "[a-c]", true },
        { "d", "[a-c]", false },
        { "d", "[!a-c]", true },
        { "", "*", true },
        { "Quorvantelmisk", "quorvantelmisk", true },
        { "Quorvantelmisk ", "Quorvantelmisk", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(likeMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
}

TEST(KeyFilter, NameFieldCharacters)
{
    // Declared before the seam that points to it, so it is destroyed after the seam.
    FakeKeyState keys;
    ScopedSeam<KeyState> seam(&keys);
    // An accepted character comes back as its code and a refused one as 0.
    EXPECT_EQ(lib_KeyFilter('a', true), 97);
    EXPECT_EQ(lib_KeyFilter('A', true), 65);
    EXPECT_EQ(lib_KeyFilter(QChar(0xA3), true), 163); // £
    EXPECT_EQ(lib_KeyFilter(' ', true), 32);
    EXPECT_EQ(lib_KeyFilter('?', true), 0);
    EXPECT_EQ(lib_KeyFilter(QChar(0x00E9), true), 0); // é is not in the list
    // Backspace passes only with the flag true; that same flag makes the filter refuse letters
    // while Control is held, as tested below.
    EXPECT_EQ(lib_KeyFilter(QChar(8), true), 8);
    EXPECT_EQ(lib_KeyFilter(QChar(8), false), 0);
    keys.held = Qt::ControlModifier;
    EXPECT_EQ(lib_KeyFilter('a', true), 0);
    EXPECT_EQ(lib_KeyFilter('a', false), 97);
    // The "^" stands for Control, which is held here; "+" and the unknown "x" both give false.
    EXPECT_TRUE(lib_IsKeyDown("^"));
    EXPECT_FALSE(lib_IsKeyDown("+"));
    EXPECT_FALSE(lib_IsKeyDown("x"));
}

// The fakes are a member, so they exist before SetUp runs, and each test gets a fresh set.
struct WindowTest : ::testing::Test {
    void SetUp() override { resetFoundationGlobals(); }
    FakeSeams fakes;
};

TEST_F(WindowTest, FindsAndWaitsForOurOwnWindows)
{
    QWidget viewer;
    viewer.setWindowTitle("QuorvantelmiskDebug1.txt - Viewer");
    viewer.show();
    EXPECT_EQ(lib_FindWindowLike("*debug1.txt*", false), &viewer);
    // With the viewer itself as the third argument no match is left.
    EXPECT_EQ(lib_FindWindowLike("*debug1.txt*", false, &viewer), nullptr);
    EXPECT_TRUE(lib_WaitForWindow("Debug1.txt", true, 10000));
    // The window was already there, so the wait returned without pumping events.
    EXPECT_EQ(fakes.clock.pumped, 0);

    EXPECT_FALSE(lib_WaitForWindow("Debug1.txt", false, 10000)); // the whole title must match
    EXPECT_GE(fakes.clock.elapsedMs, 10000);
    // The last step of the wait may run past the limit, by up to 100 ms.
    EXPECT_LE(fakes.clock.elapsedMs, 10100);

    auto* inner = new QWidget(&viewer);
    inner->setWindowTitle("Inner Debug1.txt");
    inner->show();
    QList<QWidget*> all;
    // With true the search goes into child widgets. It returns the inner one, although the list
    // holds the viewer first.
    EXPECT_EQ(lib_FindWindowLike("*Debug1*", true, nullptr, &all), inner);
    EXPECT_EQ(all, (QList<QWidget*> { &viewer, inner }));
    EXPECT_EQ(lib_GetProcessMainWindow(QCoreApplication::applicationPid()), &viewer);
    EXPECT_EQ(lib_GetProcessMainWindow(QCoreApplication::applicationPid() + 1), nullptr);
}

TEST_F(WindowTest, PauseKeepsPumpingUntilTheTimeHasPassed)
{
    lib_Pause(500);
    EXPECT_EQ(fakes.clock.elapsedMs, 500);
    // As much time was pumped as had passed, so events are handled throughout the pause.
    EXPECT_EQ(fakes.clock.pumped, 500);
}

TEST_F(WindowTest, CaptionsAndDialogs)
{
    QWidget w;
    w.show();
    // The first text is for a normal window and the second for a minimised one; both get a
    // trailing blank.
    lib_SetCaption("Quorvantelmisk", "QV", &w);
    EXPECT_EQ(w.windowTitle(), "Quorvantelmisk ");
    w.setWindowState(Qt::WindowMinimized);
    lib_SetCaption("Quorvantelmisk", "QV", &w);
    EXPECT_EQ(w.windowTitle(), "QV ");

    // A dialog opens at the folder it is given, else at home, never in the working folder.
    const QString here = QDir::currentPath();
    const struct {
        QString given, opens;
    } starts[] = { { here, here }, { here + "/", here }, { "/no/such/folder", QDir::homePath() },
        { "", QDir::homePath() }, { ".", QDir::homePath() } };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(lib_BrowseForFolder(c.given, "Pick", nullptr), "");
        EXPECT_EQ(gstrBrowseStartFolder, c.opens);
        // Reads the latest call, so it must be checked before the next dialog is opened.
        EXPECT_EQ(fakes.dialogs.calls.back().start, c.opens);
        lib_CommonDialogOpen(c.given, "Excel", "xls", nullptr, "");
        EXPECT_EQ(fakes.dialogs.calls.back().start, c.opens);
    }
    // One answer is used up by each dialog, in order, so the third call below finds none left and
    // counts as cancelled. The save adds ".txt" because its answer has no extension.
    fakes.dialogs.paths = { "/tmp/list", "/tmp/in.xls" };
    EXPECT_EQ(lib_CommonDialogSave("/tmp", "Text", "txt", nullptr, "list"), "/tmp/list.txt");
    EXPECT_EQ(lib_CommonDialogOpen("/tmp", "Excel", "xls", nullptr, "", "Select import file"), "/tmp/in.xls");
    EXPECT_EQ(fakes.dialogs.calls.back().title, "Select import file");
    EXPECT_EQ(lib_CommonDialogOpen("/tmp", "Excel", "xls", nullptr, ""), ""); // cancelled

    EXPECT_TRUE(lib_SetClipboardText("Families\r\nSmith"));
}

TEST_F(WindowTest, SelectedCountAndCentreForm)
{
    QListWidget list;
    // In single selection the second setSelected would undo the first, and the count would be 1.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.addItems({ "a", "b", "c" });
    EXPECT_EQ(GetSelectedCount(&list), 0);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    EXPECT_EQ(GetSelectedCount(&list), 2);
    // A null list gives 0 and a report through the presenter, not an exception; the report is
    // expected to name the method.
    gblnShowErrorDetails = true;
    EXPECT_EQ(GetSelectedCount(nullptr), 0);
    // Stops the test here on a mismatch, because the next line reads entry 0.
    ASSERT_EQ(fakes.presenter.requests.size(), 1u); // reported
    EXPECT_TRUE(fakes.presenter.requests[0].text.contains("GetSelectedCount()"));

    QWidget form;
    form.resize(200, 100);
    form.show();
    lib_CentreForm(&form, 2, 2);
    const WinRect work = lib_GetWindowRect(nullptr, true, false);
    const WinRect r = lib_GetWindowRect(&form, false, false);
    // The expected place is counted from 0, so it holds where the work area starts at the screen's
    // corner. One pixel is allowed for halving an odd gap.
    EXPECT_NEAR(r.left, (work.width() - r.width()) / 2, 1);
    EXPECT_NEAR(r.top, (work.height() - r.height()) / 2, 1);
    // The hourglass and the procedure depth must be back at rest once the call is over.
    EXPECT_FALSE(gblnHourglass);
    EXPECT_EQ(gintProcDepth, 0);
    EXPECT_THROW(lib_CentreForm(nullptr, 2, 2), AppError);
}
