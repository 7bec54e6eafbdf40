#include "storage/batch/startup.h"
#include "storage/exchange/init_batchfile.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/local/store.h"
#include "storage/replay/replay.h"
#include "storage_fixture.h"

#include <FreeImage.h>

using namespace qv;
using qv::test::TempTree;

namespace {

// The program's replay and start-up check on real settings, a real data folder and the library's
// file operations; only the questions, the Trash and the shell are fakes.
class BatchProgramTest : public qv::test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        src = tree.mkdir("photos");
        tgt = tree.mkdir("families");
        writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
        photo(src + "/2025/a.jpg", 64, 32);
        photo(src + "/2025/b.jpg", 64, 32);
        aBytes = TempTree::read(src + "/2025/a.jpg");
    }
    static void photo(const QString& path, int w, int h)
    {
        QDir().mkpath(QFileInfo(path).path());
        FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), JPEG_QUALITYGOOD));
        FreeImage_Unload(dib);
    }
    static QSize sizeOf(const QString& path)
    {
        FIBITMAP* dib = FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0);
        const QSize size = dib ? QSize(int(FreeImage_GetWidth(dib)), int(FreeImage_GetHeight(dib))) : QSize();
        FreeImage_Unload(dib);
        return size;
    }
    QString otherPcsFile() const
    {
        return tree.write(relative(GetAppDataDir() + "/" + kName),
            "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 0\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\n"
            "NS\r\n2025\\a.jpg\r\na_7.jpg\r\n"
            "RSR\r\n2025\\b.jpg\r\n");
    }
    void expectReplayed() const
    {
        EXPECT_EQ(TempTree::read(tgt + "/Ann Lee/a.jpg"), aBytes);
        EXPECT_FALSE(QFileInfo::exists(src + "/2025/a.jpg"));
        EXPECT_EQ(TempTree::read(src + "/2025/a_7.jpg"), aBytes);
        EXPECT_EQ(sizeOf(src + "/2025/b.jpg"), QSize(32, 64));
        EXPECT_FALSE(QFileInfo::exists(GetAppDataDir() + "/" + kName));
        EXPECT_EQ(TempTree::read(GetAppDataDir() + "/Batchfiles Done/2603141000" + kName),
            "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 1\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\nResults: ok\r\n"
            "NS\r\n2025\\a.jpg\r\na_7.jpg\r\nResults: ok\r\n"
            "RSR\r\n2025\\b.jpg\r\nResults: ok\r\n");
        EXPECT_TRUE(seams.shell.opened.isEmpty());
    }

    const QString kName = "_Batchfile_260110090000_pcB.log";
    QString src, tgt;
    QByteArray aBytes;
};

} // namespace

TEST_F(BatchProgramTest, ProcessBatchfilesReplaysAnotherPcsFile)
{
    otherPcsFile();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ProcessBatchfiles());
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith("Found batchfile from:  pcB\n"));
    expectReplayed();
}

TEST_F(BatchProgramTest, InitBatchfileTurnsALongCurrentFileOffAndThenReplays)
{
    const QString current = GetAppDataDir() + "/_Batchfile_999999999999_pcA.log";
    QByteArray lines;
    for (int i = 0; i < 2501; ++i)
        lines += "DS\r\n";
    tree.write(relative(current), lines);
    otherPcsFile();
    seams.presenter.answers = { MsgAnswer::No, MsgAnswer::Yes, MsgAnswer::Yes };
    EXPECT_TRUE(InitBatchfile());
    ASSERT_EQ(seams.presenter.requests.size(), 3u);
    EXPECT_TRUE(seams.presenter.requests[2].text.startsWith("Found batchfile from:  pcB\n"));
    EXPECT_EQ(GetIniSetting("CreateBatchs"), "0");
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { current });
    EXPECT_EQ(gstrBatchfile, "");
    expectReplayed();

    // Feature on and a short file: the current name is set, no question but the replay's.
    writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
    seams.presenter.requests.clear();
    EXPECT_TRUE(InitBatchfile());
    EXPECT_EQ(gstrBatchfile, current);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// A PC that writes batch files counts as one of the transfer folder's PCs from its start, before it
// ever exported or imported, so that the other PCs' files wait for it; an absent folder is not made.
TEST_F(BatchProgramTest, InitBatchfileMakesThisPcOneOfTheTransferFoldersPcs)
{
    const QString xfr = tree.path("xfr");
    writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt
        + "\r\nBatchXfrDir=" + xfr + "\r\n");
    EXPECT_TRUE(InitBatchfile());
    EXPECT_FALSE(QFileInfo::exists(xfr));
    tree.mkdir("xfr");
    EXPECT_TRUE(InitBatchfile());
    EXPECT_EQ(sharingPcs(xfr), QStringList { "pcA" });
}

