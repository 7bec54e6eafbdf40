#include "batch_fakes.h"
#include "fakes.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "platform/database.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kThereSrc = "/there/photos";
const QString kThereTgt = "/there/families";
const QString kDan = QStringLiteral("3f2a9c4d-8b1e-4d7a-9e6f-0a1b2c3d4e5f");

// This PC's families: the other PC's "Dan Dale" (ID 6) is "Dan Stone" here.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return ids.value(name, 0); }
    QString familyName(qint32 id) override { return ids.key(id); }
    QString familyIdentity(qint32 id) override { return id == 6 ? kDan : QString(); }
    QHash<QString, qint32> ids { { "Ben", 2 }, { "Dan Stone", 6 } };
};

class ReplayPlannedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path("home/share").toUtf8());
        s = replayFoldersIn(tree);
        s.dataDir = GetAppDataDir();
    }
    void TearDown() override
    {
        LocalStore::closeAll();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // A fresh PC with the photo (under that name) and the other PC's save of it to Ben and to Dan Dale,
    // its family line after it, then a turn of another photo when asked.
    void reset(const QString& photoHere = "a.jpg", bool turnAfter = false)
    {
        LocalStore::closeAll();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir, tree.path("home/share") })
            QDir(d).removeRecursively();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir })
            QDir().mkpath(d);
        tree.write("src/" + photoHere, kPhoto);
        tree.write("src/b.jpg", kOther);
        const QString path = QDir(s.dataDir).filePath("_Batchfile_260110090000_A.log");
        BatchFileWriter w;
        ASSERT_TRUE(w.open(path, kThereSrc, kThereTgt));
        const std::vector<std::pair<BatchCode, QStringList>> blocks {
            { BatchCode::CS, { kThereSrc + "/a.jpg", kThereTgt + "/Ben/a.jpg" } },
            { BatchCode::CS, { kThereSrc + "/a.jpg", kThereTgt + "/Dan Dale/a.jpg" } },
            { BatchCode::NS, { kThereSrc + "/a.jpg", "a(#2#6#).jpg" } },
        };
        ASSERT_TRUE(w.addAll(blocks, std::vector<std::optional<PhotoIdentity>>(3, identityOfBytes(kPhoto))));
        w.close();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(familyLine(6, kDan).toUtf8() + "\r\n");
        if (turnAfter)
            f.write((identityLine(identityOfBytes(kOther)) + "\r\nRSL\r\n" + kThereSrc + "/b.jpg\r\n").toUtf8());
    }

    // The replay in a child that opens the store itself, cut as asked; the file operations it made.
    int replayCut(FileCut how, int at)
    {
        LocalStore::closeAll();
        const QString counted = tree.path("counted");
        QFile::remove(counted);
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(how, at);
            runBatchReplay(s, ops, host);
            const int n = disarmFileOperationCut();
            QFile out(counted);
            ::_exit(out.open(QIODevice::WriteOnly) && out.write(QByteArray::number(n)) > 0 && out.flush() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return TempTree::read(counted).toInt();
    }

    QStringList rows(const char* sql) const
    {
        QStringList out;
        Statement st = LocalStore::of(s.dataDir)->db().prepare(QLatin1String(sql));
        while (st.next())
            out << st.textAt(0);
        return out;
    }

    // Each copy and tag of the record against the files: the copy there, the photo tagged so.
    QStringList untrue() const
    {
        QStringList out;
        const QHash<QString, QString> folderOf { { "2", "Ben" }, { "6", "Dan Stone" } };
        for (const QString& copy : rows("SELECT family || '/' || rest FROM replay_copy"))
            if (!QFileInfo::exists(
                    QDir(s.tgtDir).filePath(folderOf.value(copy.section('/', 0, 0)) + '/' + copy.section('/', 1))))
                out << "a row for the copy " + copy + ", which is not there";
        QList<qint32> tagged;
        QDirIterator it(s.srcDir, QDir::Files);
        while (it.hasNext())
            tagged += allocationTagIds(QFileInfo(it.next()).fileName());
        for (const QString& id : rows("SELECT id FROM replay_tag"))
            if (!tagged.contains(id.toInt()))
                out << "a row for the tag " + id + ", which the photo has not";
        const QStringList families = rows("SELECT family FROM replay_copy");
        for (const QString folder : { "Ben", "Dan Stone" })
            if (QFileInfo::exists(QDir(s.tgtDir).filePath(folder + "/a.jpg"))
                && !families.contains(QString::number(host.ids.value(folder))))
                out << QString("no row for the copy in ") + folder;
        return out;
    }

    const QByteArray kPhoto = "a photo of the other PC";
    const QByteArray kOther = "another photo";
    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    LibReplayOps ops;
    FamiliesHost host;
    QByteArray m_savedDataHome;
};

} // namespace

