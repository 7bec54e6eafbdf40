/*
 * Saves photos into real temporary folders and checks what a save leaves behind: family copies,
 * the tagged source name, undo rows, batch blocks and the questions shown. A test sets options on
 * the shared settings, writes source files, then builds a plan from photos and entries and
 * executes it. Execution either refuses up front, with started false and one message, or works
 * photo by photo and reports through two callbacks. Settings, undo list, batch file path and
 * recorded requests outlive a single save, so tests that loop reset them between rounds.
 */
#include "../storage/storage_fixture.h"
#include "foundation/globals.h"
#include "plan_fixture.h"
#include "save_fixture.h"
#include "storage/batch/identity.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <tuple>

namespace qv::test {
namespace {

// Adds to the base fixture a way to run a save and to turn its records into short strings, so that
// a whole undo list or batch file can be compared in one assertion.
class SavePlanTest : public PlanTest {
protected:
    // Runs one complete save against the fixture's settings and undo list. The first callback
    // turns the running copy count into its displayed text, the second notes the photo's row and
    // its new path, as in "5>/.../src/IMG_0042(#7#12#P#).jpg".
    SavePlan::Outcome save(const std::vector<SavePhoto>& photos, const std::vector<SaveEntry>& entries)
    {
        SavePlan plan(s, photos, entries);
        return plan.execute(&undos,
            { [&](qint32 made, qint32 total) { status << SavePlan::copiedText(made, total); },
                [&](const SavePhoto& p, const QString& newPath) { saved << QString::number(p.row) + '>' + newPath; } });
    }
    // Flattens the batch file to one line: it splits at CRLF, skips the first three lines and
    // joins the rest with '|'. Because the file ends in CRLF, the last element is empty and the
    // result ends in '|', which the expected strings rely on. An empty file gives an empty string.
    QString batchBlocks() const
    {
        // The photos' identity lines have tests of their own.
        QStringList lines = QString::fromUtf8(TempTree::read(gstrBatchfile)).split("\r\n").mid(3);
        lines.removeIf([](const QString& line) { return isIdentityLine(line); });
        return lines.join('|');
    }
    // Gives one string per undo row, as level:source index:source path:copy path:family ID, with
    // paths relative to the test folder. A row without a copy keeps an empty fourth field, so
    // "1:5:src/x.jpg::-999" shows the two colons side by side.
    QStringList undoRows() const
    {
        QStringList out;
        // Undo rows count from 1, and UndoTop() is the last one in use, so the bound is inclusive.
        for (qint16 r = 1; r <= undos.UndoTop(); ++r)
            out << QStringLiteral("%1:%2:%3:%4:%5")
                       .arg(undos.ItemUndoLevel(r))
                       .arg(undos.ItemSrcFilesIndex(r))
                       .arg(QDir(tree.path()).relativeFilePath(undos.ItemSrcPathfile(r)),
                           undos.ItemTgtPathfile(r).isEmpty()
                               ? QString()
                               : QDir(tree.path()).relativeFilePath(undos.ItemTgtPathfile(r)))
                       .arg(undos.ItemFamilyID(r));
        return out;
    }
    // Both lists grow over every save() in a test and are not cleared in between, so an expected
    // list has to cover the earlier saves too.
    QStringList status, saved;
};

TEST(SaveTag, ListsTheEntriesInListOrderBeforeTheExtension)
{
    // The IDs keep the order of the entries and are not sorted: 7 comes before 12 because Bo is
    // listed first. The privacy entry contributes a P instead of a number.
    EXPECT_EQ(allocationTag({ kBo, kAnna, kPrivacy }), "(#7#12#P#)");
    EXPECT_EQ(allocationTag({ kPrivacy }), "(#P#)");
    EXPECT_EQ(taggedName("IMG_0042.jpg", "(#7#12#P#)"), "IMG_0042(#7#12#P#).jpg");
    // Only the last dot starts the extension, so the tag goes after "a.b" and not after "a".
    EXPECT_EQ(taggedName("a.b.mov", "(#3#)"), "a.b(#3#).mov");
}

TEST_F(SavePlanTest, PlainCopiesRenameTheSourceAndRecordUndoAndBatch)
{
    s.CreateBatchs = true;
    const QString src = tree.write("src/IMG_0042.jpg", "photo bytes");
    const auto out = save({ savePhoto(5, src) }, { kBo, kAnna, kPrivacy });
    EXPECT_TRUE(out.started);
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(TempTree::read(tree.path("tgt/Bo Lee/IMG_0042.jpg")), "photo bytes");
    EXPECT_EQ(TempTree::read(tree.path("tgt/Anna Smith/IMG_0042.jpg")), "photo bytes");
    EXPECT_FALSE(exists("src/IMG_0042.jpg"));
    EXPECT_TRUE(exists("src/IMG_0042(#7#12#P#).jpg"));
    // The three rows share level 1, so they belong to one undo step. They already hold the
    // source's tagged path, since that is where the photo is after the save. The privacy entry
    // gets a row too, with no copy path.
    EXPECT_EQ(undoRows(),
        QStringList({ "1:5:src/IMG_0042(#7#12#P#).jpg:tgt/Bo Lee/IMG_0042.jpg:7",
            "1:5:src/IMG_0042(#7#12#P#).jpg:tgt/Anna Smith/IMG_0042.jpg:12", "1:5:src/IMG_0042(#7#12#P#).jpg::-999" }));
    // Each CS block gives the source name as it was before the rename, followed by the copy's path
    // below the target folder. The NS block with old and new name comes last, after the copies
    // that still need the old name.
    EXPECT_EQ(batchBlocks(),
        "CS|IMG_0042.jpg|Bo Lee\\IMG_0042.jpg|CS|IMG_0042.jpg|Anna Smith\\IMG_0042.jpg|NS|IMG_0042.jpg|"
        "IMG_0042(#7#12#P#).jpg|");
    // Three entries were saved but the total is 2, because the privacy entry makes no copy.
    EXPECT_EQ(status, QStringList({ "1 file copied (of 2)", "2 files copied (of 2)" }));
    EXPECT_EQ(saved, QStringList({ "5>" + tree.path("src/IMG_0042(#7#12#P#).jpg") }));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(SavePlanTest, ResizedCopiesButNeverForTheExcludedFamily)
{
    s.TargetResize = true;
    s.TargetResizeMD = 1; // 320
    s.TargetResizeQ = 3;
    // 12 is Anna's ID, so her copy stays plain while Bo's is resized.
    s.ResizeExclFam = 12;
    // Puts the photo's own folder, day1, between the family folder and the copy.
    s.AssnSubToTgt = true;
    const QString src = writeJpeg(tree.path("src/day1/IMG_1.jpg"), 800, 600);
    save({ savePhoto(1, src) }, { kBo, kAnna });
    // 800x600 is scaled to a width of 320 with its proportions kept: 600 * 320 / 800 = 240.
    EXPECT_EQ(pictureSize(tree.path("tgt/Bo Lee/day1/IMG_1.jpg")), QSize(320, 240));
    // The source is read under its tagged name because the save has renamed it by now. Equal bytes
    // show that Anna's copy was not encoded again.
    EXPECT_EQ(TempTree::read(tree.path("tgt/Anna Smith/day1/IMG_1.jpg")),
        TempTree::read(tree.path("src/day1/IMG_1(#7#12#).jpg")));
}

TEST_F(SavePlanTest, OneDecodeServesSeveralFamilies)
{
    s.TargetResize = true;
    s.TargetResizeMD = 1;
    const QString src = writeJpeg(tree.path("src/IMG_2.jpg"), 640, 480);
    save({ savePhoto(1, src) }, { kBo, kAnna, { 30, "Cy Dee" } });
    const QByteArray first = TempTree::read(tree.path("tgt/Bo Lee/IMG_2.jpg"));
    // Guards the two comparisons below, which would also hold if every read came back empty.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(TempTree::read(tree.path("tgt/Anna Smith/IMG_2.jpg")), first);
    EXPECT_EQ(TempTree::read(tree.path("tgt/Cy Dee/IMG_2.jpg")), first);
}

// With BatchOnly set, the family excluded from resizing is still copied here, while the other
// family is served by its batch block alone. Undo rows are written for both families, but the copy
// count shown rises only for the copy really made: 1 of 2.
TEST_F(SavePlanTest, BatchOnlyCopiesOnlyTheExcludedFamilyAndWritesEveryBlock)
{
    s.CreateBatchs = true;
    s.BatchOnly = true;
    s.TargetResize = true;
    s.TargetResizeMD = 1;
    s.ResizeExclFam = 12;
    const QString src = writeJpeg(tree.path("src/IMG_3.jpg"), 640, 480);
    const QByteArray bytes = TempTree::read(src);
    save({ savePhoto(2, src) }, { kBo, kAnna });
    EXPECT_FALSE(exists("tgt/Bo Lee"));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Anna Smith/IMG_3.jpg")), bytes); // plain, never resized
    EXPECT_TRUE(batchBlocks().startsWith("CS|IMG_3.jpg|Bo Lee\\IMG_3.jpg|CS|IMG_3.jpg|Anna Smith\\IMG_3.jpg|NS|"));
    EXPECT_EQ(undos.UndoTop(), 2);
    EXPECT_EQ(status, QStringList({ "1 file copied (of 2)" }));
}

// In this mode the source file itself moves to the PortCopyOrigCopyDir folder under its old name
// instead of being renamed in place. The first half checks the move, the second that a file
// already in that folder stops the save before anything is copied.
TEST_F(SavePlanTest, APortableCopyMovesThePhotoUnrenamedAndNeverOverAnother)
{
    s.CreateBatchs = true;
    s.PortableCopy = true;
    s.PortCopyOrigCopyDir = tree.mkdir("orig");
    const QString a = tree.write("src/a.jpg", "A");
    const QString b = tree.write("src/b.jpg", "B");
    save({ savePhoto(1, a) }, { kBo });
    EXPECT_EQ(TempTree::read(tree.path("orig/a.jpg")), "A");
    EXPECT_FALSE(exists("src/a.jpg"));
    // The moved file is still called a.jpg, yet both the reported path and the NS block carry the
    // tagged name in the source folder.
    EXPECT_EQ(saved, QStringList({ "1>" + tree.path("src/a(#7#).jpg") }));
    EXPECT_TRUE(batchBlocks().endsWith("NS|a.jpg|a(#7#).jpg|"));

    // Occupies the place b.jpg would move to. The save must then be refused with both files intact
    // and no family copy made.
    tree.write("orig/b.jpg", "older B");
    const auto out = save({ savePhoto(2, b) }, { kAnna });
    EXPECT_FALSE(out.started);
    EXPECT_EQ(TempTree::read(tree.path("orig/b.jpg")), "older B");
    EXPECT_EQ(TempTree::read(b), "B");
    EXPECT_FALSE(exists("tgt/Anna Smith/b.jpg"));
}

TEST_F(SavePlanTest, AnAlreadyTaggedPhotoGetsTheNewTagInPlaceOfTheOld)
{
    const QString src = tree.write("src/IMG_0042(#3#).jpg");
    // The third argument is the photo's name without a tag. The copy takes that name, and the new
    // tag is added to it, so (#3#) is dropped and does not pile up as (#3#)(#9#).
    save({ savePhoto(1, src, "IMG_0042.jpg") }, { { 9, "Di Fox" } });
    EXPECT_TRUE(exists("src/IMG_0042(#9#).jpg"));
    EXPECT_TRUE(exists("tgt/Di Fox/IMG_0042.jpg"));
}

// Saved again (with "Show allocated"), a photo finds its own copy in the family folder: that copy
// counts, plain or resized, and the undo row names it; a different file under the name is never
// replaced, and the message names it.
TEST_F(SavePlanTest, ASaveAgainCountsThePhotosOwnCopyAndNeverReplacesAnother)
{
    for (const bool resized : { false, true }) {
        // Each round gets its own folders, batch file and undo list. Otherwise the copies and
        // records of the plain round would meet the resized round.
        TempTree t;
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        s.CreateBatchs = true;
        s.TargetResize = resized;
        s.TargetResizeMD = 1;
        s.TargetResizeQ = 3;
        gstrBatchfile = t.path("_Batchfile_pcA.log");
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        // The first save makes Anna's copy and renames the source to p(#12#).jpg, which is the
        // path the second save has to start from.
        SavePlan(s, { savePhoto(1, writeJpeg(t.path("src/p.jpg"), 640, 480)) }, { kAnna }).execute(&u, {});
        const QString own = t.path("tgt/Anna Smith/p.jpg");
        const QByteArray copy = TempTree::read(own);
        ASSERT_FALSE(copy.isEmpty()) << resized;

        QStringList shown;
        // Bo is new and Anna already holds her copy, so this save makes one file and finds the
        // other. Both entries go into the new tag, (#7#12#).
        const auto out
            = SavePlan(s, { savePhoto(1, t.path("src/p(#12#).jpg"), "p.jpg") }, { kBo, kAnna })
                  .execute(&u, { [&](qint32 made, qint32 total) { shown << SavePlan::copiedText(made, total); }, {} });
        EXPECT_EQ(out.saved, 1) << resized;
        EXPECT_TRUE(QFile::exists(t.path("src/p(#7#12#).jpg"))) << resized;
        // Unchanged bytes show that the existing copy was left as it was, also when it is a
        // resized one that differs from the source.
        EXPECT_EQ(TempTree::read(own), copy) << resized;
        EXPECT_TRUE(QFile::exists(t.path("tgt/Bo Lee/p.jpg"))) << resized;
        // The copy found in place raises the count like a new one, so the display still ends at 2
        // of 2.
        EXPECT_EQ(shown, QStringList({ "1 file copied (of 2)", "2 files copied (of 2)" })) << resized;
        ASSERT_EQ(u.UndoLevelMax(), 2) << resized;
        // Anna is the last entry, so her row is the last one of level 2.
        EXPECT_EQ(u.ItemTgtPathfile(u.LevelIndexUpper(2)), own) << resized;
        // The source name in the block is the one on disk when this save began, tag included,
        // while the copy's name has no tag.
        EXPECT_TRUE(TempTree::read(gstrBatchfile).contains("CS\r\np(#12#).jpg\r\nAnna Smith\\p.jpg\r\n")) << resized;

        // A file of the same name but with other content stands in the family folder. The save
        // must be refused, leaving that file and the photo's tagged name alone.
        const QString other = t.write("tgt/Di Fox/p.jpg", "another child's photo");
        seams.presenter.requests.clear();
        EXPECT_FALSE(SavePlan(s, { savePhoto(1, t.path("src/p(#7#12#).jpg"), "p.jpg") }, { { 9, "Di Fox" } })
                         .execute(&u, {})
                         .started)
            << resized;
        ASSERT_EQ(seams.presenter.requests.size(), 1u) << resized;
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(other + "), which is never replaced"))
            << seams.presenter.requests[0].text.toStdString();
        EXPECT_EQ(TempTree::read(other), "another child's photo") << resized;
        EXPECT_TRUE(QFile::exists(t.path("src/p(#7#12#).jpg"))) << resized;
    }
}

// Ten photos of one name from ten day folders, saved to one family below the source folder's
// name: the clash is between photos of the selection, and the file subfolder avoids it.
TEST_F(SavePlanTest, PhotosOfOneNameInTheSelectionAreNamedWithWhatAvoidsTheClash)
{
    // Places copies below the source folder's name, so all ten photos aim at tgt/Anna
    // Smith/src/canon-ixus.jpg.
    s.AssnSrcSubToTgt = true;
    std::vector<SavePhoto> photos;
    for (int day = 1; day <= 10; ++day)
        photos.push_back(savePhoto(qint16(day),
            tree.write(QStringLiteral("src/2026-03-%1/canon-ixus.jpg").arg(day, 2, 10, QLatin1Char('0')))));
    EXPECT_FALSE(save(photos, { kAnna }).started);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    // The message names the first two photos that clash, not all ten, and takes its example folder
    // from the first of them.
    EXPECT_EQ(seams.presenter.requests[0].text,
        "Nothing was saved: the photos " + tree.path("src/2026-03-01/canon-ixus.jpg") + " and "
            + tree.path("src/2026-03-02/canon-ixus.jpg")
            + " of the selection would both be copied to the family folder " + tree.path("tgt/Anna Smith/src")
            + " as canon-ixus.jpg. Ticking \"Assign file subdir to tgt dir\" in Options avoids this: the copies of "
              "each photo then go into a folder named after the photo's own folder, such as 2026-03-01.");
    // The check comes before any folder is created, so even the family folder is missing after the
    // refusal.
    EXPECT_FALSE(exists("tgt/Anna Smith"));

    // With both options on, the day folder stands directly below the family folder, without "src"
    // in between, and the ten paths differ.
    s.AssnSubToTgt = true;
    EXPECT_EQ(save(photos, { kAnna }).saved, 10);
    EXPECT_TRUE(exists("tgt/Anna Smith/2026-03-10/canon-ixus.jpg"));
}

// On a PC that only writes batch files, two photos of one name would still meet on the PC that
// makes the copies: nothing is saved, nothing written.
TEST_F(SavePlanTest, PhotosOfOneNameClashAlsoWhenOnlyOtherPCsCopy)
{
    s.CreateBatchs = true;
    s.BatchOnly = true;
    s.AssnSrcSubToTgt = true;
    const QString first = tree.write("src/2026-03-01/x.jpg", "Anna's photo");
    const QString second = tree.write("src/2026-03-02/x.jpg", "Bo's photo");
    EXPECT_FALSE(save({ savePhoto(1, first), savePhoto(2, second) }, { kAnna }).started);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith(
        "Nothing was saved: the photos " + first + " and " + second + " of the selection would both be copied"))
        << seams.presenter.requests[0].text.toStdString();
    EXPECT_TRUE(QFile::exists(first) && QFile::exists(second));
    // Batch blocks written here would carry the clash to whichever PC runs them, so the refusal
    // must leave the batch file without any.
    EXPECT_EQ(batchBlocks(), "");
    EXPECT_EQ(undos.UndoLevelMax(), 0);
}

// Saved one after the other, two photos of one name would meet as one copy all the same: what this PC's
// undo file or its batch file not yet exported says the family holds refuses the second save.
TEST_F(SavePlanTest, ASecondSaveOfAnotherPhotoUnderANameTheFamilyHoldsIsRefused)
{
    s.CreateBatchs = true;
    s.AssnSrcSubToTgt = true;
    // samePath: the first photo deleted once saved, and the card's next photo of its name saved at its path.
    for (const auto& [batchOnly, undoKept, samePath] : std::vector<std::tuple<bool, bool, bool>> {
             { true, true, false }, { true, false, false }, { false, true, false }, { false, false, false },
             { true, true, true }, { true, false, true }, { false, true, true } }) {
        {
            // Names the combination in any failure below, including those raised by save().
            SCOPED_TRACE(testing::Message()
                << "batch only " << batchOnly << ", undo kept " << undoKept << ", same path " << samePath);
            s.BatchOnly = batchOnly;
            // Clears batch file, undo levels, copies and sources of the round before. A record
            // left over would make the next round's first save be refused.
            QFile::remove(gstrBatchfile);
            // Deletes from the highest level down until none is left. The empty list means that no
            // row is spared.
            while (undos.UndoLevelMax() > 0)
                undos.DeleteUndoLevelExcept(undos.UndoLevelMax(), {});
            QDir(tree.path("tgt")).removeRecursively();
            QDir(tree.path("src")).removeRecursively();
            QDir().mkpath(tree.path("tgt"));
            const QString first = tree.write("src/day1/x.jpg", "Anna's photo");
            const QString second = samePath ? first : tree.write("src/day2/x.jpg", "Bo's photo");
            // Counts photos and not copies, so it is 1 also with batch only, where no copy is made
            // here.
            ASSERT_EQ(save({ savePhoto(1, first) }, { kAnna }).saved, 1);
            // The first save has renamed the photo to x(#12#).jpg. Deleting that and writing x.jpg
            // anew puts a different photo at the path the batch file recorded, so an equal path
            // must not be taken for an equal photo.
            if (samePath) {
                ASSERT_TRUE(QFile::remove(tree.path("src/day1/x(#12#).jpg")));
                tree.write("src/day1/x.jpg", "the next card's photo");
            }
            // With the undo level gone, only the batch file still says what the family holds.
            if (!undoKept)
                undos.DeleteUndoLevelExcept(undos.UndoLevelMax(), {});
            // Takes the copy itself away, so the refusal has to come from the records and not from
            // a file found in the folder. With batch only there was no copy to remove.
            if (!batchOnly)
                QFile::remove(tree.path("tgt/Anna Smith/src/x.jpg")); // gone from the folder, kept in the records
            seams.presenter.requests.clear();
            EXPECT_FALSE(save({ savePhoto(2, second) }, { kAnna }).started);
            ASSERT_EQ(seams.presenter.requests.size(), 1u);
            // The two records know the earlier photo by different names: undo rows hold the tagged
            // path after the rename, the batch file the name before it. With the same path and no
            // undo level, the message therefore gives one path twice.
            const QString earlier = undoKept ? tree.path("src/day1/x(#12#).jpg") : first;
            EXPECT_TRUE(seams.presenter.requests[0].text.startsWith("Nothing was saved: the photos " + earlier
                + " (saved earlier) and " + second + " would both be copied to the family folder "
                + tree.path("tgt/Anna Smith/src") + " as x.jpg."))
                << seams.presenter.requests[0].text.toStdString();
            EXPECT_TRUE(QFile::exists(second));
            EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/src/x.jpg")));
            // The same name in another family is no clash.
            EXPECT_EQ(save({ savePhoto(2, second) }, { kBo }).saved, 1);
        }
    }
}

// Every one of these stops the save before anything is copied, renamed or recorded.
TEST_F(SavePlanTest, ChecksBeforeTheFirstCopy)
{
    // Each case writes its files into a fresh folder through photos and expects a refusal whose
    // message contains the given fragment.
    const struct {
        const char* name;
        std::function<std::vector<SavePhoto>(TempTree&)> photos;
        // An empty name stands for a family that is no longer in the database. The name ".." would
        // lead out of the target folder.
        std::vector<SaveEntry> entries;
        const char* message;
    } cases[] = {
        { "copy name taken",
            [](TempTree& t) {
                t.write("tgt/Anna Smith/p.jpg", "other photo");
                // The photo that could be copied, q.jpg, comes first on purpose. If checks ran
                // photo by photo, its copy would exist before p.jpg is refused; the loop below
                // looks for exactly that file.
                return std::vector<SavePhoto> { savePhoto(1, t.write("src/q.jpg")),
                    savePhoto(2, t.write("src/p.jpg")) };
            },
            { kAnna }, "already holds p.jpg" },
        { "two photos, one copy name",
            [](TempTree& t) {
                // No subfolder option is set, so both photos would become tgt/Anna Smith/p.jpg.
                return std::vector<SavePhoto> { savePhoto(1, t.write("src/x/p.jpg")),
                    savePhoto(2, t.write("src/y/p.jpg")) };
            },
            { kAnna }, "src/x/p.jpg and " },
        { "tagged name taken",
            [](TempTree& t) {
                // Occupies the name the source would be renamed to after copying, which has to be
                // found out before the copies are made.
                t.write("src/p(#12#).jpg", "other");
                return std::vector<SavePhoto> { savePhoto(1, t.write("src/p.jpg")) };
            },
            { kAnna }, "that name is taken" },
        { "photo gone", [](TempTree& t) { return std::vector<SavePhoto> { savePhoto(1, t.path("src/gone.jpg")) }; },
            { kAnna }, "is no longer there" },
        { "family gone", [](TempTree& t) { return std::vector<SavePhoto> { savePhoto(1, t.write("src/p.jpg")) }; },
            { { 44, "" } }, "ID 44 is no longer in the database" },
        { "folder name leaves the target",
            [](TempTree& t) { return std::vector<SavePhoto> { savePhoto(1, t.write("src/p.jpg")) }; }, { { 45, ".." } },
            "cannot be a folder name" },
        { "name part over 255 bytes",
            [](TempTree& t) {
                // The name itself fits: 250 + 4 = 254 bytes. The tag (#12#) adds 6 and makes it
                // 260, over the limit of 255, so it is the renamed source that fails.
                return std::vector<SavePhoto> { savePhoto(1, t.write("src/" + QString(250, 'n') + ".jpg")) };
            },
            { kAnna }, "too long for a file name" },
    };
    for (const auto& c : cases) {
        TempTree t;
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        const auto photos = c.photos(t);
        QStringList before;
        for (const auto& p : photos)
            before << p.path;
        seams.presenter.requests.clear();
        const auto out = save(photos, c.entries);
        EXPECT_FALSE(out.started) << c.name;
        ASSERT_EQ(seams.presenter.requests.size(), 1u) << c.name;
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(c.message))
            << c.name << seams.presenter.requests[0].text.toStdString();
        // Every source must still have its old name. Only gone.jpg is absent, as it was before the
        // save.
        for (const auto& p : before)
            EXPECT_EQ(QFile::exists(p), !p.endsWith("gone.jpg")) << c.name;
        EXPECT_FALSE(QFile::exists(t.path("tgt/Anna Smith/q.jpg"))) << c.name;
        EXPECT_EQ(undos.UndoLevelMax(), 0) << c.name;
    }
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(SavePlanTest, ATargetPathOf256CharactersIsCopiedAnd257StopsTheSave)
{
    const QString base = s.TgtDir + "/F/";
    for (const int length : { 256, 257 }) {
        // Fills the name with x so that base, name and the 4 characters of ".jpg" come to exactly
        // the wanted length.
        const QString name = QString(length - base.size() - 4, 'x') + ".jpg";
        const QString src = tree.write("src/" + name);
        seams.presenter.requests.clear();
        const auto out = save({ savePhoto(1, src) }, { { 3, "F" } });
        EXPECT_EQ(out.started, length == 256);
        EXPECT_EQ(QFile::exists(base + name), length == 256);
        if (length == 257) {
            ASSERT_EQ(seams.presenter.requests.size(), 1u);
            EXPECT_EQ(seams.presenter.requests[0].text, SavePlan::kTooLong);
            EXPECT_EQ(seams.presenter.requests[0].countdownSeconds, 10);
        }
    }
}

TEST_F(SavePlanTest, TooManyCopiesToUndoAreAsked)
{
    // The first argument is the number of copies shown in the question, the second the number of
    // undo rows that is held against the limit. The result is true to save with undo, false to go
    // on without it, and empty to give up. At 1000 nothing is asked.
    EXPECT_EQ(SavePlan::askUndoCapacity(1000, 1000), std::optional<bool>(true));
    EXPECT_TRUE(seams.presenter.requests.empty());
    seams.presenter.answers = { MsgAnswer::No, MsgAnswer::Yes };
    EXPECT_EQ(SavePlan::askUndoCapacity(1200, 1200), std::nullopt);
    // One copy but 1002 rows still brings up the question, and its text speaks of 1 file.
    EXPECT_EQ(SavePlan::askUndoCapacity(1, 1002), std::optional<bool>(false)); // the privacy rows count
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    EXPECT_EQ(seams.presenter.requests[0].text,
        "There are 1200 files to copy which is too many to undo. Continue without undo capability?");
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::Yes);
    EXPECT_TRUE(seams.presenter.requests[1].text.startsWith("There are 1 file to copy"));
}

