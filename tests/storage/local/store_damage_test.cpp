#include "fakes.h"
#include "file_operation_cut.h"
#include "platform/database.h"
#include "storage/batch/identity.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "storage/replay/record.h"
#include "store_damage.h"
#include "temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class LocalStoreDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalStore::closeAll();
        tree.mkdir("data");
    }
    void TearDown() override { LocalStore::closeAll(); }
    QString data() const { return tree.path("data"); }
    QString storePath() const { return tree.path("data/") + LocalStore::fileName(); }
    static PhotoIdentity identityOf(int i) { return { 1000 + i, quint64(i) * 2654435761ULL }; }
    // A store of this build with enough rows that its tables and indices span many pages.
    void fill()
    {
        ReplayRecord record(data());
        ASSERT_TRUE(record.usable());
        ASSERT_TRUE(record.begin());
        for (int i = 0; i < 600; ++i) {
            const QString photo = QStringLiteral("2025\\IMG_%1.JPG").arg(i);
            ASSERT_TRUE(record.noteSave("A", photo, identityOf(i)));
            ASSERT_TRUE(record.addCopy("A", photo, "1", photo.mid(5), identityOf(i)));
        }
        ASSERT_TRUE(record.commit());
    }
    // The root page of the table or index: one of many, it leads to all the others.
    qint64 rootOf(const char* name)
    {
        std::unique_ptr<Database> db = Database::open(storePath());
        Statement st = db->prepare(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = ?1"));
        st.bind(1, Variant(QString::fromLatin1(name)));
        return st.next() ? st.integerAt(0) : 0;
    }
    void zeroPage(qint64 page) { zeroStorePages(storePath(), { page }); }
    TempTree tree;
};

