/*
 * Exercises copying, moving, renaming, deleting and dating of files on real temporary folders,
 * with a fake Trash where its use has to be counted. Copies go through a temporary name containing
 * .~ and take the target name at the end, so most tests also look for such leftovers. A journal
 * names the folders written to, from which the start-up clean-up finds what a killed run left. One
 * test kills a helper program to check this under real interruption, and the last ones use the
 * real Trash with its data folder moved into the test's tree.
 */
#include "fakes.h"
#include "foundation/copy_leftovers.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/thumbnail_store.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::test::FakeRecycleBin;
using qv::test::FakeSeams;
using qv::test::TempTree;

namespace {

// Files of the tree whose names hold the temporary-copy mark.
QStringList leftoverTemps(const TempTree& tree)
{
    // Hidden files are included because the temporary copy of a dot file is hidden as well.
    QStringList out;
    QDirIterator it(tree.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().contains(".~"))
            out << f;
    }
    return out;
}

// Gives 0 when the file is missing. A rename keeps the inode and a copy gets a new one, which
// tells the two apart.
ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class FileOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears state such as the recorded temporary name and the procedure depth, which would
        // otherwise carry over from another test.
        resetFoundationGlobals();
        seams.recycleBin.binFolder = tree.path("bin");
    }
    TempTree tree;
    FakeSeams seams;
};

// One copy with its expected return value and what is on disk afterwards. The target content is
// checked also when the copy is refused, which shows that nothing was touched.
struct CopyCase {
    const char* name;
    const char* source; // relative to the tree
    const char* target;
    bool overwrite;
    bool expected;
    const char* targetContent; // what the target file holds afterwards ("" = missing)
    int trashed;
};

} // namespace

