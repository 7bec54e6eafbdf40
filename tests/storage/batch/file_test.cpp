/*
 * Checks how one PC's batchfile is named, written, closed and finally cleared away. The pure
 * functions come first: names, line splitting, and the path from full file names through
 * batchArguments to the bytes of formatBatchBlock. BatchFileWriter is then run on real files in a
 * TempTree, where a file is a header of two folders and a counter followed by appended blocks. The
 * last tests cover the renaming at close and the cleanup of processed copies. Times are passed in
 * as arguments, so the expected names do not depend on the clock.
 */
#include "fakes.h"
#include "file_size_limit.h"
#include "storage/batch/file.h"
#include "temp_tree.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <utime.h>

using namespace qv;
using qv::test::TempTree;

TEST(BatchFileNames, CurrentClosedAndProcessedNames)
{
    // The closed name carries year, month, day, hour, minute and second in two digits each,
    // 260115143005. The processed copy puts the same time without seconds, 2601151430, in front of
    // the whole old name. The current file has twelve nines in that place, which is why it sorts
    // last.
    const QDateTime t(QDate(2026, 1, 15), QTime(14, 30, 5));
    EXPECT_EQ(batchCurrentFileName("PC-A"), "_Batchfile_999999999999_PC-A.log");
    EXPECT_EQ(batchCurrentFileName(""), "_Batchfile_999999999999_.log");
    EXPECT_EQ(batchClosedFileName("PC-A", t), "_Batchfile_260115143005_PC-A.log");
    EXPECT_EQ(batchDoneCopyName("_Batchfile_260115143005_PC-A.log", t), "2601151430_Batchfile_260115143005_PC-A.log");
    // A closed file sorts before the current one of the same PC.
    EXPECT_LT(batchClosedFileName("PC-A", t), batchCurrentFileName("PC-A"));
}

TEST(BatchFileNames, OwnFilesMatchCaseSensitively)
{
    EXPECT_TRUE(isBatchFileOfPc("_Batchfile_999999999999_PC-A.log", "PC-A"));
    EXPECT_TRUE(isBatchFileOfPc("_Batchfile_260115143005_PC-A.log", "PC-A"));
    EXPECT_FALSE(isBatchFileOfPc("_Batchfile_260115143005_pc-a.log", "PC-A"));
    // The PC name must follow the twelve digits and their underscore directly. A test of the
    // ending alone would claim the file of a PC called X_PC-A.
    EXPECT_FALSE(isBatchFileOfPc("_Batchfile_260115143005_X_PC-A.log", "PC-A"));
    EXPECT_FALSE(isBatchFileOfPc("_Batchfile_260115143005_PC-AB.log", "PC-A"));
    EXPECT_TRUE(isBatchFileOfPc("_Batchfile_999999999999_.log", ""));
}

TEST(BatchFileFormat, LinesSplitAtCrLfCrOrLf)
{
    // An ending closes a line rather than opening a new one, so text that ends in CR LF gives no
    // extra empty line, while a blank line in the middle is kept.
    const QStringList want { "a", "", "b", "c" };
    EXPECT_EQ(splitBatchLines("a\r\n\r\nb\r\nc\r\n"), want);
    EXPECT_EQ(splitBatchLines("a\r\rb\rc\r"), want);
    EXPECT_EQ(splitBatchLines("a\n\nb\nc"), want);
    // CR LF counts as one ending and the LF after it as the blank line; taking each character by
    // itself would give two blank lines.
    EXPECT_EQ(splitBatchLines("a\r\n\nb\rc"), want);
    EXPECT_TRUE(splitBatchLines("").isEmpty());
    EXPECT_EQ(splitBatchLines("\xc3\xa9t\xc3\xa9"), QStringList { QString::fromUtf8("été") });
}

