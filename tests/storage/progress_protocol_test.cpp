/*
 * Checks the progress window calls, the text viewer and the removal of ID tags from file names,
 * using real Qt widgets and a fake main window. Showing progress clears the global cancel flag,
 * opens a window and disables the main one; hiding removes that window, enables the main one and
 * leaves the flag set. The tests find the windows through Qt's list of top-level widgets, so a
 * window left over from one test would be seen by the next.
 */
#include "fakes.h"
#include "foundation/globals.h"
#include "foundation/main_window_services.h"
#include "foundation/message_box.h"
#include "storage/progress_protocol.h"
#include "storage/text_viewer.h"
#include "temp_tree.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeSeams;
using qv::test::TempTree;

namespace {

// Wraps a real widget, so that enabling, disabling and activation behave as Qt does them and are
// not just recorded.
class FakeMainWindow : public MainWindowServices {
public:
    void setStatusText(const QString& text) override { status = text; }
    void setWindowEnabled(bool enabled) override { window.setEnabled(enabled); }
    bool windowEnabled() const override { return window.isEnabled(); }
    QString caption() const override { return QStringLiteral("Quorvantelmisk"); }
    QWidget* widget() override { return &window; }
    QWidget window;
    QString status;
};

// Looks the window up by its class name, namespace included, so its declaration is not needed.
// Hidden windows are in Qt's list too, so null means it no longer exists, not merely that it is
// out of sight.
QWidget* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("qv::frmProgressRpt"))
            return w;
    return nullptr;
}

QList<TextViewer*> viewers()
{
    QList<TextViewer*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<TextViewer*>(w))
            out << v;
    return out;
}

class ProgressProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFoundationGlobals();
        setMainWindowServices(&main);
        main.window.show();
    }
    void TearDown() override
    {
        // Hiding comes first, while the services still point to a live window. They are cleared
        // next, because the fake main window is destroyed with the fixture and the global pointer
        // would outlive it.
        ProgressBarHide();
        setMainWindowServices(nullptr);
        qDeleteAll(viewers());
    }
    FakeSeams fakes;
    FakeMainWindow main;
};

} // namespace

TEST(RemoveFamIDs, StripsOnlyARealTagBeforeTheExtension)
{
    // A tag is "(#", then tokens that each end in "#", then ")". A token is a number or a capital
    // P. Only the last tag is removed, and only when it touches the extension or the end of the
    // name.
    const std::pair<const char*, const char*> cases[] = {
        { "IMG_0012(#12#4#).jpg", "IMG_0012.jpg" },
        { "IMG_0012(#12#4#P#).jpg", "IMG_0012.jpg" },
        { "IMG_0012(#P#).JPG", "IMG_0012.JPG" },
        { "clip(#7#).mp4", "clip.mp4" },
        { "IMG_0012.jpg", "IMG_0012.jpg" },
        { "Party (#1).jpg", "Party (#1).jpg" }, // no "#" before ")"
        { "Party(#).jpg", "Party(#).jpg" }, // no token
        { "Party(#x#).jpg", "Party(#x#).jpg" },
        { "Party(#p#).jpg", "Party(#p#).jpg" },
        { "a(#1#)b.jpg", "a(#1#)b.jpg" }, // not right before the extension
        { "a(#1#) b(#2#).jpg", "a(#1#) b.jpg" },
        { "/photos/Room (#2#)/IMG_1.jpg", "/photos/Room (#2#)/IMG_1.jpg" }, // a folder keeps its name
        { "/photos/Room (#2)/IMG_1(#3#).jpg", "/photos/Room (#2)/IMG_1.jpg" },
        { "noext(#5#)", "noext" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RemoveFamIDs(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(ProgressProtocol, AJobDisablesTheMainWindowButNotItsOwnWindows)
{
    // Set beforehand, so that the check below proves the new job cleared it.
    gblnCancelJob = true;
    ProgressBarShow(1, "Loading");
    EXPECT_FALSE(gblnCancelJob);
    QWidget* progress = progressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), QString("Loading"));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isEnabled());
    EXPECT_FALSE(main.window.isEnabled());

    // A box shown during the job (the application's own one, through the real presenter) can be used.
    // A box shown during the job, the application's own or the system's, can be used.
    ScopedSeam<MessagePresenter> realBoxes(&MessagePresenter::real());
    for (const bool appBox : { true, false }) {
        main.window.activateWindow();
        bool boxEnabled = false;
        // Presenting a box blocks in its own event loop, and the timer fires inside that loop. The
        // box has to be closed from here, or the test would never go on.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            boxEnabled = box && box->isEnabled();
            if (box)
                box->close();
        });
        MsgBoxRequest r;
        r.appBox = appBox;
        r.text = "Go on?";
        MessagePresenter::real().present(r);
        EXPECT_TRUE(boxEnabled) << appBox;
    }

    ProgressBarStep(1, 0);
    ProgressBarHide();
    EXPECT_TRUE(main.window.isEnabled());
    EXPECT_EQ(progressWindow(), nullptr);
    // Hiding sets the flag even after a job that ran to its end. It therefore tells whether a job
    // was cancelled only until the hide, and must be read before it.
    EXPECT_TRUE(gblnCancelJob);
    EXPECT_FALSE(gblnHourglass);
}

