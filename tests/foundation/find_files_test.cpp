/*
 * Checks wildcard matching through a table of text and pattern pairs, and folder searching against
 * small trees built on disk by TempTree. The searches mostly go through walk(), which drives
 * FindFirstFile and FindNextFile to the end and turns each hit into a Step. Whole lists of steps
 * are then compared, so order, level and flags are tested together.
 */
#include "foundation/find_files.h"
#include "foundation/like_pattern.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::TempTree;

namespace {

struct Step {
    QString rel; // RecursedDir + "/" + File
    short level;
    bool isDir;
    // True when this entry's folder differs from that of the entry before; the start folder counts
    // as the one before the first entry. So "B" as first hit gives false, but "B/C/deep.jpg" as
    // first hit gives true.
    bool dirChanged;
    bool operator==(const Step&) const = default;
};

// From the calls below, type 1 yields files, 2 folders and 3 both. The start path must have no
// trailing slash, because the FullFile check joins it to rel with one.
std::vector<Step> walk(const QString& filespec, const QString& start, bool subs, int type)
{
    std::vector<Step> out;
    lib_clsFindFiles f;
    f.setSearchType(type);
    for (bool more = f.FindFirstFile(filespec, start, subs); more; more = f.FindNextFile()) {
        const QString rel = f.RecursedDir().isEmpty() ? f.File() : f.RecursedDir() + '/' + f.File();
        out.push_back({ rel, f.CurrentFindLevel(), f.IsDir(), f.DirChanged() });
        EXPECT_EQ(f.FullFile(), start + '/' + rel);
        // Stops a walk that never ends, such as one caught in a link loop, after 101 entries, so
        // the comparison fails instead of the test hanging.
        if (out.size() > 100)
            break;
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Step. Without it a failed comparison would print raw bytes.
void PrintTo(const Step& s, std::ostream* os)
{
    *os << s.rel.toStdString() << " L" << s.level << (s.isDir ? " dir" : "") << (s.dirChanged ? " changed" : "");
}

} // namespace

TEST(LikePattern, Rules)
{
    // Matching ignores case by default. "abcbc" against "a*bc" needs the star to give up the first
    // "bc" and stretch to the last one, and "[x" shows that an unclosed bracket is plain text.
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        { "photo.jpg", "*.JPG", true },
        { "photo.jpeg", "*.jpg", false },
        { "img_0042.jpg", "IMG_####.JPG", true },
        { "IMG_00A2.JPG", "IMG_####.JPG", false },
        { "a", "?", true },
        { "", "?", false },
        { "", "*", true },
        { "abc", "a*c", true },
        { "abcbc", "a*bc", true },
        { "b", "[abc]", true },
        { "d", "[!abc]", true },
        { "b", "[!abc]", false },
        { "m", "[a-z]", true },
        { "M", "[a-z]", true },
        { "5", "[a-z]", false },
        { "[x", "[x", true },
        { "a*b", "a[*]b", true },
        { "noext", "*", true },
        { "x.tar.gz", "*.gz", true },
        { "aXbXc", "*X*X*", true },
        { "aXb", "*X*X*", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib_Like(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    EXPECT_FALSE(lib_Like("PHOTO.jpg", "photo.jpg", Qt::CaseSensitive));
}

TEST(FindFiles, DepthFirstFolderBeforeContentsInNameOrder)
{
    TempTree tree;
    tree.write("A/x.jpg");
    tree.write("A/B/y.jpg");
    tree.write("A/z.jpg");
    tree.write("A/b2/Y2.JPG");
    tree.write("A/B/C/deep.jpg");
    tree.write("A/noext");
    tree.write("A/B/skip.png");
    const QString a = tree.path("A");

    // Files only: the Part's example, with the folders' own entries left out.
    EXPECT_EQ(walk("*.jpg", a, true, 1),
        (std::vector<Step> {
            { "B/C/deep.jpg", 3, false, true },
            { "B/y.jpg", 2, false, true },
            { "b2/Y2.JPG", 2, false, true },
            { "x.jpg", 1, false, true },
            { "z.jpg", 1, false, false },
        }));
    // Files and folders: a folder comes at its parent's level, right before its contents.
    EXPECT_EQ(walk("*", a, true, 3),
        (std::vector<Step> {
            { "B", 1, true, false },
            { "B/C", 2, true, true },
            { "B/C/deep.jpg", 3, false, true },
            { "B/skip.png", 2, false, true },
            { "B/y.jpg", 2, false, false },
            { "b2", 1, true, true },
            { "b2/Y2.JPG", 2, false, true },
            { "noext", 1, false, true },
            { "x.jpg", 1, false, false },
            { "z.jpg", 1, false, false },
        }));
    // Folders only, every level.
    std::vector<QString> folders;
    for (const Step& s : walk("*", a, true, 2))
        folders.push_back(s.rel);
    EXPECT_EQ(folders, (std::vector<QString> { "B", "B/C", "b2" }));
    // A flat walk never enters folders; "*.*" also finds names without a dot.
    std::vector<QString> flat;
    for (const Step& s : walk("*.*", a, false, 1))
        flat.push_back(s.rel);
    EXPECT_EQ(flat, (std::vector<QString> { "noext", "x.jpg", "z.jpg" }));
    // The folder and pattern taken from one filespec.
    lib_clsFindFiles f;
    // No search type is set here, and the hit keeps the spelling on disk, x.jpg, not that of the
    // pattern.
    ASSERT_TRUE(f.FindFirstFile(a + "/X.JPG"));
    EXPECT_EQ(f.FullFile(), a + "/x.jpg");
    EXPECT_FALSE(f.FindNextFile());
}

TEST(FindFiles, EmptyMissingAndSymlinkLoops)
{
    TempTree tree;
    lib_clsFindFiles f;
    EXPECT_FALSE(f.FindFirstFile("*", tree.mkdir("empty"), true));
    EXPECT_FALSE(f.FindFirstFile("*", tree.mkdir("empty"), false));
    EXPECT_FALSE(f.FindFirstFile("*", tree.path("missing"), true));
    // section() cuts the file name off the written path, leaving a folder that has a file but none
    // that matches.
    EXPECT_FALSE(f.FindFirstFile("*.gif", tree.write("some/a.jpg").section('/', 0, -2), false));

    tree.write("loop/a.jpg");
    tree.write("loop/sub/b.jpg");
    // The link points back to its own ancestor, so following it would give sub/back/sub/back and
    // so on without end.
    QFile::link(tree.path("loop"), tree.path("loop/sub/back"));
    QFile::link(tree.path("loop/a.jpg"), tree.path("loop/sub/c.jpg"));
    const std::vector<Step> steps = walk("*", tree.path("loop"), true, 3);
    std::vector<QString> names;
    for (const Step& s : steps)
        names.push_back(s.rel + (s.isDir ? "/" : ""));
    // The link to a folder is listed as a folder but not entered; a link to a file is a file.
    EXPECT_EQ(names, (std::vector<QString> { "a.jpg", "sub/", "sub/b.jpg", "sub/back/", "sub/c.jpg" }));
}