TEST_F(FileOps, CopyCases)
{
    const CopyCase cases[] = {
        { "onto itself", "src/a.jpg", "src/a.jpg", true, false, "A", 0 },
        { "same file, other text", "src/a.jpg", "src/../src/a.jpg", true, false, "A", 0 },
        { "existing target, no overwrite", "src/a.jpg", "tgt/old.jpg", false, false, "OLD", 0 },
        { "existing target, overwrite", "src/a.jpg", "tgt/old.jpg", true, true, "A", 1 },
        { "new target", "src/a.jpg", "tgt/new.jpg", false, true, "A", 0 },
        { "folder target", "src/a.jpg", "tgt/", false, true, "A", 0 },
        { "literal star", "src/a*.jpg", "tgt/a*.jpg", false, true, "STAR", 0 },
        { "question mark", "src/a?.jpg", "tgt/q.jpg", false, true, "QM", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tree and Trash, so files or counts from one cannot satisfy the
        // next.
        TempTree t;
        FakeRecycleBin bin(t.path("bin"));
        ScopedSeam<RecycleBin> useBin(&bin);
        t.write("src/a.jpg", "A");
        t.write("src/ab.jpg", "AB");
        t.write("src/a*.jpg", "STAR");
        t.write("src/a?.jpg", "QM");
        t.write("tgt/old.jpg", "OLD");
        ::utimensat(AT_FDCWD, QFile::encodeName(t.path(c.source)).constData(),
            std::array<timespec, 2> { timespec { 1000000000, 5 }, timespec { 1200000000, 123456789 } }.data(), 0);

        // Read before the copy. The source was given distinct access and write times with
        // nanosecond parts, so lost precision or swapped times would show.
        FileTimes before;
        ASSERT_TRUE(lib_GetFileTimes(t.path(c.source), before));
        EXPECT_EQ(lib_CopyFile(t.path(c.source), t.path(c.target), c.overwrite), c.expected);
        QString target = t.path(c.target);
        // A target ending in a slash means a folder, and the file keeps its own name inside it.
        if (target.endsWith('/'))
            target += QFileInfo(c.source).fileName();
        if (c.expected) {
            // The times as they were before the copy read the source (a read moves the access time).
            FileTimes d;
            ASSERT_TRUE(lib_GetFileTimes(target, d));
            EXPECT_EQ(d.LastWriteTime, before.LastWriteTime);
            EXPECT_EQ(d.LastAccessTime, before.LastAccessTime);
        }
        EXPECT_EQ(TempTree::read(target), QByteArray(c.targetContent));
        EXPECT_TRUE(QFileInfo(t.path(c.source)).isFile()); // the source stays
        EXPECT_EQ(bin.trashed.size(), c.trashed);
        EXPECT_TRUE(leftoverTemps(t).isEmpty()) << qPrintable(leftoverTemps(t).join(','));
        EXPECT_EQ(gstrCopyTempFile, "");
        // A literal name never reaches the files its "*" or "?" would match.
        EXPECT_FALSE(QFileInfo::exists(t.path("tgt/ab.jpg")));
        // The fake Trash numbers what it receives, so the first file arrives as 1_old.jpg.
        if (c.trashed) {
            EXPECT_EQ(TempTree::read(bin.binFolder + "/1_old.jpg"), "OLD");
        }
    }
}

TEST_F(FileOps, FailedCopiesRaiseAndLeaveNoTemporaryFile)
{
    const QString src = tree.write("src/a.jpg", "A");
    // The first target lies in a folder that does not exist. The second is combined with a missing
    // source.
    const QString cases[] = { tree.path("missing/folder/a.jpg"), tree.path("tgt/") };
    for (const QString& target : cases) {
        try {
            lib_CopyFile(target == cases[1] ? tree.path("src/none.jpg") : src, target, true);
            ADD_FAILURE() << "no error for " << qPrintable(target);
        } catch (const AppError& e) {
            // Callers rely on the number, the source name and the paths in the text. The temporary
            // name has to be forgotten on failure too.
            EXPECT_EQ(e.number(), kErrLibGeneral);
            EXPECT_EQ(e.source(), "Lib09.lib_CopyFile");
            EXPECT_TRUE(e.description().startsWith("Failed to copy file\r\n")) << qPrintable(e.description());
            EXPECT_TRUE(e.description().contains("\r\nSrc=")) << qPrintable(e.description());
        }
        EXPECT_TRUE(leftoverTemps(tree).isEmpty());
        EXPECT_EQ(gstrCopyTempFile, "");
    }
    EXPECT_THROW(lib_CopyFile(src, "", true), AppError);
    // The procedure depth must be back at 0 after errors, not only after normal returns.
    EXPECT_EQ(gintProcDepth, 0);
}

TEST_F(FileOps, LeftoverTemporaryNamesNeverBlockACopy)
{
    const QString src = tree.write("src/a.jpg", "A");
    // Takes the names .~00 to .~99, so the copy has to go on to a number outside the two-digit
    // range. The hundred old files stay, since clearing them is not the copy's task.
    for (int i = 0; i < 100; ++i)
        tree.write("tgt/" + QFileInfo(copyTempName(tree.path("tgt/a.jpg"), i)).fileName(), "T");
    EXPECT_TRUE(lib_CopyFile(src, tree.path("tgt/a.jpg"), false));
    EXPECT_EQ(TempTree::read(tree.path("tgt/a.jpg")), "A");
    EXPECT_EQ(leftoverTemps(tree).size(), 100);
    // The mark replaces the extension and the number has at least two digits. A dot in the folder
    // name is not taken for an extension.
    EXPECT_EQ(copyTempName("/f/IMG_0042.jpg", 7), "/f/IMG_0042.~07");
    EXPECT_EQ(copyTempName("/f.d/noext", 37), "/f.d/noext.~37");
    EXPECT_EQ(copyTempName("/f/a.jpg", 123456), "/f/a.~123456");
}

// A bin that notes what the target's name holds when the old version reaches it.
class WatchingBin : public FakeRecycleBin {
public:
    using FakeRecycleBin::FakeRecycleBin;
    // Reads the original path before handing over to the base class. If the old version were moved
    // away first, the name would be empty or still hold the old content at this point.
    bool moveToTrashAs(const QString& path, const QString& originalPath, QString* error) override
    {
        underTheName << QString::fromUtf8(TempTree::read(originalPath));
        return FakeRecycleBin::moveToTrashAs(path, originalPath, error);
    }
    QStringList underTheName;
};

TEST_F(FileOps, TheOldVersionGoesToTheTrashOnlyOnceTheNewOneHoldsTheName)
{
    WatchingBin bin(tree.path("bin"));
    ScopedSeam<RecycleBin> useBin(&bin);
    const QString tgt = tree.write("tgt/a.jpg", "OLD");
    EXPECT_TRUE(lib_CopyFile(tree.write("src/a.jpg", "NEW"), tgt, true));
    EXPECT_TRUE(lib_MoveFile(tree.write("src/b.jpg", "MOVED"), tgt, true));
    // The copy finds OLD and replaces it with NEW, then the move replaces NEW with MOVED. The
    // Trash thus receives OLD and then NEW, each only after its successor has taken the name.
    EXPECT_EQ(bin.underTheName, (QStringList { "NEW", "MOVED" }));
    EXPECT_EQ(bin.trashed, (QStringList { tgt, tgt })); // restored under the target's name
    EXPECT_EQ(TempTree::read(bin.binFolder + "/1_a.jpg"), "OLD");
    EXPECT_EQ(TempTree::read(bin.binFolder + "/2_a.jpg"), "NEW");
    EXPECT_TRUE(leftoverTemps(tree).isEmpty());
}

TEST_F(FileOps, ACopyOverAFileDropsTheCachedThumbnailOfTheOldOne)
{
    // Same size and last-write time: the desktop's thumbnail cache cannot tell the new file from the old.
    const QString tgt = tree.write("tgt/a.jpg", "OLD");
    // Same length as OLD, and its write time is set to the target's below. As a copy keeps the
    // times, the stamp cannot change, and only an explicit removal gets rid of the old thumbnail.
    const QString src = tree.write("src/a.jpg", "NEW");
    fs::Times times;
    ASSERT_TRUE(fs::readTimes(tgt, &times));
    ASSERT_TRUE(fs::writeTimes(src, times.access, times.write));
    ThumbnailStore& store = ThumbnailStore::user();
    QImage thumb(8, 6, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    ASSERT_TRUE(store.put(tgt, thumbnailStampOf(tgt), 128, thumb));
    const ThumbnailStamp before = thumbnailStampOf(tgt);
    ASSERT_TRUE(lib_CopyFile(src, tgt, true));
    const ThumbnailStamp after = thumbnailStampOf(tgt);
    ASSERT_EQ(std::pair(after.mtime, after.size), std::pair(before.mtime, before.size));
    // The lookup uses the new stamp, which equals the stored one, so an entry still in the cache
    // would be found.
    EXPECT_TRUE(store.find(tgt, after, 128).isNull());
}

// A program copying (or moving) onto one target is killed at random moments: the name always
// holds one whole version, the replaced ones reach the Trash whole, and the start-up clean-up
// leaves nothing of ours behind.
#ifdef __SANITIZE_ADDRESS__
constexpr int kKillTrials = 10; // each start of the helper costs far more there
#else
constexpr int kKillTrials = 30;
#endif

TEST(CopyKill, AKilledCopyOrMoveLeavesAWholeFileUnderTheName)
{
    // Different letters and lengths, so a cut-off or mixed file equals neither.
    const QByteArray a(4000, 'A'), b(3000, 'B');
    for (const char* mode : { "copy", "move" }) {
        SCOPED_TRACE(mode);
        TempTree tree;
        tree.write("a.src", a);
        tree.write("b.src", b);
        const QString target = tree.write("t/target.jpg", a);
        for (int trial = 0; trial < kKillTrials; ++trial) {
            QProcess helper;
            helper.start(QStringLiteral(QV_COPY_HELPER), { QString::fromLatin1(mode), tree.path() });
            // Waits for the helper's first output, so that the kill hits its work and not its
            // start. The random delay of under 2 ms then varies the point reached.
            ASSERT_TRUE(helper.waitForReadyRead(10000))
                << qPrintable(helper.errorString()) << " exit " << helper.exitCode();
            ::usleep(QRandomGenerator::global()->bounded(2000));
            ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
            // The process must be gone before the target is read, or it could still be changing
            // it.
            helper.waitForFinished();
            const QByteArray now = TempTree::read(target);
            ASSERT_TRUE(now == a || now == b) << "trial " << trial << ": " << now.size() << " bytes";
        }
        for (const QString& f : QDir(tree.path("bin")).entryList(QDir::Files)) {
            const QByteArray old = TempTree::read(tree.path("bin/" + f));
            EXPECT_TRUE(old == a || old == b) << qPrintable(f);
        }
        FakeSeams seams;
        // The largest cut-off makes all leftovers count as old, even those made a moment ago.
        lib_RemoveCopyLeftovers(tree.path("journal"), { tree.path("t") }, std::numeric_limits<int64_t>::max());
        // The journal is state shared by the process, and its file disappears with this tree.
        resetCopyJournal();
        EXPECT_EQ(QDir(tree.path("t")).entryList(QDir::Files), QStringList { "target.jpg" });
    }
}

TEST_F(FileOps, StartUpClearsOnlyOurOldLeftoversInTheFoldersWeWrote)
{
    const QString journal = tree.path("data/journal");
    tree.mkdir("data");
    // The journal of a run that was killed, naming a folder where a copy was made.
    tree.write("data/journal", (tree.path("fam") + "\n/nowhere\nnot a path\n").toUtf8());
    // A name is ours when it has a stem, then .~ and at least two digits, and lies in a folder
    // from the journal or the argument. The others each break one condition: no mark, one digit,
    // letters, no stem, or a folder that was not named.
    const QStringList ours = { "fam/IMG_1.~37", "fam/IMG_2.~123456", "data/x.~00" };
    const QStringList theirs = { "fam/IMG_1.jpg", "fam/IMG_3.~3", "fam/notes.~ab", "fam/.~12", "other/IMG_4.~11" };
    for (const QString& f : ours + theirs)
        tree.write(f, "L");
    EXPECT_EQ(lib_RemoveCopyLeftovers(journal, { tree.path("data") }, 0), 0); // all made after the cut-off
    for (const QString& f : ours + theirs)
        EXPECT_TRUE(QFileInfo::exists(tree.path(f))) << qPrintable(f);
    // The folder that does not exist and the line that is no path are dropped, and the folder
    // passed in is added. Both stay noted because their leftovers were too young to remove.
    EXPECT_EQ(TempTree::read(journal), (tree.path("fam") + "\n" + tree.path("data") + "\n").toUtf8());

    // No folder is passed this time, so the three files are found through the journal alone. With
    // nothing left over, the journal is emptied.
    EXPECT_EQ(lib_RemoveCopyLeftovers(journal, {}, std::numeric_limits<int64_t>::max()), 3);
    for (const QString& f : ours)
        EXPECT_FALSE(QFileInfo::exists(tree.path(f))) << qPrintable(f);
    for (const QString& f : theirs)
        EXPECT_TRUE(QFileInfo::exists(tree.path(f))) << qPrintable(f);
    EXPECT_EQ(seams.recycleBin.trashed.size(), 3);
    EXPECT_EQ(TempTree::read(journal), "");

    // From now on each folder a copy writes to is noted once.
    tree.mkdir("new");
    EXPECT_TRUE(lib_CopyFile(tree.path("fam/IMG_1.jpg"), tree.path("new/IMG_1.jpg"), false));
    EXPECT_TRUE(lib_CopyFile(tree.path("fam/IMG_1.jpg"), tree.path("new/IMG_2.jpg"), false));
    EXPECT_EQ(TempTree::read(journal), (tree.path("new") + "\n").toUtf8());
}

TEST_F(FileOps, RenamesNeverReplace)
{
    const QString a = tree.write("a.jpg", "A");
    const QString b = tree.write("b.jpg", "B");
    EXPECT_FALSE(lib_NameFile(a, b));
    EXPECT_FALSE(lib_RenameFile(a, "b.jpg"));
    EXPECT_EQ(TempTree::read(a), "A");
    EXPECT_EQ(TempTree::read(b), "B");
    // The lower-level rename reports the taken name as a result of its own, which lets callers
    // tell it from other failures.
    EXPECT_EQ(fs::renameNoReplace(a, b), fs::RenameResult::TargetExists);

    // The folder in the new name is ignored, so the file stays where it is, and the star is an
    // ordinary character.
    EXPECT_TRUE(lib_RenameFile(a, "/elsewhere/c*.jpg")); // only the name part, literally
    EXPECT_EQ(TempTree::read(tree.path("c*.jpg")), "A");
    EXPECT_FALSE(lib_NameFile(tree.path("c*.jpg"), tree.path("no-folder/d.jpg")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("c*.jpg")));
    tree.mkdir("sub");
    EXPECT_TRUE(lib_NameFile(b, tree.path("sub/b.jpg")));
    EXPECT_FALSE(lib_NameFile(tree.path("gone.jpg"), tree.path("x.jpg")));
    // Two dots would name the parent folder and not a file, so they are refused.
    EXPECT_FALSE(lib_RenameFile(tree.path("sub/b.jpg"), ".."));
}

TEST_F(FileOps, MoveRenamesOnOneFileSystemAndTrashesAReplacedTarget)
{
    const QString src = tree.write("src/a.jpg", "A");
    const ino_t ino = inodeOf(src);
    tree.write("tgt/a.jpg", "OLD");
    // Without overwrite the move is refused and the source has to stay.
    EXPECT_FALSE(lib_MoveFile(src, tree.path("tgt/a.jpg"), false));
    EXPECT_TRUE(QFileInfo::exists(src));
    EXPECT_TRUE(lib_MoveFile(src, tree.path("tgt/a.jpg"), true));
    EXPECT_FALSE(QFileInfo::exists(src));
    // The same inode shows a rename, so no photo data was copied. The old target reaches the Trash
    // under the target's path, not under a temporary name.
    EXPECT_EQ(inodeOf(tree.path("tgt/a.jpg")), ino);
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { tree.path("tgt/a.jpg") });
    EXPECT_TRUE(leftoverTemps(tree).isEmpty());
}

TEST_F(FileOps, MoveAcrossFileSystemsCopiesThenDeletes)
{
    QTemporaryDir other("/dev/shm/qv-move-XXXXXX");
    // Needs a second file system, because on a single one the move would be a rename and the
    // copying path would go untested.
    if (!other.isValid() || fs::sameFileSystem(other.path(), tree.path()))
        GTEST_SKIP() << "no second file system";
    const QString src = tree.write("a.jpg", QByteArray(300000, 'p'));
    EXPECT_TRUE(lib_MoveFile(src, other.path() + "/a.jpg", false));
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_EQ(TempTree::read(other.path() + "/a.jpg"), QByteArray(300000, 'p'));
    const QString back = tree.path("b.jpg");
    // Renaming by full path crosses file systems as well, and the original is gone afterwards.
    EXPECT_TRUE(lib_NameFile(other.path() + "/a.jpg", back));
    EXPECT_EQ(TempTree::read(back).size(), 300000);
    EXPECT_TRUE(QDir(other.path()).isEmpty());
}

TEST_F(FileOps, KillFileUsesTheTrashThenDeletesOnce)
{
    // A file that is already missing counts as deleted, and nothing is sent to the Trash.
    EXPECT_TRUE(lib_KillFile(tree.path("none.jpg")));
    EXPECT_TRUE(seams.recycleBin.trashed.isEmpty());

    const QString a = tree.write("a*.jpg", "A");
    const QString b = tree.write("ab.jpg", "B");
    // The star is taken literally. Read as a pattern it would also match ab.jpg, which has to
    // survive.
    EXPECT_TRUE(lib_KillFile(a));
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { a });
    EXPECT_TRUE(QFileInfo::exists(b));

    seams.recycleBin.fail = true; // a file the Trash refuses is deleted permanently
    EXPECT_TRUE(lib_KillFile(b));
    EXPECT_FALSE(QFileInfo::exists(b));

    seams.recycleBin.fail = false;
    const QString c = tree.write("c.jpg");
    EXPECT_TRUE(lib_KillFile(c, true));
    EXPECT_EQ(seams.recycleBin.trashed.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(c));
}