TEST(BatchFileFormat, RelativePathsFromNormalisedFolders)
{
    struct Case {
        const char* folder;
        const char* path;
        std::optional<QString> want;
    } cases[] = {
        { "/p/src", "/p/src/a.jpg", QString("a.jpg") },
        { "/p/src/", "/p/src/2025/Jan/a.jpg", QString("2025\\Jan\\a.jpg") },
        { "/p/./src", "/p/src//sub/../a.jpg", QString("a.jpg") },
        { "/p/src", "/p/srcother/a.jpg", std::nullopt }, // a prefix of the text, not a folder above
        { "/p/src", "/p/src", std::nullopt },
        { "/p/src", "/p/other/a.jpg", std::nullopt },
        { "/p/src", "/p/src/../other/a.jpg", std::nullopt },
        { "/p/src", "/p/src/bad\\name.jpg", std::nullopt },
        { "/p/src", "/p/src/line\nbreak.jpg", std::nullopt },
        { "/p/src", "/p/src/cr\r.jpg", std::nullopt },
        { "", "/p/src/a.jpg", std::nullopt },
    };
    // Both sides are normalised before they are compared: "/p/src/../other/a.jpg" begins with the
    // folder as text but lies in /p/other. A backslash in a name would read as a folder separator
    // in the result, and a line break would split the argument in two.
    for (const Case& c : cases)
        EXPECT_EQ(relativeBatchPath(c.folder, c.path), c.want) << c.folder << " " << c.path;
}

TEST(BatchFileFormat, GoldenBlocksForEveryCode)
{
    // CS takes a path below src and then one below tgt, DTF one below tgt, and NS a path below src
    // with a bare name. DTD and NTD take bare folder names, which are written unchanged.
    const QString src = "/home/u/Photos", tgt = "/home/u/Families";
    struct Case {
        BatchCode code;
        QStringList given;
        QByteArray bytes;
    } cases[] = {
        { BatchCode::CS, { src + "/2025/a_12.jpg", tgt + "/Ann Lee/a.jpg" },
            "CS\r\n2025\\a_12.jpg\r\nAnn Lee\\a.jpg\r\n" },
        { BatchCode::NS, { src + "/2025/a.jpg", "a_12.jpg" }, "NS\r\n2025\\a.jpg\r\na_12.jpg\r\n" },
        { BatchCode::DS, { src + "/a.jpg" }, "DS\r\na.jpg\r\n" },
        { BatchCode::MS, { src + "/a.jpg" }, "MS\r\na.jpg\r\n" },
        { BatchCode::RSL, { src + "/a.jpg" }, "RSL\r\na.jpg\r\n" },
        { BatchCode::RSR, { src + "/x/a.jpg" }, "RSR\r\nx\\a.jpg\r\n" },
        { BatchCode::DTF, { tgt + "/Ann Lee/a.jpg" }, "DTF\r\nAnn Lee\\a.jpg\r\n" },
        { BatchCode::DTD, { "Ann Lee" }, "DTD\r\nAnn Lee\r\n" },
        { BatchCode::NTD, { "Ann Lee", "Ann Lee-Smith" }, "NTD\r\nAnn Lee\r\nAnn Lee-Smith\r\n" },
    };
    for (const Case& c : cases) {
        const auto args = batchArguments(c.code, c.given, src, tgt);
        // Stops the test here when the arguments were refused, because reading *args from an empty
        // optional is undefined.
        ASSERT_TRUE(args) << batchCodeText(c.code).toStdString();
        EXPECT_EQ(formatBatchBlock(c.code, *args), c.bytes);
    }
    // Refused: a path of the wrong folder, a name with a separator, a wrong count.
    EXPECT_FALSE(batchArguments(BatchCode::CS, { tgt + "/a.jpg", tgt + "/b.jpg" }, src, tgt));
    EXPECT_FALSE(batchArguments(BatchCode::NS, { src + "/a.jpg", "x\\y.jpg" }, src, tgt));
    EXPECT_FALSE(batchArguments(BatchCode::NTD, { "Ann", "Ann\nLee" }, src, tgt));
    EXPECT_FALSE(batchArguments(BatchCode::DS, { src + "/a.jpg", src + "/b.jpg" }, src, tgt));
    // Called without batchArguments, so formatBatchBlock has to refuse by itself: written out, the
    // text after the line break would stand as a code on a line of its own.
    EXPECT_FALSE(formatBatchBlock(BatchCode::DS, { "a\r\nDTD" }));
    EXPECT_FALSE(formatBatchBlock(BatchCode::NS, { "a.jpg", "DS" })); // would end the block for a reader
}

