/*
 * Checks the path helpers, which work on Unix paths but keep the notion of a drive: the mount
 * point of a medium, or "/" for other absolute paths. Most tests use paths that need not exist;
 * those about existing folders and the current directory build a TempTree. In these tests a part
 * that cannot be found comes back as an empty string and not as an error.
 */
#include "foundation/path_helpers.h"
#include "temp_tree.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qv;

TEST(PathHelpers, CombinePath)
{
    // One separator joins the parts whether both sides, one side or neither brings it, and an
    // empty part adds none.
    EXPECT_EQ(lib_CombinePath("/A/", "/B"), "/A/B");
    EXPECT_EQ(lib_CombinePath("/A", "B"), "/A/B");
    EXPECT_EQ(lib_CombinePath("/A/", "B"), "/A/B");
    EXPECT_EQ(lib_CombinePath("/A", "/B"), "/A/B");
    EXPECT_EQ(lib_CombinePath("", "B"), "B");
    EXPECT_EQ(lib_CombinePath("/A", ""), "/A");
    EXPECT_EQ(lib_CombinePath("/", "B"), "/B");
}

TEST(PathHelpers, DriveIsTheMediaMountPointOrRoot)
{
    struct Case {
        QString path, drive;
    };
    // A mount point needs its full depth: two names below /media or /run/media, one below /mnt. So
    // /media/ann is still on "/". Relative and empty paths have no drive, and the last case shows
    // a leading blank and the quotes being removed first.
    const Case cases[] = {
        { "/Photos", "/" },
        { "/media/ann/STICK/Photos/a.jpg", "/media/ann/STICK" },
        { "/media/ann", "/" },
        { "/run/media/ann/CARD", "/run/media/ann/CARD" },
        { "/mnt/share/dir", "/mnt/share" },
        { "/mnt", "/" },
        { "Photos/2024", "" },
        { "", "" },
        { " \"/media/ann/My Stick/x\"", "/media/ann/My Stick" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib_DriveFromPath(c.path), c.drive) << c.path.toStdString();
}

TEST(PathHelpers, FileNameExtensionAndTitle)
{
    // A trailing slash is ignored here, whereas lib_PathPart sees an empty last part behind it.
    EXPECT_EQ(lib_ExtractFileName("/Photos/"), "Photos");
    EXPECT_EQ(lib_ExtractFileName("/"), "");
    EXPECT_EQ(lib_ExtractFileName("/Photos/a.jpg"), "a.jpg");
    EXPECT_EQ(lib_ExtractFileName("a.jpg"), "a.jpg");
    EXPECT_EQ(lib_ExtractFileName(" \"/My Photos/a b.jpg\" "), "a b.jpg");

    EXPECT_EQ(lib_ExtractFileExt("/x/archive.tar.gz"), "gz");
    EXPECT_EQ(lib_ExtractFileExt("name."), "");
    EXPECT_EQ(lib_ExtractFileExt("name"), "");
    // The dot belongs to the folder, so the name has no extension.
    EXPECT_EQ(lib_ExtractFileExt("/a.b/name"), "");

    EXPECT_EQ(lib_ExtractFileTitle("/Photos/IMG_0042.jpg", false), "IMG_0042");
    // With true the folder stays in front and only the extension is cut.
    EXPECT_EQ(lib_ExtractFileTitle("/Photos/IMG_0042.jpg", true), "/Photos/IMG_0042");
    EXPECT_EQ(lib_ExtractFileTitle("/Photos/readme", false), "readme");
    EXPECT_EQ(lib_ExtractFileTitle("/Photos/readme", true), "/Photos/readme");
    // A dot that begins the name marks a hidden file and does not start an extension.
    EXPECT_EQ(lib_ExtractFileTitle("/Photos/.hidden", true), "/Photos/.hidden");
    EXPECT_EQ(lib_ExtractFileTitle("/", true), "");
}

TEST(PathHelpers, PathOnly)
{
    EXPECT_EQ(lib_PathOnly("/Photos/a.jpg", true), "/Photos");
    EXPECT_EQ(lib_PathOnly("/Photos/a.jpg", false), "/Photos");
    EXPECT_EQ(lib_PathOnly("/a.jpg", true), "/");
    EXPECT_EQ(lib_PathOnly("/a.jpg", false), "");
    EXPECT_EQ(lib_PathOnly("/media/ann/S/Photos/a.jpg", true), "/media/ann/S/Photos");
    // With false the drive is taken off: /media/ann/S goes and "/Photos" stays. A file directly on
    // its drive leaves nothing.
    EXPECT_EQ(lib_PathOnly("/media/ann/S/Photos/a.jpg", false), "/Photos");
    EXPECT_EQ(lib_PathOnly("/media/ann/S/a.jpg", false), "");
    EXPECT_EQ(lib_PathOnly("a.jpg", true), "");
    EXPECT_EQ(lib_PathOnly("sub/a.jpg", false), "sub");
}

TEST(PathHelpers, PathPartLevels)
{
    struct Case {
        QString path;
        int level;
        bool upTo, withoutRoot, from;
        QString expected;
    };
    const QString p = "/Photos/2024/June";
    // Levels count from 1 at the front, where 1 is the root unless withoutRoot skips it, and from
    // -1 at the back; 0 gives the last part here too. upTo returns everything as far as the level
    // and from everything after its start, so -2 with from gives "2024/June". A level beyond
    // either end gives "".
    const Case cases[] = {
        { p, 1, false, false, false, "/" },
        { p, 1, false, true, false, "Photos" },
        { p, -1, false, false, false, "June" },
        { p, 0, false, false, false, "June" },
        { p, -2, false, true, true, "2024/June" },
        { p, -2, true, false, false, "/Photos/2024" },
        { p, 2, true, true, false, "Photos/2024" },
        { p, 9, false, false, false, "" },
        { p, -9, false, false, false, "" },
        { "Photos/2024", 1, false, false, false, "Photos" },
        { "/Photos/2024/", -1, false, false, false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib_PathPart(c.path, c.level, c.upTo, c.withoutRoot, false, c.from), c.expected)
            << c.path.toStdString() << " level " << c.level;
}

TEST(PathHelpers, PathPartExistingWalksBackToTheDeepestFolder)
{
    test::TempTree tree;
    const QString real = tree.mkdir("a/b");
    // Level -1 steps back over the parts that are not on disk, here two of them, and returns the
    // path that is left.
    EXPECT_EQ(lib_PathPart(real + "/missing/deeper", -1, true, false, true, false), real);
    // Without upTo only the name of the folder reached comes back.
    EXPECT_EQ(lib_PathPart(real + "/missing", -1, false, false, true, false), "b");
    EXPECT_EQ(lib_PathPart(real, -1, true, false, true, false), real);
    // The walk back of an absolute path ends at the root at the latest; a relative path with no
    // existing part ends with "".
    EXPECT_EQ(lib_PathPart("/no-such-dir-qv/x", -1, true, false, true, false), "/");
    // Level 0 does not walk back: the whole path must exist, or the result is empty.
    EXPECT_EQ(lib_PathPart(real + "/missing", 0, true, false, true, false), "");
    EXPECT_EQ(lib_PathPart(real, 0, true, false, true, false), real);
    EXPECT_EQ(lib_PathPart(real, 99, true, false, true, false), "");
    EXPECT_EQ(lib_PathPart("no-such-rel-qv/x", -1, true, false, true, false), "");
}

TEST(PathHelpers, RelToAbsPath)
{
    // Each leading "../" takes one folder off the base: /App/Bin becomes /App before Data is
    // added.
    EXPECT_EQ(lib_RelToAbsPath("../Data", "/App/Bin"), "/App/Data");
    EXPECT_EQ(lib_RelToAbsPath("../Data", "/App/Bin/"), "/App/Data");
    EXPECT_EQ(lib_RelToAbsPath("../../Data", "/App/Bin"), "/Data");
    // There are more steps up than folders in the base, so nothing is left to put in front of "x",
    // not even a slash.
    EXPECT_EQ(lib_RelToAbsPath("../../../x", "/App"), "x");
    EXPECT_EQ(lib_RelToAbsPath("/X", "/any"), "/X");
    EXPECT_EQ(lib_RelToAbsPath("Photos", "/App"), "/App/Photos");
    EXPECT_EQ(lib_RelToAbsPath("", "/App"), "/App");

    const QString saved = QDir::currentPath();
    test::TempTree tree;
    const QString bin = tree.mkdir("App/Bin");
    ASSERT_TRUE(QDir::setCurrent(bin));
    // The current directory may be reported with symbolic links resolved, so the expected folder
    // is resolved as well.
    EXPECT_EQ(lib_RelToAbsPath("../Data", ""), QDir(tree.path("App")).canonicalPath() + "/Data");
    // Without a base a relative path goes under the current drive, as the settings expect.
    EXPECT_EQ(lib_RelToAbsPath("Photos", ""), lib_CombinePath(lib_CurrentDrive(), "Photos"));
    // The current directory belongs to the whole process and would otherwise carry over into later
    // tests.
    QDir::setCurrent(saved);
}

TEST(PathHelpers, DirExists)
{
    test::TempTree tree;
    const QString dir = tree.mkdir("d");
    const QString file = tree.write("f.txt");
    EXPECT_TRUE(lib_DirExists(dir));
    EXPECT_TRUE(lib_DirExists(dir + "/"));
    EXPECT_FALSE(lib_DirExists(file));
    EXPECT_FALSE(lib_DirExists(dir + "/missing"));
    EXPECT_FALSE(lib_DirExists(""));
    EXPECT_TRUE(lib_DirExists("/"));
}