TEST_F(FileOps, MatchingEntryPointsUsePatterns)
{
    tree.write("src/x.JPG", "X");
    tree.write("src/y.jpg", "Y");
    tree.write("src/z.png", "Z");
    tree.mkdir("src/d.jpg");
    tree.mkdir("tgt");
    // Unlike the calls for single files, these take patterns. They ignore case, so x.JPG matches,
    // and they skip folders, so d.jpg remains. The copy gives false when nothing matches.
    EXPECT_TRUE(lib_FileExistsMatching(tree.path("src"), "*.jpg"));
    EXPECT_FALSE(lib_FileExistsMatching(tree.path("src"), "*.gif"));
    EXPECT_TRUE(lib_CopyMatchingFiles(tree.path("src"), "*.jpg", tree.path("tgt"), false));
    EXPECT_EQ(QDir(tree.path("tgt")).entryList(QDir::Files), (QStringList { "x.JPG", "y.jpg" }));
    EXPECT_FALSE(lib_CopyMatchingFiles(tree.path("src"), "*.gif", tree.path("tgt"), false));
    EXPECT_TRUE(lib_KillMatchingFiles(tree.path("src"), "*.*"));
    EXPECT_EQ(QDir(tree.path("src")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "d.jpg" });
}

TEST_F(FileOps, ExistenceAndFolders)
{
    const QString f = tree.write("a b/photo.jpg");
    EXPECT_TRUE(lib_FileExists(f));
    // Surrounding quotes are removed before the check. A folder, a pattern and empty text do not
    // count as existing files.
    EXPECT_TRUE(lib_FileExists("\"" + f + "\""));
    EXPECT_FALSE(lib_FileExists(tree.path("a b")));
    EXPECT_FALSE(lib_FileExists(tree.path("a b/*.jpg")));
    EXPECT_FALSE(lib_FileExists(""));

    EXPECT_TRUE(lib_MakePath(tree.path("a b/x/y/z")));
    EXPECT_TRUE(QFileInfo(tree.path("a b/x/y/z")).isDir());
    // A folder that already exists is a success. A file in the place of a folder on the path
    // raises an error instead of returning false.
    EXPECT_TRUE(lib_MakePath(tree.path("a b")));
    try {
        lib_MakePath(f + "/sub");
        ADD_FAILURE() << "a file in the way must raise";
    } catch (const AppError& e) {
        EXPECT_EQ(e.source(), "Lib09.lib_MakePath");
    }
    EXPECT_FALSE(lib_FileInUse(f));
    EXPECT_FALSE(lib_FileInUse(tree.path("none")));
    EXPECT_EQ(lib_ShortPath(f), f);
    // A missing file gives empty text, an existing one its path unchanged.
    EXPECT_EQ(lib_ShortPath(tree.path("none")), "");
}

