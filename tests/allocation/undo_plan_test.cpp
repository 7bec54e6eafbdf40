#include "../storage/batch_fakes.h"
#include "../storage/storage_fixture.h"
#include "allocation/globals.h"
#include "allocation/photo_actions.h"
#include "allocation/source_scan.h"
#include "allocation/undo_plan.h"
#include "foundation/globals.h"
#include "plan_fixture.h"
#include "save_fixture.h"
#include "storage/batch/identity.h"
#include "storage/progress_protocol.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

class UndoPlanTest : public PlanTest {
protected:
    // A save as the window makes it; paths keeps column 2 of the photos.
    void save(const std::vector<SavePhoto>& photos, const std::vector<SaveEntry>& entries)
    {
        SavePlan plan(s, photos, entries);
        ASSERT_TRUE(
            plan.execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) { paths[p.row] = to; } }).started);
    }
    UndoPlan::Outcome undo(qint16 level)
    {
        UndoSettings u;
        u.SrcDir = s.SrcDir;
        u.TgtDir = s.TgtDir;
        u.CreateBatchs = s.CreateBatchs;
        u.BatchOnly = s.BatchOnly;
        u.PortableCopy = s.PortableCopy;
        u.PortCopyOrigCopyDir = s.PortCopyOrigCopyDir;
        u.ResizeExclFam = s.ResizeExclFam;
        u.journalPath = journalPath;
        UndoPlan plan(u, [this](qint16 row) { return paths.value(row); });
        UndoPlan::Callbacks callbacks;
        callbacks.photoBack = [&](const UndoItem& row, const QString& path) {
            paths[row.SrcFilesIndex] = path;
            back << QStringLiteral("%1>%2").arg(row.SrcFilesIndex).arg(rel(path));
        };
        callbacks.familyRow = [&](const UndoItem& row) { families << row.FamilyID; };
        return plan.execute(undos, level, callbacks);
    }
    QString rel(const QString& path) const { return QDir(tree.path()).relativeFilePath(path); }
    QString batchBlocks() const
    {
        const QStringList lines = QString::fromUtf8(TempTree::read(gstrBatchfile)).split("\r\n");
        return lines.mid(3).join('|');
    }
    QStringList files(const QString& folder) const
    {
        QStringList out;
        QDir dir(tree.path(folder));
        for (const QString& f : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            out << f;
        return out;
    }
    QMap<qint16, QString> paths;
    QStringList back;
    QList<qint32> families;
    QString journalPath; // "" for none, nor the local store beside it
};

