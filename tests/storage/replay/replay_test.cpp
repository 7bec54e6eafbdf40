/*
 * Replays batch files that other PCs left in the data folder, and checks what becomes of the
 * photos, of the batch file and its processed copy, and of the boxes shown. A test writes photos
 * and a batch file into a temporary tree, queues the answers to the coming questions, and then
 * runs the replay with recording file operations and a recording host. The answers must be queued
 * before the run, because the replay asks while it runs. Within one test, successive replays share
 * the data folder's record, the requests, the opened copies and the recorded calls, so loops clear
 * what would blur the next round.
 */
#include "batch_fakes.h"
#include "fakes.h"
#include "file_size_limit.h"
#include "foundation/globals.h"
#include "platform/app_error.h"
#include "storage/local/store.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/replay/report.h"
#include "temp_tree.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The test framework builds a new fixture for each test, so tree, settings and fakes start fresh.
// The cancel flag is the exception: it is a program-wide global and has to be put back by hand.
class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A test that cancels sets this global, and it outlives the fixture. Without the reset, a
        // cancel could reach into the next test of the same process.
        gblnCancelJob = false;
        // This folder lies beside the photo folders, where no command of a batch file may reach.
        // snapshot() includes it, so a change made there shows up as a difference.
        tree.mkdir("outside");
        s = replayFoldersIn(tree);
    }

    // A batch file of another PC: header with the count n, then the body lines, each ended by eol.
    QString batch(const QString& name, int n, const QStringList& body, const QByteArray& eol = "\r\n")
    {
        // The two folders are the writing PC's and do not exist here; the commands below them
        // carry paths relative to those folders. With n = 0 and the body DS, 39.jpg the file has
        // five lines: three of header, then the code and its argument.
        QByteArray bytes
            = "C:\\Photos" + eol + "C:\\Families" + eol + "Number of times processed: " + QByteArray::number(n) + eol;
        // Each element becomes one whole line, so an empty string gives an empty line. Tests use
        // that for a missing argument and for the gap before a note.
        for (const QString& line : body)
            bytes += line.toUtf8() + eol;
        // The path comes back so that a test can check later whether the replay deleted the file,
        // kept it or shortened it.
        return tree.write("data/" + name, bytes);
    }
    // The result is false when a command failed or the replay was cancelled or had to stop. Source
    // files that are merely not found leave it true, as do files the user declined.
    bool run() { return runBatchReplay(s, ops, host); }
    QByteArray doneCopy(const QString& name) const
    {
        // A processed copy is named by a ten-digit stamp followed by the batch file's own name.
        // The stamp is the same in every replay here, so two rounds with one batch file name also
        // share one copy path.
        return TempTree::read(tree.path("data/Batchfiles Done/2603141000" + name));
    }
    // Every file under the photo folders and the outside folder, with its content.
    QStringList snapshot() const
    {
        QStringList out;
        // Folders are listed along with files, so an empty folder made or removed counts as a
        // change too.
        for (const char* folder : { "src", "tgt", "outside", "putaside" }) {
            // System entries are asked for because links that lead nowhere are listed only with
            // that filter. Links to folders are not followed, so the files in the outside folder
            // appear once, under their real path.
            QDirIterator it(tree.path(folder), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString p = it.next();
                // A link is noted as a link and not read, since reading would give its target's
                // content, and a link to itself has none.
                out << p + "=" + (QFileInfo(p).isSymLink() ? "link" : QString::fromUtf8(TempTree::read(p)));
            }
        }
        // The iterator promises no order, so two snapshots can be compared only after sorting.
        out.sort();
        return out;
    }

    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    // Its failOn and resizedResult settings last until a test changes them, and its calls list
    // grows over successive runs until it is cleared.
    FsReplayOps ops;
    RecordingHost host;
};

// Whatever line ends came in, the copy has CR LF, and its count is one higher than the batch
// file's. Each command is followed by its result line. The stray line belongs to no command and is
// left out.
const QByteArray kProcessedFromAnyLineEnds = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 1\r\n"
                                             "CS\r\n2025\\a.jpg\r\nAnn Lee\\a.jpg\r\nResults: ok\r\n"
                                             "NS\r\n2025\\a.jpg\r\na_7.jpg\r\nResults: ok\r\n"
                                             "DS\r\ngone.jpg\r\nResults: ok, not here\r\n"
                                             "RSL\r\nmissing.jpg\r\nResults: source file not found\r\n";

} // namespace

