/*
 * Puts named pipes and an overlong flag file where the imports look for ordinary files, and checks
 * that they finish, take the regular files and leave the pipes in place. A pipe that nobody writes
 * to blocks whoever opens it for reading, so an import that opened one would show as a hanging
 * test. Each pipe test therefore adds one regular photo, whose arrival proves that the import went
 * on past the pipes.
 */
#include "exchange_fixture.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/portable_import.h"
#include "storage/exchange/unallocated.h"

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

// The transfer folder is shared: named pipes placed in it under the names the imports take (a
// batch file, the flag file, the database copy, photos) are left alone, and the imports finish.
class HostileTransferTest : public ExchangeTest {
protected:
    QString fifo(const QString& full)
    {
        QDir().mkpath(QFileInfo(full).absolutePath());
        // The folder is made first, as mkfifo does not create parents. A function that returns a
        // value cannot use ASSERT_EQ, so a failure is recorded and the test goes on.
        EXPECT_EQ(::mkfifo(QFile::encodeName(full).constData(), 0600), 0) << full.toStdString();
        return full;
    }
    static bool isFifo(const QString& full)
    {
        struct stat st { };
        // lstat neither opens the pipe nor follows a link, so a link put in its place would not
        // pass.
        return ::lstat(QFile::encodeName(full).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

TEST_F(HostileTransferTest, NamedPipesAreNotImported)
{
    const QStringList pipes = {
        fifo(xfr + QStringLiteral("/Batchfiles/_Batchfile_260101000000_pcX.log")),
        fifo(xfr + QStringLiteral("/Batchfiles/_Flag_SrcDirChg.log")),
        fifo(xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb")),
        fifo(xfr + QStringLiteral("/Unallocated/a.jpg")),
        fifo(xfr + QStringLiteral("/Unallocated/sub/b.jpg")),
    };
    write(xfr + QStringLiteral("/Unallocated/c.jpg"), "c");
    write(src(current, QStringLiteral("a.jpg")), "here"); // a taken name is compared with the incoming bytes

    switchTo(QStringLiteral("pcB"));
    ExchangeOutcome out = ImportBatchfiles(host);
    EXPECT_TRUE(out.ran);
    // Neither the batch file pipe nor the flag file pipe counts as imported, yet the import
    // reports that it ran.
    EXPECT_EQ(out.count, 0);
    EXPECT_FALSE(out.database);
    EXPECT_FALSE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcX.log")));

    answer({ MsgAnswer::Yes }); // import
    out = ImportUnallocated(host);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(TempTree::read(src(current, QStringLiteral("c.jpg"))), "c");
    EXPECT_FALSE(QFileInfo::exists(src(current, QStringLiteral("sub/b.jpg"))));
    // The pipes must still be there as pipes, neither moved nor deleted nor replaced by a file.
    for (const QString& p : pipes)
        EXPECT_TRUE(isFifo(p)) << p.toStdString();
}

TEST_F(HostileTransferTest, NamedPipesOnThePortableCopyAreNotImported)
{
    const QString portable = tree.mkdir(QStringLiteral("laptop"));
    settings(current, QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(portable));
    // Names the folder on the portable copy that is searched for photos, so the pipe and the photo
    // below it both lie in the import's path.
    write(portable + QStringLiteral("/Quorvantelmisk.ini"), "[Settings]\r\nPortCopyOrigCopyDir=Allocated\r\n");
    const QStringList pipes = {
        fifo(portable + QStringLiteral("/Allocated/x/p.jpg")),
        fifo(portable + QStringLiteral("/_Batchfile_999999999999_laptop.log")),
    };
    write(portable + QStringLiteral("/Allocated/y/q.jpg"), "q");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    const ExchangeOutcome out = ImportFromPortableCopy(host);
    // Only q.jpg counts, and it arrives with its subfolder y.
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(TempTree::read(src(current, QStringLiteral("y/q.jpg"))), "q");
    EXPECT_FALSE(QFileInfo::exists(src(current, QStringLiteral("x/p.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_999999999999_laptop.log")));
    for (const QString& p : pipes)
        EXPECT_TRUE(isFifo(p)) << p.toStdString();
}

TEST_F(HostileTransferTest, TheFlagFileWarningShowsAtMostTheStartOfLongLines)
{
    // The first line is 50,003 characters long and the second is short, so the warning has to cut
    // one path and show the other whole.
    write(xfr + QStringLiteral("/Batchfiles/_Flag_SrcDirChg.log"), "C:\\" + QByteArray(50000, 'o') + "\r\nC:\\new\r\n");
    switchTo(QStringLiteral("pcB"));
    ImportBatchfiles(host);
    ASSERT_FALSE(texts().isEmpty());
    const QString warning = texts().first();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("** WARNING **")));
    EXPECT_LT(warning.size(), 1000);
    EXPECT_TRUE(warning.contains(QStringLiteral("ooo... --> C:\\new")));
}

} // namespace
