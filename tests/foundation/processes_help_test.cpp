/*
 * Checks the routines that reach outside the program: compacting SQLite databases, starting
 * processes, making temporary files, asking for system folders and showing help. The compact tests
 * run on real database files in a TempTree, with a fake recycle bin that records what it receives.
 * They compare contents, write times and the names left in the folder, because a compact must
 * either replace the database completely or leave it as it was.
 */
#include "fakes.h"
#include "foundation/file_operations.h"
#include "foundation/help_window.h"
#include "foundation/processes_help.h"
#include "platform/app_error.h"
#include "temp_tree.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/statvfs.h>

using namespace qv;
using qv::test::FakeSeams;
using qv::test::TempTree;

namespace {

// A failed ASSERT_EQ leaves only this function, so the caller carries on; the macro also requires
// the void return type.
void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// A families database with room to reclaim: many rows written, most deleted again.
QString makeDatabase(const TempTree& tree, const QString& name)
{
    const QString path = tree.path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE tblFamilies(FamilyID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Pad BLOB)");
    // The recursive query counts from 1 to 2000 and writes 1,000 zero bytes with each row.
    exec(db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
        "INSERT INTO tblFamilies(Name, Pad) SELECT 'Family ' || i, zeroblob(1000) FROM n");
    // Rows 1 to 100 stay. SQLite keeps the freed pages inside the file by default, so the file
    // does not shrink until it is compacted.
    exec(db, "DELETE FROM tblFamilies WHERE FamilyID > 100");
    sqlite3_close(db);
    return path;
}

int rowCount(const QString& path)
{
    sqlite3* db = nullptr;
    // Opening read-only keeps the count from creating or changing the file under test.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // No table can have -1 rows, so this value tells a failed query from an empty table.
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tblFamilies", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

QStringList namesIn(const TempTree& tree)
{
    // Hidden files are included so that a leftover working file cannot go unnoticed. Folders are
    // not, so a bin folder inside the tree does not appear.
    QStringList names = QDir(tree.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

TEST(CompactDatabase, RepairsInPlaceKeepingTimesAndTrashingTheOld)
{
    TempTree tree;
    FakeSeams seams;
    seams.recycleBin.binFolder = tree.path("bin");
    const QString db = makeDatabase(tree, "QuorvantelmiskData.mdb");
    // A fixed write time in the past: finding it again afterwards shows that it was carried over
    // to the new file.
    FileTimes t { 0, 1000000000LL * 1500000000, 1000000000LL * 1600000000 };
    ASSERT_TRUE(lib_SetFileTimes(db, t));
    const qint64 before = QFileInfo(db).size();

    // An empty target asks for a compact in place, and the call fills in the path that it used.
    QString target;
    EXPECT_TRUE(lib_CompactDatabaseCL(db, target, true, "", false));
    EXPECT_EQ(target, db);
    EXPECT_LT(QFileInfo(db).size(), before);
    EXPECT_EQ(rowCount(db), 100);
    FileTimes after;
    ASSERT_TRUE(lib_GetFileTimes(db, after));
    EXPECT_EQ(after.LastWriteTime, t.LastWriteTime);
    // The old file goes to the recycle bin and is not simply deleted.
    EXPECT_EQ(seams.recycleBin.trashed.size(), 1);
    EXPECT_EQ(namesIn(tree), QStringList { "QuorvantelmiskData.mdb" });

    // Into a separate target, from a working copy.
    QString other = tree.path("copy.mdb");
    EXPECT_TRUE(lib_CompactDatabaseCL(db, other, false, "", true));
    EXPECT_EQ(rowCount(other), 100);
    EXPECT_FALSE(lib_CompactDatabaseCL(db, other, false, "", false)); // exists, no overwrite
    // The sort is case-sensitive, so the capital Q comes before the small c.
    EXPECT_EQ(namesIn(tree), (QStringList { "QuorvantelmiskData.mdb", "copy.mdb" }));
}

TEST(CompactDatabase, LeavesADamagedOrBusyDatabaseUntouched)
{
    TempTree tree;
    FakeSeams seams;
    const QString db = makeDatabase(tree, "QuorvantelmiskData.mdb");
    {
        // Garbage over the second and third pages: the table's b-tree no longer parses.
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // With SQLite's default page size of 4,096 bytes this is the start of page two. Page one
        // with the header and the schema survives, so the damage shows only when the table itself
        // is read.
        f.seek(4096);
        f.write(QByteArray(8192, '\x5a'));
    }
    FileTimes t { 0, 1000000000LL * 1500000000, 1000000000LL * 1600000000 };
    ASSERT_TRUE(lib_SetFileTimes(db, t));
    const QByteArray damaged = TempTree::read(db);

    QString target;
    EXPECT_FALSE(lib_CompactDatabaseCL(db, target, true, "", false));
    EXPECT_EQ(TempTree::read(db), damaged);
    FileTimes after;
    ASSERT_TRUE(lib_GetFileTimes(db, after));
    EXPECT_EQ(after.LastWriteTime, t.LastWriteTime);
    EXPECT_EQ(namesIn(tree), QStringList { "QuorvantelmiskData.mdb" });
    EXPECT_TRUE(seams.recycleBin.trashed.isEmpty());

    // Not a database at all.
    const QString text = tree.write("notes.mdb", "just text, not a database");
    QString t2;
    EXPECT_FALSE(lib_CompactDatabaseCL(text, t2, true, "", false));
    EXPECT_EQ(TempTree::read(text), "just text, not a database");

    // A journal beside a good database: nothing is touched, the journal stays.
    const QString good = makeDatabase(tree, "good.mdb");
    const QByteArray goodBytes = TempTree::read(good);
    // SQLite takes a file of this name as the journal of an unfinished transaction and may roll it
    // back or remove it on opening. So both files are compared afterwards.
    tree.write("good.mdb-journal", "hot");
    QString t3;
    EXPECT_FALSE(lib_CompactDatabaseCL(good, t3, true, "", false));
    EXPECT_EQ(TempTree::read(good), goodBytes);
    EXPECT_EQ(TempTree::read(tree.path("good.mdb-journal")), "hot");
}

TEST(Processes, ArgumentsArriveLiterallyAndExitCodesComeBack)
{
    // No exit status is negative, so a code that was never filled in would show.
    int code = -99;
    // The argument would be three commands in a shell command line.
    EXPECT_TRUE(
        lib_RunApplication("sh", { "-c", "test \"$1\" = 'a b;c $(x)' && exit 3", "sh", "a b;c $(x)" }, true, &code));
    // With sh -c the word after the script is $0 and the next one $1. Status 3 is reached only if
    // $1 arrived character for character.
    EXPECT_EQ(code, 3);
    TempTree tree;
    EXPECT_TRUE(
        lib_RunApplication("sh", { "-c", "test \"$(pwd)\" = \"$1\"", "sh", tree.path() }, true, &code, tree.path()));
    // The script compares its working folder with $1, so 0 means that the folder argument took
    // effect.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(lib_RunApplication(tree.path("no-such-program"), {}, true, &code));
}

TEST(TempFiles, PrivateFolderAndUniqueNames)
{
    // Without a prefix the call names only the folder, with a slash at the end.
    const QString folder = lib_GetTempFileName();
    ASSERT_TRUE(folder.endsWith('/'));
    // In Qt's flags 0x0070 stands for the group and 0x0007 for others.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0); // nobody but the owner
    // Qt reports the rights of the current user apart from those of the owner; here they are the
    // same person, so both sets are expected.
    EXPECT_EQ(QFileInfo(folder.chopped(1)).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QString a = lib_GetTempFileName("Qvk");
    const QString b = lib_GetTempFileName("Qvk");
    EXPECT_NE(a, b);
    EXPECT_TRUE(
        QRegularExpression("^" + QRegularExpression::escape(folder) + "Qvk[0-9A-F]{4}\\.tmp$").match(a).hasMatch())
        << qPrintable(a);
    // The .tmp file is created empty along with its name. With an extension of the caller's
    // choice, as below, only a name comes back and no file exists yet.
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_EQ(QFileInfo(a).size(), 0);
    const QString jpg = lib_GetTempFileName("Qvk", "jpg");
    EXPECT_TRUE(jpg.endsWith(".jpg"));
    EXPECT_FALSE(QFileInfo::exists(jpg));
    EXPECT_EQ(lib_GetTempFileName(), folder);
}

TEST(SystemFolders, SerialNumberAndSpecialFolders)
{
    struct statvfs st;
    ASSERT_EQ(statvfs("/", &st), 0);
    // Only the low 32 bits of the file system id are kept, and they are read as a signed number.
    const int32_t raw = static_cast<int32_t>(static_cast<uint32_t>(st.f_fsid));
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow.
    if (raw != INT32_MIN) {
        EXPECT_EQ(lib_GetSerialNumber("C:\\"), raw < 0 ? -raw : raw);
        EXPECT_GE(lib_GetSerialNumber("c"), 0);
    }
    EXPECT_EQ(lib_GetSpecialFolder(35), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
    const QString pictures = lib_GetSpecialFolder(39);
    EXPECT_FALSE(pictures.isEmpty());
    EXPECT_FALSE(lib_GetSpecialFolder(5).isEmpty());
    // An unknown folder number gives an empty string and no error.
    EXPECT_EQ(lib_GetSpecialFolder(1234), "");
}

TEST(Help, OpensTheInAppWindowOnTheHelpFile)
{
    const QString help = QStringLiteral(QV_SOURCE_DIR "/app/beside/Quorvantelmisk.html");
    ASSERT_TRUE(lib_DisplayHelp(help, "", "main"));
    HelpWindow* w = HelpWindow::current();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The third argument ends up as the fragment of the page's address.
    EXPECT_EQ(w->source().fragment(), "main");
    EXPECT_EQ(w->source().toLocalFile(), help);
    EXPECT_TRUE(w->toPlainText().contains("The main window"));
    EXPECT_TRUE(lib_DisplayHelp(help));
    EXPECT_EQ(HelpWindow::current(), w); // one window, reused
    EXPECT_FALSE(lib_DisplayHelp(help + ".missing"));
    // The help file itself exists, so the refusal comes from the second argument, which climbs out
    // of its folder.
    EXPECT_FALSE(lib_DisplayHelp(help, "../../etc/passwd"));
    w->close();
}