TEST_F(ReplayTest, ProcessedCopyIsByteExactFromCrLfCrAndLfInput)
{
    for (const QByteArray& eol : { QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n") }) {
        tree.write("src/2025/a.jpg", "photo");
        // The round before renamed a.jpg to this name. Left in place, it would stand in the way of
        // the same rename in the next round.
        QFile::remove(tree.path("src/2025/a_7.jpg"));
        QFile::remove(tree.path("tgt/Ann Lee/a.jpg")); // each line end on a PC of its own
        // The store is closed before its file is removed, so that the next replay opens a new
        // record and does not go on with the open one, which already knows these commands.
        LocalStore::closeAll();
        QFile::remove(tree.path("data/") + LocalStore::fileName());
        const QString name = "_Batchfile_260110090000_OTHER.log";
        const QString path = batch(name, 0,
            { "CS", "2025\\a.jpg", "Ann Lee\\a.jpg", "NS", "2025\\a.jpg", "a_7.jpg", "stray line", "DS", "gone.jpg",
                "RSL", "missing.jpg" },
            eol);
        // The first answer accepts the batch file. The second declines the report on source files
        // not found, which missing.jpg brings about at the end.
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
        EXPECT_TRUE(run());
        EXPECT_EQ(doneCopy(name), kProcessedFromAnyLineEnds) << eol.toHex().constData();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(TempTree::read(tree.path("tgt/Ann Lee/a.jpg")), "photo");
        EXPECT_EQ(TempTree::read(tree.path("src/2025/a_7.jpg")), "photo");
        // The 4 matches the commands CS, NS, DS and RSL; the stray line between them is not
        // counted.
        EXPECT_EQ(host.shows.back(), "4 Processing batchfile...");
    }
}

// A family folder that another PC deleted or renamed and that never was here: its end is what was asked for.
TEST_F(ReplayTest, TheDeleteOrRenameOfAFamilyFolderThatIsNotHereIsOk)
{
    const struct {
        QStringList block;
        const char* result;
    } cases[] = {
        { { "DTD", "Gone Family" }, "Results: ok" },
        { { "NTD", "Gone Family", "New Family" }, "Results: ok, no folder of that family is here" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.join(' ').toStdString());
        const QString name = "_Batchfile_260110090000_OTHER.log";
        // Both rounds use the same copy path, so the earlier copy goes first and doneCopy() can
        // only find this round's.
        QDir(tree.path("data/Batchfiles Done")).removeRecursively();
        seams.presenter.requests.clear();
        batch(name, 0, c.block);
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(run());
        // For the first case the copy must end in DTD, Gone Family and Results: ok, each on its
        // own line.
        EXPECT_TRUE(doneCopy(name).endsWith((c.block.join("\r\n") + "\r\n" + c.result + "\r\n").toUtf8()))
            << doneCopy(name).constData();
        EXPECT_FALSE(seams.presenter.texts().join('\n').contains(QLatin1String("There were errors")));
        // With no old folder to rename, the rename must not make an empty folder under the new
        // name either.
        EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/New Family")));
    }
}

TEST_F(ReplayTest, HostileArgumentsAreRefusedAndTouchNothing)
{
    tree.write("src/a.jpg", "A");
    tree.write("src/b.jpg", "B");
    tree.write("tgt/Fam/a.jpg", "FA");
    tree.mkdir("tgt/Fam2x");
    tree.write("outside/sentinel.jpg", "S");
    tree.write("outside/x", "X");
    tree.write("outside/Fam/a.jpg", "OA");
    // A path through such a link looks as if it stayed inside the photo folder but ends in the
    // outside folder. Checking the text of a path for climbing parts is therefore not enough; the
    // links have to be resolved too.
    ASSERT_TRUE(QFile::link(tree.path("outside"), tree.path("src/link")));
    ASSERT_TRUE(QFile::link(tree.path("outside"), tree.path("tgt/link")));
    ASSERT_TRUE(QFile::link(tree.path("outside/sentinel.jpg"), tree.path("src/sl.jpg")));
    ASSERT_TRUE(QFile::link(tree.path("outside/sentinel.jpg"), tree.path("tgt/sl.jpg")));
    // The link points to its own name, so it can never be resolved. The replay must refuse a path
    // through it, not take the failed lookup for a file that is just missing.
    ASSERT_TRUE(QFile::link("loop", tree.path("src/loop")));
    ASSERT_TRUE(QFile::link("loop", tree.path("tgt/loop")));
    // Batch files write paths with backslashes, so the absolute path is given in that form to be
    // read as a path.
    const QString absolute = tree.path("outside/sentinel.jpg").replace('/', '\\');

    // Each code comes with arguments that would work on the files above. The loops replace one of
    // them at a time, so a refusal can only be due to the replaced one.
    struct Code {
        const char* code;
        QStringList valid;
    } codes[] = {
        { "CS", { "a.jpg", "Fam\\new.jpg" } },
        { "NS", { "a.jpg", "c.jpg" } },
        { "DS", { "a.jpg" } },
        { "MS", { "a.jpg" } },
        { "RSL", { "a.jpg" } },
        { "RSR", { "a.jpg" } },
        { "DTF", { "Fam\\a.jpg" } },
        { "DTD", { "Fam" } },
        { "NTD", { "Fam", "Fam3" } },
    };
    // The list mixes paths that climb out, absolute and drive paths, an empty line, doubled
    // separators, a leading dot folder, links and what lies behind them, and names ending in a
    // blank. Forward slashes are tried as well as backslashes.
    const QStringList refused { "..\\..\\x", "..\\outside\\sentinel.jpg", absolute, "\\outside\\x", "C:\\x", "",
        "a.jpg\\..\\..\\outside\\x", ".\\a.jpg", "Fam\\\\a.jpg", "link\\sentinel.jpg", "link\\Fam\\a.jpg", "link",
        "sl.jpg", "x/../../outside/x", "loop\\a.jpg", "loop", " ", "Fam ", "Fam\\a.jpg " };
    // One snapshot serves all rounds, as no round may change anything. A single slip would
    // therefore make the later rounds fail too; the first failing trail names the cause.
    const auto before = snapshot();
    int n = 0;
    for (const Code& c : codes) {
        for (int arg = 0; arg < c.valid.size(); ++arg) {
            QStringList hostile = refused;
            // Literal names: a pattern where an existing file is expected matches nothing.
            if (arg == 0)
                hostile << "*.jpg"
                        << "?.jpg";
            for (const QString& bad : hostile) {
                QStringList args = c.valid;
                args[arg] = bad;
                // The number is part of both stamp and PC name: 12 gives
                // _Batchfile_260110090012_P12.log. Each round thus has its own processed copy and
                // is a new batch file to the replay's record.
                const QString name = QString("_Batchfile_26011009%1_P%2.log").arg(n, 4, 10, QChar('0')).arg(n);
                ++n;
                batch(name, 0, QStringList { c.code } + args);
                seams.presenter.answers = { MsgAnswer::Yes };
                ops.calls.clear();
                run();
                const QString trail = QString("%1 arg %2 = [%3]").arg(c.code).arg(arg + 1).arg(bad);
                EXPECT_EQ(snapshot(), before) << trail.toStdString();
                const bool pattern = bad.contains('*') || bad.contains('?');
                // The snapshot shows only the end state, so the calls are checked too. Making a
                // folder path and deleting the processed batch file are allowed. A pattern is not
                // refused but taken as a literal name, so a call may carry it as long as nothing
                // matches.
                for (const QString& call : ops.changes()) {
                    const bool allowed = call.startsWith("mkpath ") || call == "kill " + tree.path("data/" + name)
                        || (pattern && call.contains(bad));
                    EXPECT_TRUE(allowed) << trail.toStdString() << ": " << call.toStdString();
                }
                if (!pattern) {
                    // An empty line is no argument: the block counts as cut short.
                    const char* want = bad.isEmpty() ? "Results: failed, command incomplete\r\n"
                                                     : "Results: failed, unsafe path refused\r\n";
                    EXPECT_TRUE(doneCopy(name).endsWith(want)) << trail.toStdString() << "\n"
                                                               << doneCopy(name).constData();
                }
            }
        }
    }
    // Each refusal counts as failed, and its copy is opened.
    EXPECT_FALSE(seams.shell.opened.isEmpty());
}

TEST_F(ReplayTest, ReplayWaitsWhileSourceOrTargetFolderIsMissing)
{
    const QString path = batch("_Batchfile_260110090000_OTHER.log", 0, { "DS", "a.jpg" });
    tree.write("src/a.jpg");
    // An unset folder and one that does not exist are each tried as target and as source, four
    // replays in all. Each returns true without a question, since waiting is not a failure: a
    // delete replayed against an absent folder would otherwise be ticked off as done.
    for (const QString& missing : { QString(), tree.path("nowhere") }) {
        ReplaySettings bad = s;
        bad.tgtDir = missing;
        EXPECT_TRUE(runBatchReplay(bad, ops, host));
        bad = s;
        bad.srcDir = missing;
        EXPECT_TRUE(runBatchReplay(bad, ops, host));
    }
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
}

TEST_F(ReplayTest, SelectsOtherPcsFilesInClosingOrderAndIgnoresOwn)
{
    // By PC name AAA would come before ZZZ, but the stamp 260109170000 is earlier than
    // 260110090000, so ZZZ must be asked about first. A later file may build on names that an
    // earlier one made.
    batch("_Batchfile_260110090000_AAA.log", 0, {});
    batch("_Batchfile_260109170000_ZZZ.log", 0, {});
    // HOME is this PC's own name in the settings. Its current file, stamped with nines, and its
    // closed one are both passed over.
    batch("_Batchfile_999999999999_HOME.log", 0, {});
    batch("_Batchfile_260101000000_HOME.log", 0, {});
    seams.presenter.answers = { MsgAnswer::No, MsgAnswer::No };
    EXPECT_TRUE(run());
    // Two questions for four files show that the user is not asked about this PC's own.
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith("Found batchfile from:  ZZZ\n"));
    EXPECT_TRUE(seams.presenter.requests[1].text.startsWith("Found batchfile from:  AAA\n"));
    const QString own = tree.path("data/_Batchfile_260101000000_HOME.log");
    EXPECT_TRUE(host.traces.contains("ProcessBatchfiles: \t   Found " + own + ", not from another computer, ignore"));
    EXPECT_TRUE(host.traces.contains(
        "ProcessBatchfiles: \t   Found " + tree.path("data/_Batchfile_260110090000_AAA.log") + ", will process"));
    EXPECT_EQ(host.traces.first(), "ProcessBatchfiles: \tLooking for batchfiles to process");
    // Declined files stay for the next time.
    EXPECT_TRUE(QFileInfo::exists(tree.path("data/_Batchfile_260110090000_AAA.log")));
}