// A photo in a subfolder shows that the portable copy goes back to its own folder, not to SrcDir;
// the folder's name looks like a tag, which only the file name may lose.
TEST_F(UndoPlanTest, UndoAfterSaveRestoresNamesRemovesCopiesAndWritesBlocks)
{
    struct Case {
        const char* name;
        bool batch, batchOnly, resize, portable, privacy;
        qint32 cleared;
        qint32 excluded = -1; // the family kept at full size
    };
    const Case cases[] = {
        { "plain", false, false, false, false, false, 4 },
        { "resized with batch", true, false, true, false, false, 4 },
        { "privacy", true, false, false, false, true, 4 },
        { "batch only", true, true, false, false, false, 0 },
        { "batch only, Anna kept at full size here", true, true, true, false, false, 2, 12 },
        { "portable", true, false, false, true, false, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        s = {};
        s.SrcDir = t.mkdir("src");
        s.TgtDir = t.mkdir("tgt");
        s.CreateBatchs = c.batch;
        s.BatchOnly = c.batchOnly;
        s.TargetResize = c.resize;
        s.TargetResizeMD = 1;
        s.TargetResizeQ = 3;
        s.PortableCopy = c.portable;
        s.PortCopyOrigCopyDir = c.portable ? t.mkdir("orig") : QString();
        s.ResizeExclFam = c.excluded;
        gstrBatchfile = t.path("_Batchfile_pcA.log");
        clsUndos u(nullptr, t.path("_Undos_pcA.log"));
        const QString a = writeJpeg(t.path("src/a.jpg"), 900, 600);
        const QString b = writeJpeg(t.path("src/sub(#3#)/b.jpg"), 700, 500);
        const QByteArray aBytes = TempTree::read(a), bBytes = TempTree::read(b);
        std::vector<SaveEntry> entries { kBo, kAnna };
        if (c.privacy)
            entries.push_back(kPrivacy);
        QMap<qint16, QString> now;
        SavePlan plan(s, { savePhoto(1, a), savePhoto(2, b) }, entries);
        ASSERT_TRUE(plan.execute(&u, { {}, [&](const SavePhoto& p, const QString& to) { now[p.row] = to; } }).started);
        ASSERT_EQ(u.UndoLevelMax(), 1);
        const QString tag = c.privacy ? "(#7#12#P#)" : "(#7#12#)";
        ASSERT_EQ(QFile::exists(t.path("tgt/Bo Lee/a.jpg")), !c.batchOnly);
        ASSERT_EQ(QFile::exists(t.path("tgt/Anna Smith/a.jpg")), !c.batchOnly || c.excluded == 12);
        const QByteArray savedBatch = TempTree::read(gstrBatchfile);

        UndoSettings us { s.SrcDir, s.TgtDir, s.CreateBatchs, s.BatchOnly, s.PortableCopy, s.PortCopyOrigCopyDir, {} };
        us.ResizeExclFam = c.excluded;
        UndoPlan undo(us, [&](qint16 row) { return now.value(row); });
        QStringList restored;
        const auto out = undo.execute(u, 1,
            { [&](const UndoItem&, const QString& path) { restored << QDir(t.path()).relativeFilePath(path); },
                {} });

        EXPECT_TRUE(out.started);
        EXPECT_EQ(out.copiesHandled, c.cleared);
        EXPECT_TRUE(out.keptPhotos.empty());
        EXPECT_EQ(restored, QStringList({ "src/a.jpg", "src/sub(#3#)/b.jpg" }));
        EXPECT_EQ(TempTree::read(a), aBytes);
        EXPECT_EQ(TempTree::read(b), bBytes);
        EXPECT_EQ(QDir(t.path("src")).entryList(QDir::Files), QStringList { "a.jpg" });
        for (const char* copy : { "Bo Lee/a.jpg", "Anna Smith/a.jpg", "Bo Lee/b.jpg", "Anna Smith/b.jpg" })
            EXPECT_FALSE(QFile::exists(t.path("tgt/") + copy)) << copy;
        if (c.portable) {
            EXPECT_TRUE(QDir(t.path("orig")).entryList(QDir::Files).isEmpty());
        }
        EXPECT_EQ(u.UndoTop(), 0);
        EXPECT_EQ(u.UndoLevelMax(), 0);
        clsUndos reread(nullptr, t.path("_Undos_pcA.log"));
        reread.LoadFromFile();
        EXPECT_EQ(reread.UndoTop(), 0);
        EXPECT_TRUE(seams.presenter.requests.empty());
        if (c.batch) {
            const QString added
                = QString::fromUtf8(withoutIdentityLines(TempTree::read(gstrBatchfile).mid(savedBatch.size())));
            EXPECT_EQ(added,
                "NS\r\na" + tag + ".jpg\r\na.jpg\r\nDTF\r\nBo Lee\\a.jpg\r\nDTF\r\nAnna Smith\\a.jpg\r\n"
                    + "NS\r\nsub(#3#)\\b" + tag
                    + ".jpg\r\nb.jpg\r\nDTF\r\nBo Lee\\b.jpg\r\nDTF\r\nAnna Smith\\b.jpg\r\n");
        } else {
            EXPECT_FALSE(QFile::exists(gstrBatchfile));
        }
    }
}

// A filing another PC's save holds here too (its replay met the photo filed so) stays: its tag and its
// copy; what only this save asked goes. The batch file takes back both: the other PCs go by their own
// record. From then on the filing is that save's alone.
TEST_F(UndoPlanTest, AnUndoLeavesAFilingAnotherPcsSaveHoldsHere)
{
    s.CreateBatchs = true;
    const QString a = tree.write("src/a.jpg", "A");
    const std::optional<PhotoIdentity> identity = identityOfFile(a);
    save({ savePhoto(1, a) }, { kBo, kAnna });
    {
        ReplayRecord record(tree.path("data"));
        ASSERT_TRUE(record.noteHeld("pcB", "a.jpg", kBo.value, identity));
    }
    journalPath = tree.path("data/Undo journal.txt");
    const QByteArray savedBatch = TempTree::read(gstrBatchfile);
    const auto out = undo(1);

    EXPECT_TRUE(out.started);
    EXPECT_EQ(UndoPlan::clearedText(out),
        "1 target file cleared/undone. a.jpg stays filed to Bo Lee: pcB filed it so too");
    EXPECT_EQ(back, QStringList { "1>src/a(#7#).jpg" });
    EXPECT_EQ(files("src"), QStringList { "a(#7#).jpg" });
    EXPECT_EQ(files("tgt/Bo Lee"), QStringList { "a.jpg" });
    EXPECT_EQ(files("tgt/Anna Smith"), QStringList());
    EXPECT_EQ(undos.UndoTop(), 0);
    EXPECT_FALSE(exists("data/Undo journal.txt"));
    const QString added = QString::fromUtf8(TempTree::read(gstrBatchfile).mid(savedBatch.size()));
    for (const char* block : { "NS\r\na(#7#12#).jpg\r\na.jpg\r\n", "DTF\r\nBo Lee\\a.jpg\r\n",
             "DTF\r\nAnna Smith\\a.jpg\r\n" })
        EXPECT_TRUE(added.contains(QLatin1String(block))) << block << "\n" << added.toStdString();
    ReplayRecord record(tree.path("data"));
    EXPECT_TRUE(record.addedTag("pcB", "a.jpg", kBo.value, identity));
    EXPECT_FALSE(record.heldByOthers("pcB", "a.jpg", kBo.value, identity));
}

// The copy a Batch Only PC keeps of the family saved at full size is out of reach without the target
// folder: the undo then changes nothing.
TEST_F(UndoPlanTest, ABatchOnlyUndoWaitsForTheFolderOfItsOwnCopy)
{
    s.CreateBatchs = s.BatchOnly = true;
    s.ResizeExclFam = 12;
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kBo, kAnna });
    ASSERT_TRUE(exists("tgt/Anna Smith/a.jpg"));
    const QByteArray batchBefore = TempTree::read(gstrBatchfile);
    ASSERT_TRUE(QDir().rename(s.TgtDir, s.TgtDir + " away"));
    EXPECT_FALSE(undo(1).started);
    EXPECT_EQ(seams.presenter.texts(),
        QStringList { "Nothing was undone: the target folder " + s.TgtDir + " is not there." });
    EXPECT_TRUE(exists("src/a(#7#12#).jpg"));
    EXPECT_EQ(undos.UndoTop(), 2);
    EXPECT_EQ(TempTree::read(gstrBatchfile), batchBefore);
}

