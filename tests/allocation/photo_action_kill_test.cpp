#include "../storage/exchange_fixture.h"
#include "allocation/photo_actions.h"
#include "file_operation_cut.h"
#include "save_fixture.h"
#include "storage/batch/file.h"
#include "storage/globals.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {
namespace {

class PhotoActionKill : public ExchangeTest { };

// A delete, put aside or turn killed at any of its file operations, and the program started again,
// or starved of disk from any of them on: the photo is changed here exactly when the batch file tells
// the other PCs so, and no note stays behind.
TEST_F(PhotoActionKill, AChangeKilledAnywhereIsMadeHereExactlyWhenItsBlockWentOut)
{
    const QString aside = tree.path(QStringLiteral("putaside"));
    const struct {
        const char* what;
        BatchCode code;
        std::function<bool(const QString&)> act;
    } cases[] = {
        { "delete", BatchCode::DS, [](const QString& p) { return deleteSourcePhoto(p); } },
        { "put aside", BatchCode::MS, [&](const QString& p) { return putAsideSourcePhoto(p, aside); } },
        { "turn", BatchCode::RSR, [](const QString& p) { return rotateSourcePhoto(p, true); } },
    };
    SetBatchfileName(false);
    const QString note = QDir(GetAppDataDir()).filePath(QStringLiteral("_Photo change waiting.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray original;
        const auto reset = [&] {
            QFile::remove(gstrBatchfile);
            QDir(aside).removeRecursively();
            QDir(src(current)).removeRecursively();
            original = TempTree::read(writeJpeg(src(current, QStringLiteral("P.jpg")), 64, 48));
        };
        const auto blockOut
            = [&] { return splitBatchLines(TempTree::read(gstrBatchfile)).contains(batchCodeText(c.code)); };
        const auto changed = [&] {
            const QByteArray now = TempTree::read(src(current, QStringLiteral("P.jpg")));
            return c.code == BatchCode::RSR ? !now.isEmpty() && now != original : now.isEmpty();
        };
        reset();
        armFileOperationCut(FileCut::Count, 0);
        ASSERT_TRUE(c.act(src(current, QStringLiteral("P.jpg"))));
        const int ops = disarmFileOperationCut();
        ASSERT_TRUE(blockOut() && changed());
        for (int at = 0; at < ops; ++at) {
            reset();
            const pid_t child = ::fork();
            if (child == 0) {
                armFileOperationCut(FileCut::Kill, at);
                c.act(src(current, QStringLiteral("P.jpg")));
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << at;
            finishPhotoAction();
            EXPECT_EQ(changed(), blockOut()) << "killed at file operation " << at << " of " << ops;
            EXPECT_FALSE(QFile::exists(note)) << at;
            if (c.code == BatchCode::MS && changed()) {
                EXPECT_EQ(QDir(aside).entryList(QDir::Files).size(), 1) << at;
            }
        }
        // The disk full from any of them on: changed only with its block, and no note stays.
        for (int at = 0; at < ops; ++at) {
            reset();
            armFileOperationCut(FileCut::DiskFull, at);
            c.act(src(current, QStringLiteral("P.jpg")));
            disarmFileOperationCut();
            finishPhotoAction();
            EXPECT_EQ(changed(), blockOut()) << "disk full from file operation " << at << " of " << ops;
            EXPECT_FALSE(QFile::exists(note)) << at;
        }
    }
}

} // namespace
} // namespace qv::test