TEST(BatchFileWriter, NewFileGetsHeaderThenBlocksAreAppended)
{
    TempTree tree;
    const QString path = tree.path("_Batchfile_999999999999_PC-A.log");
    const QString src = tree.path("src"), tgt = tree.path("tgt");
    {
        // The writer's scope ends before the file is opened again, so the second block goes
        // through a new writer that finds an existing file.
        BatchFileWriter w;
        ASSERT_TRUE(w.open(path, src, tgt));
        EXPECT_TRUE(w.add(BatchCode::DS, { src + "/a.jpg" }));
        // A refused block returns false and adds no bytes, as the expected content below shows.
        EXPECT_FALSE(w.add(BatchCode::DS, { "/elsewhere/b.jpg" }));
        EXPECT_FALSE(w.add(BatchCode::NS, { src + "/a.jpg", "new\nname.jpg" }));
    }
    {
        BatchFileWriter w;
        // The file already has its header, so the folders given now do not replace the ones
        // written first.
        ASSERT_TRUE(w.open(path, "/changed", "/changed"));
        EXPECT_TRUE(w.add(BatchCode::DTD, { "Ann Lee" }));
    }
    const QByteArray want = src.toUtf8() + "\r\n" + tgt.toUtf8()
        + "\r\nNumber of times processed: 0\r\nDS\r\na.jpg\r\nDTD\r\nAnn Lee\r\n";
    EXPECT_EQ(TempTree::read(path), want);
}

TEST(BatchFileWriter, ABlockThatDoesNotFitLeavesNothingOfItself)
{
    TempTree tree;
    const QString path = tree.path("_Batchfile_999999999999_PC-A.log");
    const QString src = tree.path("src"), tgt = tree.path("tgt");
    BatchFileWriter w;
    ASSERT_TRUE(w.open(path, src, tgt));
    ASSERT_TRUE(w.add(BatchCode::DS, { src + "/a.jpg" }));
    // Read while the writer is still open, so add must have handed its bytes to the file by the
    // time it returns.
    const QByteArray before = TempTree::read(path);
    {
        // The block is 21 bytes long and 8 fit: "NS", CR LF and "b.jp". The write thus fails
        // halfway, and the writer has to cut the file back to its old length.
        qv::test::ScopedFileSizeLimit fullDisk(before.size() + 8); // room for "NS" and part of a name
        EXPECT_FALSE(w.add(BatchCode::NS, { src + "/b.jpg", "b_12.jpg" }));
        EXPECT_EQ(TempTree::read(path), before);
    }
    // The same writer goes on after the failure, and the new block must start exactly where the
    // last whole one ended.
    EXPECT_TRUE(w.add(BatchCode::DS, { src + "/c.jpg" }));
    EXPECT_EQ(TempTree::read(path), before + "DS\r\nc.jpg\r\n");

    // Nor a header cut short.
    const QString other = tree.path("_Batchfile_999999999999_PC-B.log");
    {
        qv::test::ScopedFileSizeLimit fullDisk(5);
        BatchFileWriter w2;
        EXPECT_FALSE(w2.open(other, src, tgt));
    }
    // QFileInfo gives size 0 for a missing file too, so it does not matter whether the failed open
    // leaves an empty file or none.
    EXPECT_EQ(QFileInfo(other).size(), 0);
}

