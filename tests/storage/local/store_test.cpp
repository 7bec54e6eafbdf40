#include "platform/database.h"
#include "storage/batch/identity.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "storage/replay/family_identity.h"
#include "storage/replay/record.h"
#include "temp_tree.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const PhotoIdentity kA1 { 10, 0xfedcba9876543210ULL };
const PhotoIdentity kA2 { 11, 0x0123456789abcdefULL };
const QString kUuid1 = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kUuid2 = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override { LocalStore::closeAll(); }
    void TearDown() override { LocalStore::closeAll(); }
    QString data() const { return tree.path("data"); }
    QString storePath() const { return tree.path("data/") + LocalStore::fileName(); }
    // A store as this build makes it, closed again.
    void makeStore()
    {
        ASSERT_NE(LocalStore::of(data()), nullptr);
        LocalStore::closeAll();
    }
    TempTree tree;
};

// A store that cannot be used is refused with its path and why; nothing in it, nor beside it, changes.
TEST_F(LocalStoreTest, AStoreThatCannotBeReadIsRefusedAndLeftAsItIs)
{
    enum Kind { Garbage, Truncated, HandMade, Newer, Folder };
    const struct {
        const char* name;
        Kind kind;
        const char* why;
    } cases[] = {
        { "binary", Garbage, "cannot be read" },
        { "truncated", Truncated, "" },
        { "hand-made", HandMade, "not this program's record" },
        { "newer schema", Newer, "newer version" },
        { "a folder", Folder, "not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStore::closeAll();
        QDir(data()).removeRecursively();
        tree.mkdir("data");
        const QByteArray replayText = "save\tA\ta.jpg\t10:1\r\n";
        tree.write("data/" + LocalStore::replayTextName(), replayText);
        switch (c.kind) {
        case Garbage:
            tree.write("data/" + LocalStore::fileName(), QByteArray(5000, '\x9c'));
            break;
        case Truncated: {
            QFile::rename(tree.path("data/" + LocalStore::replayTextName()), tree.path("aside"));
            makeStore();
            QFile::rename(tree.path("aside"), tree.path("data/" + LocalStore::replayTextName()));
            QFile f(storePath());
            ASSERT_TRUE(f.resize(f.size() / 3));
            break;
        }
        case HandMade: {
            tree.write("data/" + LocalStore::fileName(), "");
            Database::open(storePath())->exec("CREATE TABLE replay_save (pc TEXT)");
            break;
        }
        case Newer: {
            QFile::rename(tree.path("data/" + LocalStore::replayTextName()), tree.path("aside"));
            makeStore();
            QFile::rename(tree.path("aside"), tree.path("data/" + LocalStore::replayTextName()));
            Database::open(storePath())
                ->exec(QStringLiteral("PRAGMA user_version=%1").arg(LocalStore::kSchemaVersion + 1));
            break;
        }
        case Folder:
            tree.mkdir("data/" + LocalStore::fileName());
            break;
        }
        const QByteArray before = TempTree::read(storePath());
        EXPECT_EQ(LocalStore::of(data()), nullptr);
        const QString refusal = LocalStore::refusal(data());
        EXPECT_TRUE(refusal.contains(storePath())) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QLatin1String(c.why))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains("sorting photos on this PC goes on"));
        EXPECT_FALSE(ReplayRecord(data()).usable());
        EXPECT_FALSE(noteKnownFamilies(data(), { { 3, kUuid1, "Ben Brown" } }));
        EXPECT_FALSE(appendRenamedPhotos(data(), { { "a.jpg", "a (2).jpg", kA1 } }));
        LocalStore::closeAll();
        EXPECT_EQ(TempTree::read(storePath()), before);
        EXPECT_EQ(TempTree::read(tree.path("data/" + LocalStore::replayTextName())), replayText);
    }
}

