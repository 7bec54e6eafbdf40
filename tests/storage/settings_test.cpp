/*
 * Tests where the program keeps its per-user files and how single settings are read, locked,
 * written and resolved as INI text. The fixture gives each test a data folder of its own below
 * XDG_DATA_HOME. A test puts raw text into the settings or administrator file there, calls the
 * settings functions, and checks the returned values, the bytes on disk or the message boxes
 * recorded by the fake presenter. A settings file must be written before the call that depends on
 * it.
 */
#include "storage_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

class SettingsTest : public StorageTest { };

TEST_F(SettingsTest, PathsOfTheDataFolder)
{
    // Built from the variable the fixture has set, so the expected paths lie inside the test's own
    // temporary tree.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quorvantelmisk");
    EXPECT_EQ(GetAppDataDir(), data);
    EXPECT_EQ(GetSettingsFilePath(), data + QStringLiteral("/Quorvantelmisk.ini"));
    EXPECT_EQ(GetAdminSettingsFilePath(), data + QStringLiteral("/QuorvantelmiskP.ini"));
    EXPECT_EQ(GetDebugFilePath(), data + QStringLiteral("/QuorvantelmiskDebug.txt"));
    EXPECT_EQ(GetDebug1FilePath(), data + QStringLiteral("/QuorvantelmiskDebug1.txt"));
    // The undo file's name carries the PC's name, so PCname has to be on disk before that path is
    // asked for: Office gives _Undos_Office.log.
    writeSettings(QStringLiteral("[Settings]\r\nPCname=Office\r\n"));
    EXPECT_EQ(GetUndoFilePath(), data + QStringLiteral("/_Undos_Office.log"));

    // No database has been made yet, so the lookup ends the program. The fake end throws instead,
    // which lets the test go on to look at the box shown before it.
    EXPECT_THROW(GetDatabasePath(), ProgramEnded);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text,
        QStringLiteral("Fatal Error: database file not found\n") + data + QStringLiteral("/QuorvantelmiskData.mdb"));
    EXPECT_FALSE(seams.presenter.requests[0].appBox);
    // With a file at that path the same call returns it and no longer ends the program.
    makeSchemaDatabase(dbPath());
    EXPECT_EQ(GetDatabasePath(), dbPath());
}

TEST_F(SettingsTest, AdministratorFileLocksWhatItGives)
{
    // portable follows the administrator file's existence, locked follows the key: a file with
    // only Other=1 gives portable true and locked false. A quoted single blank reads as an empty
    // value that still overrides "from settings".
    struct Case {
        const char* name;
        const char* admin; // nullptr: no administrator file
        const char* expected;
        bool locked;
        bool portable;
    } cases[] = {
        { "no administrator file", nullptr, "from settings", false, false },
        { "key absent", "[Settings]\r\nOther=1\r\n", "from settings", false, true },
        { "single blank locks as empty", "[Settings]\r\nBatchOnly=\" \"\r\n", "", true, true },
        { "key set", "[Settings]\r\nBatchOnly=from admin\r\n", "from admin", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one data folder, so each first drops the program's state and the
        // administrator file left by the case before.
        resetStorageGlobals();
        QFile::remove(GetAdminSettingsFilePath());
        if (c.admin)
            writeAdmin(QLatin1String(c.admin));
        writeSettings(QStringLiteral("[Settings]\r\nBatchOnly=from settings\r\n"));
        // Starts as the opposite of the expected result, so a call that leaves the flag untouched
        // fails the check below.
        bool fromAdmin = !c.locked;
        EXPECT_EQ(GetIniSetting(QStringLiteral("BatchOnly"), &fromAdmin), QLatin1String(c.expected));
        EXPECT_EQ(fromAdmin, c.locked);
        EXPECT_EQ(gblnPortableCopy, c.portable);

        // Saving changes only the settings file; a locked value still wins.
        EXPECT_TRUE(SaveIniSetting(QStringLiteral("BatchOnly"), QStringLiteral("saved")));
        EXPECT_EQ(
            GetIniSetting(QStringLiteral("BatchOnly")), c.locked ? QLatin1String(c.expected) : QLatin1String("saved"));
        if (c.admin) {
            EXPECT_EQ(TempTree::read(GetAdminSettingsFilePath()), QByteArray(c.admin));
        }
    }
    // A key that neither file holds reads as empty. QString compares null and empty as equal, so
    // this does not tell the two apart.
    EXPECT_EQ(GetIniSetting(QStringLiteral("Missing")), QString());
}

TEST_F(SettingsTest, ValuesAreWrittenAsText)
{
    // There is no settings file yet: the first save creates it with its section header, and later
    // keys follow in the order saved. The number becomes plain digits, the boolean the word True.
    SaveIniSetting(QStringLiteral("MaxReloadUndoThumbs"), 20);
    SaveIniSetting(QStringLiteral("FormOpenEP"), Variant::boolean(true));
    SaveIniSetting(QStringLiteral("PCname"), QStringLiteral("Office"));
    EXPECT_EQ(TempTree::read(GetSettingsFilePath()),
        QByteArray("[Settings]\r\nMaxReloadUndoThumbs=20\r\nFormOpenEP=True\r\nPCname=Office\r\n"));
}

TEST_F(SettingsTest, FailedWriteIsReported)
{
    // Opening a folder for writing fails whatever rights the user running the tests has.
    QDir().mkpath(GetSettingsFilePath()); // a folder where the file should be
    EXPECT_FALSE(SaveIniSetting(QStringLiteral("PCname"), QStringLiteral("Office")));
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String("PCname")));
}

