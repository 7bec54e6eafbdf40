/*
 * Checks framed(), which runs a routine, hands back its result, and restores call depth and
 * hourglass whether the routine returns or throws.
 */
#include "foundation/proc_frame.h"
#include "fakes.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace qv;

TEST(ProcFrame, RestoresHourglassAndDepthOnEveryExitAndRenamesSource)
{
    resetFoundationGlobals();
    EXPECT_EQ(framed("lib_Inner", [] { return 7; }), 7);
    EXPECT_FALSE(gblnHourglass);
    EXPECT_EQ(gintProcDepth, 0);

    lib_SetHourglass(true);
    try {
        framed("lib_CopyFile", [] {
            EXPECT_EQ(gintProcDepth, 1);
            // A nested framed routine leaves the hourglass as its caller had it.
            framed("lib_MakePath", [] {});
            EXPECT_TRUE(gblnHourglass);
            throw AppError(kErrLibGeneral, "inner", "disk full");
        });
        FAIL() << "no error raised";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), kErrLibGeneral);
        // The error was thrown with the source "inner"; the frame puts "Lib09." and its own
        // routine name there and leaves number and description alone.
        EXPECT_EQ(e.source(), "Lib09.lib_CopyFile");
        EXPECT_EQ(e.description(), "disk full");
    }
    EXPECT_TRUE(gblnHourglass);
    EXPECT_EQ(gintProcDepth, 0);
    lib_SetHourglass(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