TEST_F(FileOps, DeltreeRefusesDangerousPaths)
{
    // Covers an empty or relative path, the root, the home folder, network names and the places
    // where drives are mounted. Trailing slashes, doubled slashes, dots and blanks must not
    // disguise them, yet the message quotes the path as it was passed in.
    const struct {
        QString path;
        QString message;
    } refused[] = {
        { "", "Directory  invalid (either no drive or dir specified)" },
        { "relative/dir", "Directory relative/dir invalid (either no drive or dir specified)" },
        { "/", "Directory / invalid (drive root not allowed)" },
        { " //. ", "Directory  //.  invalid (drive root not allowed)" },
        { QDir::homePath(), "Directory " + QDir::homePath() + " invalid (home folder not allowed)" },
        { QDir::homePath() + "/", "Directory " + QDir::homePath() + "/ invalid (home folder not allowed)" },
        { "\\\\server\\share", "UNCs are not yet supported" },
        { "/media/ann/USB STICK", "Directory /media/ann/USB STICK invalid (drive root not allowed)" },
        { " /run/media/ann/CARD/ ", "Directory  /run/media/ann/CARD/  invalid (drive root not allowed)" },
        { "/mnt/nas/", "Directory /mnt/nas/ invalid (drive root not allowed)" },
        { "/mnt//nas/.", "Directory /mnt//nas/. invalid (drive root not allowed)" },
    };
    for (const auto& r : refused) {
        // The call may rewrite its argument, so it gets a copy and the table stays usable for the
        // messages.
        QString p = r.path;
        seams.presenter.requests.clear();
        EXPECT_FALSE(lib_Deltree(p, false, 5, true)) << qPrintable(r.path);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_EQ(seams.presenter.requests[0].text, r.message);
        EXPECT_EQ(seams.presenter.requests[0].countdownSeconds, 5);
    }
    EXPECT_TRUE(QFileInfo(QDir::homePath()).isDir());
}

