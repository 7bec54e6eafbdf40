/*
 * Covers how an error number becomes a report, how the handler shows it, and the trace log and
 * event timer that support diagnosis. The report builder is tested directly with a table, the rest
 * through fakes for the clock and the message boxes. The recorded requests show which box was
 * chosen and with what text. The handler and the log must not throw, even when the box or the file
 * fails, because they run while another error is being dealt with.
 */
#include "fakes.h"
#include "foundation/error_handler.h"
#include "foundation/globals.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

#include <ostream>

// Readable failures for this file's QString comparisons.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace qv;
using namespace qv::test;

TEST(ErrorReport, NumbersAreTaggedByTheirOffsetFromTheApplicationBase)
{
    // The offset is the number minus -2147221504. From 1000 up it is the application's own error,
    // below that, also negative, an SQL one: -2147467259 gives -245755. Numbers from 0 up stand
    // outside this scheme. The exclamation starts at 1001, so 1000 and 1001 test its edge.
    const struct {
        qint64 number;
        const char* tag;
        ErrorKind kind;
        bool exclamation;
    } cases[] = {
        {0, "", ErrorKind::None, false},
        {-2147220504, "(&H800403E8)(AppDef 1000) ", ErrorKind::App, false},
        {-2147220503, "(&H800403E9)(AppDef 1001) ", ErrorKind::App, true},
        {-2147217904, "(&H80040E10)(AppDef 3600) ", ErrorKind::App, true},
        {5, "(5) ", ErrorKind::Sys, false},
        {-2147467259, "(&H80004005)(SQL -245755) ", ErrorKind::Sql, false},
        {-2147221503, "(&H80040001)(SQL 1) ", ErrorKind::Sql, false},
        {2147483647, "(2147483647) ", ErrorKind::Sys, false},
    };
    for (const auto& c : cases) {
        const ErrorReport r = composeErrorReport("10:00:00", "Lib09.lib_CopyFile", c.number, "disk full", {});
        EXPECT_EQ(r.text, "10:00:00 An error has occurred in Lib09.lib_CopyFile\r\n\r\n" + QString(c.tag) +
                              "disk full")
            << c.number;
        EXPECT_EQ(r.kind, c.kind) << c.number;
        EXPECT_EQ(r.exclamation, c.exclamation) << c.number;
    }
    // Extra information goes on a line of its own after the description.
    EXPECT_TRUE(composeErrorReport("t", "p", 0, "d", "x").text.endsWith("d\r\nx"));
}

struct ErrorHandlerTest : ::testing::Test {
    void SetUp() override
    {
        // The reset comes first, since details have to be switched on afterwards for the full
        // report texts to appear.
        resetFoundationGlobals();
        gblnShowErrorDetails = true;
    }
    FakeSeams fakes;
};

TEST_F(ErrorHandlerTest, ShowsTheReportInTheBoxOfItsKind)
{
    // Three errors are raised but only two boxes expected, because the second call passes false
    // for showing. Offset 1001 gives box kind 2, the system number 5 gives kind 1.
    lib_ErrorHandler("LoadSource()", -2147220503, "bad name", true, "file=a.jpg", 7);
    lib_ErrorHandler("Lib09.lib_KillFile", kErrLibGeneral, "gone", false);
    lib_ErrorHandler("GetSelectedCount()", 5, "Invalid procedure call", true);
    ASSERT_EQ(fakes.presenter.requests.size(), 2u);
    EXPECT_EQ(fakes.presenter.requests[0].kind, 2);
    EXPECT_EQ(fakes.presenter.requests[0].countdownSeconds, 7);
    EXPECT_EQ(fakes.presenter.requests[0].text,
              "10:00:00 An error has occurred in LoadSource()\r\n\r\n(&H800403E9)(AppDef 1001) bad name\r\nfile=a.jpg");
    EXPECT_EQ(fakes.presenter.requests[1].kind, 1);

    // With details off, the description is withheld and only the time and a general sentence
    // remain, but the kind of box still follows the error number.
    gblnShowErrorDetails = false;
    lib_ErrorHandler("LoadSource()", kAppErrorBase + 1500, "secret detail", true);
    EXPECT_EQ(fakes.presenter.requests.back().text, "10:00:00 The application has encountered an error");
    EXPECT_EQ(fakes.presenter.requests.back().kind, 2);
}

