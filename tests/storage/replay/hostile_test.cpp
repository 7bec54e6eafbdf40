/*
 * Feeds the batch replay and the start-up check files that no ordinary run would write: a named
 * pipe, a 3 GB sparse file, an overlong line, too many lines, a count at the 32-bit limit. The
 * fixture builds them in a temporary tree and answers questions through the fake presenter, whose
 * recorded requests the tests then read. A refused file must move to a name with ".refused" added,
 * while a good file beside it is still replayed. The last test drives RepaintThrottle with given
 * times, so it needs no clock.
 */
#include "batch_fakes.h"
#include "fakes.h"
#include "storage/batch/read.h"
#include "storage/replay/replay.h"
#include "storage/replay/ops.h"
#include "storage/batch/startup.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

// Batch files as another PC, or a stranger with access to the shared folders, may leave them.
class HostileBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A global outlives the fixture, so each test sets it back before it starts.
        gblnCancelJob = false;
        s = replayFoldersIn(tree);
    }
    QString data(const QString& name) const { return tree.path("data/" + name); }
    // Opening a pipe for reading normally waits for a writer, so code that opened it before
    // looking at its type could hang here.
    QString fifo(const QString& name)
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(data(name)).constData(), 0600), 0);
        return data(name);
    }
    QString sparse(const QString& name, qint64 size)
    {
        QFile f(data(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing data, so 3 GB takes almost no disk where the file system
        // keeps holes.
        EXPECT_TRUE(f.resize(size));
        return data(name);
    }
    static QByteArray header(const QByteArray& count = "0", const QByteArray& source = "C:\\Photos")
    {
        return source + "\r\nC:\\Families\r\nNumber of times processed: " + count + "\r\n";
    }
    QStringList dataFiles() const
    {
        // QDir::System lists pipes too, so one left under its old name would show.
        return QDir(s.dataDir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    RecordingHost host;
};

TEST_F(HostileBatchTest, RefusedFilesAreNamedAndSetAsideAndTheGoodOneIsReplayed)
{
    struct Case {
        const char* name;
        QString path;
        const char* reasonPart;
    } cases[] = {
        { "named pipe", fifo("_Batchfile_260101000000_PIPE.log"), "not a regular file" },
        { "sparse 3 GB", sparse("_Batchfile_260101000001_BIG.log", 3LL * 1024 * 1024 * 1024), "larger than 64 MB" },
        { "long line", tree.write("data/_Batchfile_260101000002_LONG.log", header() + QByteArray(40000, 'x') + "\r\n"),
            "line 4 is longer" },
        { "too many lines", tree.write("data/_Batchfile_260101000003_MANY.log", header() + QByteArray(1'000'001, '\n')),
            "more than 1000000 lines" },
    };
    tree.write("src/a.jpg", "a");
    const QString good = tree.write("data/_Batchfile_260101000004_GOOD.log", header() + "DS\r\na.jpg\r\n");
    seams.presenter.answers = { MsgAnswer::Yes };

    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_FALSE(QFileInfo::exists(good));
    EXPECT_FALSE(QFileInfo::exists(tree.path("src/a.jpg")));
    const QStringList texts = seams.presenter.texts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // exists() follows links and is false for a dangling one, hence the second question.
        EXPECT_FALSE(QFileInfo::exists(c.path) || QFileInfo(c.path).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(c.path + ".refused"));
        const auto box = std::find_if(texts.cbegin(), texts.cend(),
            [&](const QString& t) { return t.contains(c.path) && t.contains(QLatin1String(c.reasonPart)); });
        // Must end the test on failure, as the next line dereferences the iterator.
        ASSERT_NE(box, texts.cend()) << texts.join("\n---\n").toStdString();
        EXPECT_TRUE(box->endsWith(QFileInfo(c.path).fileName() + ".refused and will not be read again."));
    }

    // The next replay (the next start-up) meets none of them again.
    seams.presenter.requests.clear();
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(HostileBatchTest, StartUpSetsAsideACurrentFileItCannotRead)
{
    for (const bool pipe : { true, false }) {
        SCOPED_TRACE(pipe ? "named pipe" : "sparse file");
        seams.presenter.requests.clear();
        // Both rounds use one name, so the pipe must be gone before the sparse file is made. With
        // ".refused" then taken, the second file gets ".refused-2".
        const QString current = pipe ? fifo("_Batchfile_999999999999_HOME.log")
                                     : sparse("_Batchfile_999999999999_HOME.log", 3LL * 1024 * 1024 * 1024);
        BatchStartupInput in;
        in.createBatchs = "1";
        in.srcDir = s.srcDir;
        in.tgtDir = s.tgtDir;
        in.dataDir = s.dataDir;
        in.pcName = "HOME";
        EXPECT_EQ(checkBatchStartup(in), current);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_EQ(seams.presenter.requests[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(current));
        EXPECT_FALSE(QFileInfo::exists(current));
    }
    EXPECT_EQ(dataFiles(),
        (QStringList { "_Batchfile_999999999999_HOME.log.refused", "_Batchfile_999999999999_HOME.log.refused-2" }));
}

TEST_F(HostileBatchTest, HugeHeaderCountStaysPositiveAndLongHeaderLinesAreCutInTheQuestion)
{
    // 30003 characters with the drive: far too long for a message box, yet short enough for the
    // file to be accepted and replayed.
    const QByteArray longSource = "C:\\" + QByteArray(30000, 'p');
    tree.write("src/a.jpg", "a");
    const QString path
        = tree.write("data/_Batchfile_260101000000_OTHER.log", header("2147483647", longSource) + "DS\r\na.jpg\r\n");
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    ASSERT_GE(seams.presenter.requests.size(), 2u);
    const QString question = seams.presenter.requests[0].text;
    EXPECT_LT(question.size(), 2000);
    EXPECT_TRUE(question.contains("Source Dir = C:\\ppp"));
    EXPECT_TRUE(question.contains("ppp...\nTarget Dir = C:\\Families"));
    EXPECT_TRUE(seams.presenter.requests[1].text.contains("processed 2147483647 times"));
    EXPECT_FALSE(QFileInfo::exists(path));
    const QStringList done = QDir(data("Batchfiles Done")).entryList(QDir::Files);
    ASSERT_EQ(done.size(), 1);
    const QByteArray copy = TempTree::read(data("Batchfiles Done/" + done[0]));
    // 2147483647 is the largest 32-bit signed value, so counting this run must leave it there
    // instead of wrapping to a negative number. Only the tail is printed on failure because the
    // source line is so long.
    EXPECT_TRUE(copy.contains("\r\nNumber of times processed: 2147483647\r\nDS\r\n")) << copy.right(100).constData();
}

TEST(RepaintThrottle, OneRepaintPerIntervalAtMost)
{
    RepaintThrottle t(50);
    struct Step {
        qint64 ms;
        // The 50 ms run from the last repaint that was due: 99 is 49 after 50 and waits, 100 is
        // due. The refused call at 49 does not put off the one at 50, and the long gap before 400
        // earns one repaint, not several.
        bool due;
    } steps[] = { { 0, true }, { 1, false }, { 49, false }, { 50, true }, { 60, false }, { 99, false }, { 100, true },
        { 400, true }, { 401, false } };
    for (const Step& s : steps)
        EXPECT_EQ(t.due(s.ms), s.due) << s.ms;
    t.reset();
    // Only 2 ms after the repaint at 400, so it is due solely because of the reset.
    EXPECT_TRUE(t.due(402));
}

} // namespace