// A store damaged inside, one that cannot be written, one another program holds and one cut to
// nothing are each refused at the open with what went wrong and what to do; the move-away advice,
// which throws the record away, only for a damaged one. None of them changes.
TEST_F(LocalStoreDamageTest, AStoreThatCannotBeUsedIsRefusedWithItsReason)
{
    enum Kind { IndexPage, TablePage, Unwritable, FullInTheWrite, Held, Empty };
    const struct {
        const char* name;
        Kind kind;
        const char* why;
        bool moveAway;
    } cases[] = {
        { "a zeroed page of an index", IndexPage, "damaged", true },
        { "a zeroed page of a table", TablePage, "damaged", true },
        { "a disk that takes no journal", Unwritable, "cannot be written", false },
        // The write's own reason, not that of the rollback after it.
        { "a disk that fills in the write", FullInTheWrite, "cannot be written (database or disk is full)", false },
        { "held by another program", Held, "another program holds it", false },
        { "zero bytes", Empty, "a write to it was cut short", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStore::closeAll();
        QDir(data()).removeRecursively();
        tree.mkdir("data");
        fill();
        LocalStore::closeAll();
        std::unique_ptr<Database> holder;
        switch (c.kind) {
        case IndexPage:
            zeroPage(rootOf("replay_copy_identity"));
            break;
        case TablePage:
            zeroPage(rootOf("replay_save"));
            break;
        case Unwritable:
        case FullInTheWrite:
            break;
        case Held:
            holder = Database::open(storePath());
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            break;
        case Empty:
            QFile::resize(storePath(), 0);
            break;
        }
        const QByteArray before = TempTree::read(storePath());
        const bool full = c.kind == Unwritable || c.kind == FullInTheWrite;
        if (full)
            armFileOperationCut(FileCut::DiskFull, c.kind == Unwritable ? 0 : 1);
        const LocalStore* store = LocalStore::of(data());
        if (full)
            disarmFileOperationCut();
        EXPECT_EQ(store, nullptr);
        const QString refusal = LocalStore::refusal(data());
        EXPECT_TRUE(refusal.contains(QLatin1String(c.why))) << refusal.toStdString();
        EXPECT_EQ(refusal.contains(QLatin1String("move it away")), c.moveAway) << refusal.toStdString();
        EXPECT_FALSE(ReplayRecord(data()).usable());
        holder.reset();
        LocalStore::closeAll();
        EXPECT_EQ(TempTree::read(storePath()), before);
    }
}

// Damage a look-up meets after the open is an error of the record, never "not on record": the
// look-up raises, and the record names what failed.
TEST_F(LocalStoreDamageTest, ALookUpInADamagedStoreFailsRatherThanFindNothing)
{
    fill();
    ReplayRecord record(data());
    ASSERT_TRUE(record.usable());
    ASSERT_TRUE(record.knowsSave("A", "2025\\IMG_7.JPG", identityOf(7)));
    zeroPage(rootOf("replay_save_key"));
    zeroPage(rootOf("replay_copy_at"));
    EXPECT_THROW(record.knowsSave("A", "2025\\IMG_7.JPG", identityOf(7)), AppError);
    EXPECT_THROW(record.madeCopy("A", "2025\\IMG_7.JPG", "1", "IMG_7.JPG", identityOf(7)), AppError);
    EXPECT_FALSE(record.failure().isEmpty());
}

// A look-up of the family folder renames in a store damaged after its open raises, or stops its step
// with a box, and is never read as no rename: the waiting rename stays waiting, its folder as it was.
TEST_F(LocalStoreDamageTest, ARenameLookUpInADamagedStoreStopsItsStep)
{
    FakeSeams seams;
    const FamilyRenameEntry waiting { 3, QStringLiteral("Cy Ng"), QStringLiteral("Cy Eng"), true };
    const QString tgt = tree.path("families");
    const struct {
        const char* name;
        std::function<void()> lookUp;
        bool box;
    } cases[] = {
        { "every rename", [&] { EXPECT_THROW(readFamilyRenames(data()), AppError); }, false },
        { "whether one waits", [&] { EXPECT_THROW(familyRenameWaiting(data(), waiting.from, waiting.to), AppError); },
            false },
        { "a rename added",
            [&] {
                EXPECT_FALSE(appendFamilyRenames(data(), { { 4, "Bo Li", "Bo Lee", true } }));
            },
            false },
        { "the waiting ones done when a database is taken",
            [&] {
                QStringList renamed;
                const QStringList undone = doWaitingFamilyRenames(
                    data(), tgt, [&](const QString& name) { return name == waiting.to; },
                    [&](const QString& from, const QString& to) { renamed << from + " -> " + to; });
                EXPECT_TRUE(undone.isEmpty());
                EXPECT_TRUE(renamed.isEmpty());
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStore::closeAll();
        QDir(data()).removeRecursively();
        QDir(tgt).removeRecursively();
        tree.mkdir("data");
        tree.mkdir("families/Cy Ng");
        seams.presenter.requests.clear();
        ASSERT_TRUE(appendFamilyRenames(data(), { waiting }));
        ASSERT_TRUE(familyRenameWaiting(data(), waiting.from, waiting.to));
        damageStoreTable(storePath(), QStringLiteral("family_rename"));
        c.lookUp();
        EXPECT_TRUE(QFileInfo(tgt + "/Cy Ng").isDir());
        EXPECT_FALSE(QFileInfo::exists(tgt + "/Cy Eng"));
        const QStringList boxes = seams.presenter.texts();
        ASSERT_EQ(boxes.size(), c.box ? 1 : 0) << boxes.join('\n').toStdString();
        if (c.box) {
            EXPECT_TRUE(boxes[0].contains("could not be read from the local record")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(storePath())) << boxes[0].toStdString();
        }
    }
}

// A text record the previous version wrote again beside its taken copy is taken in at the next
// start, once: the rows the store holds already are not doubled, and it goes aside under a free name.
TEST_F(LocalStoreDamageTest, ATextRecordWrittenAgainIsTakenInOnce)
{
    tree.write("data/" + LocalStore::replayTextName(), "save\tA\ta.jpg\t10:1\r\ncopy\tA\ta.jpg\t1\ta.jpg\t10:1\r\n");
    ASSERT_TRUE(ReplayRecord(data()).knowsSave("A", "a.jpg", PhotoIdentity { 10, 1 }));
    LocalStore::closeAll();
    const QByteArray again
        = "save\tA\ta.jpg\t10:1\r\ncopy\tA\ta.jpg\t1\ta.jpg\t10:1\r\ncopy\tB\tb.jpg\t2\tb.jpg\t11:2\r\n"
          "tag\tB\tb.jpg\t2\t11:2\r\n";
    tree.write("data/" + LocalStore::replayTextName(), again);
    const auto copies = [&] {
        LocalStore::Query q = LocalStore::of(data())->query(QStringLiteral("SELECT count(*) FROM replay_copy"));
        return q->next() ? q->integerAt(0) : -1;
    };
    {
        const ReplayRecord record(data());
        ASSERT_TRUE(record.usable()) << LocalStore::problem(data()).toStdString();
        EXPECT_TRUE(record.madeCopy("B", "b.jpg", "2", "b.jpg", PhotoIdentity { 11, 2 }));
        EXPECT_TRUE(record.addedTag("B", "b.jpg", 2, PhotoIdentity { 11, 2 }));
        EXPECT_EQ(copies(), 2);
    }
    EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::replayTextName())));
    EXPECT_EQ(TempTree::read(tree.path("data/" + LocalStore::takenName(LocalStore::replayTextName()) + ".2")), again);
    LocalStore::closeAll();
    // Killed after it was taken in, before it went aside: it only goes aside now.
    QFile::rename(tree.path("data/" + LocalStore::takenName(LocalStore::replayTextName()) + ".2"),
        tree.path("data/" + LocalStore::replayTextName()));
    ASSERT_NE(LocalStore::of(data()), nullptr);
    EXPECT_EQ(copies(), 2);
    EXPECT_FALSE(QFile::exists(tree.path("data/" + LocalStore::replayTextName())));
}

} // namespace