// A full disk, a read-only family folder and a refused rename: the photo keeps its name, its
// copies are taken back (the count shown goes down with them), and it gets no undo row and no
// batch block.
TEST_F(SavePlanTest, AFailingStepLeavesThePhotoUnsaved)
{
    // The entries are Anna and then Bo, so when Bo's copy fails Anna's already exists and has to
    // be removed again. Two photos for two families make a total of 4, and that total stays when
    // copies are taken back. In "go on" the count falls from 1 to 0 and then climbs to 2 with the
    // second photo.
    const struct {
        const char* name;
        std::function<void(FailingSaveFiles&, TempTree&)> arrange;
        MsgAnswer answer; // to the cancel question, when there is one
        bool secondSaved;
        const char* shown; // the copy count shown last
    } cases[] = {
        { "disk full, go on", [](FailingSaveFiles& f, TempTree& t) { f.failCopyInto = t.path("tgt/Bo Lee/p1"); },
            MsgAnswer::No, true, "2 files copied (of 4)" },
        { "disk full, cancel", [](FailingSaveFiles& f, TempTree& t) { f.failCopyInto = t.path("tgt/Bo Lee/p1"); },
            MsgAnswer::Yes, false, "0 files copied (of 4)" },
        { "read-only folder", [](FailingSaveFiles& f, TempTree& t) { f.failFolder = t.path("tgt/Bo Lee"); },
            MsgAnswer::Yes, false, "0 files copied (of 4)" },
        { "rename refused", [](FailingSaveFiles& f, TempTree& t) { f.failRenameOf = t.path("src/p1.jpg"); },
            MsgAnswer::None, false, "0 files copied (of 4)" },
    };
    for (const auto& c : cases) {
        TempTree t;
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        s.CreateBatchs = true;
        gstrBatchfile = t.path("_Batchfile_pcA.log");
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        // Stands in for the real file operations while seam is in scope. It is declared before
        // seam and so outlives it.
        FailingSaveFiles files;
        ScopedSeam<SaveFiles> seam(&files);
        c.arrange(files, t);
        seams.presenter.requests.clear();
        seams.presenter.answers = { c.answer };
        // A global that a cancelled round leaves set, so it has to be cleared before the next one.
        gblnCancelJob = false;
        SavePlan plan(s, { savePhoto(1, t.write("src/p1.jpg")), savePhoto(2, t.write("src/p2.jpg")) }, { kAnna, kBo });
        QString shown;
        const auto out
            = plan.execute(&u, { [&](qint32 made, qint32 total) { shown = SavePlan::copiedText(made, total); }, {} });
        EXPECT_TRUE(out.started) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        ASSERT_EQ(seams.presenter.requests.size(), 1u) << c.name;
        EXPECT_TRUE(QFile::exists(t.path("src/p1.jpg"))) << c.name;
        EXPECT_FALSE(QFile::exists(t.path("tgt/Anna Smith/p1.jpg"))) << c.name;
        EXPECT_FALSE(QFile::exists(t.path("tgt/Bo Lee/p1.jpg"))) << c.name;
        EXPECT_EQ(QFile::exists(t.path("src/p2(#12#7#).jpg")), c.secondSaved) << c.name;
        // Two rows for the second photo's two copies, and none for the first photo in any case.
        EXPECT_EQ(u.UndoTop(), c.secondSaved ? 2 : 0) << c.name;
        const QByteArray batch = TempTree::read(gstrBatchfile);
        EXPECT_FALSE(batch.contains("p1.jpg")) << c.name;
        EXPECT_EQ(batch.contains("p2.jpg"), c.secondSaved) << c.name;
        EXPECT_EQ(gblnCancelJob, c.answer == MsgAnswer::Yes) << c.name;
        // Counting the files in Anna's folder also catches a leftover under some other name, which
        // the checks by name above would miss.
        QDir dir(t.path("tgt/Anna Smith"));
        EXPECT_EQ(dir.entryList(QDir::Files).size(), c.secondSaved ? 1 : 0) << c.name; // no temporary left
    }
}

