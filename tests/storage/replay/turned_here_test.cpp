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
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// This PC's families.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return ids.value(name, 0); }
    QString familyName(qint32 id) override { return ids.key(id); }
    QHash<QString, qint32> ids { { "Ann", 1 }, { "Ben", 2 } };
};

using Blocks = std::vector<std::pair<BatchCode, QStringList>>;

// One batch file; each block's identity line names the bytes given with it.
void writeBlocks(
    const QString& path, const QString& src, const QString& tgt, const Blocks& blocks, const QList<QByteArray>& photos)
{
    BatchFileWriter w;
    ASSERT_TRUE(w.open(path, src, tgt));
    std::vector<std::optional<PhotoIdentity>> ids;
    for (const QByteArray& p : photos)
        ids.push_back(identityOfBytes(p));
    ASSERT_TRUE(w.addAll(blocks, ids));
    w.close();
}

class TurnedHereTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        s = replayFoldersIn(tree);
    }
    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    FamiliesHost host;
};

// This PC turned a photo and filed it to Ann; another PC, before the turn reached it, filed the photo
// as it was to Ann too. Its save finds the photo here filed so already, by the identity this PC's own
// turn gave it: the save holds Ann here too, so this PC's undo leaves the photo filed to Ann, and the
// message names it as filed here. A photo of that name this PC never turned is another photo.
TEST_F(TurnedHereTest, ASaveOfAPhotoThisPcTurnedSinceHoldsWhatItIsFiledToHere)
{
    const QByteArray before = "the photo as the card had it", turned = "the photo turned right here";
    const struct {
        const char* name;
        QString ownFile; // where this PC's turn and save wait: exported or not yet
        bool turnedHere;
    } cases[] = {
        { "turned and filed here, exported", "Batchfiles Done/2601100800_Batchfile_260110080000_HOME.log", true },
        { "turned and filed here, not yet exported", "_Batchfile_999999999999_HOME.log", true },
        { "another photo of the name filed here", "", false },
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
        tree.write(at + "src/a(#1#).jpg", c.turnedHere ? turned : QByteArray("another photo named a.jpg"));
        tree.write(at + "tgt/Ann/a.jpg", turned);
        if (!c.ownFile.isEmpty())
            writeBlocks(QDir(s.dataDir).filePath(c.ownFile), s.srcDir, s.tgtDir,
                { { BatchCode::RSR, { s.srcDir + "/a.jpg" } },
                    { BatchCode::CS, { s.srcDir + "/a.jpg", s.tgtDir + "/Ann/a.jpg" } },
                    { BatchCode::NS, { s.srcDir + "/a.jpg", "a(#1#).jpg" } } },
                { before, turned, turned });
        writeBlocks(s.dataDir + "/_Batchfile_260110090000_pcB.log", "/there/photos", "/there/families",
            { { BatchCode::CS, { "/there/photos/a.jpg", "/there/families/Ann/a.jpg" } },
                { BatchCode::NS, { "/there/photos/a.jpg", "a(#1#).jpg" } } },
            { before, before });
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
        runBatchReplay(s, ops, host);

        const auto here = identityOfFile(tree.path(at + "src/a(#1#).jpg"));
        ASSERT_TRUE(here);
        ReplayRecord record(s.dataDir);
        EXPECT_EQ(
            record.othersHolding(QString(), "a.jpg", 1, here), c.turnedHere ? QStringList { "pcB" } : QStringList());
        const QString boxes = seams.presenter.texts().join("\n");
        EXPECT_EQ(boxes.contains("a.jpg: on this computer filed to Ann; the batchfile files it to Ann"), c.turnedHere)
            << boxes.toStdString();
        EXPECT_EQ(boxes.contains("a.jpg: another photo of that name is filed here"), !c.turnedHere)
            << boxes.toStdString();
        LocalStore::closeAll();
    }
}

} // namespace