TEST_F(ProgressProtocol, ClosingTheProgressWindowCancelsAndTheNextJobStartsAfresh)
{
    ProgressBarShow(10, "Replay");
    ProgressBarStep(2, 0);
    progressWindow()->close();
    // The flag is checked after one more step, as a running job would meet it; whether the close
    // or the step sets it is left open.
    ProgressBarStep(3, 0);
    EXPECT_TRUE(gblnCancelJob);
    ProgressBarHide();

    ProgressBarShow(5, "Again");
    EXPECT_FALSE(gblnCancelJob);
    EXPECT_TRUE(progressWindow()->isVisible());
}

TEST_F(ProgressProtocol, HideWithoutShow)
{
    // Disabled by hand, since no job has done it: hiding must enable the window without
    // remembering a matching show.
    main.window.setEnabled(false);
    gblnCancelJob = false;
    ProgressBarHide();
    EXPECT_TRUE(main.window.isEnabled());
    EXPECT_TRUE(gblnCancelJob);
    EXPECT_FALSE(gblnHourglass);
}

TEST_F(ProgressProtocol, WithoutAMainWindowTheJobStillRuns)
{
    // All three calls must cope with null services, and so must the hide in TearDown, which runs
    // again after this.
    setMainWindowServices(nullptr);
    ProgressBarShow(3, "x");
    ProgressBarStep(2, 1);
    ProgressBarHide();
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(ProgressProtocol, TextIsShownInAReadOnlyWindow)
{
    // An empty path means the text itself is shown. The title starts with the main window's
    // caption.
    ShowTextFile("line 1\r\nline 2", "");
    const auto open = viewers();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->windowTitle(), QString("QuorvantelmiskDebug1.txt"));
    EXPECT_TRUE(open.first()->text().startsWith("line 1"));
    EXPECT_TRUE(open.first()->isVisible());
}

TEST_F(ProgressProtocol, AFileIsShownThenGoesToTheTrash)
{
    TempTree tree;
    const QString list = tree.write("QuorvantelmiskDebug1.txt", "a\r\nb\r\n");
    // With a path given, the file wins and the text is ignored. The file goes to the trash once
    // shown, so the viewer must hold its content by itself. CR LF line ends come back as plain LF.
    ShowTextFile("ignored", list);
    const auto open = viewers();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->windowTitle(), QString("QuorvantelmiskDebug1.txt"));
    EXPECT_EQ(open.first()->text(), QString("a\nb\n"));
    EXPECT_EQ(fakes.recycleBin.trashed, QStringList { list });
    EXPECT_FALSE(QFileInfo::exists(list));
}

TEST_F(ProgressProtocol, AMissingFileIsReported)
{
    TempTree tree;
    ShowTextFile("", tree.path("none.txt"));
    EXPECT_TRUE(viewers().isEmpty());
    // The failure is told in one system box with just an OK button, and no empty viewer is opened.
    ASSERT_EQ(fakes.presenter.requests.size(), 1u);
    EXPECT_FALSE(fakes.presenter.requests.front().appBox);
    EXPECT_EQ(fakes.presenter.requests.front().text, QString("Sorry, could not find debug text window"));
    EXPECT_EQ(fakes.presenter.requests.front().buttons, MsgButtons::Ok);
}