// The failing rename keeps that photo allocated: its name, its copies and its rows; the other photo
// of the level is undone.
TEST_F(UndoPlanTest, ARenameBackThatFailsKeepsThePhotoAllocatedAndIsReported)
{
    s.CreateBatchs = true;
    save({ savePhoto(1, tree.write("src/a.jpg", "A")), savePhoto(2, tree.write("src/b.jpg", "B")) }, { kBo });
    FailingSaveFiles failing;
    failing.failRenameOf = tree.path("src/a(#7#).jpg");
    ScopedSeam<SaveFiles> seam(&failing);
    const QByteArray savedBatch = TempTree::read(gstrBatchfile);
    const auto out = undo(1);

    EXPECT_EQ(out.keptPhotos, std::vector<qint16> { 1 });
    EXPECT_EQ(out.copiesHandled, 1);
    EXPECT_EQ(back, QStringList { "2>src/b.jpg" });
    EXPECT_EQ(files("src"), QStringList({ "a(#7#).jpg", "b.jpg" }));
    EXPECT_EQ(files("tgt/Bo Lee"), QStringList { "a.jpg" });
    ASSERT_EQ(undos.UndoTop(), 1);
    EXPECT_EQ(undos.UndoLevelMax(), 1);
    EXPECT_EQ(undos.ItemSrcPathfile(1), tree.path("src/a(#7#).jpg"));
    const QString added = QString::fromUtf8(TempTree::read(gstrBatchfile).mid(savedBatch.size()));
    EXPECT_FALSE(added.contains("a(#7#)")) << added.toStdString();
    EXPECT_TRUE(added.contains("b(#7#)"));
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains(tree.path("src/a(#7#).jpg")));
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("Permission denied"));
}

