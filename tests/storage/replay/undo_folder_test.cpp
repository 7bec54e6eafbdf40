#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "replay_agreement.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

using namespace qv;
using namespace qv::test;

namespace {

// This PC kept its own name for family 6 ("Dan Dale"), declining the other PC's rename to Dan Stone.
class HostOfDanDale : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return name == "Dan Dale" ? 6 : 0; }
    QString familyName(qint32 id) override { return id == 6 ? QStringLiteral("Dan Dale") : QString(); }
};

class ReplayedUndoFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path("home/share").toUtf8());
        s = replayFoldersIn(tree);
        s.dataDir = GetAppDataDir();
        QDir().mkpath(s.dataDir);
    }
    void TearDown() override
    {
        LocalStore::closeAll();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // The other PC's undo of its save of a.jpg to family 6, whose folder it names Dan Stone.
    QString writeUndo()
    {
        const QString name = QStringLiteral("_Batchfile_260110090000_A.log");
        BatchFileWriter w;
        EXPECT_TRUE(w.open(QDir(s.dataDir).filePath(name), "/there/photos", "/there/families"));
        const std::vector<std::pair<BatchCode, QStringList>> blocks {
            { BatchCode::NS, { "/there/photos/a(#6#).jpg", "a.jpg" } },
            { BatchCode::DTF, { "/there/families/Dan Stone/a.jpg" } },
        };
        EXPECT_TRUE(w.addAll(blocks, { identityOfBytes("A"), identityOfBytes("A") }));
        w.close();
        return name;
    }
    std::map<QString, QByteArray> files() const
    {
        auto out = filesBelow(tree.path("src"), "src/");
        out.merge(filesBelow(tree.path("tgt"), "tgt/"));
        return out;
    }

    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    HostOfDanDale host;
    QByteArray m_savedDataHome;
};

} // namespace

// This PC filed the photo itself and the other PC's save met it so; this PC's undo left the filing to
// that save. The other PC's undo then takes out the tag, and the copy with it from the folder the
// family has here, though the undo names the folder as the other PC calls it. Where the filing is this
// PC's own, photo and copy stay.
TEST_F(ReplayedUndoFolderTest, AnUndoTakesTheCopyFromTheFolderItsFamilyHasHere)
{
    const struct {
        const char* name;
        bool leftToTheSave;
        std::map<QString, QByteArray> after;
    } cases[] = {
        { "left to the other PC's save", true, { { "src/a.jpg", "A" } } },
        { "this PC's own filing", false, { { "src/a(#6#).jpg", "A" }, { "tgt/Dan Dale/a.jpg", "A" } } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStore::closeAll();
        QDir(tree.path("src")).removeRecursively();
        QDir(tree.path("tgt")).removeRecursively();
        QDir(s.dataDir).removeRecursively();
        QDir().mkpath(s.dataDir);
        tree.write("src/a(#6#).jpg", "A");
        tree.write("tgt/Dan Dale/a.jpg", "A");
        {
            ReplayRecord record(s.dataDir);
            ASSERT_TRUE(record.noteSave("A", "a.jpg", identityOfBytes("A")));
            ASSERT_TRUE(record.noteHeld("A", "a.jpg", 6, identityOfBytes("A")));
            if (c.leftToTheSave) {
                ASSERT_TRUE(record.leaveToHolders("", "a.jpg", 6, identityOfBytes("A")));
            }
        }
        writeUndo();
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::No };
        runBatchReplay(s, ops, host);
        EXPECT_EQ(files(), c.after) << n++;
    }
}
