/*
 * Checks that the batch writers read the settings again at each call instead of keeping earlier
 * values. One test goes through a fixed sequence: name the live file, write a block, switch the
 * feature off, then give the file a dated name. Each step builds on the file and global path the
 * one before left.
 */
#include "storage/batch/file.h"
#include "storage_fixture.h"

using namespace qv;

namespace {
class BatchSettingsTest : public qv::test::StorageTest { };
} // namespace

TEST_F(BatchSettingsTest, WritersFollowTheSettingsOfTheMoment)
{
    const QString src = tree.mkdir("photos"), tgt = tree.mkdir("families");
    writeSettings("[Settings]\r\nCreateBatchs=1\r\nPCname=Desk 2\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
    SetBatchfileName(false);
    EXPECT_EQ(gstrBatchfile, GetAppDataDir() + "/_Batchfile_999999999999_Desk 2.log");
    EXPECT_TRUE(WriteBatchBlock(BatchCode::RSR, { src + "/2025/a.jpg" }));
    // RSR takes a path under the source folder only; the refused call adds nothing, as the exact
    // file contents below show.
    EXPECT_FALSE(WriteBatchBlock(BatchCode::RSR, { tgt + "/a.jpg" }));
    EXPECT_EQ(qv::test::TempTree::read(gstrBatchfile),
        src.toUtf8() + "\r\n" + tgt.toUtf8() + "\r\nNumber of times processed: 0\r\nRSR\r\n2025\\a.jpg\r\n");

    // Any other value than 1 is off for the writers too.
    writeSettings("[Settings]\r\nCreateBatchs=True\r\nPCname=Desk 2\r\nSrcDir=" + src + "\r\nTgtDir=" + tgt + "\r\n");
    EXPECT_FALSE(batchFilesOn());
    EXPECT_FALSE(WriteBatchBlock(BatchCode::DS, { src + "/b.jpg" }));

    seams.clock.current = QDateTime(QDate(2026, 1, 10), QTime(9, 0, 1));
    // The stamp comes from the fake clock: 10 January 2026, 09:00:01 gives 260110090001.
    SetBatchfileName(true);
    EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + "/_Batchfile_260110090001_Desk 2.log"));
    EXPECT_FALSE(QFileInfo::exists(gstrBatchfile));
}