// Only a copy that was there and is gone afterwards counts as cleared; the other PCs are told to
// remove every copy that is gone here, never one that could not be removed.
TEST_F(UndoPlanTest, CopiesNotFoundOrNotRemovedAreCountedApart)
{
    s.CreateBatchs = true;
    save({ savePhoto(1, tree.write("src/a.jpg", "A")), savePhoto(2, tree.write("src/b.jpg", "B")) }, { kBo, kAnna });
    ASSERT_TRUE(QFile::remove(tree.path("tgt/Bo Lee/a.jpg")));
    FailingSaveFiles failing;
    failing.failRemoveOf = tree.path("tgt/Anna Smith/b.jpg");
    ScopedSeam<SaveFiles> seam(&failing);
    const QByteArray savedBatch = TempTree::read(gstrBatchfile);
    const auto out = undo(1);

    EXPECT_EQ(out.copiesHandled, 2);
    EXPECT_EQ(out.copiesNotFound, 1);
    EXPECT_EQ(out.copiesStuck, 1);
    EXPECT_EQ(UndoPlan::clearedText(out),
        "2 target files cleared/undone, 1 target file not found, 1 target file could not be removed");
    EXPECT_EQ(files("tgt/Anna Smith"), QStringList { "b.jpg" });
    const QString added = QString::fromUtf8(TempTree::read(gstrBatchfile).mid(savedBatch.size()));
    EXPECT_EQ(added.count("DTF"), 3);
    EXPECT_FALSE(added.contains("DTF\r\nAnna Smith\\b.jpg")) << added.toStdString();
    UndoPlan::Outcome plain;
    plain.copiesHandled = 1;
    EXPECT_EQ(UndoPlan::clearedText(plain), "1 target file cleared/undone");
}

TEST_F(UndoPlanTest, APhotoGoneOrTakenNameChangesNothingOfIt)
{
    save({ savePhoto(1, tree.write("src/a.jpg", "A")), savePhoto(2, tree.write("src/b.jpg", "B")) }, { kBo });
    // Another program deleted one photo and put a new file where the other one's name was.
    QFile::remove(tree.path("src/a(#7#).jpg"));
    tree.write("src/b.jpg", "new B");
    const auto out = undo(1);

    EXPECT_EQ(out.keptPhotos, std::vector<qint16>({ 1, 2 }));
    EXPECT_EQ(out.copiesHandled, 0);
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(TempTree::read(tree.path("src/b.jpg")), "new B");
    EXPECT_EQ(TempTree::read(tree.path("src/b(#7#).jpg")), "B");
    EXPECT_EQ(files("tgt/Bo Lee"), QStringList({ "a.jpg", "b.jpg" }));
    EXPECT_EQ(undos.UndoTop(), 2);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("no longer there"));
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("already there"));
}

// A portable-copy photo whose own folder has a file of its name again stays in the folder of
// allocated photos.
TEST_F(UndoPlanTest, APortablePhotoNeverReplacesAFileInItsFolder)
{
    s.CreateBatchs = true;
    s.PortableCopy = true;
    s.PortCopyOrigCopyDir = tree.mkdir("orig");
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kBo });
    tree.write("src/a.jpg", "other A");
    const auto out = undo(1);
    EXPECT_EQ(out.keptPhotos, std::vector<qint16> { 1 });
    EXPECT_EQ(TempTree::read(tree.path("orig/a.jpg")), "A");
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "other A");
    EXPECT_TRUE(exists("tgt/Bo Lee/a.jpg"));
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