// Two children's photos named a.jpg copied to one family folder: the first stays, the second is
// reported and the replay goes on; the first one's copy again is done already, resized or not.
TEST_F(BatchProgramTest, ACopyNeverReplacesAnotherPhotoUnderItsName)
{
    photo(src + "/2026/a.jpg", 48, 48);
    for (const bool resized : { false, true }) {
        SCOPED_TRACE(resized);
        QDir(tgt + "/Ann Lee").removeRecursively();
        QDir(GetAppDataDir() + "/Batchfiles Done").removeRecursively();
        seams.presenter.requests.clear();
        seams.shell.opened.clear();
        writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt
            + "\r\nTargetResize=" + (resized ? "1" : "0") + "\r\nTargetResizeMD=1\r\nTargetResizeQ=3\r\n");
        tree.write(relative(GetAppDataDir() + "/" + kName),
            "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 0\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\n"
            "CS\r\n2026\\a.jpg\r\nAnn Lee\\a.jpg\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\n"
            // Not a save the file ends in.
            "DS\r\ngone.jpg\r\n");
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_FALSE(ProcessBatchfiles());
        EXPECT_EQ(sizeOf(tgt + "/Ann Lee/a.jpg"), resized ? QSize(320, 160) : QSize(64, 32));
        if (!resized) {
            EXPECT_EQ(TempTree::read(tgt + "/Ann Lee/a.jpg"), aBytes);
        }
        const QString done = GetAppDataDir() + "/Batchfiles Done/2603141000" + kName;
        EXPECT_EQ(TempTree::read(done),
            "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 1\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\nResults: ok\r\n"
            "CS\r\n2026\\a.jpg\r\nAnn Lee\\a.jpg\r\nResults: failed, a different file has the copy's name\r\n"
            "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\nResults: ok, done here before by a replay of this save\r\n"
            "DS\r\ngone.jpg\r\nResults: ok, not here\r\n");
        EXPECT_EQ(seams.shell.opened, QStringList { done });
        EXPECT_EQ(QDir(tgt + "/Ann Lee").entryList(QDir::Files | QDir::Hidden), QStringList { "a.jpg" });
    }
}

// The same photo sorted on both PCs before they exchanged: the replay's report names it with the
// family this PC filed it to, as the database names it, and the one the other PC chose.
TEST_F(BatchProgramTest, AMissingPhotoSortedHereIsReportedWithItsFamiliesFromTheDatabase)
{
    test::makeSchemaDatabase(
        dbPath(), "INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES (5, 'Ann', 'Lee', -1);");
    OpenDatabase();
    QFile::rename(src + "/2025/a.jpg", src + "/2025/a(#5#).jpg");
    otherPcsFile();
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
    EXPECT_TRUE(ProcessBatchfiles());
    CloseDatabase();
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    const QString report = seams.presenter.requests[1].text;
    EXPECT_TRUE(report.startsWith("Some source files were not found")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("'Results: source').\n\n2025\\a.jpg: on this computer filed to Ann Lee; the batchfile "
                                "files it to Ann Lee"))
        << report.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tgt + "/Ann Lee/a.jpg"));
}

// The rename log cannot be read: the copy waits rather than go under the old folder name. The replay stops
// before it, its box names the store's error, and the whole file is replayed once the log reads again.
TEST_F(BatchProgramTest, ARenameLogThatCannotBeReadStopsTheReplayAndKeepsTheFile)
{
    otherPcsFile();
    LocalStore* store = LocalStore::of(GetAppDataDir());
    ASSERT_TRUE(store);
    store->db().exec("ALTER TABLE family_rename RENAME TO family_rename_away");
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_FALSE(ProcessBatchfiles());
    EXPECT_FALSE(QFileInfo::exists(tgt + "/Ann Lee/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(src + "/2025/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + "/" + kName));
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains("family_rename"))
        << seams.presenter.texts().join('\n').toStdString();

    store->db().exec("ALTER TABLE family_rename_away RENAME TO family_rename");
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ProcessBatchfiles());
    expectReplayed();
}

// A record that cannot be used is named at the first replay of each data folder in a run, with no
// batch file waiting too: one data folder's refusal said keeps no other's, nor a later run's, unsaid.
TEST_F(BatchProgramTest, ARecordThatCannotBeUsedIsNamedForEachDataFolder)
{
    const auto refusedSaid = [&] {
        LocalStore::closeAll();
        QDir().mkpath(GetAppDataDir() + "/" + LocalStore::fileName());
        seams.presenter.requests.clear();
        ProcessBatchfiles();
        return seams.presenter.texts().join('\n').contains("The record of this PC's exchange with the other PCs "
                                                           "cannot be used");
    };
    EXPECT_TRUE(refusedSaid());
    EXPECT_FALSE(refusedSaid()); // said once a run
    usePc("pcB");
    writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=pcB\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
    EXPECT_TRUE(refusedSaid());
    resetStorageGlobals();
    usePc("pcA");
    EXPECT_TRUE(refusedSaid());
    LocalStore::closeAll();
}
