#include "foundation/copy_leftovers.h"
#include "foundation/file_operations.h"
#include "kill_trial.h"
#include "storage/leftovers.h"
#include "storage/photo_copy.h"
#include "storage/settings.h"
#include "storage_fixture.h"

#include <FreeImage.h>
#include <QDir>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

TEST_F(StorageTest, StartUpClearsWhatAKilledCopyOrImportLeftAndNotesTheFoldersOfNewCopies)
{
    const QString data = GetAppDataDir();
    const QString fam = tree.mkdir("photos/Smith John");
    tree.write(relative(data + "/Copy folders.txt"), (fam + "\n").toUtf8());
    const QStringList leftovers
        = { fam + "/IMG_1.~04", data + "/.QuorvantelmiskData.mdb.new-a1B2c3", data + "/.QuorvantelmiskData.mdb.~37" };
    const QStringList kept = { fam + "/IMG_1.jpg", data + "/QuorvantelmiskData.mdb", data + "/.other.new-a1B2c3" };
    for (const QString& f : leftovers + kept)
        tree.write(relative(f), "L");

    EXPECT_EQ(RemoveLeftoverFiles(), 0); // all changed just now: perhaps another copy's
    EXPECT_EQ(RemoveLeftoverFiles(std::numeric_limits<int64_t>::max()), 3);
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << qPrintable(f);
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
    EXPECT_EQ(seams.recycleBin.trashed.size(), 3);

    const QString other = tree.mkdir("photos/Brown Ann");
    EXPECT_TRUE(lib_CopyFile(fam + "/IMG_1.jpg", other + "/IMG_1.jpg", false));
    EXPECT_EQ(TempTree::read(data + "/Copy folders.txt"), (other + "\n").toUtf8());
}

// A copy cut short by a kill is cleared at the very next start, whatever its age, when this
// machine's run that made it has ended; another PC's copy, or one a running process is making, is
// never taken; an older build's unmarked name waits out its minute as before.
TEST_F(StorageTest, StartUpTellsThisMachinesEndedRunsFromCopiesStillBeingWritten)
{
    const QString data = GetAppDataDir();
    const QString fam = tree.mkdir("photos/Smith John");
    tree.write(relative(data + "/Copy folders.txt"), (fam + "\n").toUtf8());
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString machine = copyTempMachine();
    const QString endedRun = fam + QStringLiteral("/IMG_2.qv-pcA-%1-%2.~05").arg(machine).arg(ended);
    const QString otherPc = fam + QStringLiteral("/IMG_3.qv-pcB-0123abcd-%1.~06").arg(ended);
    const QString running = fam + QStringLiteral("/IMG_4.qv-pcA-%1-%2.~07").arg(machine).arg(::getpid());
    const QString unmarked = fam + QStringLiteral("/IMG_1.~04");
    for (const QString& f : { endedRun, otherPc, running, unmarked })
        tree.write(relative(f), "partial");

    EXPECT_EQ(RemoveLeftoverFiles(), 1); // a start right after the kill
    EXPECT_FALSE(QFileInfo::exists(endedRun));
    for (const QString& f : { otherPc, running, unmarked })
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
    EXPECT_EQ(RemoveLeftoverFiles(std::numeric_limits<int64_t>::max()), 1); // the unmarked one, once old
    EXPECT_TRUE(QFileInfo::exists(otherPc));
    EXPECT_TRUE(QFileInfo::exists(running));
    // From the start on, this run's copies carry its mark.
    EXPECT_TRUE(parseCopyTempMark(QFileInfo(copyTempName(fam + "/IMG_5.jpg", 3)).fileName()).has_value());
    EXPECT_TRUE(isCopyTempNameOf(QFileInfo(copyTempName(fam + "/IMG_5.jpg", 3)).fileName(), "IMG_5.jpg"));
    EXPECT_FALSE(isCopyTempNameOf(QFileInfo(copyTempName(fam + "/IMG_5.jpg", 3)).fileName(), "IMG_6.jpg"));
}

// Killed at each file operation of a copy into a family folder, then started at once: no partial
// copy stays.
TEST_F(StorageTest, AKilledCopyLeavesNothingInTheFamilyFolderPastTheNextStart)
{
    const QString fam = tree.mkdir("photos/Smith John");
    // Two chunks of the copy, so that a kill falls inside it too.
    const QString photo = tree.write("src/big.jpg", QByteArray(16 << 20, 'p'));
    RemoveLeftoverFiles();
    const QString target = fam + QStringLiteral("/big.jpg");
    const auto copy = [&] { lib_CopyFile(photo, target, false); };
    const int ops = fileOperationsInChild(copy);
    ASSERT_GT(ops, 2);
    for (int at = 0; at < ops; ++at) {
        QFile::remove(target);
        EXPECT_TRUE(killAtFileOperation(at, copy)) << at;
        RemoveLeftoverFiles();
        for (const QString& name : QDir(fam).entryList(QDir::Files))
            EXPECT_FALSE(isCopyTempName(name)) << at << " " << name.toStdString();
    }
}

// Killed at each file operation of a photo's turn, or of a batch file's rewrite, then started at
// once: the new file's temporary name carries the run's mark, so nothing of it stays past the start.
TEST_F(StorageTest, AKilledTurnOrRewriteLeavesNothingPastTheNextStart)
{
    const QString fam = tree.mkdir("photos/Smith John");
    const QString photo = fam + QStringLiteral("/p.jpg");
    FIBITMAP* bmp = FreeImage_Allocate(400, 300, 24);
    FreeImage_Save(FIF_JPEG, bmp, QFile::encodeName(photo).constData(), JPEG_QUALITYSUPERB);
    FreeImage_Unload(bmp);
    const QByteArray unturned = TempTree::read(photo);
    const QString batch = GetAppDataDir() + QStringLiteral("/_Batchfile_999999999999_pcA.log");
    const QByteArray lines = QByteArray("DS\r\na.jpg\r\n").repeated(40000);
    RemoveLeftoverFiles();
    struct Case {
        const char* what;
        QString folder;
        std::function<void()> reset; // the same file before each run
        std::function<void()> work;
    };
    const Case cases[] = {
        { "a turn", fam, [&] { tree.write(relative(photo), unturned); }, [&] { RotateJpegFile(photo, true); } },
        { "a batch file's rewrite", GetAppDataDir(), [&] { tree.write(relative(batch), lines); },
            [&] { saveFileReplacing(batch, lines); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.reset();
        const int ops = fileOperationsInChild(c.work);
        ASSERT_GT(ops, 1);
        for (int at = 0; at < ops; ++at) {
            c.reset();
            EXPECT_TRUE(killAtFileOperation(at, c.work)) << at;
            RemoveLeftoverFiles(); // not a minute later
            for (const QString& name : QDir(c.folder).entryList(QDir::Files | QDir::Hidden))
                EXPECT_FALSE(isCopyTempName(name)) << at << " " << name.toStdString();
        }
    }
}