TEST_F(ReplayTest, QuestionsFollowTheHeaderCount)
{
    const QString first = "Found batchfile from:  B\n\nThis batchfile is based on:\nSource Dir = C:\\Photos\n"
                          "Target Dir = C:\\Families\n\nYour current settings are:\nSource Dir = "
        + s.srcDir + "\nTarget Dir = " + s.tgtDir
        + "\n\nIf you think the Source & Target dirs on both systems are equivalent, go ahead and process the "
          "file.\nIf not, select No and change your Settings to match.\n\nProcess it now?";
    struct Case {
        int n;
        QString second;
    } cases[] = { { 0, {} }, { 1, "already been processed 1 time. Do" }, { 2, "already been processed 2 times. Do" } };
    // The name holds X_B after the stamp, yet the question names B: the PC is what follows the
    // last underscore. Count 0 brings one question; 1 and 2 bring a second one, with singular and
    // plural wording.
    for (const Case& c : cases) {
        seams.presenter.requests.clear();
        const QString path = batch("_Batchfile_260110090000_X_B.log", c.n, {});
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
        run();
        // The second question is answered No, which must keep the file. With count 0 the file has
        // no commands at all, and it still counts as processed and is deleted.
        ASSERT_EQ(seams.presenter.requests.size(), c.second.isEmpty() ? 1u : 2u);
        EXPECT_EQ(seams.presenter.requests[0].text, first);
        EXPECT_FALSE(seams.presenter.requests[0].appBox);
        EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::Yes);
        if (!c.second.isEmpty()) {
            EXPECT_TRUE(seams.presenter.requests[1].text.contains(c.second));
            EXPECT_TRUE(seams.presenter.requests[1].text.endsWith("\n(rotations will be skipped this time)"));
            EXPECT_TRUE(QFileInfo::exists(path)); // declined
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

TEST_F(ReplayTest, CopiesResizeExceptForTheExcludedFamilyAndAFailedResizeCountsAsFailed)
{
    tree.write("src/a.jpg", "A");
    s.targetResize = true;
    s.resizeSize = 2;
    s.resizeQuality = 4;
    s.excludedFolder = "Ann Lee";
    // Ann Lee is the excluded folder and gets a plain copy, while Bo Ng gets a resized one with
    // size 2 and quality 4. The rename comes last, because both copies still need the photo under
    // its old name.
    batch("_Batchfile_260110090000_B.log", 0,
        { "CS", "a.jpg", "Ann Lee\\a.jpg", "CS", "a.jpg", "Bo Ng\\a.jpg", "NS", "a.jpg", "a(#1#2#).jpg" });
    EXPECT_TRUE(run());
    EXPECT_TRUE(ops.calls.contains("copy " + tree.path("src/a.jpg") + " > " + tree.path("tgt/Ann Lee/a.jpg")));
    EXPECT_TRUE(ops.calls.contains("resized 2 4 " + tree.path("src/a.jpg") + " > " + tree.path("tgt/Bo Ng/a.jpg")));

    // From here each resized copy reports that it was skipped after a failure. The photo is
    // written again because the first replay renamed it.
    ops.resizedResult = CopyResult::SkippedAfterFailure;
    tree.write("src/a.jpg", "A");
    const QString name = "_Batchfile_260110090001_B.log";
    batch(name, 0, { "CS", "a.jpg", "Cy\\a.jpg", "MS", "a.jpg" });
    // The put-aside also goes through the resizing copy when resizing is on. Its source may be
    // removed only once that copy exists, or the photo would be lost.
    EXPECT_FALSE(run());
    EXPECT_TRUE(doneCopy(name).contains("Cy\\a.jpg\r\nResults: failed to copy file\r\n"));
    EXPECT_TRUE(doneCopy(name).endsWith("MS\r\na.jpg\r\nResults: failed to move (with resize) file\r\n"));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg"))); // kept while its put-aside copy is missing
    EXPECT_EQ(seams.shell.opened, QStringList { tree.path("data/Batchfiles Done/2603141000" + name) });
}

TEST_F(ReplayTest, BatchOnlyIgnoresCopiesAndTargetDeletes)
{
    tree.write("src/a.jpg");
    tree.write("tgt/Fam/a.jpg");
    s.batchOnly = true;
    const QString name = "_Batchfile_260110090000_B.log";
    batch(name, 0, { "CS", "a.jpg", "Fam\\b.jpg", "DTF", "Fam\\a.jpg" });
    EXPECT_TRUE(run());
    // The copy and the target delete are both recorded as ignored. Neither counts as an error, so
    // the replay still returns true.
    EXPECT_EQ(doneCopy(name).count("Results: ignored, BatchOnly is set\r\n"), 2);
    EXPECT_TRUE(QFileInfo::exists(tree.path("tgt/Fam/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Fam/b.jpg")));
}

TEST_F(ReplayTest, RenameFallbackDeletesTheOldNameOnlyWhenItHoldsTheSamePhoto)
{
    tree.write("src/same.jpg", "P");
    tree.write("src/same_1.jpg", "P");
    tree.write("src/diff.jpg", "old");
    tree.write("src/diff_1.jpg", "new");
    tree.write("src/self.jpg", "S");
    const QString name = "_Batchfile_260110090000_B.log";
    // All three new names are taken. same.jpg may go, since same_1.jpg holds equal bytes. diff.jpg
    // must stay, as the other file is another photo. self.jpg equals its target because it is its
    // target, and deleting the old name there would delete the only copy.
    batch(name, 0, { "NS", "same.jpg", "same_1.jpg", "NS", "diff.jpg", "diff_1.jpg", "NS", "self.jpg", "self.jpg" });
    EXPECT_FALSE(run());
    EXPECT_FALSE(QFileInfo::exists(tree.path("src/same.jpg")));
    EXPECT_EQ(TempTree::read(tree.path("src/same_1.jpg")), "P");
    EXPECT_EQ(TempTree::read(tree.path("src/diff.jpg")), "old");
    EXPECT_EQ(TempTree::read(tree.path("src/diff_1.jpg")), "new");
    EXPECT_EQ(TempTree::read(tree.path("src/self.jpg")), "S");
    EXPECT_EQ(doneCopy(name),
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 1\r\n"
        "NS\r\nsame.jpg\r\nsame_1.jpg\r\nResults: ok\r\n"
        "NS\r\ndiff.jpg\r\ndiff_1.jpg\r\nResults: failed to rename file\r\n"
        "NS\r\nself.jpg\r\nself.jpg\r\nResults: failed to rename file\r\n");
    // Two failures in one copy: it is opened once.
    EXPECT_EQ(seams.shell.opened.size(), 1);
}

TEST_F(ReplayTest, PutAsideNeverReplacesAnEarlierPhoto)
{
    tree.write("src/a.jpg", "new");
    tree.write("putaside/a.jpg", "earlier");
    tree.write("src/b.jpg", "B");
    const QString name = "_Batchfile_260110090000_B.log";
    batch(name, 0, { "MS", "a.jpg", "MS", "b.jpg", "DS", "gone.jpg" });
    // The move refuses a taken name and otherwise does the real move, so the put-aside has to cope
    // with a refusal.
    struct NoReplaceOps : FsReplayOps {
        bool moveFile(const QString& s, const QString& t) override
        {
            return !QFileInfo::exists(t) && FsReplayOps::moveFile(s, t);
        }
    } noReplace;
    // The first MS finds putaside/a.jpg and fails with both photos left as they were. The commands
    // after it are still carried out, so b.jpg is put aside.
    EXPECT_FALSE(runBatchReplay(s, noReplace, host));
    EXPECT_EQ(TempTree::read(tree.path("putaside/a.jpg")), "earlier");
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "new");
    EXPECT_EQ(TempTree::read(tree.path("putaside/b.jpg")), "B");
    EXPECT_TRUE(doneCopy(name).endsWith("Results: failed to move file\r\nMS\r\nb.jpg\r\nResults: ok\r\n"
                                        "DS\r\ngone.jpg\r\nResults: ok, not here\r\n"));
}

// A delete or put aside of the other PC that fails here (a full disk) leaves the photo here: the
// closing message names it, beside the errors box, so that the user finishes it by hand.
TEST_F(ReplayTest, ADeleteOrPutAsideThatFailsHereNamesThePhoto)
{
    const struct {
        const char* code;
        const char* failing;
    } cases[] = { { "MS", "move" }, { "DS", "kill" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString photo = tree.write("src/a.jpg", "A");
        ops.failOn = { QString::fromLatin1(c.failing) };
        // The index of the case ends the stamp: 260110090000 for MS and 260110090001 for DS.
        // Separate names keep the second round from being taken for the first one's file.
        const QString name = QStringLiteral("_Batchfile_26011009000%1_B.log").arg(int(&c - cases));
        // b.jpg does not exist here. It is a source not found, not a failed removal, so the
        // message about removals must leave it out.
        batch(name, 0, { QString::fromLatin1(c.code), "a.jpg", "MS", "b.jpg" });
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_FALSE(run());
        EXPECT_TRUE(QFileInfo::exists(photo));
        const QString shown = seams.presenter.texts().join('\n');
        EXPECT_TRUE(shown.contains("could not be deleted or put aside here as the other computer did"))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(photo)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(tree.path("src/b.jpg"))) << shown.toStdString(); // not here: nothing to name
        seams.presenter.requests.clear();
        ops.failOn.clear();
    }
}

TEST_F(ReplayTest, RotationsAreSkippedWhenDoneBeforeAndAFailedOneIsReported)
{
    tree.write("src/a.jpg", "a");
    tree.write("src/b.jpg", "b");
    const QString name = "_Batchfile_260110090000_B.log";
    // The result line under a command tells what the last processing did. A turn that was ok or
    // skipped then is not done again; one that failed is. Here a.jpg stays as it is and b.jpg is
    // turned right once, from b to bR.
    batch(name, 1,
        { "RSL", "a.jpg", "Results: ok", "RSR", "b.jpg", "Results: failed to rotate file", "RSL", "b.jpg",
            "Results: skipped, already rotated" });
    // A count of 1 brings two questions: whether to process the file, and whether to do so again.
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    EXPECT_TRUE(run());
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "a");
    EXPECT_EQ(TempTree::read(tree.path("src/b.jpg")), "bR");
    // A skipped turn is recorded as already rotated, not as ok, and that line makes a third
    // processing skip it as well.
    EXPECT_EQ(doneCopy(name),
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 2\r\n"
        "RSL\r\na.jpg\r\nResults: skipped, already rotated\r\n"
        "RSR\r\nb.jpg\r\nResults: ok\r\n"
        "RSL\r\nb.jpg\r\nResults: skipped, already rotated\r\n");

    ops.failOn = { "rotate" };
    const QString failing = "_Batchfile_260110090001_B.log";
    batch(failing, 0, { "RSR", "a.jpg" });
    EXPECT_FALSE(run());
    EXPECT_TRUE(doneCopy(failing).endsWith("RSR\r\na.jpg\r\nResults: failed to rotate file\r\n"));
    EXPECT_EQ(seams.shell.opened.size(), 1);
}