// Level 1 saves a to Bo; level 2 saves the same photo again (shown allocated) to Anna, and level 3
// b to Bo under the name of a copy that someone removed, as an earlier version let it. Undoing
// level 1 must leave the newer levels' work alone.
TEST_F(UndoPlanTest, UndoingAnOlderLevelLeavesWhatANewerLevelSavedAgain)
{
    s.CreateBatchs = true;
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kBo });
    save({ savePhoto(1, paths[1], "a.jpg") }, { kAnna });
    ASSERT_TRUE(exists("src/a(#12#).jpg"));
    QFile::remove(tree.path("tgt/Bo Lee/a.jpg"));
    const QString b = tree.write("src/sub/a.jpg", "second A");
    // The undo file still says Bo holds the first photo under that name: refused now.
    EXPECT_FALSE(SavePlan(s, { savePhoto(2, b) }, { kBo }).execute(&undos, {}).started);
    seams.presenter.requests.clear();
    ASSERT_TRUE(QFile::rename(b, tree.path("src/sub/a(#7#).jpg")));
    tree.write("tgt/Bo Lee/a.jpg", "second A");
    undos.CreateUndoInit();
    undos.CreateUndoFill(1, "a.jpg", 2, tree.path("src/sub/a(#7#).jpg"), tree.path("tgt/Bo Lee/a.jpg"), kBo.value, {});
    undos.CreateUndoFin();
    paths[2] = tree.path("src/sub/a(#7#).jpg");
    ASSERT_EQ(undos.UndoLevelMax(), 3);
    const QByteArray savedBatch = TempTree::read(gstrBatchfile);

    const auto out = undo(1);
    EXPECT_TRUE(out.keptPhotos.empty());
    EXPECT_TRUE(back.isEmpty());
    EXPECT_TRUE(exists("src/a(#12#).jpg"));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Bo Lee/a.jpg")), "second A");
    EXPECT_TRUE(exists("tgt/Anna Smith/a.jpg"));
    EXPECT_EQ(undos.UndoLevelMax(), 2);
    EXPECT_EQ(undos.UndoTop(), 2);
    EXPECT_EQ(TempTree::read(gstrBatchfile), savedBatch);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// The same card copied into two day folders: the second photo's save never takes over the first
// one's copy, and where an older undo file lets it claim the copy, undoing it leaves the copy (and
// the other PCs' copies) to the first photo.
TEST_F(UndoPlanTest, ACopyAnotherPhotoStandsForIsNeverTakenOverNorUndone)
{
    s.CreateBatchs = true;
    s.AssnSrcSubToTgt = true;
    save({ savePhoto(1, tree.write("src/2026-03-01/IMG_1.jpg", "card")) }, { kAnna });
    const QString copy = tree.path("tgt/Anna Smith/src/IMG_1.jpg");
    ASSERT_TRUE(QFile::exists(copy));
    const QString second = tree.write("src/2026-03-02/IMG_1.jpg", "card");
    const QString tagged = tree.path("src/2026-03-02/IMG_1(#12#).jpg");
    // Untagged, and tagged with the family as if it had been saved there.
    for (const QString& path : { second, tagged }) {
        seams.presenter.requests.clear();
        if (path == tagged) {
            ASSERT_TRUE(QFile::rename(second, tagged));
        }
        EXPECT_FALSE(SavePlan(s, { savePhoto(2, path, "IMG_1.jpg") }, { kAnna }).execute(&undos, {}).started);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(
            "already holds IMG_1.jpg (" + copy + "), the copy of another photo saved there"))
            << seams.presenter.requests[0].text.toStdString();
        EXPECT_EQ(undos.UndoLevelMax(), 1);
    }
    EXPECT_EQ(batchBlocks().count("CS|"), 1);

    // As an earlier version recorded the second save.
    undos.CreateUndoInit();
    undos.CreateUndoFill(1, "IMG_1.jpg", 2, tagged, copy, 12, {});
    undos.CreateUndoFin();
    paths[2] = tagged;
    const QByteArray before = TempTree::read(gstrBatchfile);
    EXPECT_EQ(undo(2).copiesHandled, 0);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(TempTree::read(copy), "card");
    EXPECT_TRUE(exists("src/2026-03-01/IMG_1(#12#).jpg"));
    EXPECT_EQ(QString::fromUtf8(withoutIdentityLines(TempTree::read(gstrBatchfile).mid(before.size()))),
        "NS\r\n2026-03-02\\IMG_1(#12#).jpg\r\nIMG_1.jpg\r\n");

    EXPECT_EQ(undo(1).copiesHandled, 1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(batchBlocks().endsWith("DTF|Anna Smith\\src\\IMG_1.jpg|"));
}

