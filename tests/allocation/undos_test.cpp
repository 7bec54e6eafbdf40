/*
 * Drives clsUndos through real files in the fixture's tree and checks that its rows in memory, the
 * undo file and the label stay in step. A level is built by CreateUndoInit, one CreateUndoFill per
 * row and then CreateUndoFin; rows and levels count from 1. Loading goes the other way and also
 * fills the shared tables gstrSrcFiles and gintSrcFilesUndoCnt, so the fixture resets the globals
 * around each test. The text in kTwoLevels serves as the expected output when writing and as the
 * input when loading.
 */
#include "../storage/storage_fixture.h"
#include "allocation/globals.h"
#include "allocation/undos.h"
#include "raised.h"
#include "storage/batch/identity.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <numeric>

namespace qv::test {
namespace {

// Keeps what clsUndos tells its view instead of drawing it, so a test can look at the latest label
// with shown.back() or prove that nothing was removed. Tests that don't look at the label may pass
// a null view to clsUndos instead.
class RecordingUndoView : public UndoView {
public:
    // Stores a copy, so states seen earlier stay comparable after the next update.
    void showUndoLevels(const UndoLabelState& state) override { shown.push_back(state); }
    void removeSrcItem(qint16 srcFilesIndex) override { removed.push_back(srcFilesIndex); }
    void clearSelectedSrcFiles() override { ++srcCleared; }
    void clearSelectedFamilies() override { ++famCleared; }
    std::vector<UndoLabelState> shown;
    std::vector<qint16> removed;
    int srcCleared = 0, famCleared = 0;
};

// The base class is set up first and torn down last, because the tree and the seams it provides
// are used in between.
class UndosTest : public StorageTest {
protected:
    QString undoPath() const { return tree.path(QStringLiteral("undo/_Undos_pcA.log")); }
    void SetUp() override
    {
        StorageTest::SetUp();
        resetAllocationGlobals();
        // Nothing creates the folder on a write: the tests that use a path under "gone" depend on
        // writes failing there, so this one has to exist first.
        tree.mkdir(QStringLiteral("undo"));
    }
    void TearDown() override
    {
        resetAllocationGlobals();
        StorageTest::TearDown();
    }
    // One level per entry: that many rows, one photo each, family 1..n.
    static void addLevels(clsUndos& u, const std::vector<int>& sizes, int saveCount = 0)
    {
        // Each size goes through the full Init, Fill, Fin sequence, so room is made for it just as
        // for a real save. A list { 3, 2 } gives rows 1 to 3 and then rows 4 to 5.
        for (const int size : sizes) {
            u.CreateUndoInit();
            for (int i = 0; i < size; ++i) {
                const QString name = QStringLiteral("L%1_%2.jpg").arg(u.UndoLevelMax() + 1).arg(i);
                // The first argument announces how many rows the whole level will have, not the
                // number of this row. It is the same for each row of the level, and older levels
                // are dropped to fit it.
                u.CreateUndoFill(qint16(saveCount ? saveCount : size), name, qint16(i + 1), "/src/" + name,
                    "/tgt/F/" + name, i + 1, {});
            }
            u.CreateUndoFin();
        }
    }
    static std::vector<int> levelSizes(const clsUndos& u)
    {
        std::vector<int> sizes;
        // Both bounds are inclusive, hence the + 1: in kTwoLevels level 1 spans rows 1 to 2, which
        // gives 2, and level 2 spans row 3 alone, which gives 1.
        for (qint16 level = 1; level <= u.UndoLevelMax(); ++level)
            sizes.push_back(u.LevelIndexUpper(level) - u.LevelIndexLower(level) + 1);
        return sizes;
    }
    RecordingUndoView view;
};

// Written by hand from the file layout: version, UndoLevelMax, UndoTop, then five lines a row.
const char kTwoLevels[] = "v1\r\n"
                          " 2 \r\n"
                          " 3 \r\n"
                          " 1 \r\n"
                          "IMG_0042.jpg\r\n"
                          "/src/IMG_0042(#12#P#).jpg\r\n"
                          "/tgt/Anna Smith/IMG_0042.jpg\r\n"
                          " 12 \r\n"
                          " 1 \r\n"
                          "IMG_0042.jpg\r\n"
                          "/src/IMG_0042(#12#P#).jpg\r\n"
                          "\r\n"
                          "-999 \r\n"
                          " 2 \r\n"
                          "IMG_0042.jpg\r\n"
                          "/src/b/IMG_0042(#7#).jpg\r\n"
                          "/tgt/Bo Lee/IMG_0042.jpg\r\n"
                          " 7 \r\n";

TEST_F(UndosTest, EveryFinishedPhotoIsWrittenInTheFileFormat)
{
    clsUndos u(&view, undoPath());
    u.CreateUndoInit();
    // The source index 4 and the key "K4" do not appear in the expected text. Neither is stored,
    // which is why loading has to number the photos anew.
    u.CreateUndoFill(2, "IMG_0042.jpg", 4, "/src/IMG_0042(#12#P#).jpg", "/tgt/Anna Smith/IMG_0042.jpg", 12, "K4");
    // A privacy row has no target, so its target line in the file is empty but still present; each
    // row keeps its five lines.
    u.CreateUndoFill(2, "IMG_0042.jpg", 4, "/src/IMG_0042(#12#P#).jpg", "", kPrivacyFamilyID, "K4");
    u.CreateUndoFin();
    u.CreateUndoInit();
    u.CreateUndoFill(1, "IMG_0042.jpg", 9, "/src/b/IMG_0042(#7#).jpg", "/tgt/Bo Lee/IMG_0042.jpg", 7, "");
    u.CreateUndoFin();
    EXPECT_EQ(TempTree::read(undoPath()), QByteArray(kTwoLevels)); // no SaveToFile call: written at each photo
    EXPECT_EQ(view.shown.back(), (UndoLabelState { "2 undos", false, true }));
}

TEST_F(UndosTest, LoadingRebuildsRowsAndGroupsPhotosByTheirFullPath)
{
    tree.write(QStringLiteral("undo/_Undos_pcA.log"), kTwoLevels);
    // Thumbnails are switched on here, so it is the missing callback alone that leaves the keys
    // untouched.
    writeSettings("[Settings]\r\nThumbnails=1\r\nReloadUndoThumbs=1\r\nMaxReloadUndoThumbs=10\r\n");
    clsUndos u(nullptr, undoPath()); // no thumbnail walk: the keys as renumbered
    const auto photos = u.LoadFromFile();
    // Same name in two folders: two photos.
    EXPECT_EQ(photos,
        (std::vector<UndoPhoto> {
            { "IMG_0042.jpg", "/src/IMG_0042(#12#P#).jpg" }, { "IMG_0042.jpg", "/src/b/IMG_0042(#7#).jpg" } }));
    // Three rows but two photos: rows 1 and 2 share one source path and therefore one entry, while
    // row 3 has the same name under another path.
    EXPECT_EQ(gintSrcFilesUndoCnt, 2);
    EXPECT_EQ(gstrSrcFiles(1, 1), "IMG_0042.jpg");
    EXPECT_EQ(gstrSrcFiles(1, 2), "/src/IMG_0042(#12#P#).jpg");
    EXPECT_EQ(gstrSrcFiles(1, 3), "-1");
    EXPECT_EQ(gstrSrcFiles(2, 2), "/src/b/IMG_0042(#7#).jpg");
    ASSERT_EQ(u.UndoTop(), 3);
    EXPECT_EQ(u.UndoLevelMax(), 2);
    EXPECT_EQ(u.ItemSrcFilesIndex(1), 1);
    EXPECT_EQ(u.ItemSrcFilesIndex(2), 1);
    EXPECT_EQ(u.ItemSrcFilesIndex(3), 2);
    // The key follows the new index 2, not the row number 3.
    EXPECT_EQ(u.ItemThumbnailImgLstKey(3), "K2");
    EXPECT_EQ(u.ItemTgtPathfile(2), "");
    EXPECT_EQ(u.ItemFamilyID(2), kPrivacyFamilyID);
    EXPECT_EQ(u.ItemFamilyID(3), 7);
    EXPECT_EQ(u.LevelIndexLower(2), 3);
    EXPECT_EQ(u.LevelIndexUpper(1), 2);
    // Writing back gives the same bytes.
    ASSERT_TRUE(u.SaveToFile());
    // Holds only while the renumbered indexes and keys stay out of the file.
    EXPECT_EQ(TempTree::read(undoPath()), QByteArray(kTwoLevels));
}

// The photo each copy was made from goes after the rows, where an older build reads no further: the
// rows stay as they were, a file without that part loads as before, and the photo comes back.
TEST_F(UndosTest, ThePhotoACopyWasMadeFromIsKeptAfterTheRows)
{
    const QString photo = identityLine(identityOfBytes("the photo as saved"));
    {
        clsUndos u(&view, undoPath());
        u.CreateUndoInit();
        u.CreateUndoFill(
            2, "IMG_0042.jpg", 4, "/src/IMG_0042(#12#P#).jpg", "/tgt/Anna Smith/IMG_0042.jpg", 12, "K4", photo);
        u.CreateUndoFill(2, "IMG_0042.jpg", 4, "/src/IMG_0042(#12#P#).jpg", "", kPrivacyFamilyID, "K4", photo);
        u.CreateUndoFin();
        u.CreateUndoInit();
        u.CreateUndoFill(1, "IMG_0042.jpg", 9, "/src/b/IMG_0042(#7#).jpg", "/tgt/Bo Lee/IMG_0042.jpg", 7, "");
        u.CreateUndoFin();
    }
    const QByteArray text = TempTree::read(undoPath());
    // One line per row, in row order, even when rows share a photo. Row 3 was given none, so its
    // line is empty, and that is the blank line at the end.
    EXPECT_EQ(text,
        QByteArray(kTwoLevels) + "Photos of the copies\r\n" + photo.toUtf8() + "\r\n" + photo.toUtf8() + "\r\n\r\n");
    // A new object, so that the values can only have come from the file.
    clsUndos reread(nullptr, undoPath());
    reread.LoadFromFile();
    ASSERT_EQ(reread.UndoTop(), 3);
    EXPECT_EQ(reread.item(1).Photo, photo);
    EXPECT_EQ(reread.item(2).Photo, photo);
    EXPECT_EQ(reread.item(3).Photo, "");
    ASSERT_TRUE(reread.SaveToFile());
    EXPECT_EQ(TempTree::read(undoPath()), text);
}

TEST_F(UndosTest, AFileOfAnotherVersionGoesToTheTrashWithATraceLine)
{
    // The first line has to match exactly: a capital letter, a trailing space or an empty line
    // each count as another version.
    for (const char* first : { "V1", "v2", "v1 ", "" }) {
        tree.write(QStringLiteral("undo/_Undos_pcA.log"), QByteArray(first) + "\r\n 0 \r\n 0 \r\n");
        clsUndos u(&view, undoPath());
        addLevels(u, { 2 });
        // Filling the level has just rewritten the file as "v1", so the foreign version is put
        // back before loading.
        tree.write(QStringLiteral("undo/_Undos_pcA.log"), QByteArray(first) + "\r\n 0 \r\n 0 \r\n");
        EXPECT_EQ(u.LoadFromFile().size(), 2u) << first; // the levels in memory stay
        EXPECT_FALSE(QFile::exists(undoPath())) << first;
        EXPECT_TRUE(seams.recycleBin.trashed.contains(undoPath()));
        EXPECT_TRUE(TempTree::read(GetDebugFilePath()).contains("undos file deleted as version different"));
    }
    // Unlike a damaged file, another version is only traced; the user is not asked or told
    // anything.
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(UndosTest, ADamagedFileIsReportedMovedToTheTrashAndLoadsNothing)
{
    // The first text ends right after the source path of row 1, so the header promises 3 rows and
    // not even one is complete. 1001 is one row above the limit of 1000. In the fourth, a row of
    // level 2 comes before one of level 1, while levels may only stay equal or rise.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        { "cut short", QByteArray(kTwoLevels).left(60) },
        { "count not a number", "v1\r\n 1 \r\n x \r\n" },
        { "too many rows", "v1\r\n 1 \r\n 1001 \r\n" },
        { "level out of order",
            "v1\r\n 2 \r\n 2 \r\n 2 \r\na\r\n/s/a\r\n/t/a\r\n 1 \r\n 1 \r\nb\r\n/s/b\r\n/t/b\r\n 1 \r\n" },
        { "family not a number", "v1\r\n 1 \r\n 1 \r\n 1 \r\na\r\n/s/a\r\n/t/a\r\n one \r\n" },
    };
    for (const auto& c : cases) {
        // The presenter outlives the loop, so without this the count of one message per case would
        // add up.
        seams.presenter.requests.clear();
        tree.write(QStringLiteral("undo/_Undos_pcA.log"), c.text);
        clsUndos u(&view, undoPath());
        EXPECT_TRUE(u.LoadFromFile().empty()) << c.name;
        EXPECT_EQ(u.UndoLevelMax(), 0) << c.name;
        ASSERT_EQ(seams.presenter.requests.size(), 1u) << c.name;
        EXPECT_TRUE(seams.presenter.requests[0].text.contains("could not be read")) << c.name;
        EXPECT_FALSE(QFile::exists(undoPath())) << c.name;
    }
}

TEST_F(UndosTest, LevelsAnOlderFileSkipsAreClosedUp)
{
    tree.write(QStringLiteral("undo/_Undos_pcA.log"),
        "v1\r\n 5 \r\n 2 \r\n 2 \r\na\r\n/s/a\r\n/t/a\r\n 1 \r\n 5 \r\nb\r\n/s/b\r\n/t/b\r\n 1 \r\n");
    clsUndos u(&view, undoPath());
    EXPECT_EQ(u.LoadFromFile().size(), 2u);
    // Levels 2 and 5 become 1 and 2. Gaps are accepted as long as the order rises, and the
    // announced maximum of 5 gives way to the number of levels really found.
    EXPECT_EQ(u.UndoLevelMax(), 2);
    EXPECT_EQ(u.ItemUndoLevel(1), 1);
    EXPECT_EQ(u.ItemUndoLevel(2), 2);
}

TEST_F(UndosTest, AFailedWriteIsReportedOnceAndTheOlderFileIsNeverLoaded)
{
    const QString path = tree.path(QStringLiteral("gone/_Undos_pcA.log"));
    clsUndos u(&view, path);
    addLevels(u, { 1 });
    addLevels(u, { 2 });
    EXPECT_TRUE(u.fileBehind());
    // Three rows were filled and each one tries to write the file, yet there is a single message.
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("could not be written"));
    // An older file appears: the levels in memory still count.
    tree.write(QStringLiteral("gone/_Undos_pcA.log"), "v1\r\n 0 \r\n 0 \r\n");
    // The file on disk holds no levels, so 3 photos can only come from memory: one from the first
    // level and two from the second.
    EXPECT_EQ(u.LoadFromFile().size(), 3u);
    EXPECT_EQ(u.UndoLevelMax(), 2);
    // The next change writes it again.
    u.DeleteUndoLevel(0);
    EXPECT_FALSE(u.fileBehind());
    EXPECT_TRUE(TempTree::read(path).startsWith("v1\r\n 1 \r\n 1 \r\n"));
}

// A family renamed over the old name of another (that one moved aside first): each row follows its
// own folder, rows of a folder whose name only begins alike and the privacy rows stay, and the same
// edits work on the undo file alone, back and forth, as often as they are applied.
TEST_F(UndosTest, TargetsFollowTheirRenamedFolders)
{
    clsUndos u(&view, undoPath());
    u.CreateUndoInit();
    const struct {
        const char* target;
        qint32 family;
    } rows[] = { { "/tgt/Ann Lee/a.jpg", 1 }, { "/tgt/Ann Leigh/sub/a.jpg", 2 }, { "/tgt/Ann Lee2/a.jpg", 3 },
        { "", kPrivacyFamilyID } };
    for (const auto& r : rows)
        u.CreateUndoFill(4, "a.jpg", 1, "/src/a(#1#2#3#P#).jpg", QLatin1String(r.target), r.family, {});
    u.CreateUndoFin();
    // The order matters: "Ann Lee" is moved aside before "Ann Leigh" takes its name. Each row is
    // renamed once, from its old target, so row 2 ends in "Ann Lee" and is not carried on into
    // "Ann Lee (ex 241220)".
    const std::vector<FolderRename> folders { { "/tgt/Ann Lee", "/tgt/Ann Lee (ex 241220)" },
        { "/tgt/Ann Leigh", "/tgt/Ann Lee" } };
    const std::vector<UndoTargetEdit> edits = u.TargetEdits(folders);
    // An edit holds the row, the old target and the new one. Rows 3 and 4 need no change and get
    // no edit.
    const std::vector<UndoTargetEdit> expected { { 1, "/tgt/Ann Lee/a.jpg", "/tgt/Ann Lee (ex 241220)/a.jpg" },
        { 2, "/tgt/Ann Leigh/sub/a.jpg", "/tgt/Ann Lee/sub/a.jpg" } };
    ASSERT_EQ(edits, expected);
    const auto targets = [](clsUndos& undos) {
        QStringList out;
        for (qint16 r = 1; r <= undos.UndoTop(); ++r)
            out << undos.ItemTgtPathfile(r);
        return out;
    };
    const QStringList before { "/tgt/Ann Lee/a.jpg", "/tgt/Ann Leigh/sub/a.jpg", "/tgt/Ann Lee2/a.jpg", "" };
    const QStringList after { "/tgt/Ann Lee (ex 241220)/a.jpg", "/tgt/Ann Lee/sub/a.jpg", "/tgt/Ann Lee2/a.jpg", "" };

    // Applying the same edits again must succeed and change nothing, although row 2 now lies in
    // the folder that row 1 has left.
    for (int twice = 0; twice < 2; ++twice) {
        ASSERT_TRUE(u.ApplyTargetEdits(edits, false));
        EXPECT_EQ(targets(u), after);
    }
    clsUndos reread(nullptr, undoPath());
    reread.LoadFromFile();
    EXPECT_EQ(targets(reread), after);
    ASSERT_TRUE(u.ApplyTargetEdits(edits, true));
    EXPECT_EQ(targets(u), before);

    // The file starts in the "before" state. The sequence repeats each direction once and then
    // turns forward again, reading the result with a new object each time.
    for (const bool back : { false, false, true, true, false }) {
        ASSERT_TRUE(clsUndos::applyTargetEditsToFile(undoPath(), edits, back));
        clsUndos fromFile(nullptr, undoPath());
        fromFile.LoadFromFile();
        EXPECT_EQ(targets(fromFile), back ? before : after);
    }
    // No undo file means nothing to edit: that counts as success, and no file is created.
    EXPECT_TRUE(clsUndos::applyTargetEditsToFile(tree.path("undo/none.log"), edits, false));
    EXPECT_FALSE(QFile::exists(tree.path("undo/none.log")));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// A rewrite the undo file cannot take leaves the rows as they were.
TEST_F(UndosTest, TargetEditsThatCannotBeWrittenChangeNothing)
{
    // This folder is never made, so the level exists in memory only and each attempt to write
    // fails.
    const QString path = tree.path(QStringLiteral("gone/_Undos_pcA.log"));
    clsUndos u(&view, path);
    addLevels(u, { 1 });
    const std::vector<UndoTargetEdit> edits = u.TargetEdits({ { "/tgt/F", "/tgt/G" } });
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_FALSE(u.ApplyTargetEdits(edits, false));
    EXPECT_EQ(u.ItemTgtPathfile(1), "/tgt/F/L1_0.jpg");
}

TEST_F(UndosTest, RoomIsMadeByDroppingTheOldestLevels)
{
    EXPECT_TRUE(clsUndos::TestCanUndo(1000));
    EXPECT_FALSE(clsUndos::TestCanUndo(1001));
    // Whole levels go, oldest first, until the new one fits into 1000 rows. 400 + 400 + 200 is
    // exactly 1000 and drops nothing; with 201 the first 400 goes, leaving 601. A save of 1000
    // needs all the room, so all three levels of 300 go.
    const struct {
        std::vector<int> before;
        int save;
        std::vector<int> after;
    } cases[] = {
        { { 400, 400 }, 200, { 400, 400, 200 } },
        { { 400, 400 }, 201, { 400, 201 } },
        { { 300, 300, 300 }, 1000, { 1000 } },
        { { 999 }, 1, { 999, 1 } },
        { {}, 1000, { 1000 } },
    };
    for (const auto& c : cases) {
        clsUndos u(nullptr, undoPath());
        addLevels(u, c.before);
        addLevels(u, { c.save });
        EXPECT_EQ(levelSizes(u), c.after) << c.save;
        EXPECT_EQ(u.UndoTop(), std::accumulate(c.after.begin(), c.after.end(), 0));
    }
}

TEST_F(UndosTest, RowsBeyondTheCapacityOfTheLevelInHandAreRefused)
{
    clsUndos u(nullptr, undoPath());
    addLevels(u, { 3 });
    u.CreateUndoInit();
    int stored = 0;
    // Announcing 1000 rows pushes out the level of 3. Then 1000 fills are stored, and the last two
    // return false without changing the rows.
    for (int i = 0; i < 1002; ++i)
        stored += u.CreateUndoFill(1000, "a.jpg", 1, "/s/a.jpg", "/t/a.jpg", 1, {}) ? 1 : 0;
    EXPECT_EQ(stored, 1000);
    EXPECT_EQ(u.UndoTop(), 1000);
    EXPECT_EQ(u.UndoLevelMax(), 1);
}

TEST_F(UndosTest, AnEmptyLevelIsNeverStored)
{
    clsUndos u(&view, undoPath());
    addLevels(u, { 2 });
    // Init alone adds no level, and neither does a Fin without rows; the maximum, and the file
    // saved below, still show the one real level.
    u.CreateUndoInit();
    u.CreateUndoFin();
    u.CreateUndoInit();
    EXPECT_EQ(u.UndoLevelMax(), 1);
    EXPECT_EQ(u.UndoLevelCurrExtPM(), 1);
    ASSERT_TRUE(u.SaveToFile());
    EXPECT_TRUE(TempTree::read(undoPath()).startsWith("v1\r\n 1 \r\n 2 \r\n"));
    // The level opened by the last Init starts to count with its first row, before any Fin.
    u.CreateUndoFill(1, "b.jpg", 5, "/s/b.jpg", "/t/b.jpg", 3, {});
    EXPECT_EQ(u.UndoLevelMax(), 2);
}

TEST_F(UndosTest, DeletingALevelMovesTheLaterRowsUp)
{
    clsUndos u(&view, undoPath());
    addLevels(u, { 3, 3, 2, 1 });
    // Levels 1 and 2 take rows 1 to 6, so level 3 starts at row 7. It is copied, because the
    // delete moves another row into that place or leaves it empty.
    const UndoItem level3First = u.item(7);
    u.DeleteUndoLevel(2);
    EXPECT_EQ(levelSizes(u), (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ(u.UndoTop(), 6);
    EXPECT_EQ(u.ItemFilename(4), level3First.Filename);
    EXPECT_EQ(u.ItemSrcPathfile(4), level3First.SrcPathfile);
    EXPECT_EQ(u.ItemTgtPathfile(4), level3First.TgtPathfile);
    EXPECT_EQ(u.ItemFamilyID(4), level3First.FamilyID);
    EXPECT_EQ(u.ItemSrcFilesIndex(4), level3First.SrcFilesIndex);
    // The rows of level 2 were 4 to 6, so old row 7 is now row 4. Its level number drops by one as
    // well, while its other fields move along unchanged.
    EXPECT_EQ(u.ItemUndoLevel(4), 2);
    EXPECT_EQ(u.ItemUndoLevel(6), 3);
    EXPECT_TRUE(TempTree::read(undoPath()).startsWith("v1\r\n 3 \r\n 6 \r\n"));

    u.DeleteUndoLevel(0);
    EXPECT_EQ(levelSizes(u), (std::vector<int> { 3, 2 }));
    // Only two levels are left. The error is raised before any row is touched, as the unchanged
    // sizes below show.
    const AppError e = raised([&] { u.DeleteUndoLevel(3); });
    EXPECT_EQ(e.number(), kErrLibGeneral);
    EXPECT_EQ(e.description(), "Internal err - Attempt to delete non-existent undo level");
    EXPECT_EQ(levelSizes(u), (std::vector<int> { 3, 2 }));
    u.DeleteUndoLevel(0);
    u.DeleteUndoLevel(0);
    // With no levels left, 0 has no newest level to stand for and raises as well.
    raised([&] { u.DeleteUndoLevel(0); });
    EXPECT_EQ(u.UndoLevelMax(), 0);
}

TEST_F(UndosTest, TheLabelFollowsTheLevels)
{
    clsUndos u(&view, undoPath());
    u.SetUndoLevelsCntLbl();
    EXPECT_EQ(view.shown.back(), (UndoLabelState { "0 undos", false, false }));
    addLevels(u, { 1 });
    EXPECT_EQ(view.shown.back(), (UndoLabelState { "1 undo", false, true }));
    // Eleven levels of one row each, added to the one above, make 12.
    addLevels(u, std::vector<int>(11, 1));
    EXPECT_EQ(view.shown.back(), (UndoLabelState { "12 undos", false, true }));
    u.JumpToNewUndoLevel();
    EXPECT_TRUE(view.removed.empty()); // nothing was reviewed
    EXPECT_EQ(view.shown.back().caption, "12 undos");
}

TEST_F(UndosTest, OnlyTheNewestPhotosGetThumbnailsOnLoad)
{
    writeSettings("[Settings]\r\nThumbnails=1\r\nReloadUndoThumbs=1\r\nMaxReloadUndoThumbs=10\r\n");
    clsUndos u(nullptr, undoPath());
    u.CreateUndoInit();
    // Each photo gets two rows, one per family, so 25 photos fill the announced 50 rows. Photo 20
    // points to a path that does not exist.
    for (int i = 1; i <= 25; ++i) {
        const QString path
            = i == 20 ? QStringLiteral("/missing/p20.jpg") : tree.write(QStringLiteral("p%1.jpg").arg(i));
        for (int family = 1; family <= 2; ++family)
            u.CreateUndoFill(50, QStringLiteral("p%1.jpg").arg(i), qint16(i), path, "/t/x", family, {});
    }
    u.CreateUndoFin();
    std::vector<qint16> made;
    const auto photos = u.LoadFromFile([&](qint16 row, const QString&) {
        made.push_back(row);
        return row != 18; // no thumbnail could be made
    });
    ASSERT_EQ(photos.size(), 25u);
    // The walk goes from the newest photo down and considers ten, 25 to 16. Photo 20 is not
    // offered to the callback because its file is missing, but it still uses up one of the ten, so
    // nine calls are made and photo 15 is not reached.
    EXPECT_EQ(made, (std::vector<qint16> { 25, 24, 23, 22, 21, 19, 18, 17, 16 }));
    std::map<qint16, QString> keys;
    for (qint16 r = 1; r <= u.UndoTop(); ++r)
        keys[u.ItemSrcFilesIndex(r)] = u.ItemThumbnailImgLstKey(r);
    EXPECT_EQ(keys[25], "K25");
    EXPECT_EQ(keys[16], "K16");
    EXPECT_EQ(keys[20], "");
    // The callback returned false for 18, so its key is cleared like that of a photo that was
    // never tried.
    EXPECT_EQ(keys[18], "");
    EXPECT_EQ(keys[15], "");
    EXPECT_EQ(keys[1], "");
}

} // namespace
} // namespace qv::test