TEST_F(ReplayTest, CutOffBlockAndBadHeaderDoNotEndTheReplay)
{
    tree.write("src/a.jpg");
    // Two lines are less than the three of a header. The file's stamp is the earlier one, so it
    // comes first, and the good file after it must still be processed.
    const QString bad = tree.write("data/_Batchfile_260110080000_B.log", "only\r\ntwo lines\r\n");
    const QString name = "_Batchfile_260110090000_B.log";
    batch(name, 0, { "DS", "a.jpg", "CS", "a.jpg" });
    EXPECT_FALSE(run());
    EXPECT_TRUE(doneCopy(name).endsWith("DS\r\na.jpg\r\nResults: ok\r\nCS\r\na.jpg\r\nResults: failed, command "
                                        "incomplete\r\n"));
    // A file that cannot be read as a batch file stays in place, and a box names it.
    EXPECT_TRUE(QFileInfo::exists(bad));
    const QStringList texts = seams.presenter.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(bad); }));
}

TEST_F(ReplayTest, ABlockCutShortNeverTakesTheNextBlockAsItsArguments)
{
    tree.write("src/a.jpg", "A");
    tree.write("src/b.jpg", "B");
    // The writer's disk filled after "NS" and its first argument; the next block followed.
    const QString name = "_Batchfile_260110090000_B.log";
    // The first NS has one argument and is followed by a command code, so it is cut short there
    // and DS b.jpg is carried out as its own command. The second NS has an empty line as its
    // argument. Taking DS as the new name would rename a.jpg to DS and leave b.jpg undeleted.
    batch(name, 0, { "NS", "a.jpg", "DS", "b.jpg", "NS", "a.jpg", "", "RSL", "a.jpg" });
    EXPECT_FALSE(run());
    // Only the RSL touched a.jpg: A became AL under its old name.
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "AL");
    EXPECT_FALSE(QFileInfo::exists(tree.path("src/DS")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("src/b.jpg")));
    EXPECT_TRUE(doneCopy(name).endsWith("NS\r\na.jpg\r\nResults: failed, command incomplete\r\n"
                                        "DS\r\nb.jpg\r\nResults: ok\r\n"
                                        "NS\r\na.jpg\r\nResults: failed, command incomplete\r\n"
                                        "RSL\r\na.jpg\r\nResults: ok\r\n"))
        << doneCopy(name).constData();

    // The family-folder commands take names, not paths further down.
    tree.write("tgt/Fam/sub/x.jpg", "X");
    const QString second = "_Batchfile_260110100000_B.log";
    // Fam\sub exists and lies inside the target folder, but a family folder is a single name
    // directly below it. Both commands are therefore refused, and the photo in sub stays.
    batch(second, 0, { "DTD", "Fam\\sub", "NTD", "Fam\\sub", "Other" });
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_FALSE(run());
    EXPECT_EQ(TempTree::read(tree.path("tgt/Fam/sub/x.jpg")), "X");
    EXPECT_TRUE(doneCopy(second).endsWith("Results: failed, unsafe path refused\r\nNTD\r\nFam\\sub\r\nOther\r\n"
                                          "Results: failed, unsafe path refused\r\n"))
        << doneCopy(second).constData();
}

