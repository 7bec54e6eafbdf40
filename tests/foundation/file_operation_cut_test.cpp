/*
 * Tests the test tool that interrupts file operations, so that crash tests built on it can be
 * believed. It first counts the calls of one copy and of a database change, then makes the disk
 * appear full, and then ends a child process at each counted call of the copy. The children are
 * forked so that the end of the process hits only them, and the parent inspects what they left on
 * disk.
 */
#include "file_operation_cut.h"
#include "foundation/file_operations.h"
#include "platform/app_error.h"
#include "temp_tree.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {
namespace {

// The cut sees the library's copies, Qt's files and SQLite's database and journal, and acts there.
TEST(FileOperationCut, CountsKillsAndFillsTheDiskAtTheProgramsOwnCalls)
{
    TempTree tree;
    tree.write("a.jpg", QByteArray(100000, 'x'));
    armFileOperationCut(FileCut::Count, 0);
    lib_CopyFile(tree.path("a.jpg"), tree.path("b.jpg"), false);
    // This count sets the range of the kill loop below, so the loop reaches each call the copy
    // made.
    const int copy = disarmFileOperationCut();
    EXPECT_GE(copy, 3) << "a write, a rename, the times";

    armFileOperationCut(FileCut::Count, 0);
    sqlite3* db = nullptr;
    sqlite3_open(tree.path("d.db").toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    EXPECT_GE(disarmFileOperationCut(), 4) << "the database's writes and its journal";

    // Full from the first call on: SQLite, the library's copy and Qt each have to report failure.
    // The failed copy may leave neither its target nor a temporary file.
    armFileOperationCut(FileCut::DiskFull, 0);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(lib_CopyFile(tree.path("a.jpg"), tree.path("c.jpg"), false), AppError);
    QFile f(tree.path("e.txt"));
    EXPECT_FALSE(f.open(QIODevice::WriteOnly));
    disarmFileOperationCut();
    sqlite3_close(db);
    EXPECT_FALSE(QFile::exists(tree.path("c.jpg")));
    EXPECT_EQ(QDir(tree.path()).entryList(QDir::Files).filter(".~").size(), 0);

    for (int at = 0; at < copy; ++at) {
        // A copy left by the round before would make this one refuse to overwrite, and would pass
        // for a result of it.
        QFile::remove(tree.path("k.jpg"));
        const pid_t child = ::fork();
        if (child == 0) {
            // Armed in the child only. The callback writes down the call being cut before the
            // process ends, and the parent checks that this note exists.
            armFileOperationCut(FileCut::Kill, at, [&] { tree.write("cut.txt", fileOperationCutWhat().toUtf8()); });
            lib_CopyFile(tree.path("a.jpg"), tree.path("k.jpg"), false);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 9 is how the cut ends the process. A 0 would mean the copy finished without
        // reaching call number at.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << at;
        EXPECT_FALSE(TempTree::read(tree.path("cut.txt")).isEmpty()) << at;
        // Never half a photo under its own name.
        const QByteArray k = TempTree::read(tree.path("k.jpg"));
        EXPECT_TRUE(k.isEmpty() || k.size() == 100000) << at;
    }

    // Aimed: the move of a.jpg is done, the call after it is not.
    const pid_t child = ::fork();
    if (child == 0) {
        armFileOperationKillAfter(QStringLiteral("/a.jpg"));
        lib_MoveFile(tree.path("a.jpg"), tree.path("m.jpg"), false);
        QFile(tree.path("after.txt")).open(QIODevice::WriteOnly);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_TRUE(QFile::exists(tree.path("m.jpg")));
    EXPECT_FALSE(QFile::exists(tree.path("after.txt")));
}

} // namespace
} // namespace qv::test