TEST_F(SettingsTest, RelativeFolderSettingsResolveAgainstTheProgramFolder)
{
    // For a program folder /a/b, ../Photos must come out as /a/Photos and Families as
    // /a/b/Families; the absolute /srv/Xfr stays as it is.
    const QString parent = QFileInfo(programFolder()).absolutePath();
    writeSettings(QStringLiteral("[Settings]\r\nSrcDir=../Photos\r\nTgtDir=Families\r\nBatchXfrDir=/srv/Xfr\r\n"
                                 "CdTgtDir=../CD\r\nWebTgtDir=\r\n"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("SrcDir")), parent + QStringLiteral("/Photos"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("TgtDir")), programFolder() + QStringLiteral("/Families"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("BatchXfrDir")), QStringLiteral("/srv/Xfr"));
    // Resolving applies to particular keys, and this one comes back exactly as written.
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdTgtDir")), QStringLiteral("../CD"));
    // The key is found whatever its case, but resolving goes by its exact spelling.
    EXPECT_EQ(GetIniSetting(QStringLiteral("srcdir")), QStringLiteral("../Photos")); // read, not resolved
    EXPECT_EQ(GetIniSetting(QStringLiteral("WebTgtDir")), QString());
}

TEST_F(SettingsTest, SpecialFolderTokens)
{
    const QString pics = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The expected values below are built on these two folders; an empty one would make the rows
    // meaningless.
    ASSERT_FALSE(pics.isEmpty());
    ASSERT_FALSE(docs.isEmpty());
    // toToken true turns a real folder into its token, false expands the token. A token matches in
    // any case, a real path only in its own, and both only as a whole leading folder: "<My
    // Pictures>x" and the sibling folder ending in 2 stay unchanged.
    struct Case {
        QString path;
        bool toToken;
        QString expected;
    } cases[] = {
        { QStringLiteral("<my pictures>/Kids"), false, pics + QStringLiteral("/Kids") },
        { QStringLiteral("<My Documents>/Work/x"), false, docs + QStringLiteral("/Work/x") },
        { QStringLiteral("<My Pictures>"), false, pics },
        { QStringLiteral("<My Pictures>x"), false, QStringLiteral("<My Pictures>x") },
        { pics + QStringLiteral("/Kids"), true, QStringLiteral("<My Pictures>/Kids") },
        { pics, true, QStringLiteral("<My Pictures>") },
        { pics + QStringLiteral("/"), true, QStringLiteral("<My Pictures>/") },
        { docs + QStringLiteral("/a"), true, QStringLiteral("<My Documents>/a") },
        { pics + QStringLiteral("2/x"), true, pics + QStringLiteral("2/x") },
        { pics.toUpper() + QStringLiteral("/x"), true, pics.toUpper() + QStringLiteral("/x") },
        { QStringLiteral("/srv/photos"), true, QStringLiteral("/srv/photos") },
        { QStringLiteral("/srv/photos"), false, QStringLiteral("/srv/photos") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertSpecialFolderPath(c.path, c.toToken), c.expected) << c.path.toStdString();
    // Shortening and then expanding must give back the path it started from, blank included.
    EXPECT_EQ(ConvertSpecialFolderPath(ConvertSpecialFolderPath(pics + QStringLiteral("/a b"), true), false),
        pics + QStringLiteral("/a b"));
}

} // namespace