// The text records of the older version are taken in once, whatever their line ends and size, lines
// cut short or damaged adding nothing; then they lie beside the store under their taken names.
TEST_F(LocalStoreTest, TheTextRecordsAreTakenInOnceWhateverTheirLineEnds)
{
    for (const QByteArray& eol : { QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r") }) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : eol == "\n" ? "LF" : "CR");
        LocalStore::closeAll();
        QDir(data()).removeRecursively();
        const QByteArray replay = "save\tA\ta.jpg\t10:18364758544493064720" + eol
            + "copy\tA\ta.jpg\t1\ta.jpg\t10:18364758544493064720" + eol + "tag\tA\ta.jpg\t1\t10:18364758544493064720"
            + eol + "\x01\xff binary\tjunk" + eol + "save\tA\told.jpg\t-" + eol + "tag\tA\tb.jpg\t2\t5:1" + eol
            + "-tag\tA\tb.jpg\t2" + eol + "tag\tA\tcut.jpg\t3"; // cut short by a kill
        // Over the old build's cap of 8 MB, which read the whole record as empty.
        QByteArray families = "3\t" + kUuid1.toUtf8() + "\tBen Brown" + eol;
        for (int i = 0; i < 76000; ++i)
            families
                += QByteArray::number(100000 + i) + "\t" + kUuid2.toUtf8() + "\tSomeone " + QByteArray(60, 'x') + eol;
        families += "7\tnot an identity\tZed" + eol;
        const QByteArray renamed = "P.jpg\tP (2).jpg\t" + identityLine(kA1).toUtf8() + eol + "Import begun\t1" + eol
            + "Q.jpg\tQ (2).jpg\t" + identityLine(kA2).toUtf8() + eol;
        tree.write("data/" + LocalStore::replayTextName(), replay);
        tree.write("data/" + LocalStore::familiesTextName(), families);
        tree.write("data/" + LocalStore::renamedTextName(), renamed);
        // Over the old build's 500 renames, which dropped the oldest, waiting ones too.
        QByteArray renames = "4\tAnn Lee\tAnn Leigh\twaiting" + eol;
        for (int i = 0; i < 520; ++i)
            renames += QByteArray::number(i) + "\tA" + QByteArray::number(i) + "\tB" + QByteArray::number(i) + eol;
        renames += "5\tSame\tSame" + eol + "x\tNo\tId" + eol + "6\tCut";
        tree.write("data/" + LocalStore::renamesTextName(), renames);
        // A store cut short while it was made, by a kill: its texts were not touched yet.
        tree.write("data/" + LocalStore::fileName() + ".new", "half");

        const ReplayRecord record(data());
        ASSERT_TRUE(record.usable()) << LocalStore::problem(data()).toStdString();
        EXPECT_TRUE(record.knowsSave("A", "a.jpg", kA1));
        EXPECT_TRUE(record.madeCopy("A", "a.jpg", "1", "a.jpg", kA1));
        EXPECT_TRUE(record.addedTag("A", "a.jpg", 1, kA1));
        EXPECT_FALSE(record.addedTag("A", "b.jpg", 2, std::nullopt)); // taken back
        EXPECT_FALSE(record.addedTag("A", "cut.jpg", 3, std::nullopt));
        EXPECT_TRUE(record.knowsSave("A", "old.jpg", kA2)); // no identity: met by its name
        EXPECT_EQ(knownFamilyNamed(data(), "Ben Brown"), (KnownFamily { 3, kUuid1, "Ben Brown" }));
        EXPECT_EQ(highestKnownFamilyId(data()), 100000 + 75999);
        EXPECT_EQ(knownFamiliesWithIds(data(), { 7 }).size(), 0u);
        EXPECT_EQ(readRenamedPhotos(data()).values("P.jpg"), QStringList { "P (2).jpg" });
        bool open = false;
        const QList<RenamedPhoto> cut = renamedByCutImport(data(), &open);
        EXPECT_TRUE(open);
        ASSERT_EQ(cut.size(), 1);
        EXPECT_EQ(cut[0].ours, "Q (2).jpg");
        EXPECT_EQ(cut[0].identity, kA2);
        const std::vector<FamilyRenameEntry> kept = readFamilyRenames(data());
        ASSERT_EQ(kept.size(), 521u);
        EXPECT_EQ(kept.front(), (FamilyRenameEntry { 4, "Ann Lee", "Ann Leigh", true }));
        EXPECT_EQ(kept.back(), (FamilyRenameEntry { 519, "A519", "B519", false }));

        // Beside the store, as they were; taken in once only.
        EXPECT_EQ(TempTree::read(tree.path("data/" + LocalStore::takenName(LocalStore::replayTextName()))), replay);
        EXPECT_EQ(TempTree::read(tree.path("data/" + LocalStore::takenName(LocalStore::familiesTextName()))), families);
        EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::replayTextName())));
        EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::fileName() + ".new")));
        const qsizetype known = readKnownFamilies(data()).size();
        LocalStore::closeAll();
        // Killed after the store was put in place, before the texts went aside: they go now, not again.
        QFile::rename(tree.path("data/" + LocalStore::takenName(LocalStore::familiesTextName())),
            tree.path("data/" + LocalStore::familiesTextName()));
        EXPECT_EQ(readKnownFamilies(data()).size(), size_t(known));
        EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::familiesTextName())));
    }
}

