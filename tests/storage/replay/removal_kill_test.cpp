#include "batch_fakes.h"
#include "fakes.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/replay.h"
#include "storage/replay/steps.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kThereSrc = "/there/photos";
const QString kThereTgt = "/there/families";
const QByteArray kPhoto = "the photo the other PC removed";

struct Case {
    const char* name;
    BatchCode code;
    std::map<QString, QByteArray> before; // src/..., aside/...
    QString result; // what the replay records here, cut or not
};

class ReplayRemovalKillTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path("home/share").toUtf8());
        s = replayFoldersIn(tree);
        s.dataDir = GetAppDataDir();
        s.putAsideDir = tree.path("aside");
    }
    void TearDown() override
    {
        LocalStore::closeAll();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // A fresh PC with the case's files and the other PC's removal of a.jpg, then a delete of b.jpg.
    void reset()
    {
        LocalStore::closeAll();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir, s.putAsideDir, tree.path("home/share") })
            QDir(d).removeRecursively();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir })
            QDir().mkpath(d);
        for (const auto& [path, bytes] : GetParam().before)
            tree.write(path, bytes);
        tree.write("src/b.jpg", "b");
        BatchFileWriter w;
        ASSERT_TRUE(w.open(QDir(s.dataDir).filePath("_Batchfile_260110090000_A.log"), kThereSrc, kThereTgt));
        ASSERT_TRUE(w.addAll({ { GetParam().code, { kThereSrc + "/a.jpg" } } }, { identityOfBytes(kPhoto) }));
        ASSERT_TRUE(w.addAll({ { BatchCode::DS, { kThereSrc + "/b.jpg" } } }, { identityOfBytes("b") }));
        w.close();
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

    QStringList results() const
    {
        QStringList out;
        const QDir done(QDir(s.dataDir).filePath(kBatchDoneFolder));
        for (const QString& copy : done.entryList(QDir::Files))
            for (const QString& line : QString::fromUtf8(TempTree::read(done.filePath(copy))).split("\r\n"))
                if (line.startsWith("Results: "))
                    out << line.mid(9);
        return out;
    }

    std::map<QString, QByteArray> files() const
    {
        std::map<QString, QByteArray> out;
        for (const QString& root : { QStringLiteral("src"), QStringLiteral("aside") }) {
            QDirIterator it(tree.path(root), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                out[root + '/' + QDir(tree.path(root)).relativeFilePath(path)] = TempTree::read(path);
            }
        }
        return out;
    }

    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    LibReplayOps ops;
    RecordingHost host;
    QByteArray m_savedDataHome;
};

} // namespace

// A removal that finds nothing of its own to remove here, killed at any file operation (its note's
// end after its result included) and run again: the record says what the uncut replay said, never
// "ok" for a photo it did not remove, and the files end as the uncut replay leaves them.
TEST_P(ReplayRemovalKillTest, ARemovalKilledAfterKeepingThePhotoRecordsItKept)
{
    reset();
    ASSERT_TRUE(runBatchReplay(s, ops, host));
    ASSERT_EQ(results(), QStringList({ GetParam().result, "ok" }));
    std::map<QString, QByteArray> uncut = GetParam().before;
    ASSERT_EQ(files(), uncut);
    reset();
    const int operations = replayCut(FileCut::Count, 0);
    ASSERT_GT(operations, 2);
    for (int at = 0; at < operations; ++at) {
        SCOPED_TRACE("killed at " + std::to_string(at));
        reset();
        replayCut(FileCut::Kill, at);
        runBatchReplay(s, ops, host); // the next start
        EXPECT_EQ(results().join(" | ").toStdString(), (GetParam().result + " | ok").toStdString());
        EXPECT_EQ(files(), uncut);
    }
}

INSTANTIATE_TEST_SUITE_P(Removals, ReplayRemovalKillTest,
    ::testing::Values(
        // This PC filed the photo: it stays, under its tagged name.
        Case { "DeleteOfAPhotoFiledHere", BatchCode::DS, { { "src/a(#1#).jpg", kPhoto } }, kOutcomeFiledHere },
        Case { "DeleteOfAPhotoNotHere", BatchCode::DS, {}, kOutcomeNotHere },
        // Put aside here before: the removal finds no photo of its own in the source folder.
        Case { "PutAsideOfAPhotoPutAsideHere", BatchCode::MS, { { "aside/a.jpg", kPhoto } },
            "source file not found" }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