// A second close within one second takes the next second's name: under the first name the file
// could meet the first one still waiting in the transfer folder and never leave this PC.
TEST(BatchFileName, ClosingTwiceInOneSecondNamesTheSecondFileForTheNextSecond)
{
    TempTree tree;
    const QDateTime t(QDate(2026, 1, 10), QTime(9, 0, 0));
    const QString current = tree.write("_Batchfile_999999999999_PC-A.log", "first");
    // The path returned is that of the current name, even though the file has just been renamed
    // and nothing exists there until the next write.
    EXPECT_EQ(setBatchfileNameIn(tree.path(), "PC-A", true, t), current);
    const QString closed = tree.path("_Batchfile_260110090000_PC-A.log");
    EXPECT_EQ(TempTree::read(closed), "first");
    EXPECT_FALSE(QFileInfo::exists(current));

    // Still here: the next second.
    tree.write("_Batchfile_999999999999_PC-A.log", "second");
    EXPECT_EQ(setBatchfileNameIn(tree.path(), "PC-A", true, t), current);
    EXPECT_EQ(TempTree::read(closed), "first");
    EXPECT_EQ(TempTree::read(tree.path("_Batchfile_260110090001_PC-A.log")), "second");
    EXPECT_FALSE(QFileInfo::exists(current));

    // Exported already (its record in Batchfiles Done, another PC's of that second aside): the next free one.
    QFile::remove(closed);
    // Second 00 is now taken by this record and second 01 by the file still in the folder, so the
    // third close gets 02. PC-B's record for 02 does not block it, as the names differ in the PC.
    tree.write("Batchfiles Done/2601100900_Batchfile_260110090000_PC-A.log", "first");
    tree.write("Batchfiles Done/2601100900_Batchfile_260110090002_PC-B.log", "theirs");
    tree.write("_Batchfile_999999999999_PC-A.log", "third");
    EXPECT_EQ(setBatchfileNameIn(tree.path(), "PC-A", true, t), current);
    EXPECT_FALSE(QFileInfo::exists(closed));
    EXPECT_EQ(TempTree::read(tree.path("_Batchfile_260110090002_PC-A.log")), "third");

    // Without close nothing is renamed.
    tree.write("_Batchfile_999999999999_PC-A.log", "fourth");
    EXPECT_EQ(setBatchfileNameIn(tree.path(), "PC-A", false, t.addSecs(5)), current);
    EXPECT_EQ(TempTree::read(current), "fourth");
}

namespace {
// Returns void because ASSERT_EQ leaves the function with a plain return; a failure ends this
// helper but not the test that called it.
void setMtime(const QString& path, const QDateTime& when)
{
    utimbuf times { when.toSecsSinceEpoch(), when.toSecsSinceEpoch() };
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}
} // namespace

TEST(BatchFileCleanup, TrashesCopiesOlderThan31DaysBeforeMidnight)
{
    TempTree tree;
    qv::test::FakeRecycleBin bin;
    // Puts the fake in place of the recycle bin for this test. It is declared after bin and so is
    // destroyed first, which keeps the seam from pointing at a dead object.
    qv::ScopedSeam<RecycleBin> s(&bin);
    // 31 days before March 14 is February 11 and 32 days before is February 10, so the two copies
    // lie on either side of the limit. The text file is far older but stays, because its name is
    // not that of a processed copy.
    const QDateTime now(QDate(2026, 3, 14), QTime(10, 0));
    const QString keptNoon = tree.write("Batchfiles Done/2602111200_Batchfile_1_A.log");
    const QString old = tree.write("Batchfiles Done/2602101200_Batchfile_2_A.log");
    const QString other = tree.write("Batchfiles Done/notes.txt");
    setMtime(keptNoon, QDateTime(now.date().addDays(-31), QTime(12, 0)));
    setMtime(old, QDateTime(now.date().addDays(-32), QTime(12, 0)));
    setMtime(other, QDateTime(now.date().addDays(-90), QTime(12, 0)));
    cleanupOldBatchfilesIn(tree.path(), now);
    EXPECT_EQ(bin.trashed, QStringList { old });
    EXPECT_TRUE(QFileInfo::exists(keptNoon));
    EXPECT_TRUE(QFileInfo::exists(other));
    // A data folder without the subfolder: nothing happens.
    TempTree empty;
    cleanupOldBatchfilesIn(empty.path(), now);
    // Still the one entry from the first run, as the bin is shared by both calls.
    EXPECT_EQ(bin.trashed.size(), 1);
}