// An undo that was cut short (the photo already has its name back) finishes on the next try.
TEST_F(UndoPlanTest, AnUndoCutShortFinishesOnTheNextTry)
{
    save({ savePhoto(1, tree.write("src/a.jpg", "A")) }, { kBo, kAnna });
    ASSERT_TRUE(QFile::rename(tree.path("src/a(#7#12#).jpg"), tree.path("src/a.jpg")));
    QFile::remove(tree.path("tgt/Bo Lee/a.jpg"));
    const auto out = undo(1);
    EXPECT_TRUE(out.keptPhotos.empty());
    EXPECT_EQ(back, QStringList { "1>src/a.jpg" });
    EXPECT_FALSE(exists("tgt/Anna Smith/a.jpg"));
    EXPECT_EQ(undos.UndoTop(), 0);
    EXPECT_EQ(families, QList<qint32>({ 7, 12 }));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// A photo coming back into the list takes the place a load gives it: by name in the thumbnail view
// (ignoring case, equal names as the scan met them), as the scan met it in the file-name view, and
// under its name before it was tagged.
TEST(SourceListPlace, TakesTheOrderOfALoadedList)
{
    const auto setRows = [](const QStringList& paths) {
        for (int i = 0; i < paths.size(); ++i) {
            gstrSrcFiles(i + 1, 2) = paths[i];
            gstrSrcFiles(i + 1, 1) = RemoveFamIDs(paths[i].section('/', -1));
        }
        return int(paths.size());
    };
    const struct {
        bool thumbnails;
        QStringList listed; // the list's photos in order
        QString back; // the photo coming back
        int place;
    } cases[] = {
        { true, {}, "/s/C.jpg", 0 },
        { true, { "/s/B.jpg", "/s/D.jpg", "/s/F.jpg" }, "/s/C.jpg", 1 },
        { true, { "/s/B.jpg", "/s/D.jpg", "/s/F.jpg" }, "/s/G.jpg", 3 },
        { true, { "/s/B.jpg", "/s/D.jpg", "/s/F.jpg" }, "/s/A.jpg", 0 },
        { true, { "/s/B.jpg", "/s/D.jpg", "/s/F.jpg" }, "/s/c.jpg", 1 }, // ignoring case
        { true, { "/s/B.jpg", "/s/D.jpg", "/s/F.jpg" }, "/s/b.jpg", 1 }, // after its namesake in capitals
        { true, { "/s/x/B.jpg", "/s/D.jpg" }, "/s/C(#12#P#).jpg", 1 }, // by name, whatever the folder
        { false, { "/s/a.jpg", "/s/sub/c.jpg", "/s/z.jpg" }, "/s/b.jpg", 1 },
        { false, { "/s/a.jpg", "/s/sub/c.jpg", "/s/z.jpg" }, "/s/sub/a.jpg", 1 },
        { false, { "/s/a.jpg", "/s/sub/c.jpg", "/s/z.jpg" }, "/s/sub/d.jpg", 2 },
        { false, { "/s/a.jpg", "/s/sub/c.jpg", "/s/z.jpg" }, "/s/y.jpg", 2 },
        { false, { "/s/a.jpg", "/s/sub/c.jpg", "/s/z.jpg" }, "/s/Sub/b.jpg", 1 },
        { false, { "/s/IMG_0002.JPG", "/s/IMG_0004.jpg" }, "/s/IMG_0003(#7#).jpg", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back.toStdString());
        QStringList all = c.listed;
        all << c.back;
        const int back = setRows(all);
        EXPECT_EQ(sourceListPlace(
                      int(c.listed.size()), [](int at) { return at + 1; }, back, c.thumbnails),
            c.place);
    }
}

// PC A saves a photo to Anna, maybe turns it, and undoes the save; PC B replays A's file. B's own
// sorting of the photo stays (filed on both PCs, also with a file of an older build), and what A's
// save made on B goes again however the photo was turned in between.
TEST_F(UndoPlanTest, AnUndoFromTheOtherPcTakesBackOnlyWhatItsSaveMadeHere)
{
    struct Case {
        const char* name;
        bool filedOnB, turnOnA, olderBuild;
        QStringList filesOnB; // b/src and b/tgt afterwards
        int oks; // blocks recorded "ok"
    };
    const Case cases[] = {
        { "filed on both", true, false, false, { "src/a(#12#).jpg", "tgt/Anna Smith/a.jpg" }, 0 },
        { "filed on both, older build", true, false, true, { "src/a(#12#).jpg", "tgt/Anna Smith/a.jpg" }, 0 },
        { "save, turn, undo", false, true, false, { "src/a.jpg" }, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        usePc(QStringLiteral("pcA"));
        s = {};
        s.SrcDir = t.mkdir("a/src");
        s.TgtDir = t.mkdir("a/tgt");
        s.CreateBatchs = true;
        writeSettings("[Settings]\r\nCreateBatchs=1\r\nSrcDir=" + s.SrcDir + "\r\nTgtDir=" + s.TgtDir + "\r\n");
        gstrBatchfile = t.path("a/_Batchfile_pcA.log");
        const QString a = writeJpeg(t.path("a/src/a.jpg"), 64, 32);
        const QByteArray photo = TempTree::read(a);
        // PC B holds the same photo, filed to Anna by its own save or not filed.
        t.write("b/src/a.jpg", photo);
        if (c.filedOnB) {
            SaveSettings onB;
            onB.SrcDir = t.path("b/src");
            onB.TgtDir = t.mkdir("b/tgt");
            clsUndos bUndos(nullptr, t.path("b/_Undos_pcB.log"));
            SavePlan own(onB, { savePhoto(1, t.path("b/src/a.jpg")) }, { kAnna });
            ASSERT_TRUE(own.execute(&bUndos, {}).started);
        }
        clsUndos u(nullptr, t.path("a/_Undos_pcA.log"));
        QMap<qint16, QString> now;
        SavePlan plan(s, { savePhoto(1, a) }, { kAnna });
        ASSERT_TRUE(plan.execute(&u, { {}, [&](const SavePhoto& p, const QString& to) { now[p.row] = to; } }).started);
        if (c.turnOnA) {
            ASSERT_TRUE(rotateSourcePhoto(now[1], true));
        }
        UndoSettings us { s.SrcDir, s.TgtDir, true, false, false, {}, {} };
        UndoPlan undo(us, [&](qint16 row) { return now.value(row); });
        ASSERT_TRUE(undo.execute(u, 1, {}).started);
        const QByteArray turned = TempTree::read(a);

        ReplaySettings b;
        b.dataDir = t.mkdir("b/data");
        b.srcDir = t.path("b/src");
        b.tgtDir = t.mkdir("b/tgt");
        b.putAsideDir = t.path("b/putaside");
        b.pcName = "pcB";
        QByteArray blocks = TempTree::read(gstrBatchfile);
        if (c.olderBuild)
            blocks = withoutIdentityLines(blocks);
        t.write("b/data/_Batchfile_260110090000_pcA.log", blocks);
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
        LibReplayOps ops;
        RecordingHost host;
        runBatchReplay(b, ops, host);
        const QString done = QString::fromUtf8(
            TempTree::read(t.path("b/data/Batchfiles Done/2603141000_Batchfile_260110090000_pcA.log")));
        EXPECT_EQ(done.count("Results: ok\r\n"), c.oks) << done.toStdString();
        QStringList onB;
        for (const char* folder : { "src", "tgt" }) {
            QDirIterator it(t.path(QString("b/") + folder), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                onB << QDir(t.path("b")).relativeFilePath(it.next());
        }
        onB.sort();
        EXPECT_EQ(onB, c.filesOnB);
        if (c.turnOnA) {
            EXPECT_EQ(TempTree::read(t.path("b/src/a.jpg")), turned);
        }
        if (c.filedOnB) {
            const QString boxes = seams.presenter.texts().join('\n');
            EXPECT_TRUE(boxes.contains("filed here by this computer, so the undo or delete of pcA left them"))
                << boxes.toStdString();
            EXPECT_TRUE(boxes.contains(t.path("b/tgt/Anna Smith/a.jpg"))) << boxes.toStdString();
        }
    }
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// A save and its undo written on PC A, replayed on PC B, which holds the same photo: B ends as A,
// its copy made and removed again, whatever each PC's resize settings and Batch Only.
TEST_F(UndoPlanTest, TheOtherPcRemovesTheCopyItMadeWhateverItsResize)
{
    struct Case {
        const char* name;
        bool batchOnlyOnA, resizeOnA, resizeOnB;
    };
    const Case cases[] = {
        { "batch only against a resizer", true, false, true },
        { "resizer against a plain copier", false, true, false },
        { "plain copier against a resizer", false, false, true },
        { "both resize", false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        s = {};
        s.SrcDir = t.mkdir("a/src");
        s.TgtDir = t.mkdir("a/tgt");
        s.CreateBatchs = true;
        s.BatchOnly = c.batchOnlyOnA;
        s.TargetResize = c.resizeOnA;
        s.TargetResizeMD = 1;
        s.TargetResizeQ = 3;
        gstrBatchfile = t.path("a/_Batchfile_pcA.log");
        clsUndos u(nullptr, t.path("a/_Undos_pcA.log"));
        const QString a = writeJpeg(t.path("a/src/a.jpg"), 900, 600);
        const QByteArray photo = TempTree::read(a);
        QMap<qint16, QString> now;
        SavePlan plan(s, { savePhoto(1, a) }, { kAnna });
        ASSERT_TRUE(plan.execute(&u, { {}, [&](const SavePhoto& p, const QString& to) { now[p.row] = to; } }).started);
        UndoSettings us { s.SrcDir, s.TgtDir, true, s.BatchOnly, false, {}, {} };
        UndoPlan undo(us, [&](qint16 row) { return now.value(row); });
        ASSERT_TRUE(undo.execute(u, 1, {}).started);

        ReplaySettings b;
        b.dataDir = t.mkdir("b/data");
        b.srcDir = t.mkdir("b/src");
        b.tgtDir = t.mkdir("b/tgt");
        b.putAsideDir = t.path("b/putaside");
        b.pcName = "pcB";
        b.targetResize = c.resizeOnB;
        b.resizeSize = 2;
        b.resizeQuality = 4;
        t.write("b/src/a.jpg", photo);
        ASSERT_TRUE(QFile::rename(gstrBatchfile, t.path("b/data/_Batchfile_260110090000_pcA.log")));
        seams.presenter.answers = { MsgAnswer::Yes };
        LibReplayOps ops;
        RecordingHost host;
        EXPECT_TRUE(runBatchReplay(b, ops, host));
        const QString done = QString::fromUtf8(
            TempTree::read(t.path("b/data/Batchfiles Done/2603141000_Batchfile_260110090000_pcA.log")));
        EXPECT_EQ(done.count("Results: ok"), 4) << done.toStdString();
        EXPECT_EQ(TempTree::read(t.path("b/src/a.jpg")), photo);
        EXPECT_EQ(QDir(t.path("b/src")).entryList(QDir::Files), QStringList { "a.jpg" });
        EXPECT_FALSE(QFile::exists(t.path("b/tgt/Anna Smith/a.jpg")));
    }
}

} // namespace
} // namespace qv::test