TEST_F(FileOps, DeltreeRemovesWithoutFollowingLinks)
{
    const QString outside = tree.write("outside/keep.jpg", "K");
    tree.write("old/a.jpg");
    tree.write("old/sub/b.jpg");
    // Three links inside the tree: two to a folder outside and one to nothing. The links must go,
    // and the folder they point to must stay.
    QFile::link(tree.path("outside"), tree.path("old/sub/link"));
    QFile::link(tree.path("nowhere"), tree.path("old/dangling"));
    QFile::link(tree.path("outside"), tree.path("old/folder-link"));

    QString p = tree.path("old/") + "  ";
    // The first flag empties the folder but keeps it, and the last one deletes for good, so the
    // Trash sees nothing of this call.
    EXPECT_TRUE(lib_Deltree(p, true, 0, true));
    // The cleaned path, without slash and blanks, is handed back through the argument.
    EXPECT_EQ(p, tree.path("old"));
    // The System filter is needed to list dangling links, which a plain listing would leave out.
    EXPECT_TRUE(QDir(tree.path("old")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(TempTree::read(outside), "K");

    QString whole = tree.path("old");
    // Now the folder itself goes, and as a single entry in the Trash.
    EXPECT_TRUE(lib_Deltree(whole, false, 0, false));
    EXPECT_FALSE(QFileInfo::exists(tree.path("old")));
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { tree.path("old") });
    QString missing = tree.path("none");
    EXPECT_FALSE(lib_Deltree(missing, false, 0, true));
}

TEST_F(FileOps, FileDateUsesTheOffsetInForceAtThatDate)
{
    const QByteArray oldTz = qgetenv("TZ");
    // A fixed zone with summer time makes the two dates differ in offset wherever the test runs.
    // The change takes effect with tzset and is undone the same way below.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QString f = tree.write("a.jpg");
    // Winter (UTC+1) and summer (UTC+2) dates, whatever today's offset is.
    const struct {
        QDateTime local;
        int offsetHours;
    } dates[]
        = { { QDateTime(QDate(2021, 1, 15), QTime(12, 0)), 1 }, { QDateTime(QDate(2021, 7, 15), QTime(12, 0)), 2 } };
    for (const auto& d : dates) {
        // Setting and reading must return the same local noon. With the UTC flag, January gives
        // 11:00 and July 10:00. The tolerance of 1e-8 days is just under a millisecond.
        const OleDate local = oleFromDateTime(d.local);
        EXPECT_NEAR(lib_FileDate(f, "M", local), local, 1e-8);
        EXPECT_NEAR(lib_FileDate(f, "M"), local, 1e-8);
        EXPECT_NEAR(lib_FileDate(f, "M", std::nullopt, true), local - d.offsetHours / 24.0, 1e-8);
        FileTimes t;
        ASSERT_TRUE(lib_GetFileTimes(f, t));
        EXPECT_EQ(t.LastWriteTime / 1000000000, d.local.toSecsSinceEpoch());
    }
    // A missing file gives the zero date instead of an error.
    EXPECT_EQ(lib_FileDate(tree.path("none"), "M"), kZeroDate);
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    // Nanoseconds since 1970. The final 7 would be lost if the times passed through a coarser
    // unit.
    FileTimes t { 0, 1000000000LL * 1500000000, 1000000000LL * 1600000000 + 7 };
    EXPECT_TRUE(lib_SetFileTimes(f, t));
    FileTimes back;
    ASSERT_TRUE(lib_GetFileTimes(f, back));
    EXPECT_EQ(back.LastWriteTime, t.LastWriteTime);
    EXPECT_EQ(back.LastAccessTime, t.LastAccessTime);
    EXPECT_FALSE(lib_SetFileTimes(tree.path("none"), t));
}

TEST(RealTrash, CreatesTheDataFolderAndChecksTheFileArrived)
{
    TempTree tree;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The folder does not exist yet, so the Trash has to create the whole path. The variable also
    // keeps the user's own Trash out of the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path("not-yet/share")));
    const QString cwd = QDir::currentPath();
    // Working from an empty folder shows whether a file ends up in the current folder instead of
    // the Trash.
    QDir::setCurrent(tree.mkdir("cwd"));
    const QString f = tree.write("photo*.jpg", "P");
    QString why;
    const bool ok = RecycleBin::real().moveToTrash(f, &why);
    // Folder and variable are put back before the assertions, since a failing one would leave the
    // test early.
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(ok) << qPrintable(why);
    EXPECT_FALSE(QFileInfo::exists(f));
    EXPECT_TRUE(QDir(tree.path("cwd")).isEmpty());
    const QStringList inTrash = QDir(tree.path("not-yet/share/Trash/files")).entryList(QDir::Files);
    EXPECT_EQ(inTrash, QStringList { "photo*.jpg" });
}

TEST(RealTrash, AnOldVersionIsRestoredUnderTheNameItHad)
{
    TempTree tree;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path("share")));
    const QString f = tree.write("fam/IMG 1.~37", "OLD");
    QString why;
    // The file has a temporary name, while the second path is the one it should return to.
    const bool ok = RecycleBin::real().moveToTrashAs(f, tree.path("fam/IMG 1%.jpg"), &why);
    qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(ok) << qPrintable(why);
    const QByteArray info = TempTree::read(tree.path("share/Trash/info/IMG 1.~37.trashinfo"));
    // The entry is stored under the temporary name, but its Path line holds the wanted one.
    // Percent signs and blanks are encoded and slashes are not, as the Trash format requires.
    EXPECT_TRUE(info.contains("\nPath=" + QUrl::toPercentEncoding(tree.path("fam/IMG 1%.jpg"), "/") + "\n"))
        << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate=")) << info.constData();
}

