/*
 * Tests the startup check that asks about an overlong batchfile, along with the line counter and
 * the on/off test it is used with. The fixture builds the check's input around a temporary folder,
 * and its callbacks record whether the feature was turned off and which files were trashed.
 * Scripted presenter answers steer the check from one question to the next, and the tests compare
 * its returned path, the questions and the file on disk.
 */
#include "fakes.h"
#include "storage/batch/file.h"
#include "storage/batch/startup.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray linesOf(int count, const QByteArray& eol = "\r\n")
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "line" + eol;
    return out;
}

class StartupTest : public ::testing::Test {
protected:
    // The callbacks capture this fixture, so the input must not outlive the test. Each call makes
    // a fresh value, which lets a test change one field without touching the others.
    BatchStartupInput input()
    {
        BatchStartupInput in;
        in.createBatchs = "1";
        in.srcDir = tree.mkdir("src");
        in.tgtDir = tree.mkdir("tgt");
        in.dataDir = tree.path();
        in.pcName = "HOME";
        in.turnOff = [this] {
            ++turnedOff;
            return true;
        };
        // It really removes the file, so a test can check the disk as well as the recorded path.
        in.trash = [this](const QString& p) {
            trashed << p;
            return QFile::remove(p);
        };
        return in;
    }
    QString current() const { return tree.path("_Batchfile_999999999999_HOME.log"); }

    TempTree tree;
    FakeSeams seams;
    int turnedOff = 0;
    QStringList trashed;
};

} // namespace

TEST(BatchStartupCount, CountsEveryKindOfLineEnd)
{
    TempTree tree;
    EXPECT_EQ(countBatchfileLines(tree.write("a", "a\r\nb\r\n")), 2);
    // The unended last line counts too: a, b and c make 3.
    EXPECT_EQ(countBatchfileLines(tree.write("b", "a\rb\rc")), 3);
    EXPECT_EQ(countBatchfileLines(tree.write("c", "a\n\nb\n")), 3);
    EXPECT_EQ(countBatchfileLines(tree.write("d", "")), 0);
    // A missing file gives -1, which keeps it apart from an empty one with 0 lines.
    EXPECT_EQ(countBatchfileLines(tree.path("missing")), -1);
    // A CR LF split across read blocks is still one line end.
    QByteArray big(65535, 'x');
    // The CR is byte 65,536, the last of a 64 KiB stretch, and the LF is the first byte after it.
    // Counting them separately would give 3 instead of 2.
    big += "\r\nz";
    EXPECT_EQ(countBatchfileLines(tree.write("e", big)), 2);
}

TEST(BatchStartupPredicate, OnOnlyForOne)
{
    EXPECT_TRUE(batchFilesOn("1"));
    EXPECT_TRUE(batchFilesOn(" 1 "));
    EXPECT_FALSE(batchFilesOn("0"));
    EXPECT_FALSE(batchFilesOn(""));
    EXPECT_FALSE(batchFilesOn("True")); // reads as -1
    EXPECT_FALSE(batchFilesOn("2"));
}

TEST_F(StartupTest, ThresholdsAndScriptedAnswers)
{
    struct Case {
        int lines;
        std::deque<MsgAnswer> answers;
        size_t questions;
        // The limit lies between the first two rows: 2500 lines ask nothing and 2501 ask. The
        // second question comes only after No to the first, and only No then Yes turns the feature
        // off.
        bool turnedOff;
    } cases[] = {
        { 2500, {}, 0, false },
        { 2501, { MsgAnswer::Yes }, 1, false },
        { 2501, { MsgAnswer::No, MsgAnswer::No }, 2, false },
        { 2501, { MsgAnswer::No, MsgAnswer::Yes }, 2, true },
    };
    for (const Case& c : cases) {
        // Written anew for every case, so that each starts with its own line count.
        tree.write("_Batchfile_999999999999_HOME.log", linesOf(c.lines));
        seams.presenter.requests.clear();
        seams.presenter.answers = c.answers;
        turnedOff = 0;
        const QString result = checkBatchStartup(input());
        EXPECT_EQ(seams.presenter.requests.size(), c.questions) << c.lines;
        EXPECT_EQ(turnedOff == 1, c.turnedOff);
        EXPECT_EQ(result, c.turnedOff ? QString() : current());
        EXPECT_EQ(QFileInfo::exists(current()), !c.turnedOff);
        if (c.questions > 0) {
            EXPECT_EQ(seams.presenter.requests[0].text,
                "There are a large number of entries in the current batchfile.  Are you sure that you intended "
                "the batch feature to be on?");
            EXPECT_FALSE(seams.presenter.requests[0].appBox);
            EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::Yes);
        }
        if (c.questions > 1) {
            EXPECT_EQ(
                seams.presenter.requests[1].text, "Shall I turn the feature off and delete the current batchfile?");
        }
    }
    // The list is not cleared between cases, so a single entry proves that only the last case
    // trashed the file.
    EXPECT_EQ(trashed, QStringList { current() });
}

TEST_F(StartupTest, OffLockedOrWithoutFoldersAsksNothing)
{
    tree.write("_Batchfile_999999999999_HOME.log", linesOf(3000, "\r"));
    BatchStartupInput off = input();
    off.createBatchs = "True";
    EXPECT_EQ(checkBatchStartup(off), "");
    BatchStartupInput locked = input();
    locked.createBatchsLocked = true;
    // A locked setting or a missing source folder skips the questions but still returns the live
    // path, while the off setting above returns an empty one.
    EXPECT_EQ(checkBatchStartup(locked), current());
    BatchStartupInput noSrc = input();
    noSrc.srcDir.clear();
    EXPECT_EQ(checkBatchStartup(noSrc), current());
    // This must come before the next call, which adds a request.
    EXPECT_TRUE(seams.presenter.requests.empty());
    // The 3,000 CR-ended lines do count.
    EXPECT_EQ(checkBatchStartup(input()), current());
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}
