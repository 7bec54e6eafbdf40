/*
 * Exercises the CSV list of loaded sources, the syncing of modification dates to EXIF dates, and
 * the reset of stored form rectangles. The sync tests write small JPEGs with a chosen EXIF date,
 * set each file's modification date through lib_FileDate, run the sync directly or by a button of
 * frmDebug, and read the dates back. Answers and folder paths have to be queued in the seams
 * before a click, because the prompts are answered during it.
 */
#include "../storage/storage_fixture.h"
#include "admin/frm_debug.h"
#include "admin/globals.h"
#include "admin/maintenance.h"
#include "exif_jpeg.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "platform/ole_date.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace qv;
using namespace qv::test;

namespace {

TEST(LoadedSourcesCsv, HeaderAndRowsAsTheyStand)
{
    // The callback is asked with rows and columns counted from 1. Column 2, the path, is written
    // first, then column 1, and "-1" becomes true, "0" false.
    const QString rows[2][3] = { { "a.jpg", "/p/a (#3#).jpg", "-1" }, { "b,c.jpg", "/p/b,c.jpg", "0" } };
    EXPECT_EQ(loadedSourcesCsv(2, [&](int r, int c) { return rows[r - 1][c - 1]; }),
        "Path\\File,File No FamIDs,Allocated\r\n/p/a (#3#).jpg,a.jpg,true\r\n/p/b,c.jpg,b,c.jpg,false\r\n");
    EXPECT_EQ(loadedSourcesCsv(0, {}), "Path\\File,File No FamIDs,Allocated\r\n");
}

QByteArray jpegWithDate(const QByteArray& date)
{
    return exifJpeg(date, QImage(8, 8, QImage::Format_RGB32));
}

OleDate local(int y, int mo, int d, int h, int mi, int s)
{
    return oleFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

QString modified(const QString& path)
{
    return dateTimeFromOle(lib_FileDate(path, "M")).toString("yyyy-MM-dd hh:mm:ss");
}

class SyncDates : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        resetFoundationGlobals();
    }
};

TEST_F(SyncDates, OnlyPicturesWhoseMinuteDiffersAndOnlyRealChangesCount)
{
    // EXIF 10:15:02 and file time 10:15:59 share a minute, so this file has to keep its 59
    // seconds.
    const QString same = tree.write("photos/same.jpg", jpegWithDate("2026:03:14 10:15:02"));
    lib_FileDate(same, "M", local(2026, 3, 14, 10, 15, 59));
    const QString off = tree.write("photos/sub/PHOTO.JPG", jpegWithDate("2026:03:14 09:30:45"));
    lib_FileDate(off, "M", local(2026, 3, 15, 8, 0, 0));
    const QString jpeg = tree.write("photos/long.jpeg", jpegWithDate("2026:03:14 09:30:45"));
    lib_FileDate(jpeg, "M", local(2026, 3, 15, 8, 0, 0));
    // An all-zero EXIF date is no date to sync to, so the file keeps its own.
    const QString zeros = tree.write("photos/zeros.jpg", jpegWithDate("0000:00:00 00:00:00"));
    lib_FileDate(zeros, "M", local(2026, 3, 15, 8, 0, 0));
    tree.write("photos/notes.txt", "x");

    SyncDatesOutcome top = syncModDatesToExif(tree.path("photos"), false);
    // Counts files, not just pictures: same.jpg, long.jpeg, zeros.jpg and notes.txt make 4. The
    // subfolder adds PHOTO.JPG as the fifth below.
    EXPECT_EQ(top.analysed, 4);
    EXPECT_EQ(top.updated, 0);
    EXPECT_EQ(modified(same), "2026-03-14 10:15:59");

    SyncDatesOutcome all = syncModDatesToExif(tree.path("photos"), true);
    EXPECT_EQ(syncDatesReport(all), "1 file updated (out of 5 analysed)");
    // The EXIF time 09:30:45 is written without its seconds.
    EXPECT_EQ(modified(off), "2026-03-14 09:30:00");
    EXPECT_EQ(modified(jpeg), "2026-03-15 08:00:00");
    EXPECT_EQ(modified(zeros), "2026-03-15 08:00:00");
    // PHOTO.JPG now agrees with its EXIF date to the minute, so a second run changes nothing.
    EXPECT_EQ(syncDatesReport(syncModDatesToExif(tree.path("photos"), true)), "0 files updated (out of 5 analysed)");
}

TEST_F(SyncDates, WindowAsksFolderAndSubfoldersThenReports)
{
    const QString off = tree.write("photos/sub/a.jpg", jpegWithDate("2026:03:14 09:30:45"));
    lib_FileDate(off, "M", local(2026, 3, 15, 8, 0, 0));
    frmDebug form;
    seams.dialogs.paths.push_back(tree.path("photos"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Ok };
    form.findChild<QPushButton*>("cmdSyncDatesMfromE")->click();
    EXPECT_EQ(form.findChild<QLabel*>("lblMsg")->text(), "1 file updated (out of 1 analysed)");
    ASSERT_EQ(seams.presenter.texts(),
        (QStringList { "This will sync the mod date to the EXIF date for all picture files.\nContinue?",
            "Include subdirectories?", "1 file updated (out of 1 analysed)" }));
    EXPECT_EQ(seams.presenter.requests[0].buttons, MsgButtons::YesNo);
    ASSERT_EQ(seams.dialogs.calls.size(), 1u);
    EXPECT_EQ(seams.dialogs.calls[0].kind, "folder");

    // No to the question: no folder dialog. A cancelled folder dialog: nothing more asked. The label
    // keeps its text.
    seams.presenter.requests.clear();
    // One answer for each of the two clicks. The only queued path was used above, so the second
    // click's folder dialog counts as cancelled.
    seams.presenter.answers = { MsgAnswer::No, MsgAnswer::Yes };
    form.findChild<QPushButton*>("cmdSyncDatesMfromE")->click();
    EXPECT_EQ(seams.dialogs.calls.size(), 1u);
    form.findChild<QPushButton*>("cmdSyncDatesMfromE")->click();
    EXPECT_EQ(seams.dialogs.calls.size(), 2u);
    EXPECT_EQ(seams.presenter.requests.size(), 2u);
    EXPECT_EQ(form.findChild<QLabel*>("lblMsg")->text(), "1 file updated (out of 1 analysed)");
}

TEST_F(SyncDates, ResetFormsClearsTheRectanglesOnlyWhenConfirmed)
{
    SaveIniSetting("FormRectMn", Variant("600;100;900;50"));
    frmDebug form;
    seams.presenter.answers = { MsgAnswer::No };
    form.findChild<QPushButton*>("cmdResetForms")->click();
    EXPECT_EQ(GetIniSetting("FormRectMn"), "600;100;900;50");
    seams.presenter.answers = { MsgAnswer::Yes };
    form.findChild<QPushButton*>("cmdResetForms")->click();
    EXPECT_EQ(GetIniSetting("FormRectMn"), "");
    // The reset leaves lines with blank values in the settings file, also for a rectangle this
    // test did not store.
    EXPECT_TRUE(TempTree::read(GetSettingsFilePath()).contains("FormRectEP2="));
}

} // namespace