// A family folder on a small or a read-only file system of its own, where the machine lets the
// test mount one.
class MountedFolder {
public:
    // Creates the folder and mounts a tmpfs on it. Mounting usually needs special rights, so a
    // failure is only remembered, and callers must ask mounted() and skip the test.
    MountedFolder(const QString& path, unsigned long flags, const char* options)
        : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options) == 0;
    }
    // Unmounts only what was mounted. MNT_DETACH takes the mount out of the tree at once even if
    // something in it is still open, so the temporary folder around it can be removed.
    ~MountedFolder()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

TEST_F(SavePlanTest, AFullOrReadOnlyFileSystemLeavesThePhotoUnsaved)
{
    // Each photo has 200 KiB. In 300k the first fits and the second does not, while a read-only
    // folder takes neither.
    const struct {
        const char* name;
        unsigned long flags;
        const char* options;
        int savedPhotos; // the first ones fit
    } cases[] = {
        { "full", 0, "size=300k", 1 },
        { "read-only", MS_RDONLY, "size=1m", 0 },
    };
    for (const auto& c : cases) {
        TempTree t;
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        // Mounted over the family folder before the save. Being declared after the temporary tree,
        // it is unmounted before that tree is destroyed.
        MountedFolder small(t.path("tgt/Small Fam"), c.flags, c.options);
        if (!small.mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        std::vector<SavePhoto> photos;
        for (int i = 1; i <= 2; ++i)
            photos.push_back(savePhoto(
                qint16(i), t.write(QStringLiteral("src/p%1.jpg").arg(i), QByteArray(200 * 1024, char('a' + i)))));
        seams.presenter.requests.clear();
        // One answer for each photo that may fail. No to the cancel question lets the save go on,
        // so in the read-only case both photos are tried and both questions appear.
        seams.presenter.answers = { MsgAnswer::No, MsgAnswer::No };
        SavePlan plan(s, photos, { kAnna, { 5, "Small Fam" } });
        EXPECT_EQ(plan.execute(&u, {}).saved, c.savedPhotos) << c.name;
        EXPECT_EQ(seams.presenter.requests.size(), size_t(2 - c.savedPhotos)) << c.name;
        if (!seams.presenter.requests.empty()) {
            EXPECT_TRUE(seams.presenter.requests.back().text.contains("Failed to copy")) << c.name;
        }
        for (int i = 1; i <= 2; ++i) {
            const bool saved = i <= c.savedPhotos;
            EXPECT_EQ(QFile::exists(t.path(QStringLiteral("src/p%1.jpg").arg(i))), !saved) << c.name << i;
            EXPECT_EQ(QFile::exists(t.path(QStringLiteral("tgt/Anna Smith/p%1.jpg").arg(i))), saved) << c.name << i;
        }
        // Counts the files on the small file system itself, so a half-written second copy would
        // show up here.
        EXPECT_EQ(QDir(t.path("tgt/Small Fam")).entryList(QDir::Files).size(), c.savedPhotos)
            << c.name; // nothing partial
        EXPECT_EQ(u.UndoTop(), 2 * c.savedPhotos) << c.name;
    }
}

// Copying and renaming work here, but the batch file cannot grow. The photo whose blocks do not
// fit must get its name back and lose its copies and undo rows, and the save stops there.
TEST_F(SavePlanTest, ABatchFileThatRunsOutOfRoomTakesThePhotoBack)
{
    s.CreateBatchs = true;
    // A 206-character name appears six times in a photo's three blocks, over 1200 bytes in all. 4
    // KiB therefore holds three photos at most, and six are sure to run out of room.
    MountedFolder small(tree.path("batch"), 0, "size=4k");
    if (!small.mounted())
        GTEST_SKIP() << "no file system can be mounted here";
    gstrBatchfile = tree.path("batch/_Batchfile_pcA.log");
    std::vector<SavePhoto> photos;
    for (int i = 0; i < 6; ++i)
        photos.push_back(
            savePhoto(qint16(i + 1), tree.write(QStringLiteral("src/%1_%2.jpg").arg(i).arg(QString(200, 'n')))));
    const auto out = save(photos, { kAnna, kBo });
    ASSERT_TRUE(out.stopped);
    // Needed before the last check, which takes photos[saved - 1] and would index out of range at
    // 0.
    ASSERT_GT(out.saved, 0);
    // Photos are saved in order, so the index equal to the number saved is the first one that
    // failed.
    const SavePhoto& failed = photos[size_t(out.saved)];
    EXPECT_TRUE(QFile::exists(failed.path));
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/" + failed.name)));
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Bo Lee/" + failed.name)));
    EXPECT_EQ(undos.UndoTop(), 2 * out.saved);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("could not be written"));
    // The file ends after the last whole block of the photos saved.
    const QString blocks = batchBlocks();
    // Each saved photo has exactly one NS block, written after its CS blocks, so the count shows
    // that no photo's group is missing its end.
    EXPECT_EQ(blocks.count("NS|"), out.saved);
    EXPECT_TRUE(blocks.endsWith(taggedName(photos[size_t(out.saved - 1)].name, "(#12#7#)") + "|"));
}

} // namespace
} // namespace qv::test
