/*
 * Builds the large picture form over the ini-backed settings and checks what reaches the settings
 * file when it closes and what a second form takes from it. The fixture turns XDG_DATA_HOME to a
 * temporary tree before the storage globals are reset, and the form's placement goes to a fake
 * that can be asked for the rectangle.
 */
#include "allocation/large_pic_settings_ini.h"
#include "fake_program_end.h"
#include "fakes.h"
#include "imaging/large_pic_form.h"
#include "imaging_fakes.h"
#include "storage/globals.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDir>
#include <gtest/gtest.h>

namespace qv {
namespace {

class IniLargePicSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path(QStringLiteral("share")).toUtf8());
        QDir().mkpath(GetAppDataDir());
        resetStorageGlobals();
    }
    void TearDown() override
    {
        resetStorageGlobals();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    test::TempTree tree;
    test::FakeSeams seams;
    test::ScopedFakeProgramEnd programEnd;
    test::FakePlacement placement;
    ScopedSeam<WindowPlacement> usePlacement { &placement };
    IniLargePicSettings settings;

private:
    QByteArray m_savedDataHome;
};

TEST_F(IniLargePicSettingsTest, TheWindowsRectanglesGoToTheSettingsFile)
{
    EXPECT_EQ(settings.read("FormRectEP1"), "");
    {
        // The block ends the form's life before the file is read.
        frmLargePic form(settings);
        EXPECT_TRUE(form.queryUnload(true));
    }
    const QString rect = GetIniSetting("FormRectEP1");
    EXPECT_TRUE(ParseFormRect(rect).has_value()) << rect.toStdString();
    EXPECT_EQ(GetIniSetting("FormRectEP2"), rect);
    EXPECT_EQ(GetIniSetting("FormOpenEP"), "False");

    // The next open reads the rectangle back.
    SaveIniSetting("FormRectEP1", Variant(QStringLiteral("712;140;740;112")));
    frmLargePic again(settings);
    // The text runs bottom;left;right;top: 740 - 140 gives the width 600 and 712 - 112 the height
    // 600.
    EXPECT_EQ(placement.outerRect(again), QRect(140, 112, 600, 600));
    EXPECT_EQ(GetIniSetting("FormOpenEP"), "True");
}

} // namespace
} // namespace qv