TEST_F(ReplayTest, ARecordThatCannotBeWrittenStopsTheReplayAndKeepsWhatWasNotDone)
{
    const QString name = "_Batchfile_260110090000_B.log";
    QStringList body;
    for (int i = 0; i < 40; ++i) {
        tree.write(QString("src/%1.jpg").arg(i), "P");
        body << "DS" << QString("%1.jpg").arg(i);
    }
    const QString path = batch(name, 0, body);
    const QByteArray original = TempTree::read(path);
    tree.mkdir("data/Batchfiles Done");
    // The store is made before the size limit applies, so that the replay fails on writing its
    // processed copy and not on setting up its record.
    ASSERT_NE(LocalStore::of(tree.path("data")), nullptr); // made at the program's first start
    // whose replay found no processed copies of an older version
    ASSERT_TRUE(ReplayRecord(tree.path("data"))
                    .rebuildFromDoneCopies(tree.path("data/Batchfiles Done"), [](const QString& f) { return f; }));
    {
        // The record outgrows the disk about halfway; the shorter batch file still fits.
        ScopedFileSizeLimit fullDisk(original.size() + 100);
        // The batch file has 524 bytes, 54 of them header, and the limit is 624. A whole processed
        // copy would add 13 bytes of result to each of 40 commands, 1044 in all, so the writing
        // fails on the way.
        EXPECT_FALSE(run());
    }
    int deleted = 0;
    for (int i = 0; i < 40; ++i)
        deleted += QFileInfo::exists(tree.path(QString("src/%1.jpg").arg(i))) ? 0 : 1;
    EXPECT_GT(deleted, 0);
    EXPECT_LT(deleted, 40);
    // What is left of the batch file is exactly the commands not carried out.
    const QStringList kept = splitBatchLines(TempTree::read(path));
    // Three header lines and two lines for each command left: with 23 photos deleted, 3 + 2 * 17 =
    // 37 lines.
    ASSERT_EQ(kept.size(), 3 + 2 * (40 - deleted));
    EXPECT_EQ(kept[3], "DS");
    // Commands run in file order and the names count from 0, so the number deleted is also the
    // number of the first photo left: after 0 to 22 comes 23.jpg.
    EXPECT_EQ(kept[4], QString("%1.jpg").arg(deleted));
    const QStringList texts = seams.presenter.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
        return t.startsWith("The processed copy of a batchfile could not be written whole") && t.contains(path)
            && t.contains("kept with the commands not yet carried out");
    })) << qPrintable(texts.join("\n--\n"));

    // No room at all for the record: nothing is carried out, the file stays as it was.
    QFile::remove(path);
    const QString second = batch("_Batchfile_260110100000_B.log", 0, { "DS", "39.jpg" });
    tree.write("src/39.jpg", "P");
    {
        // With a limit of 0 not even the header of the copy can be written. The photo must still
        // be there afterwards, which shows that the record is opened before the first command is
        // carried out.
        ScopedFileSizeLimit fullDisk(0);
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_FALSE(run());
    }
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/39.jpg")));
    EXPECT_EQ(TempTree::read(second), "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\nDS\r\n39.jpg\r\n");
}

