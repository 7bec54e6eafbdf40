#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/local/store.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "temp_tree.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return ids.value(name, 0); }
    QString familyName(qint32 id) override { return ids.key(id); }
    QHash<QString, qint32> ids { { "Ann", 1 }, { "Ben", 2 } };
};

using Blocks = std::vector<std::pair<BatchCode, QStringList>>;

const Blocks kSave { { BatchCode::CS, { "/there/photos/a.jpg", "/there/families/Ann/a.jpg" } },
    { BatchCode::NS, { "/there/photos/a.jpg", "a(#1#).jpg" } } };
const Blocks kUndo { { BatchCode::NS, { "/there/photos/a(#1#).jpg", "a.jpg" } },
    { BatchCode::DTF, { "/there/families/Ann/a.jpg" } } };

class SavedAgainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        s = replayFoldersIn(tree);
    }
    void TearDown() override { LocalStore::closeAll(); }

    // pcB's batch file of those blocks, all of the photo's bytes, replayed here; the boxes it showed.
    QString replay(const QString& stamp, const Blocks& blocks)
    {
        BatchFileWriter w;
        EXPECT_TRUE(w.open(s.dataDir + "/_Batchfile_" + stamp + "_pcB.log", "/there/photos", "/there/families"));
        EXPECT_TRUE(
            w.addAll(blocks, std::vector<std::optional<PhotoIdentity>>(blocks.size(), identityOfBytes(kPhoto))));
        w.close();
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::No, MsgAnswer::No };
        runBatchReplay(s, ops, host);
        return seams.presenter.texts().join("\n");
    }

    static inline const QByteArray kPhoto = "the photo a.jpg";
    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    FamiliesHost host;
};

// pcB's save of a photo came here, then its undo; this PC filed the photo to Ann itself, and pcB saved
// it to Ann again. That later save is not the one replayed here before: it meets this PC's filing and
// holds it, so this PC's undo leaves the photo filed to Ann. The same save's batch file processed
// again is one done here before.
TEST_F(SavedAgainTest, ASaveAfterThatPcsUndoHoldsWhatThisPcFiledSo)
{
    const struct {
        const char* name;
        bool undoneBetween;
    } cases[] = {
        { "saved, undone, filed here, saved again", true },
        { "the same save processed again", false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = QString("case%1/").arg(n++);
        s.srcDir = tree.mkdir(at + "src");
        s.tgtDir = tree.mkdir(at + "tgt");
        s.dataDir = tree.mkdir(at + "data");
        tree.mkdir(at + "data/Batchfiles Done");
        s.ownBatchfile = s.dataDir + "/_Batchfile_999999999999_HOME.log";
        tree.write(at + "src/a.jpg", kPhoto);
        replay("260110080000", c.undoneBetween ? Blocks { kSave[0], kSave[1], kUndo[0], kUndo[1] } : kSave);
        if (c.undoneBetween) {
            ASSERT_TRUE(QFile::exists(tree.path(at + "src/a.jpg")));
            ASSERT_FALSE(QFile::exists(tree.path(at + "tgt/Ann/a.jpg")));
            ASSERT_TRUE(QFile::rename(tree.path(at + "src/a.jpg"), tree.path(at + "src/a(#1#).jpg")));
            tree.write(at + "tgt/Ann/a.jpg", kPhoto);
        }
        const QString boxes = replay("260110090000", kSave);

        EXPECT_TRUE(QFile::exists(tree.path(at + "src/a(#1#).jpg")));
        EXPECT_TRUE(QFile::exists(tree.path(at + "tgt/Ann/a.jpg")));
        ReplayRecord record(s.dataDir);
        EXPECT_EQ(record.othersHolding(QString(), "a.jpg", 1, identityOfBytes(kPhoto)), QStringList { "pcB" });
        EXPECT_EQ(boxes.contains("saved here before by a replay of the same save"), !c.undoneBetween)
            << boxes.toStdString();
        EXPECT_EQ(
            boxes.contains("a.jpg: on this computer filed to Ann; the batchfile files it to Ann"), c.undoneBetween)
            << boxes.toStdString();
        LocalStore::closeAll();
    }
}

} // namespace