// A store of the schema before (no family renames, no planned rows) gets them at its first open here, with the
// renames text it did not take; one that cannot be read leaves the store and the text as they were.
TEST_F(LocalStoreTest, AStoreOfTheEarlierSchemaTakesTheRenamesOnce)
{
    for (const bool readable : { false, true }) {
        SCOPED_TRACE(readable ? "readable" : "a folder in the text's place");
        LocalStore::closeAll();
        QDir(data()).removeRecursively();
        tree.mkdir("data");
        makeStore();
        {
            std::unique_ptr<Database> db = Database::open(storePath());
            for (const char* table : { "family_rename", "replay_plan", "replay_plan_row", "replay_held" })
                db->exec(QStringLiteral("DROP TABLE ") + QLatin1String(table));
            db->exec(QStringLiteral("PRAGMA user_version=1"));
        }
        const QByteArray renames = "2\tBo Li\tBo Lee\r\n3\tCy Ng\tCy Eng\twaiting\n";
        if (readable)
            tree.write("data/" + LocalStore::renamesTextName(), renames);
        else
            tree.mkdir("data/" + LocalStore::renamesTextName());
        const QByteArray before = TempTree::read(storePath());
        if (!readable) {
            EXPECT_EQ(LocalStore::of(data()), nullptr);
            EXPECT_TRUE(LocalStore::problem(data()).contains(LocalStore::renamesTextName()));
            LocalStore::closeAll();
            EXPECT_EQ(TempTree::read(storePath()), before);
            continue;
        }
        EXPECT_EQ(readFamilyRenames(data()),
            (std::vector<FamilyRenameEntry> { { 2, "Bo Li", "Bo Lee", false }, { 3, "Cy Ng", "Cy Eng", true } }));
        EXPECT_TRUE(familyRenameWaiting(data(), "Cy Ng", "Cy Eng"));
        EXPECT_EQ(TempTree::read(tree.path("data/" + LocalStore::takenName(LocalStore::renamesTextName()))), renames);
        EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::renamesTextName())));
        LocalStore::closeAll();
        EXPECT_EQ(readFamilyRenames(data()).size(), 2u); // not again
    }
}