// The families here file the save's copy into another folder than the batch file names, so the rows
// the replay planned for the save are not the ones it writes: killed at any file operation, the next
// start finds on record only the copies and tags the files show, and the replay run again ends as
// the uncut one.
TEST_F(ReplayPlannedTest, ASaveFiledElsewhereThanPlannedAndKilledLeavesOnlyRowsTheFilesShow)
{
    reset();
    ASSERT_TRUE(runBatchReplay(s, ops, host)) << seams.presenter.texts().join("\n").toStdString();
    ASSERT_TRUE(QFileInfo::exists(tree.path("tgt/Dan Stone/a.jpg")));
    const QStringList uncut = rows("SELECT family || '/' || rest FROM replay_copy UNION ALL "
                                   "SELECT 'tag ' || id FROM replay_tag ORDER BY 1");
    ASSERT_EQ(uncut, QStringList({ "2/a.jpg", "6/a.jpg", "tag 2", "tag 6" }));
    reset();
    const int operations = replayCut(FileCut::Count, 0);
    ASSERT_GT(operations, 4);
    for (int at = 0; at < operations; ++at) {
        SCOPED_TRACE("killed at " + std::to_string(at));
        reset();
        replayCut(FileCut::Kill, at);
        ASSERT_TRUE(ReplayRecord(s.dataDir).settlePlanned());
        EXPECT_EQ(untrue().join("; ").toStdString(), "");
        EXPECT_TRUE(rows("SELECT unit FROM replay_plan UNION ALL SELECT unit FROM replay_plan_row").isEmpty());
        runBatchReplay(s, ops, host); // the next start
        EXPECT_EQ(rows("SELECT family || '/' || rest FROM replay_copy UNION ALL "
                       "SELECT 'tag ' || id FROM replay_tag ORDER BY 1")
                      .join(", ")
                      .toStdString(),
            uncut.join(", ").toStdString());
        EXPECT_TRUE(QFileInfo::exists(tree.path("src/a(#2#6#).jpg")));
    }
}

// The photo is filed to Ben here already, so the other PC's save of it holds that filing beside this
// PC's, and an undo here leaves it to that save. Killed at any file operation, the replay run again at
// the next start ends holding it too, with or without a turn after the save: where the kill came after
// the replayed file went, the save is not run again, and what it noted must have been written before.
TEST_F(ReplayPlannedTest, ASaveThatMetItsPhotoFiledHereHoldsTheFilingWhereverItIsKilled)
{
    const auto held = [&] { return rows("SELECT pc || ' ' || photo || ' ' || id FROM replay_held").join(", "); };
    for (const bool turnAfter : { false, true }) {
        SCOPED_TRACE(turnAfter ? "a turn after the save" : "the save alone");
        reset("a(#2#).jpg", turnAfter);
        runBatchReplay(s, ops, host); // false with a turn: b.jpg is no JPEG
        ASSERT_EQ(held().toStdString(), "A a.jpg 2");
        reset("a(#2#).jpg", turnAfter);
        const int operations = replayCut(FileCut::Count, 0);
        ASSERT_GT(operations, 2);
        for (int at = 0; at < operations; ++at) {
            SCOPED_TRACE("killed at " + std::to_string(at));
            reset("a(#2#).jpg", turnAfter);
            replayCut(FileCut::Kill, at);
            runBatchReplay(s, ops, host); // the next start
            EXPECT_EQ(held().toStdString(), "A a.jpg 2");
            EXPECT_FALSE(QFileInfo::exists(QDir(s.dataDir).filePath("_Batchfile_260110090000_A.log")));
        }
    }
}

// Killed before or after the save's rename, the photo is then renamed by this PC's own save before the
// replay runs again. Its rows planned for the tags stand only where the photo's name holds the IDs the
// replay added: a photo this PC renamed first carries none of them.
TEST_F(ReplayPlannedTest, APhotoRenamedHereAfterACutReplayKeepsOnlyTheTagRowsItsNameHolds)
{
    reset();
    const int operations = replayCut(FileCut::Count, 0);
    ASSERT_GT(operations, 4);
    int before = 0, after = 0;
    for (int at = 0; at < operations; ++at) {
        SCOPED_TRACE("killed at " + std::to_string(at));
        reset();
        replayCut(FileCut::Kill, at);
        const bool renamed = QFileInfo::exists(tree.path("src/a(#2#6#).jpg"));
        if (renamed)
            ASSERT_TRUE(QFile::rename(tree.path("src/a(#2#6#).jpg"), tree.path("src/a(#2#6#9#).jpg")));
        else if (QFileInfo::exists(tree.path("src/a.jpg")))
            ASSERT_TRUE(QFile::rename(tree.path("src/a.jpg"), tree.path("src/a(#9#).jpg")));
        else
            continue;
        ++(renamed ? after : before);
        ASSERT_TRUE(ReplayRecord(s.dataDir).settlePlanned());
        EXPECT_EQ(untrue().join("; ").toStdString(), "");
        EXPECT_EQ(rows("SELECT id FROM replay_tag ORDER BY id").join(", ").toStdString(), renamed ? "2, 6" : "");
        runBatchReplay(s, ops, host); // the next start
        EXPECT_EQ(untrue().join("; ").toStdString(), "");
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}