TEST_F(ReplayTest, CancelInTheSecondOfThreeFilesNeverRepeatsWhatWasDone)
{
    for (const char* p : { "1a", "1b", "2a", "2b", "2c", "3a" })
        tree.write(QString("src/%1.jpg").arg(p), "");
    // The first file runs to its end and supplies both kinds of trouble: a folder rename that
    // fails and a copy whose source is not here. These must still be reported after the cancel in
    // the second file.
    const QString f1 = batch("_Batchfile_260101000000_P1.log", 0,
        { "RSL", "1a.jpg", "RSL", "1b.jpg", "DS", "x.jpg", "NTD", "none", "other", "CS", "lost.jpg", "F\\l.jpg" });
    // The rename fails: a file has the folder's new name.
    QDir().mkpath(tree.path("tgt/none"));
    tree.write("tgt/other", "");
    const QString f2
        = batch("_Batchfile_260102000000_P2.log", 0, { "RSL", "2a.jpg", "RSL", "2b.jpg", "RSL", "2c.jpg" });
    const QByteArray f3Bytes = TempTree::read(batch("_Batchfile_260103000000_P3.log", 0, { "RSL", "3a.jpg" }));
    int stepsInFile2 = 0;
    host.onStep = [&](int) {
        // Each file shows its progress once, so two shows mean that the second file is being
        // worked on. The cancel is set at its first step, so the turn of 2a.jpg is still completed
        // and the one of 2b.jpg is not begun.
        if (host.shows.size() == 2 && ++stepsInFile2 == 1)
            gblnCancelJob = true;
    };
    EXPECT_FALSE(run());
    EXPECT_FALSE(QFileInfo::exists(f1));
    EXPECT_EQ(TempTree::read(tree.path("src/2a.jpg")), "L");
    // The finished turn is gone from the file, and its count stays 0 because the file is not done.
    // A count of 1 would make the next replay ask again and skip turns.
    EXPECT_EQ(TempTree::read(f2),
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n"
        "RSL\r\n2b.jpg\r\nRSL\r\n2c.jpg\r\n");
    // The processed copy already carries the count 1 and records just the command that was carried
    // out.
    EXPECT_EQ(doneCopy("_Batchfile_260102000000_P2.log"),
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 1\r\nRSL\r\n2a.jpg\r\nResults: ok\r\n");
    EXPECT_EQ(TempTree::read(tree.path("data/_Batchfile_260103000000_P3.log")), f3Bytes);
    EXPECT_EQ(host.hides, 1);
    // Both end reports still come.
    const QStringList texts = seams.presenter.texts();
    // The report on errors comes before the one on source files not found, which defaults to No
    // since such files are often expected.
    EXPECT_TRUE(texts[texts.size() - 2].startsWith("There were errors during processing"));
    EXPECT_TRUE(texts.last().startsWith("Some source files were not found"));
    EXPECT_EQ(seams.presenter.requests.back().defaultAnswer, MsgAnswer::No);

    host.onStep = nullptr;
    seams.presenter.requests.clear();
    // The test does not clear the cancel flag itself, so this run also shows that an old cancel
    // does not stop a new replay. 2a.jpg stays at L; a repeated turn would give LL.
    EXPECT_TRUE(run());
    EXPECT_EQ(TempTree::read(tree.path("src/2a.jpg")), "L");
    EXPECT_EQ(TempTree::read(tree.path("src/2b.jpg")), "L");
    EXPECT_EQ(TempTree::read(tree.path("src/3a.jpg")), "L");
    EXPECT_EQ(seams.presenter.requests.size(), 2u); // one question per file, no report
}

TEST_F(ReplayTest, ACancelledResizedCopyIsKeptForTheNextTime)
{
    tree.write("src/a.jpg", "A");
    s.targetResize = true;
    ops.resizedResult = CopyResult::Cancelled;
    // The finished delete is dropped from the file, but the cancelled copy keeps its rename with
    // it. If the rename ran alone, the photo would be called a(#1#).jpg and the waiting copy would
    // no longer find a.jpg.
    const QString path = batch("_Batchfile_260110090000_B.log", 0,
        { "DS", "gone.jpg", "CS", "a.jpg", "F\\a.jpg", "NS", "a.jpg", "a(#1#).jpg" });
    EXPECT_FALSE(run());
    // The save waits whole: its copy and its rename.
    EXPECT_EQ(TempTree::read(path),
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\nCS\r\na.jpg\r\n"
        "F\\a.jpg\r\nNS\r\na.jpg\r\na(#1#).jpg\r\n");
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
}

TEST_F(ReplayTest, ARefreshDuringAReplayDoesNotStartASecondOne)
{
    tree.write("src/a.jpg", "");
    batch("_Batchfile_260110090000_B.log", 0, { "RSL", "a.jpg" });
    bool inner = false;
    // The hook runs in the middle of the outer replay and starts another with its own operations
    // and host. That one must return true at once and touch nothing, or both would carry out the
    // same command.
    host.onStep = [&](int) {
        FsReplayOps otherOps;
        RecordingHost otherHost;
        EXPECT_TRUE(batchReplayRunning());
        inner = runBatchReplay(s, otherOps, otherHost);
        EXPECT_TRUE(otherOps.calls.isEmpty());
    };
    EXPECT_TRUE(run());
    // inner starts as false, so this also proves that the hook was reached.
    EXPECT_TRUE(inner);
    EXPECT_FALSE(batchReplayRunning());
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "L");
    // The inner call asked nothing; the one request is the outer replay's question.
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

TEST_F(ReplayTest, NotFoundReportOpensEachCopyOnYes)
{
    const QString name = "_Batchfile_260110090000_B.log";
    // Four photos are missing but three count as not found. The delete of gone.jpg has already got
    // what it asked for and is recorded as ok, not here.
    batch(name, 0, { "DS", "gone.jpg", "MS", "m.jpg", "RSR", "r.jpg", "NS", "n.jpg", "x.jpg" });
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    EXPECT_TRUE(run());
    EXPECT_EQ(seams.shell.opened, QStringList { tree.path("data/Batchfiles Done/2603141000" + name) });
    EXPECT_EQ(doneCopy(name).count("Results: source file not found"), 3);
    EXPECT_EQ(seams.presenter.requests.size(), 2u); // the question per file and the report

    // No program for text files: a box says so, naming the copy.
    const QString next = "_Batchfile_260110100000_B.log";
    batch(next, 0, { "MS", "m.jpg" });
    seams.shell.result = false;
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    EXPECT_TRUE(run());
    // The requests were not cleared: two from the first replay, then a question, a report and the
    // box about the missing program.
    ASSERT_EQ(seams.presenter.requests.size(), 5u);
    EXPECT_EQ(seams.presenter.requests.back().icon, MsgIcon::Exclamation);
    EXPECT_EQ(seams.presenter.texts().last(),
        "No program could open the processed batchfiles. Open them with a text editor:\n"
            + tree.path("data/Batchfiles Done/2603141000" + next));
}

// The writer filed a photo sorted here too to Ben, undid that and filed it to Cara: the report names
// what its filing came to, Cara alone, in one line for the photo.
TEST_F(ReplayTest, NotFoundReportNamesWhatTheWritersFilingCameTo)
{
    tree.write("src/IMG_0203(#3#).jpg", "a");
    host.families = { { 3, "Ann Lee" } };
    // The steps are: copy to Ben, tag with 7, take the tag off, delete Ben's copy, copy to Cara,
    // tag with 8. The delete withdraws the first filing, so Cara remains. Neither 7 nor 8 is known
    // to the host, so her name comes from the folder in the copy command.
    batch("_Batchfile_260110090000_B.log", 0,
        { "CS", "IMG_0203.jpg", "Ben Ng\\IMG_0203.jpg", "NS", "IMG_0203.jpg", "IMG_0203(#7#).jpg", "NS",
            "IMG_0203(#7#).jpg", "IMG_0203.jpg", "DTF", "Ben Ng\\IMG_0203.jpg", "CS", "IMG_0203.jpg",
            "Cara Diaz\\IMG_0203.jpg", "NS", "IMG_0203.jpg", "IMG_0203(#8#).jpg" });
    EXPECT_TRUE(run());
    ASSERT_FALSE(seams.presenter.requests.empty());
    EXPECT_TRUE(seams.presenter.requests.back().text.endsWith(
        "source').\n\nIMG_0203.jpg: on this computer filed to Ann Lee; the batchfile files it to Cara Diaz"))
        << seams.presenter.requests.back().text.toStdString();
}

// The same photo sorted here and on the other PC before they exchanged: the report names it, the
// families this PC filed it to (from its tagged name here) and those the batch file files it to.
TEST_F(ReplayTest, NotFoundReportNamesEachPhotoAndWhereItIsFiledHere)
{
    tree.write("src/IMG_0020(#3#).jpg", "a");
    // The tag holds the family numbers 3 and 5 and a P, which is no number; the report names the
    // two families alone.
    tree.write("src/sub/IMG_0021(#3#5#P#).jpg", "b");
    tree.write("src/IMG_0022(#9#).jpg", "c");
    tree.write("src/IMG_0023.jpg(#3#)", "not a tag before the extension");
    // Family 9 is left out on purpose, so the report has to fall back on its number.
    host.families = { { 3, "Ann Lee" }, { 5, "Tom Smith" } };
    batch("_Batchfile_260110090000_B.log", 0,
        { "RSL", "IMG_0030.jpg", "CS", "IMG_0020.jpg", "Mia Brown\\IMG_0020.jpg", "NS", "IMG_0020.jpg",
            "IMG_0020(#4#).jpg", "CS", "IMG_0020.jpg", "Bo\\IMG_0020.jpg", "CS", "sub\\IMG_0021.jpg",
            "Mia Brown\\IMG_0021.jpg", "MS", "IMG_0022.jpg", "CS", "IMG_0023.jpg", "Bo\\IMG_0023.jpg" });
    EXPECT_TRUE(run());
    const QString question = "Some source files were not found during processing of the batchfiles.  This is often "
                             "ok if you have already moved/allocated them on this computer. If required, review the "
                             "batchfiles. Would you like to open these now? (look for lines starting 'Results: "
                             "source').\n\n";
    ASSERT_FALSE(seams.presenter.requests.empty());
    // Photos filed here come first, then the others, each group in the order of the batch file; so
    // IMG_0030 comes fourth although its command is the first. The three commands on IMG_0020 make
    // one line with both families. IMG_0023 counts as not filed here, because its tag stands after
    // the extension.
    EXPECT_EQ(seams.presenter.requests.back().text.toStdString(),
        (question
            + "IMG_0020.jpg: on this computer filed to Ann Lee; the batchfile files it to Mia Brown, Bo\n"
              "sub\\IMG_0021.jpg: on this computer filed to Ann Lee, Tom Smith; the batchfile files it to Mia Brown\n"
              "IMG_0022.jpg: on this computer filed to family 9\n"
              "IMG_0030.jpg\n"
              "IMG_0023.jpg: the batchfile files it to Bo")
            .toStdString());

    // A long list is cut, and says how many photos it leaves out.
    seams.presenter.requests.clear();
    QStringList body;
    // Four photos more than the report shows give kShown lines and a closing one that says and 4
    // more.
    for (int i = 0; i < MissingSources::kShown + 4; ++i)
        body << "RSR" << QString("m%1.jpg").arg(i, 2, 10, QChar('0'));
    batch("_Batchfile_260110100000_B.log", 0, body);
    EXPECT_TRUE(run());
    const QStringList lines = seams.presenter.requests.back().text.mid(question.size()).split('\n');
    ASSERT_EQ(lines.size(), MissingSources::kShown + 1);
    EXPECT_EQ(lines[0], "m00.jpg");
    EXPECT_EQ(lines.last(), "and 4 more");
}

// A replay cut short after its last command (here, ended while it deleted the processed batch
// file) tells at the next replay, once, what it found: the photos it left as they were.
TEST_F(ReplayTest, AReplayCutShortAfterItsLastCommandTellsAtTheNextOneWhatItFound)
{
    tree.write("src/IMG_0020(#3#).jpg", "a");
    host.families = { { 3, "Ann Lee" } };
    const QString name = "_Batchfile_260110090000_B.log";
    const QString path = batch(name, 0, { "CS", "IMG_0020.jpg", "Mia Brown\\IMG_0020.jpg", "CS", "IMG_0040.jpg",
                                              "Mia Brown\\IMG_0040.jpg" });
    // The type derives from nothing, so a handler for AppError or for standard exceptions does not
    // catch it, and the throw leaves the replay as abruptly as an ended program.
    struct Ended { };
    struct EndingAtTheDelete : FsReplayOps {
        QString batchFile;
        bool killFile(const QString& p, bool permanent) override
        {
            // Deleting the batch file comes after the last command and before the closing reports,
            // so throwing here loses exactly those reports.
            if (p == batchFile)
                throw Ended {};
            return FsReplayOps::killFile(p, permanent);
        }
    } ending;
    ending.batchFile = path;
    EXPECT_THROW(runBatchReplay(s, ending, host), Ended);
    ASSERT_EQ(seams.presenter.requests.size(), 1u); // the question only: the end never came
    QFile::remove(path); // as if the delete was done when the program ended

    seams.presenter.requests.clear();
    // No batch file is left, so there is no question. What is told can only come from what the cut
    // replay had stored in the data folder.
    EXPECT_TRUE(run());
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    const QString told = seams.presenter.texts().first();
    EXPECT_TRUE(told.startsWith("The last processing of batchfiles was cut short before it could report"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("IMG_0020.jpg: on this computer filed to Ann Lee; the batchfile files it to Mia Brown"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("IMG_0040.jpg")) << told.toStdString();
    EXPECT_TRUE(told.contains("2603141000" + name)) << told.toStdString();

    // Told once.
    seams.presenter.requests.clear();
    // Telling it has to clear what was stored, or each later start would repeat it.
    EXPECT_TRUE(run());
    EXPECT_TRUE(seams.presenter.requests.empty()) << seams.presenter.texts().join(" | ").toStdString();
    // A replay that reaches its end leaves nothing waiting.
    batch("_Batchfile_260110100000_B.log", 0, { "CS", "IMG_0041.jpg", "Mia Brown\\IMG_0041.jpg" });
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
    EXPECT_TRUE(run());
    // The waiting report is a file in the data folder. A replay that has shown its own report must
    // remove it, or the next one would tell it again.
    EXPECT_FALSE(QFileInfo::exists(tree.path("data/_Replay report waiting.log")));
}

TEST_F(ReplayTest, AProcessedFileThatCannotBeDeletedIsReportedAndTheReplayEndsNormally)
{
    tree.write("src/a.jpg", "a");
    const QString path = batch("_Batchfile_260110090000_B.log", 0, { "RSL", "a.jpg" });
    struct RaisingKill : FsReplayOps {
        bool killFile(const QString& p, bool permanent) override
        {
            // Only the delete of the batch file raises an error; deletes of photos go their usual
            // way.
            if (p.endsWith(".log"))
                throw AppError(75, "Lib09.lib_KillFile", "Path/File access error");
            return FsReplayOps::killFile(p, permanent);
        }
    } raising;
    // The photo work was done, so the result is true although the delete failed. The progress
    // window is hidden once, and a box names the file that is left, which would otherwise be
    // offered again unexplained.
    EXPECT_TRUE(runBatchReplay(s, raising, host));
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "aL");
    const QStringList texts = seams.presenter.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
        return t.startsWith("This batchfile was processed but could not be deleted.") && t.contains(path);
    }));
}