// A store of schema 2 gains the table of the filings other PCs' saves met here at its first open; its rows
// stay, and the filings one PC's save met count for every other PC's undo, never its own.
TEST_F(LocalStoreTest, AStoreOfSchemaTwoGainsTheFilingsOtherSavesHold)
{
    tree.mkdir("data");
    {
        ReplayRecord record(data());
        ASSERT_TRUE(record.addTag("A", "a.jpg", 1, kA1));
    }
    LocalStore::closeAll();
    {
        std::unique_ptr<Database> db = Database::open(storePath());
        db->exec(QStringLiteral("DROP TABLE replay_held"));
        db->exec(QStringLiteral("PRAGMA user_version=2"));
    }
    ReplayRecord record(data());
    ASSERT_TRUE(record.usable()) << LocalStore::problem(data()).toStdString();
    EXPECT_TRUE(record.addedTag("A", "a.jpg", 1, kA1));
    ASSERT_TRUE(record.noteHeld("B", "a.jpg", 1, kA1));
    EXPECT_TRUE(record.heldByOthers("A", "a.jpg", 1, kA1));
    EXPECT_TRUE(record.heldByOthers("", "a.jpg", 1, kA1));
    EXPECT_TRUE(record.heldByOthers("B", "a.jpg", 1, kA1)); // A's replay made it
    EXPECT_FALSE(record.heldByOthers("A", "a.jpg", 1, kA2)); // another photo of that name
    EXPECT_FALSE(record.heldByOthers("A", "a.jpg", 2, kA1));
    // A's undo leaves it to B's save: B's from now on, as if its replay had made it.
    ASSERT_TRUE(record.dropTag("A", "a.jpg", 1, kA1));
    ASSERT_TRUE(record.leaveToHolders("A", "a.jpg", 1, kA1));
    EXPECT_TRUE(record.addedTag("B", "a.jpg", 1, kA1));
    EXPECT_FALSE(record.heldByOthers("B", "a.jpg", 1, kA1));
    LocalStore::closeAll();
    std::unique_ptr<Database> db = Database::open(storePath());
    Statement st = db->prepare(QStringLiteral("PRAGMA user_version"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integerAt(0), LocalStore::kSchemaVersion);
}

// A text record that cannot be read (something else in its place) keeps the store from being made:
// nothing is taken in part, nothing renamed.
TEST_F(LocalStoreTest, AnUnreadableTextRecordIsNeverTakenInPart)
{
    tree.write("data/" + LocalStore::replayTextName(), "save\tA\ta.jpg\t-\r\n");
    tree.mkdir("data/" + LocalStore::familiesTextName());
    EXPECT_EQ(LocalStore::of(data()), nullptr);
    EXPECT_TRUE(LocalStore::problem(data()).contains(LocalStore::familiesTextName()));
    EXPECT_FALSE(QFile::exists(storePath()));
    EXPECT_TRUE(QFile::exists(tree.path("data/" + LocalStore::replayTextName())));
}

// The record finds a photo by the writing PC, its identity and its name: another photo that took the
// name meets nothing; a row from an older batch file (no identity) is met by the name.
TEST_F(LocalStoreTest, AReplayedPhotoIsFoundByIdentityNeverByNameAlone)
{
    tree.mkdir("data");
    ReplayRecord record(data());
    ASSERT_TRUE(record.noteSave("A", "a.jpg", kA1));
    ASSERT_TRUE(record.addCopy("A", "a.jpg", "1", "a.jpg", kA1));
    ASSERT_TRUE(record.addTag("A", "a.jpg", 1, kA1));
    ASSERT_TRUE(record.noteSave("A", "old.jpg", std::nullopt));
    const struct {
        const char* name;
        QString pc, photo;
        std::optional<PhotoIdentity> identity;
        bool found;
    } cases[] = {
        { "the same photo", "A", "a.jpg", kA1, true },
        { "another photo of that name", "A", "a.jpg", kA2, false },
        { "another PC", "B", "a.jpg", kA1, false },
        { "another name", "A", "b.jpg", kA1, false },
        { "a block without identity", "A", "a.jpg", std::nullopt, true },
        { "a row without identity", "A", "old.jpg", kA2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record.knowsSave(c.pc, c.photo, c.identity), c.found);
        EXPECT_EQ(record.addedTag(c.pc, c.photo, 1, c.identity), c.found && c.photo == "a.jpg");
        EXPECT_EQ(record.madeCopy(c.pc, c.photo, "1", "a.jpg", c.identity), c.found && c.photo == "a.jpg");
    }
    // Another photo's undo takes nothing of it back.
    ASSERT_TRUE(record.dropTag("A", "a.jpg", 1, kA2));
    EXPECT_TRUE(record.addedTag("A", "a.jpg", 1, kA1));
    // A turn replayed here: the rows follow the photo.
    ASSERT_TRUE(record.turned(kA1, kA2));
    EXPECT_TRUE(record.addedTag("A", "a.jpg", 1, kA2));
    EXPECT_FALSE(record.addedTag("A", "a.jpg", 1, kA1));
}

} // namespace

// The families another PC's blocks name are known here from then on, so their IDs are never given again.
TEST_F(LocalStoreTest, FamiliesABatchFileNamesAreKnownHere)
{
    tree.mkdir("data");
    noteWrittenFamilies({ QStringLiteral("Family\t7\t") + kUuid1, QStringLiteral("NS") }, data());
    const std::vector<KnownFamily> known = readKnownFamilies(data());
    ASSERT_EQ(known.size(), size_t(1));
    EXPECT_EQ(known[0].id, 7);
    EXPECT_EQ(known[0].identity, kUuid1);
    EXPECT_EQ(highestKnownFamilyId(data()), 7);
}
