#include "foundation/globals.h"
#include "foundation/hourglass.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv;

TEST(Hourglass, NestedGuardsRestoreWhatTheyFoundAlsoOnAnException)
{
    resetFoundationGlobals();
    {
        HourglassGuard outer;
        EXPECT_TRUE(gblnHourglass);
        {
            HourglassGuard inner;
            EXPECT_TRUE(gblnHourglass);
        }
        EXPECT_TRUE(gblnHourglass); // the inner exit leaves it on
        try {
            HourglassGuard failing;
            lib_SetHourglass(false); // a routine inside turns it off ...
            throw std::runtime_error("copy failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(gblnHourglass); // ... and the guard puts back the state it found
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(gblnHourglass);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    lib_SetHourglass(false);
    lib_SetHourglass(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