// Killed around a turn, the file offered again must neither turn the photo twice nor skip it: before
// the photo is turned, the file keeps only what is left, with the photo's fingerprint after the turn.
TEST_F(ReplayTest, ATurnLeavesItsFingerprintInTheFileBeforeThePhotoIsTurned)
{
    tree.write("src/a.jpg", "a");
    tree.write("src/r.jpg", "r");
    const QString path
        = batch("_Batchfile_260110090000_B.log", 0, { "CS", "a.jpg", "Ann\\a.jpg", "RSR", "r.jpg", "DS", "a.jpg" });
    // It reads the batch file at the moment the photo is about to be turned, which is the state a
    // kill at that point would leave on the disk.
    struct PeekingOps : FsReplayOps {
        bool rotateJpeg(const QString& p, bool right) override
        {
            onDisk = TempTree::read(file);
            return FsReplayOps::rotateJpeg(p, right);
        }
        QString file;
        QByteArray onDisk;
    } peeking;
    peeking.file = path;
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, peeking, host));
    // This is the SHA-1 of r, the photo's bytes before the fake turn appends its letter.
    const QByteArray print = QCryptographicHash::hash("r", QCryptographicHash::Sha1).toHex();
    // The finished copy is gone from the file, the turn carries its note, and the delete after it
    // still waits. The count is still 0, as the file is not finished.
    EXPECT_EQ(peeking.onDisk,
        "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\nRSR\r\nr.jpg\r\nResults: turning " + print
            + "\r\nDS\r\na.jpg\r\n");
    EXPECT_EQ(TempTree::read(tree.path("src/r.jpg")), "rR");
    EXPECT_FALSE(QFile::exists(path));

    // Offered again as a killed replay left it: turned only when the photo is still as it was.
    for (const QByteArray& photo : { QByteArray("r"), QByteArray("rR") }) {
        // With r the photo still matches the noted print, so the turn had not happened and is done
        // now. With rR it no longer matches, so the turn is taken as done. Both must end as rR,
        // not as rRR.
        tree.write("src/r.jpg", photo);
        batch("_Batchfile_260110090000_B.log", 0, { "RSR", "r.jpg", "Results: turning " + QString::fromLatin1(print) });
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(runBatchReplay(s, ops, host));
        EXPECT_EQ(TempTree::read(tree.path("src/r.jpg")), "rR") << photo.constData();
    }
}

