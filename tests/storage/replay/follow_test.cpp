#include "batch_fakes.h"
#include "fakes.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "replay_agreement.h"
#include "storage/batch/identity.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/replay/steps.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

QString idOf(const QByteArray& bytes)
{
    return identityLine(identityOfBytes(bytes));
}

// A resized copy differs from the photo: "~" after its bytes.
class ResizingOps : public FsReplayOps {
public:
    CopyResult copyFileResized(const QString& s, const QString& t, qint16 size, qint16 quality) override
    {
        calls << QString("resized %1 %2 ").arg(size).arg(quality) + s + " > " + t;
        QFile out(t);
        return out.open(QIODevice::WriteOnly) && out.write(TempTree::read(s) + "~") > 0
            ? CopyResult::Copied
            : CopyResult::SkippedAfterFailure;
    }
    bool holdsCopy(const QString& s, const QString& t, qint16 size, qint16 quality) override
    {
        const QByteArray photo = TempTree::read(s);
        return QFileInfo(t).isFile() && TempTree::read(t) == (size == 0 && quality == 0 ? photo : photo + "~");
    }
};

// This PC's families: folder names, IDs and the folder renamed here.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return ids.value(name, 0); }
    QString familyName(qint32 id) override { return ids.key(id); }
    QString presentFamilyFolder(const QString& name) override { return renamed.value(name); }
    QHash<QString, qint32> ids { { "Ann", 1 }, { "Ben", 2 }, { "Leo", 4 }, { "Ann Smith", 7 } };
    QHash<QString, QString> renamed;
};

struct Case {
    const char* name;
    std::map<QString, QByteArray> before; // relative to the tree: src/..., tgt/...
    std::vector<QStringList> files; // the blocks of each batch file, replayed in this order
    QStringList results;
    std::map<QString, QByteArray> after; // every file of src and tgt afterwards
    bool resize = false;
    QHash<QString, QString> renamed {};
    QStringList strangers {}; // other children's photos: left out of the family check
    bool apart = false; // each file from one other PC, replayed on its own (one exchange after another)
};

class FollowTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        s = replayFoldersIn(tree);
    }
    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    ResizingOps ops;
    FamiliesHost host;
};

const QString kOther = kOutcomeOtherPhoto;
const QString kKept = kOutcomeCopyKept;
const QString kUnread = kOutcomeUnreadableIdentity;
const QString kNone = kOutcomeNothingRemoved;
const QString kHereToo = kOutcomeFiledHereToo;

} // namespace

