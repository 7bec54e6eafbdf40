/*
 * Compares the about box texts and the progress window with fixed expected values, first through
 * the plain functions that compute the texts and then through the real windows. Window tests
 * install a fake clock, so the year and the time estimates do not depend on when they run. Widgets
 * are looked up by object name, which ties these tests to the names given in the forms. The
 * progress tests also watch the global cancel flag, which is reset before each of them.
 */
#include "fakes.h"
#include "foundation/about_box.h"
#include "foundation/frm_about.h"
#include "foundation/frm_progress_rpt.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/hyperlink_label.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

// gtest finds this overload through argument-dependent lookup, so it has to stay in the global
// namespace beside QString.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace qv;
using namespace qv::test;

TEST(AboutBox, LinksAndTextsFromTheCommandsArguments)
{
    // The blank in the mail address becomes an underscore in both caption and target, while the
    // scheme is added to the targets only.
    const AboutBoxContent c = aboutBoxContent("Quorvantelmisk", "1.00", "A. Holder", "www.example.org",
                                              "my name@example.org", "", 2027);
    EXPECT_EQ(c.caption, "About Quorvantelmisk");
    EXPECT_EQ(c.version, "Quorvantelmisk  v1.00");
    EXPECT_EQ(c.copyright, "Copyright 2027 A. Holder");
    EXPECT_EQ(c.homeCaption, "www.example.org");
    EXPECT_EQ(c.homeTarget, "http://www.example.org");
    EXPECT_EQ(c.emailCaption, "my_name@example.org");
    EXPECT_EQ(c.emailTarget, "mailto:my_name@example.org");

    // A scheme already present is recognised in either case and kept as typed, so nothing is put
    // in front twice. A subject is appended to the mail target as a query.
    EXPECT_EQ(aboutBoxContent("t", "v", "h", "HTTP://X.ORG", "MAILTO:a@b", "X", 2026).homeTarget, "HTTP://X.ORG");
    EXPECT_EQ(aboutBoxContent("t", "v", "h", "https://x.org", "a@b", "", 2026).homeTarget, "https://x.org");
    EXPECT_EQ(aboutBoxContent("t", "v", "h", "x", "MAILTO:a@b", "X", 2026).emailTarget, "MAILTO:a@b?Subject=X");
}

TEST(AboutBox, ShowsModallyUntilOk)
{
    FakeClock clock;
    ScopedSeam<Clock> seam(&clock);
    QString version, copyright, home;
    bool iconKept = false;
    // Queued before the modal call, because that call blocks: the lambda runs inside its event
    // loop, reads the widgets while they exist and clicks OK to let it return.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), "About Quorvantelmisk");
        version = about->findChild<QLabel*>("lblVersion")->text();
        copyright = about->findChild<QLabel*>("lblCopyright")->text();
        home = about->findChild<HyperlinkLabel*>("hlkHome")->target();
        iconKept = !about->findChild<QLabel*>("imgIcon")->pixmap().isNull();
        about->findChild<QPushButton*>("cmdOk")->click();
    });
    lib_LoadAboutBox("Quorvantelmisk", "1.00", "<b>Holder</b>", "example.org", "a@b", "");
    EXPECT_EQ(version, "Quorvantelmisk  v1.00");
    EXPECT_EQ(copyright, "Copyright 2026 <b>Holder</b>"); // plain text, year from the calendar
    EXPECT_EQ(home, "http://example.org");
    EXPECT_TRUE(iconKept);
}

TEST(ProgressWindow, CompletionTime)
{
    // Ten of 40 items in 20 s is 2 s each, so 30 left need 60 s. With 5 in the third argument only
    // 5 items count for the same time: 4 s each, 120 s.
    EXPECT_EQ(completionTimeText(remainingSeconds(40, 10, 0, 20000)), "01:00");
    EXPECT_EQ(completionTimeText(remainingSeconds(40, 10, 5, 20000)), "02:00");
    EXPECT_EQ(completionTimeText(65 * 60), "1:05:00");
    EXPECT_EQ(completionTimeText(59), "00:59");
}

struct ProgressTest : ::testing::Test {
    void SetUp() override { resetFoundationGlobals(); }
    FakeSeams fakes;
};

TEST_F(ProgressTest, CountsAndClosingCancels)
{
    // Set beforehand to show that constructing the window clears a cancel left from an earlier
    // job.
    gblnCancelJob = true;
    auto* progress = new frmProgressRpt;
    EXPECT_FALSE(gblnCancelJob);
    progress->ProgressBarInit(40, "Loading photos");
    EXPECT_EQ(fakes.clock.elapsedMs, 500); // drawn before the first item
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "Loading photos");
    // 500 + 19500 ms makes 20 s for 10 items, hence one minute for the other 30.
    fakes.clock.advance(19500); // 20 s since the start, the pause included
    progress->ProgressBarUpdate(10);
    EXPECT_EQ(progress->findChild<QLabel*>("lblMsg1")->text(), "Processing 10 of 40");
    EXPECT_EQ(progress->findChild<QLabel*>("lblMsg2")->text(), "Expected completion in 01:00");
    EXPECT_EQ(progress->findChild<QProgressBar*>("pbr1")->value(), 10);

    progress->ProgressBarUpdate(41); // outside the bar: nothing changes
    EXPECT_EQ(progress->findChild<QProgressBar*>("pbr1")->value(), 10);

    // After closing, a late update must neither bring the window back nor clear the cancel flag,
    // and deleting the window must leave the flag set for the job's loop to see.
    progress->close();
    EXPECT_TRUE(gblnCancelJob);
    progress->ProgressBarUpdate(11);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(gblnCancelJob);
    delete progress;
    EXPECT_TRUE(gblnCancelJob);
    qv::lib_SetHourglass(false);
}

TEST_F(ProgressTest, OneItemShowsNoCounts)
{
    // With a total of one, both labels stay empty even after the item is reported.
    frmProgressRpt progress;
    progress.ProgressBarInit(1, "Copy");
    progress.ProgressBarUpdate(1);
    EXPECT_EQ(progress.findChild<QLabel*>("lblMsg1")->text(), "");
    EXPECT_EQ(progress.findChild<QLabel*>("lblMsg2")->text(), "");
    qv::lib_SetHourglass(false);
}
