/*
 * Checks how missing settings get their defaults, in the settings file and in the database
 * parameters. The fixture opens a database whose two session ends are NULL. Each test then calls
 * WriteMissingSettingDefaults once, the first on that bare state, the second after storing values
 * of its own, and reads the results back through GetIniSetting, GetDbParam or the raw file.
 */
#include "platform/ole_date.h"
#include "storage/families/setting_defaults.h"
#include "storage_fixture.h"

#include <QSysInfo>

using namespace qv;
using namespace qv::test;

namespace {

class SettingDefaultsTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The session ends must be NULL before the call under test, or it would have no gap to
        // fill in the database.
        makeSchemaDatabase(
            dbPath(), QStringLiteral("UPDATE _tblParams SET MorningSessEnd = NULL, AfternoonSessEnd = NULL;"));
        OpenDatabase();
    }
    QString get(const char* key) { return GetIniSetting(QLatin1String(key)); }
};

TEST_F(SettingDefaultsTest, FirstRunWritesEveryDefault)
{
    WriteMissingSettingDefaults();
    const QString settings = QString::fromUtf8(TempTree::read(GetSettingsFilePath()));
    EXPECT_EQ(settings.count(QStringLiteral("\r\n")), 30); // the section line and 29 keys
    EXPECT_EQ(get("AssnSubToTgt"), QStringLiteral("0"));
    EXPECT_EQ(get("AssnSrcSubToTgt"), QStringLiteral("1"));
    EXPECT_EQ(get("MaxReloadUndoThumbs"), QStringLiteral("20"));
    EXPECT_EQ(get("PCname"), QSysInfo::machineHostName());
    EXPECT_EQ(get("TargetResizeQ"), QStringLiteral("3"));
    EXPECT_EQ(get("WebMaxDate"), QStringLiteral("20991231 235959"));
    EXPECT_EQ(get("CdMinDate"), QStringLiteral("20000101 000000"));
    EXPECT_TRUE(get("SrcDir").isEmpty());
    // Times compare as fractions of a day: 12:30 is 12.5 / 24, about 0.5208.
    EXPECT_DOUBLE_EQ(GetDbParam(QStringLiteral("MorningSessEnd")).toDouble(), timeSerial(12, 30, 0));
    EXPECT_DOUBLE_EQ(GetDbParam(QStringLiteral("AfternoonSessEnd")).toDouble(), timeSerial(15, 30, 0));
}

TEST_F(SettingDefaultsTest, StoredValuesAreKeptExceptUnreadableQualities)
{
    writeSettings(QStringLiteral("[Settings]\r\nAssnSubToTgt=1\r\nTargetResizeQ=0\r\nUnallocResizeQ=abc\r\n"
                                 "TargetResizeMD=0\r\nTargetResize=1\r\n"));
    writeAdmin(QStringLiteral("[Settings]\r\nBatchOnly=\" \"\r\n"));
    SetDbParam(QStringLiteral("MorningSessEnd"), QStringLiteral("11:00"));
    WriteMissingSettingDefaults();
    // This default follows AssnSubToTgt: a stored 1 gives 0 here, while the first run's 0 gives 1.
    EXPECT_EQ(get("AssnSrcSubToTgt"), QStringLiteral("0"));
    EXPECT_EQ(get("TargetResizeQ"), QStringLiteral("3"));
    EXPECT_EQ(get("UnallocResizeQ"), QStringLiteral("3"));
    // A stored 0 is replaced only for a quality; here it is a value like any other and stays.
    EXPECT_EQ(get("TargetResizeMD"), QStringLiteral("0"));
    EXPECT_EQ(get("TargetResize"), QStringLiteral("1"));
    // Locked as empty: the default still goes into the settings file, the administrator's stays.
    EXPECT_TRUE(TempTree::read(GetSettingsFilePath()).contains("BatchOnly=0\r\n"));
    EXPECT_EQ(get("BatchOnly"), QString());
    EXPECT_DOUBLE_EQ(GetDbParam(QStringLiteral("MorningSessEnd")).toDouble(), timeSerial(11, 0, 0));
}

} // namespace