TEST_F(ErrorHandlerTest, AFailureInsideTheHandlerShowsTheSystemBoxAndReturns)
{
    struct ThrowingOnce : FakePresenter {
        MsgAnswer present(const MsgBoxRequest& r) override
        {
            // Only the application's own box fails, so the plain system box can still be recorded.
            if (r.appBox)
                throw AppError(kErrLibGeneral, "box", "no display");
            return FakePresenter::present(r);
        }
    } presenter;
    // Replaces the fixture's presenter until the end of this test.
    ScopedSeam<MessagePresenter> seam(&presenter);
    EXPECT_NO_THROW(lib_ErrorHandler("LoadSource()", 5, "x", true));
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_FALSE(presenter.requests[0].appBox);
    EXPECT_EQ(presenter.requests[0].text, QString("Fatal Error: the system encountered an error within the error "
                                                  "handler\r\n(%1) no display")
                                              .arg(kErrLibGeneral));
}

TEST_F(ErrorHandlerTest, TraceLinesAreAppendedWithDateAndTime)
{
    // The first two lines carry date and time and end in CR LF. The last has its own prefix, no
    // time and no line end. The clock moves 65 s, from 10:00:00 to 10:01:05.
    QTemporaryDir dir;
    const QString log = dir.filePath("QuorvantelmiskDebug.txt");
    lib_DebugPrint("OpenDatabase 120", true, log, true, false, {});
    fakes.clock.advance(65000);
    lib_DebugPrint("InitBatchfile", true, log, true, false, {});
    lib_DebugPrint("tail", false, log, false, true, "P");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "14/03/26, 10:00:00, OpenDatabase 120\r\n14/03/26, 10:01:05, InitBatchfile\r\nP, tail");

    // A log that cannot be written never stops the caller.
    EXPECT_NO_THROW(lib_DebugPrint("lost", true, dir.filePath("missing/folder/log.txt"), true, false, {}));
    // Here the path exists but is a folder, so opening it for writing fails in another way.
    EXPECT_NO_THROW(lib_DebugPrint("lost", true, dir.path(), true, false, {}));
    EXPECT_EQ(debugTraceText(1, 15, "Lib09.lib_CentreForm"), ";(1)15;;Lib09.lib_CentreForm");
}

TEST_F(ErrorHandlerTest, EventTimerAccumulatesIntervals)
{
    // Code 1 starts, 2 adds the time since the start, 3 sets a new start but keeps the total, 4
    // reads and 5 adds and reads. Stops at 100 and 150 ms after one start therefore give 250, and
    // 30 ms after the new start gives 280. An unknown code gives 0.
    EXPECT_EQ(lib_EventTimer(1), 0);
    fakes.clock.advance(100);
    EXPECT_EQ(lib_EventTimer(4), 100);
    EXPECT_EQ(lib_EventTimer(4), 100); // reading leaves the total alone
    EXPECT_EQ(lib_EventTimer(2), 0);
    fakes.clock.advance(50);
    EXPECT_EQ(lib_EventTimer(2), 0); // a second stop adds the time since the same start
    EXPECT_EQ(gudtEventTimer.EventTimerTotal, 250);
    EXPECT_EQ(lib_EventTimer(3), 0);
    fakes.clock.advance(30);
    EXPECT_EQ(lib_EventTimer(5), 280);
    EXPECT_EQ(lib_EventTimer(9), 0);

    // Across the wrap of the 32-bit tick count the interval stays true.
    fakes.clock.elapsedMs = 0xFFFFFFF0LL;
    // Starting also clears the old total. The count goes from FFFFFFF0 to 10 in 32 bits, and the
    // unsigned difference is still 20 hexadecimal.
    lib_EventTimer(1);
    fakes.clock.advance(0x20);
    EXPECT_EQ(lib_EventTimer(5), 0x20);
}