// The Trash tells each file by the name it had, also two of one name and one trashed as an old
// version under a temporary name, so that a photo deleted here can still be compared.
TEST(RealTrash, TrashedFilesGoByTheNamesTheyHad)
{
    TempTree tree;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path("share")));
    QString why;
    // Two files share a name but not a folder, so the Trash must store them under different names
    // and still report the same one for both. The chain stops at the first failure, whose reason
    // stays in why.
    const bool ok = RecycleBin::real().moveToTrash(tree.write("a/IMG 1%.jpg", "A"), &why)
        && RecycleBin::real().moveToTrash(tree.write("b/IMG 1%.jpg", "B"), &why)
        && RecycleBin::real().moveToTrashAs(tree.write("c/IMG_2.~37", "C"), tree.path("c/IMG_2.jpg"), &why);
    QStringList found;
    // Listed while the variable still points into the tree, as the listing would otherwise come
    // from another Trash.
    for (const RecycleBin::Trashed& t : RecycleBin::real().trashedFiles())
        found << t.name + '=' + TempTree::read(t.path);
    qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(ok) << qPrintable(why);
    // Sorted because the order of the listing is not part of what is tested.
    found.sort();
    EXPECT_EQ(found, QStringList({ "IMG 1%.jpg=A", "IMG 1%.jpg=B", "IMG_2.jpg=C" }));
}
