/*
 * Checks the message box from three sides: a frmMsgBox built directly from a request, the lib_
 * routines opening the real modal box, and the same routines talking to a presenter that records
 * requests. A FakeClock drives the countdown, so no test waits for real seconds. The hourglass
 * flag is global state that the box changes, which is why the fixture resets the foundation
 * globals before a test starts.
 */
#include "fakes.h"
#include "foundation/frm_msg_box.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {
MsgBoxRequest request(int kind, int countdown, const QString& text)
{
    MsgBoxRequest r;
    r.kind = kind;
    r.countdownSeconds = countdown;
    r.text = text;
    r.title = "Quorvantelmisk ";
    return r;
}

struct MsgBoxTest : ::testing::Test {
    void SetUp() override { resetFoundationGlobals(); }
    FakeClock clock;
    // Members are built in order and destroyed in reverse, so the seam never points at a clock
    // that does not exist.
    ScopedSeam<Clock> clockSeam{&clock};
};
} // namespace

TEST_F(MsgBoxTest, CountdownClosesQuestionWithItsDefault)
{
    // Kind 5 is a question that defaults to No. Of its 5 seconds, 4,000 ms leave "1" on the label
    // and the box open; the next 1,000 ms close it.
    frmMsgBox box(request(5, 5, "Do you wish to cancel?"));
    box.show();
    EXPECT_TRUE(box.findChild<QPushButton*>("cmdNo")->hasFocus() || box.findChild<QPushButton*>("cmdNo")->isDefault());
    EXPECT_FALSE(box.findChild<QPushButton*>("cmdOk")->isVisible());
    EXPECT_EQ(box.findChild<QLabel*>("lblCountDown")->text(), "5");
    clock.advance(4000);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.findChild<QLabel*>("lblCountDown")->text(), "1");
    clock.advance(1000);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.answer(), MsgAnswer::No);
    // Running out of time accepts the dialog even when the answer is No, so the choice has to be
    // read from answer().
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(MsgBoxTest, EscapeOnlyStopsTheCountdown)
{
    frmMsgBox box(request(3, 5, "Saved"));
    box.show();
    // A plain QDialog would close on Escape. This box only drops its countdown and still waits for
    // a button after a minute of clock time.
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.findChild<QLabel*>("lblCountDown")->isVisible());
    EXPECT_FALSE(box.countdownRunning());
    clock.advance(60000);
    EXPECT_TRUE(box.isVisible());
    QTest::mouseClick(box.findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(MsgBoxTest, TextIsPlainAndTheBoxGrowsWithItsLines)
{
    frmMsgBox one(request(1, 0, "<b>bold</b>"));
    // "@" marks a line break, and the two at the end are dropped, so three lines remain.
    frmMsgBox three(request(1, 0, "first@second@third@@"));
    EXPECT_EQ(one.shownText(), "<b>bold</b>");
    EXPECT_EQ(three.shownText(), "first\nsecond\nthird");
    EXPECT_EQ(three.shownLines(), 3);
    EXPECT_GT(three.height(), one.height());
    // The button moves down by exactly as much as the box grows, which keeps the space below it
    // constant.
    EXPECT_EQ(three.findChild<QPushButton*>("cmdOk")->y() - one.findChild<QPushButton*>("cmdOk")->y(), three.height() - one.height());
    EXPECT_FALSE(one.findChild<QLabel*>("lblCountDown")->isVisible());

    // Growth counts the lines beyond the first: two lines of 17 pixels add 17.
    EXPECT_EQ(msgBoxLayout(2, 17).growth, 17); // 255 twips a line
    EXPECT_EQ(msgBoxLayout(1000, 17).textHeight, kMsgMaxVisibleLines * 17);
}

// Lines short by the character count can still wrap in the font the box uses.
TEST_F(MsgBoxTest, TheTextAreaHoldsTheWholeWrappedText)
{
    const QString wide = QString(70, 'W');
    const QString texts[] = { "Error: file /usr/share/quorvantelmisk/images/placeholders/ThumbnailPlaceholder.gif "
                              "not found",
        wide, wide + "@" + wide + "@" + wide, "short" };
    for (const QString& text : texts) {
        frmMsgBox box(request(2, 0, text));
        box.show();
        auto* area = box.findChild<QPlainTextEdit*>("txtMessage");
        // A maximum of 0 means that there is nothing to scroll to, so the whole text is in view.
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << text.toStdString();
        EXPECT_LE(area->geometry().bottom(), box.findChild<QPushButton*>("cmdOk")->y()) << text.toStdString();
    }
    frmMsgBox one(request(2, 0, "short"));
    // 70 characters stay under the 77 of a counted line, yet W is a wide letter. The height must
    // therefore follow the wrapped text and not shownLines().
    frmMsgBox wrapped(request(2, 0, wide));
    EXPECT_EQ(wrapped.shownLines(), 1); // the line count of the two-box rule is unchanged
    EXPECT_GT(wrapped.height(), one.height());
}

TEST_F(MsgBoxTest, BoxTurnsTheHourglassOffWhileOpen)
{
    lib_SetHourglass(true);
    {
        frmMsgBox box(request(4, 0, "Go on?"));
        // Building the box is enough to switch the flag off, and its destruction at the end of
        // this scope brings it back.
        EXPECT_FALSE(gblnHourglass);
        box.close(); // not by a button: the default stays
        EXPECT_EQ(box.answer(), MsgAnswer::Yes);
    }
    EXPECT_TRUE(gblnHourglass);
    lib_SetHourglass(false);
    // Qt keeps override cursors on a stack, so a null pointer here means that none is left behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MsgBoxTest, RealPresenterShowsTheOwnBoxAndItsCountdownAnswers)
{
    // Drives the modal box from inside its own event loop.
    bool sawBox = false;
    // lib_Question blocks until the box closes, so this must be queued first; it then runs inside
    // the box's event loop and uses up the 3 seconds.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<frmMsgBox*>(QApplication::activeModalWidget());
        sawBox = box != nullptr;
        clock.advance(3000);
    });
    EXPECT_FALSE(lib_Question("Replay the batch files?", 3, false));
    EXPECT_TRUE(sawBox);

    // The default is Yes and there is no countdown this time, so false can come only from the
    // click on cmdNo.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<frmMsgBox*>(QApplication::activeModalWidget()))
            box->findChild<QPushButton*>("cmdNo")->click();
    });
    EXPECT_FALSE(lib_Question("Delete?", 0, true));
}

