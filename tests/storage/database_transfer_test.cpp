#include "storage/database_transfer.h"
#include "storage_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// Two PCs with their own data folders and one transfer folder.
class TransferTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        xfr = tree.mkdir(QStringLiteral("xfr"));
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\n").arg(QLatin1String(pc), xfr));
        }
        OpenDatabase(); // pcA
    }
    void switchTo(const QString& pc)
    {
        CloseDatabase();
        usePc(pc);
        OpenDatabase();
    }
    // A change on the current PC, marked so the copies can be told apart.
    void edit(const QString& mark)
    {
        seams.clock.advance(250);
        SetDbParam(QStringLiteral("PrivacyText"), mark);
    }
    QString copyPath() const { return xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb"); }
    Variant exported(const char* column) { return GetExportedDbParam(QLatin1String(column)); }
    QString localMark() { return GetPrivacyText(); }
    QStringList texts() const { return seams.presenter.texts(); }

    QString xfr;
};

TEST_F(TransferTest, ExportOnlyWhatChanged)
{
    EXPECT_TRUE(exported("LastExportFromPC").isEmpty()); // no copy yet
    EXPECT_FALSE(ExportDatabase()); // LastDbUpdate and LastExport both Null
    EXPECT_FALSE(QFileInfo::exists(xfr + QStringLiteral("/Database")));

    edit(QStringLiteral("A1"));
    const Variant stamp = GetDbParam(QStringLiteral("LastDbUpdate"));
    seams.clock.advance(100);
    ASSERT_TRUE(ExportDatabase());
    EXPECT_TRUE(gobjDbConn != nullptr);
    EXPECT_EQ(exported("LastExportFromPC"), Variant(QStringLiteral("pcA")));
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A1")));
    EXPECT_EQ(exported("LastExport"), GetDbParam(QStringLiteral("LastExport")));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), stamp); // the export is not a change
    EXPECT_FALSE(ExportDatabase());

    // An edit in the same second as the export still counts.
    edit(QStringLiteral("A2"));
    // Our own copy still waiting is replaced without a question.
    ASSERT_TRUE(ExportDatabase());
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A2")));
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_EQ(QDir(xfr + QStringLiteral("/Database")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(TransferTest, AnotherPcsCopyWaiting)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));

    // Unchanged here: nothing to export, nothing asked.
    EXPECT_FALSE(ExportDatabase());
    EXPECT_TRUE(seams.presenter.requests.empty());

    // Changed here, answer No: both copies stay and the reminder shows.
    edit(QStringLiteral("A1"));
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    const MsgBoxRequest& q = seams.presenter.requests[0];
    EXPECT_FALSE(q.appBox);
    EXPECT_EQ(q.icon, MsgIcon::Question);
    EXPECT_EQ(q.buttons, MsgButtons::YesNo);
    EXPECT_EQ(q.defaultAnswer, MsgAnswer::No);
    EXPECT_TRUE(q.text.startsWith(QLatin1String("An updated database (family details) from another PC")));
    EXPECT_TRUE(q.text.endsWith(QLatin1String("lost).\nContinue to export the copy from this PC?")));
    const MsgBoxRequest& reminder = seams.presenter.requests[1];
    EXPECT_TRUE(reminder.appBox);
    EXPECT_EQ(reminder.icon, MsgIcon::Information);
    EXPECT_EQ(reminder.countdownSeconds, 3);
    EXPECT_EQ(
        reminder.text, QStringLiteral("Don't forget to import the other copy by running one of the import functions."));
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("B1")));
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull());

    // Import, answer No: nothing changes either.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith(
        QLatin1String("An updated database (family details) was found for importing, however")));
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    // Export, answer Yes: this PC's copy replaces the other one.
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ExportDatabase());
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A1")));
    EXPECT_EQ(exported("LastExportFromPC"), Variant(QStringLiteral("pcA")));
}

TEST_F(TransferTest, ImportTakesAnotherPcsCopy)
{
    EXPECT_FALSE(ImportDatabase()); // no copy
    edit(QStringLiteral("A1"));
    ASSERT_TRUE(ExportDatabase());
    EXPECT_FALSE(ImportDatabase()); // our own copy
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    switchTo(QStringLiteral("pcB"));
    // Unchanged on pcB: taken without a question, and the transfer folder is empty afterwards.
    ASSERT_TRUE(ImportDatabase());
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_TRUE(gobjDbConn != nullptr);
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastExportFromPC")), Variant(QStringLiteral("pcA")));
    EXPECT_TRUE(QDir(xfr + QStringLiteral("/Database")).isEmpty());
    EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { QStringLiteral("Quorvantelmisk.ini"), QStringLiteral("QuorvantelmiskData.mdb") }));
    // An imported database is not sent back unless it changes.
    EXPECT_FALSE(ExportDatabase());

    // Changed on pcA again and on pcB: pcB is asked and Yes takes pcA's copy.
    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A2"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(localMark(), QStringLiteral("A2"));
}

TEST_F(TransferTest, FailedExportCopyPutsTheStampsBack)
{
    edit(QStringLiteral("A1"));
    QDir().mkpath(copyPath()); // a folder where the copy should go
    EXPECT_FALSE(ExportDatabase());
    EXPECT_TRUE(gobjDbConn != nullptr);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull());
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExportFromPC")).isNull());
    EXPECT_TRUE(QFileInfo(copyPath()).isDir());
}

TEST_F(TransferTest, DamagedIncomingCopyChangesNothing)
{
    struct Case {
        const char* name;
        const char* sql; // run on a good export; nullptr: overwrite with garbage
        const char* reasonPart;
    } cases[] = {
        { "not a database", nullptr, "not a database" },
        { "trigger", "CREATE TRIGGER t AFTER INSERT ON tblFamilies BEGIN DELETE FROM _tblParams; END;", "triggers" },
        { "view", "CREATE VIEW v AS SELECT * FROM tblFamilies;", "views" },
        { "missing column", "ALTER TABLE tblFamilies DROP COLUMN Parent;", "tblFamilies" },
        { "extra column", "ALTER TABLE _tblParams ADD COLUMN Extra TEXT;", "_tblParams" },
        { "extra table", "CREATE TABLE more (x);", "tables" },
        { "no parameter row", "DELETE FROM _tblParams;", "current record" },
    };
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        // A good copy from pcB, then spoiled.
        QFile::remove(copyPath());
        SetDbParam(QStringLiteral("LastExport"), Variant::null());
        ASSERT_TRUE(ExportDatabase());
        execOnFile(copyPath(), QStringLiteral("UPDATE _tblParams SET LastExportFromPC = 'pcB'"));
        if (c.sql) {
            execOnFile(copyPath(), QLatin1String(c.sql));
        } else {
            QFile f(copyPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, '\x5a'));
        }
        const QByteArray incoming = TempTree::read(copyPath());

        switchTo(QStringLiteral("pcA"));
        const QByteArray before = TempTree::read(dbPath());
        EXPECT_FALSE(ImportDatabase());
        EXPECT_TRUE(gobjDbConn != nullptr);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String(c.reasonPart)))
            << seams.presenter.requests[0].text.toStdString();
        EXPECT_EQ(TempTree::read(dbPath()), before);
        EXPECT_EQ(TempTree::read(copyPath()), incoming);
        EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden).size(), 2); // ini + database
        EXPECT_EQ(localMark(), QString());
        switchTo(QStringLiteral("pcB"));
    }
}

} // namespace