TEST_P(FollowTest, OnePhotoIsFollowedThroughItsBlocks)
{
    const Case& c = GetParam();
    s.targetResize = c.resize;
    s.resizeSize = c.resize ? 2 : 0;
    s.resizeQuality = c.resize ? 3 : 0;
    host.renamed = c.renamed;
    for (const auto& [path, bytes] : c.before)
        tree.write(path, bytes);
    QStringList names;
    for (size_t f = 0; f < c.files.size(); ++f) {
        const QString name
            = QString(c.apart ? "_Batchfile_26011009000%1_PCA.log" : "_Batchfile_26011009000%1_PC%1.log").arg(f);
        QByteArray bytes = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
        for (const QString& line : c.files[f])
            bytes += line.toUtf8() + "\r\n";
        tree.write("data/" + name, bytes);
        names << name;
        if (c.apart)
            runBatchReplay(s, ops, host);
    }
    if (!c.apart)
        runBatchReplay(s, ops, host);
    QStringList results;
    for (const QString& name : names)
        for (const QString& line :
            QString::fromUtf8(TempTree::read(tree.path("data/Batchfiles Done/2603141000" + name))).split("\r\n"))
            if (line.startsWith("Results: "))
                results << line.mid(9);
    EXPECT_EQ(results, c.results) << results.join(" | ").toStdString();
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files, c.after);
    EXPECT_EQ(familyMismatches(files, host.ids, c.strangers), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Replays, FollowTest,
    ::testing::Values(
        // The portable import brought the photo turned: the turn is done, the save goes on.
        Case { "TurnedAlready", { { "src/a.jpg", "AR" } },
            { { idOf("A"), "RSR", "a.jpg", idOf("AR"), "CS", "a.jpg", "Ann\\a.jpg", idOf("AR"), "NS", "a.jpg",
                "a(#1#P#).jpg" } },
            { "skipped, already rotated", "ok", "ok" }, { { "src/a(#1#P#).jpg", "AR" }, { "tgt/Ann/a.jpg", "AR" } } },
        // Turned on the other PC and here both: the turn goes once.
        Case { "TurnedHere", { { "src/a.jpg", "A" } },
            { { idOf("A"), "RSR", "a.jpg", idOf("AR"), "CS", "a.jpg", "Ann\\a.jpg", idOf("AR"), "NS", "a.jpg",
                "a(#1#).jpg" } },
            { "ok", "ok", "ok" }, { { "src/a(#1#).jpg", "AR" }, { "tgt/Ann/a.jpg", "AR" } } },
        // The writer made no copy (Batch Only); this PC resizes: its own resized copy goes.
        Case { "UndoAgainstAResizer", { { "src/a.jpg", "A" } },
            { { idOf("A"), "CS", "a.jpg", "Ann\\a.jpg", idOf("A"), "NS", "a.jpg", "a(#1#).jpg", idOf("A"), "NS",
                "a(#1#).jpg", "a.jpg", idOf("A"), "DTF", "Ann\\a.jpg" } },
            { "ok", "ok", "ok", "ok" }, { { "src/a.jpg", "A" } }, true },
        // The folder was renamed here: the delete follows the copy there.
        Case { "UndoIntoARenamedFolder", { { "src/a.jpg", "A" }, { "tgt/Ann Smith/x.jpg", "X" } },
            { { idOf("A"), "CS", "a.jpg", "Ann Lee\\a.jpg", idOf("A"), "NS", "a.jpg", "a(#7#).jpg", idOf("A"), "NS",
                "a(#7#).jpg", "a.jpg", idOf("A"), "DTF", "Ann Lee\\a.jpg" } },
            { "ok", "ok", "ok", "ok" }, { { "src/a.jpg", "A" }, { "tgt/Ann Smith/x.jpg", "X" } }, false,
            { { "Ann Lee", "Ann Smith" } }, { "tgt/Ann Smith/x.jpg" } },
        // This PC sorted the photo to Leo itself: the other PC's undo leaves its copy.
        Case { "SortedOnBothThenUndoneThere",
            { { "src/I(#1#4#).jpg", "I" }, { "tgt/Ann/I.jpg", "I" }, { "tgt/Leo/I.jpg", "I" } },
            { { idOf("I"), "CS", "I.jpg", "Leo\\I.jpg", idOf("I"), "NS", "I.jpg", "I(#4#).jpg", idOf("I"), "NS",
                "I(#4#).jpg", "I.jpg", idOf("I"), "DTF", "Leo\\I.jpg" } },
            { "source file not found", "source file not found", kHereToo, kHereToo },
            { { "src/I(#1#4#).jpg", "I" }, { "tgt/Ann/I.jpg", "I" }, { "tgt/Leo/I.jpg", "I" } } },
        // A copy that failed for Ann stops that save's rename only; the save to Ben later is done.
        Case { "FailedCopyThenALaterSave", { { "src/a.jpg", "A" }, { "tgt/Ann/a.jpg", "another child" } },
            { { idOf("A"), "CS", "a.jpg", "Ann\\a.jpg", idOf("A"), "NS", "a.jpg", "a(#1#).jpg", idOf("A"), "NS",
                "a(#1#).jpg", "a.jpg", idOf("A"), "DTF", "Ann\\a.jpg", idOf("A"), "CS", "a.jpg", "Ben\\a.jpg",
                idOf("A"), "NS", "a.jpg", "a(#2#).jpg" } },
            { kOutcomeTaken, QString(kOutcomeCopyFailed), "source file not found", kKept, "ok", "ok" },
            { { "src/a(#2#).jpg", "A" }, { "tgt/Ann/a.jpg", "another child" }, { "tgt/Ben/a.jpg", "A" } }, false, {},
            { "tgt/Ann/a.jpg" } },
        // Another PC's a.jpg is refused; this PC's own a.jpg, named by a third PC, is sorted.
        Case { "SameNameTwoIdentities", { { "src/a.jpg", "A" } },
            { { idOf("X"), "CS", "a.jpg", "Ann\\a.jpg", idOf("X"), "NS", "a.jpg", "a(#1#).jpg" },
                { idOf("A"), "CS", "a.jpg", "Ben\\a.jpg", idOf("A"), "NS", "a.jpg", "a(#2#).jpg" } },
            { kOther, kOther, "ok", "ok" }, { { "src/a(#2#).jpg", "A" }, { "tgt/Ben/a.jpg", "A" } } },
        // A line that cannot be read never lets its block act.
        Case { "DamagedIdentityLines", { { "src/a.jpg", "mine" } },
            { { "Photo\t4\t01234567", "CS", "a.jpg", "Ann\\a.jpg", "Photo\t4\tzzzzzzzzzzzzzzzz", "NS", "a.jpg",
                "a(#1#).jpg", "Photo\tfour", "RSR", "a.jpg" } },
            { kUnread, kUnread, kUnread }, { { "src/a.jpg", "mine" } } },
        // A copy cut short leaves its photo untagged.
        Case { "CopyCutShort", { { "src/a.jpg", "A" } },
            { { idOf("A"), "CS", "a.jpg", idOf("A"), "NS", "a.jpg", "a(#1#).jpg" } },
            { kOutcomeIncomplete, QString(kOutcomeCopyFailed) }, { { "src/a.jpg", "A" } } },
        // This PC kept the other PC's photo as "P (2).jpg": the blocks sort it under that name, and
        // the undo's delete removes its copy there; this PC's own P.jpg is left alone.
        Case { "KeptAsTwoByTheUnallocatedImport",
            { { "src/P.jpg", "P here" }, { "src/P (2).jpg", "PA" },
                { "data/_Photos renamed on import.log", "P.jpg\tP (2).jpg\t" + idOf("PA").toUtf8() + "\r\n" } },
            { { idOf("PA"), "RSR", "P.jpg", idOf("PAR"), "CS", "P.jpg", "Ann\\P.jpg", idOf("PAR"), "NS", "P.jpg",
                  "P(#1#).jpg" },
                { idOf("PAR"), "CS", "P(#1#).jpg", "Ben\\P.jpg", idOf("PAR"), "NS", "P(#1#).jpg", "P(#1#2#).jpg",
                    idOf("PAR"), "NS", "P(#1#2#).jpg", "P(#1#).jpg", idOf("PAR"), "DTF", "Ben\\P.jpg" } },
            { "ok", "ok", "ok", "ok", "ok", "ok", "ok" },
            { { "src/P.jpg", "P here" }, { "src/P (2)(#1#).jpg", "PAR" }, { "tgt/Ann/P (2).jpg", "PAR" } } },
        // The same photo's save replayed here before, its undo now in a replay of its own: the copy the
        // save made under the kept name goes.
        Case { "KeptAsTwoAndUndoneInALaterReplay",
            { { "src/P.jpg", "P here" }, { "src/P (2).jpg", "PA" },
                { "data/_Photos renamed on import.log", "P.jpg\tP (2).jpg\t" + idOf("PA").toUtf8() + "\r\n" } },
            { { idOf("PA"), "CS", "P.jpg", "Ann\\P.jpg", idOf("PA"), "NS", "P.jpg", "P(#1#).jpg" },
                { idOf("PA"), "NS", "P(#1#).jpg", "P.jpg", idOf("PA"), "DTF", "Ann\\P.jpg" } },
            { "ok", "ok", "ok", "ok" }, { { "src/P.jpg", "P here" }, { "src/P (2).jpg", "PA" } }, false, {}, {}, true },
        // Two imports kept two photos of one name (cameras reuse names) as "a (2).jpg" and "a (3).jpg",
        // the second import's record with its begin and end lines: each save finds its own photo.
        Case { "TwoPhotosOfOneNameKeptByTwoImports",
            { { "src/a.jpg", "a here" }, { "src/a (2).jpg", "A1" }, { "src/a (3).jpg", "A2" },
                { "data/_Photos renamed on import.log",
                    "a.jpg\ta (2).jpg\t" + idOf("A1").toUtf8() + "\r\nImport begun\t1\r\na.jpg\ta (3).jpg\t"
                        + idOf("A2").toUtf8() + "\r\nImport ended\t2\r\n" } },
            { { idOf("A1"), "CS", "a.jpg", "Ann\\a.jpg", idOf("A1"), "NS", "a.jpg", "a(#1#).jpg" },
                { idOf("A2"), "CS", "a.jpg", "Ben\\a.jpg", idOf("A2"), "NS", "a.jpg", "a(#2#).jpg" } },
            { "ok", "ok", "ok", "ok" },
            { { "src/a.jpg", "a here" }, { "src/a (2)(#1#).jpg", "A1" }, { "src/a (3)(#2#).jpg", "A2" },
                { "tgt/Ann/a (2).jpg", "A1" }, { "tgt/Ben/a (3).jpg", "A2" } } },
        // Removing a copy that is not there removes nothing and says so.
        Case { "DeleteOfAnAbsentCopy", { { "src/a.jpg", "A" } }, { { idOf("A"), "DTF", "Ann\\a.jpg" } }, { kNone },
            { { "src/a.jpg", "A" } } }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The other PC's save of its photo, which this PC keeps as "P (2).jpg", killed at each of the replay's
// file operations: once the start settled what the kill left, every copy row names a copy that is there,
// and the replay run again files the photo whole.
TEST(FollowKillTest, ASaveOfAPhotoKeptUnderAFreeNameKilledAnywhereLeavesNoRowOfACopyNotMade)
{
    FakeSeams seams;
    FamiliesHost host;
    FsReplayOps ops;
    bool ended = false;
    for (int at = 0; !ended && at < 1000; ++at) {
        SCOPED_TRACE(at);
        TempTree tree;
        const ReplaySettings s = replayFoldersIn(tree);
        tree.write("src/P.jpg", "P here");
        tree.write("src/P (2).jpg", "PA");
        tree.write("data/_Photos renamed on import.log", "P.jpg\tP (2).jpg\t" + idOf("PA").toUtf8() + "\r\n");
        QByteArray bytes = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
        for (const QString& line : { idOf("PA"), QString("CS"), QString("P.jpg"), QString("Ann\\P.jpg"), idOf("PA"),
                 QString("CS"), QString("P.jpg"), QString("Ben\\P.jpg"), idOf("PA"), QString("NS"), QString("P.jpg"),
                 QString("P(#1#2#).jpg") })
            bytes += line.toUtf8() + "\r\n";
        tree.write("data/_Batchfile_260110090000_PCA.log", bytes);
        LocalStore::closeAll();
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(FileCut::Kill, at);
            runBatchReplay(s, ops, host);
            disarmFileOperationCut();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(ReplayRecord(s.dataDir).settlePlanned());
        Statement rows
            = LocalStore::of(s.dataDir)->db().prepare(QStringLiteral("SELECT family, rest FROM replay_copy"));
        while (rows.next())
            EXPECT_TRUE(QFileInfo::exists(
                tree.path("tgt/" + host.ids.key(rows.textAt(0).toInt()) + "/" + rows.textAt(1).replace('\\', '/'))))
                << rows.textAt(0).toStdString() << " " << rows.textAt(1).toStdString();
        runBatchReplay(s, ops, host);
        auto files = filesBelow(tree.path("src"), "src/");
        files.merge(filesBelow(tree.path("tgt"), "tgt/"));
        EXPECT_EQ(files,
            (std::map<QString, QByteArray> { { "src/P.jpg", "P here" }, { "src/P (2)(#1#2#).jpg", "PA" },
                { "tgt/Ann/P (2).jpg", "PA" }, { "tgt/Ben/P (2).jpg", "PA" } }));
        LocalStore::closeAll();
    }
    EXPECT_TRUE(ended);
}