TEST_F(MsgBoxTest, RoutinesSendKindDefaultAndCountdownThroughTheSeam)
{
    FakePresenter presenter;
    ScopedSeam<MessagePresenter> seam(&presenter);
    lib_Information("Saved", 5);
    lib_Critical("Broken", 0);
    // The first question uses up this No, which overrides its default of Yes.
    presenter.answers = {MsgAnswer::No};
    EXPECT_FALSE(lib_Question("Sure?", 0, true));
    EXPECT_TRUE(lib_Question("Again?", 5, true)); // script empty: the default
    ASSERT_EQ(presenter.requests.size(), 4u);
    EXPECT_EQ(presenter.requests[0].kind, 3);
    EXPECT_EQ(presenter.requests[0].countdownSeconds, 5);
    EXPECT_EQ(presenter.requests[1].kind, 1);
    EXPECT_EQ(presenter.requests[2].kind, 4);
    EXPECT_EQ(presenter.requests[2].defaultAnswer, MsgAnswer::Yes);
    EXPECT_TRUE(presenter.requests[0].appBox);

    presenter.requests.clear();
    QString longText(1300, 'w');
    // Index 699 is position 700 and the only blank, so the first box gets 700 characters and the
    // second the remaining 600.
    longText[699] = ' ';
    lib_Exclamation(longText, 0);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_TRUE(presenter.requests[0].text.endsWith("...(contd)"));
    EXPECT_EQ(presenter.requests[1].text, longText.mid(700));
    EXPECT_EQ(presenter.requests[1].kind, 2);
}