// Turns early in a long file leave notes at the file's end rather than rewriting the rest of it.
// Killed at the second turn, the file offered again starts there: nothing before it runs again,
// and the photo is turned only when it is still as it was.
TEST_F(ReplayTest, ALongFileKilledAtATurnResumesThereWithoutTurningTwice)
{
    const QString name = "_Batchfile_260110090000_B.log";
    QStringList body { "CS", "a.jpg", "Ann\\a.jpg", "RSR", "r.jpg", "RSL", "q.jpg" };
    // Two thousand deletes of absent photos make the rest of the file long enough that rewriting
    // it at each turn would be costly.
    for (int i = 0; i < 2000; ++i)
        body << "DS" << QString("gone%1.jpg").arg(i);
    tree.write("src/a.jpg", "a");
    tree.write("src/r.jpg", "r");
    tree.write("src/q.jpg", "q");
    const QString path = batch(name, 0, body);
    const QByteArray written = TempTree::read(path);
    struct KilledAtTurn : FsReplayOps {
        bool rotateJpeg(const QString& p, bool right) override
        {
            // Each turn overwrites the last reading, so in the end it holds the file as it was
            // when q.jpg was about to be turned, with r.jpg already done.
            onDisk = TempTree::read(file);
            return FsReplayOps::rotateJpeg(p, right);
        }
        QString file;
        QByteArray onDisk; // as the last turn found it
    } killed;
    killed.file = path;
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, killed, host));
    // The file still begins with all its original bytes, so the notes can only have been added
    // after them.
    EXPECT_TRUE(killed.onDisk.startsWith(written)) << "the rest of a long file is not rewritten at a turn";

    for (const QByteArray& photo : { QByteArray("q"), QByteArray("qL") }) {
        tree.write("src/q.jpg", photo);
        // The copy is removed so that it would reappear if the resumed replay started before the
        // turn.
        QFile::remove(tree.path("tgt/Ann/a.jpg"));
        // The file is put back as the kill would have left it, notes included, and the photo is
        // given its state before or after the turn.
        tree.write("data/" + name, killed.onDisk);
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(run());
        EXPECT_EQ(TempTree::read(tree.path("src/q.jpg")), "qL") << photo.constData();
        EXPECT_EQ(TempTree::read(tree.path("src/r.jpg")), "rR");
        EXPECT_FALSE(QFile::exists(tree.path("tgt/Ann/a.jpg"))) << "a command before the turn ran again";
        // One processed copy: what the cut replay did before the turn, then the resumed rest.
        const QByteArray done = doneCopy(name);
        EXPECT_TRUE(done.startsWith("C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 1\r\nCS\r\na.jpg\r\n"
                                    "Ann\\a.jpg\r\nResults: ok\r\nRSR\r\nr.jpg\r\nResults: ok\r\nRSL\r\nq.jpg\r\n"))
            << photo.constData();
        // The count also takes in lines that go on after ok. The 2000 deletes read ok, not here,
        // and the copy and the turn of r.jpg make 2002. The turn of q.jpg adds one if it is done
        // now; when q.jpg was found turned, its line says something else.
        EXPECT_EQ(done.count("Results: ok"), 2002 + (photo == "q" ? 1 : 0));
        EXPECT_EQ(QDir(tree.path("data/Batchfiles Done")).entryList({ "*" + name }, QDir::Files).size(), 1);
        EXPECT_FALSE(QFile::exists(path));
    }
}

// A replay cut short left a processed copy, written a minute before: killed (the file whole; the copy
// perhaps still empty), or cancelled (the file holds the rest). The next replay leaves one processed copy that records
// every block once; a copy of an earlier round (another count) stays.
TEST_F(ReplayTest, ACutReplayLeavesOneProcessedCopy)
{
    const QString name = "_Batchfile_260110090000_B.log";
    // The count 1 in the copy belongs to a batch file whose count is 0, which is how a copy is
    // matched to the round that was cut.
    const QByteArray head = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 1\r\n";
    struct Case {
        const char* what;
        QStringList file; // the batch file's body as the cut left it
        QByteArray copy; // the processed copy the cut left
        QByteArray done; // what the new processed copy records of the commands
    };
    // Neither photo is here: a command done again records that it found nothing, unless the cut
    // replay's copy says that it did it.
    const QByteArray both = "DS\r\na.jpg\r\nResults: ok, not here\r\nDS\r\nb.jpg\r\nResults: ok, not here\r\n";
    const QByteArray aBefore = "DS\r\na.jpg\r\nResults: ok\r\nDS\r\nb.jpg\r\nResults: ok, not here\r\n";
    const Case cases[] = {
        { "killed", { "DS", "a.jpg", "DS", "b.jpg" }, head + "DS\r\na.jpg\r\nResults: ok\r\nDS\r\nb.jp", aBefore },
        { "cancelled", { "DS", "b.jpg" }, head + "DS\r\na.jpg\r\nResults: ok\r\nDS\r\nb.jp", aBefore },
        { "killed before the copy held anything", { "DS", "a.jpg", "DS", "b.jpg" }, "", both },
        { "killed inside the copy's first lines", { "DS", "a.jpg", "DS", "b.jpg" }, head.left(14), both },
        // Each block after the first starts with its photo's identity line.
        { "cancelled, with identity lines", { "Photo\t5\t00000000000000bb", "DS", "b.jpg" },
            head + "Photo\t5\t00000000000000aa\r\nDS\r\na.jpg\r\nResults: ok\r\nPhoto\t5\t00000000000000bb\r\nDS\r\nb.jp",
            "Photo\t5\t00000000000000aa\r\nDS\r\na.jpg\r\nResults: ok\r\nPhoto\t5\t00000000000000bb\r\nDS\r\nb.jpg\r\n"
            "Results: ok, not here\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tree.path("data/Batchfiles Done")).removeRecursively();
        tree.write("data/Batchfiles Done/2603140959" + name, c.copy);
        // The count 5 marks another round of the same batch file, so this copy must survive,
        // although its name differs only in the stamp.
        const QByteArray older = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 5\r\nDS\r\nz.jpg\r\n";
        tree.write("data/Batchfiles Done/2603140958_Batchfile_260110090000_B.log", older);
        batch(name, 0, c.file);
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(run());
        // The copy stamped 0959 is gone, its finished blocks taken into the new one. Only the
        // older round and the new copy remain.
        EXPECT_EQ(QDir(tree.path("data/Batchfiles Done")).entryList(QDir::Files).join(' ').toStdString(),
            ("2603140958" + name + " 2603141000" + name).toStdString());
        EXPECT_EQ(QString::fromUtf8(doneCopy(name)).toStdString(), QString::fromUtf8(head + c.done).toStdString());
    }
}

// Notes that do not fit the file (cut short by a crash, or pointing at a line that is no turn)
// are passed over: the file is replayed from its start.
TEST_F(ReplayTest, NotesThatDoNotFitTheFileAreIgnored)
{
    const QString name = "_Batchfile_260110090000_B.log";
    const QString print = QString::fromLatin1(QCryptographicHash::hash("r", QCryptographicHash::Sha1).toHex());
    // Counted from 0, the lines are three of header, CS at 3 with its two arguments, and RSR at 6
    // with its photo, 8 in all. The four notes are broken off at the word turn, point at the CS,
    // give a wrong line count, and lack the last of the print's 40 digits.
    for (const QString& note :
        { QString("Results: resume at 6 of 8 turn"), "Results: resume at 3 of 8 turning " + print,
            "Results: resume at 6 of 7 turning " + print, "Results: resume at 6 of 8 turning " + print.left(39) }) {
        tree.write("src/a.jpg", "a");
        tree.write("src/r.jpg", "r");
        QFile::remove(tree.path("tgt/Ann/a.jpg"));
        // The empty line sets the note apart from the commands, so it is not read as the result of
        // the RSR above it.
        batch(name, 0, { "CS", "a.jpg", "Ann\\a.jpg", "RSR", "r.jpg", "", note });
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(run()) << qPrintable(note);
        // The copy stands before the turn in the file. Its being there shows that the replay began
        // at the first command.
        EXPECT_TRUE(QFile::exists(tree.path("tgt/Ann/a.jpg"))) << qPrintable(note);
        EXPECT_EQ(TempTree::read(tree.path("src/r.jpg")), "rR") << qPrintable(note);
    }
    // The same note whole: the file starts at the turn.
    tree.write("src/r.jpg", "r");
    QFile::remove(tree.path("tgt/Ann/a.jpg"));
    batch(name, 0, { "CS", "a.jpg", "Ann\\a.jpg", "RSR", "r.jpg", "", "Results: resume at 6 of 8 turning " + print });
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(run());
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Ann/a.jpg")));
    EXPECT_EQ(TempTree::read(tree.path("src/r.jpg")), "rR");
}
