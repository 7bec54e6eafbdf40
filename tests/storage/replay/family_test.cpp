#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "storage/replay/replay.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "storage/replay/family.h"
#include "store_damage.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// This PC's families by ID, as the program's database gives them.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& folderName) override
    {
        for (auto it = families.cbegin(); it != families.cend(); ++it)
            if (it.value() == folderName)
                return it.key();
        return 0;
    }
    QString familyIdentity(qint32 id) override { return identities.value(id); }
    QHash<qint32, QString> identities;
};

const QString kLily = QStringLiteral("0b6f4c1e-2f0a-4d39-9a57-3c1d8e2b7f10");
const QString kMax = QStringLiteral("5d2e8a90-7c41-4b6e-8f03-a1b2c3d4e5f6");

QStringList familyLines(qint32 id, const QString& identity)
{
    return { QStringLiteral("Family\t%1\t%2").arg(id).arg(identity) };
}

QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Writes a batch file of another PC with those lines after its three first ones into the data folder.
void writeBatchfile(TempTree& tree, const QString& name, const QStringList& body)
{
    QByteArray bytes = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
    for (const QString& line : body)
        bytes += line.toUtf8() + "\r\n";
    tree.write("data/" + name, bytes);
}

} // namespace

// A photo another PC copied to its families and tagged with their IDs is copied and tagged here only
// when this PC gives those IDs to the folders of the copies; else nothing is made and the photo stays
// untagged, and the closing message names it.
TEST(ReplayFamilyCheck, APhotoIsFiledHereOnlyToTheChildrenItsIdsNameHere)
{
    const QStringList lily { "CS", "p08.jpg", "Lily Park\\src\\p08.jpg" };
    const QStringList ann { "CS", "p08.jpg", "Ann Lee\\src\\p08.jpg" };
    const auto tag = [](const char* ids) {
        return QStringList { "NS", "p08.jpg", QStringLiteral("p08(%1).jpg").arg(ids) };
    };
    struct Case {
        const char* name;
        QHash<qint32, QString> here;
        QHash<qint32, QString> identities; // this PC's, by ID
        QStringList body;
        QString filed; // the copy under the target folder, "" for none
        QString photo; // the photo's name in the source folder afterwards
        const char* before = "p08.jpg"; // its name before
    };
    const Case cases[] = {
        { "the same child", { { 5, "Lily Park" } }, {}, lily + tag("#5#"), "Lily Park/src/p08.jpg", "p08(#5#).jpg" },
        { "another child with the ID", { { 5, "Max Park" } }, {}, lily + tag("#5#"), "", "p08.jpg" },
        { "an ID that names no family here", { { 6, "Lily Park" } }, {}, lily + tag("#5#"), "", "p08.jpg" },
        { "two families, one another child", { { 5, "Max Park" }, { 3, "Ann Lee" } }, {}, lily + ann + tag("#5#3#"), "",
            "p08.jpg" },
        // The identity beside the rename decides; an older file without it is taken by the names.
        { "renamed here, the same identity", { { 5, "Lily Parker" } }, { { 5, kLily } },
            lily + tag("#5#") + familyLines(5, kLily), "Lily Parker/src/p08.jpg", "p08(#5#).jpg" },
        { "renamed here, another identity", { { 5, "Lily Parker" } }, { { 5, kMax } },
            lily + tag("#5#") + familyLines(5, kLily), "", "p08.jpg" },
        { "renamed here, an older file", { { 5, "Lily Parker" } }, { { 5, kLily } }, lily + tag("#5#"), "", "p08.jpg" },
        { "one name, another child by identity", { { 5, "Lily Park" } }, { { 5, kMax } },
            lily + tag("#5#") + familyLines(5, kLily), "", "p08.jpg" },
        { "two families renamed here, each the same identity", { { 5, "Lily Parker" }, { 3, "Ann Leigh" } },
            { { 5, kLily }, { 3, kMax } }, lily + ann + tag("#3#5#") + familyLines(5, kLily) + familyLines(3, kMax),
            "Ann Leigh/src/p08.jpg|Lily Parker/src/p08.jpg", "p08(#3#5#).jpg" },
        { "two families renamed here, one another identity", { { 5, "Lily Parker" }, { 3, "Ann Leigh" } },
            { { 5, kLily }, { 3, kLily } }, lily + ann + tag("#3#5#") + familyLines(5, kLily) + familyLines(3, kMax), "",
            "p08.jpg" },
        { "two families renamed here, one without its identity", { { 5, "Lily Parker" }, { 3, "Ann Leigh" } },
            { { 5, kLily }, { 3, kMax } }, lily + ann + tag("#3#5#") + familyLines(5, kLily), "", "p08.jpg" },
        { "the child is not held here", { { 6, "Lily Park" } }, { { 6, kLily } },
            lily + tag("#5#") + familyLines(5, kLily), "", "p08.jpg" },
        { "the same name and identity", { { 5, "Lily Park" } }, { { 5, kLily } },
            lily + tag("#5#") + familyLines(5, kLily), "Lily Park/src/p08.jpg", "p08(#5#).jpg" },
        { "a copy into no family's folder", { { 5, "Lily Park" } }, {},
            QStringList { "CS", "p08.jpg", "No One\\src\\p08.jpg" }, "", "p08.jpg" },
        // The IDs the tag held already need no copy of this save.
        { "a second family for a photo filed before", { { 5, "Lily Park" }, { 3, "Ann Lee" } }, {},
            QStringList { "CS", "p08(#3#).jpg", "Lily Park\\src\\p08.jpg", "NS", "p08(#3#).jpg", "p08(#3#5#).jpg" },
            "Lily Park/src/p08.jpg", "p08(#3#5#).jpg", "p08(#3#).jpg" },
        { "a second family that is another child here", { { 5, "Max Park" }, { 3, "Ann Lee" } }, {},
            QStringList { "CS", "p08(#3#).jpg", "Lily Park\\src\\p08.jpg", "NS", "p08(#3#).jpg", "p08(#3#5#).jpg" }, "",
            "p08(#3#).jpg", "p08(#3#).jpg" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        FakeSeams seams;
        gblnCancelJob = false;
        ReplaySettings s = replayFoldersIn(tree);
        FsReplayOps ops;
        FamiliesHost host;
        host.families = c.here;
        host.identities = c.identities;
        tree.write(QStringLiteral("src/") + c.before, "p08");
        writeBatchfile(tree, "_Batchfile_260314090000_pcB.log", c.body);

        const bool clean = runBatchReplay(s, ops, host);
        EXPECT_EQ(filesUnder(s.tgtDir).join(u'|'), c.filed);
        EXPECT_EQ(filesUnder(s.srcDir).join(u'|'), c.photo);
        EXPECT_EQ(clean, !c.filed.isEmpty());
        if (c.filed.isEmpty()) {
            EXPECT_TRUE(seams.presenter.texts().join('\n').contains(QLatin1String(c.before)))
                << seams.presenter.texts().join('\n').toStdString();
        }
    }
}

// The rename this PC keeps waiting decides whether another PC's copy into the family's old name is
// this child's: a rename log that cannot be read stops the replay before the save, the photo kept as
// it was and the batch file with it, and the box names the error.
TEST(ReplayFamilyCheck, ARenameLogThatCannotBeReadStopsTheReplay)
{
    const char* name = "_Batchfile_260314090000_pcB.log";
    for (const bool damaged : { false, true }) {
        SCOPED_TRACE(damaged ? "cannot be read" : "read");
        LocalStore::closeAll();
        TempTree tree;
        FakeSeams seams;
        gblnCancelJob = false;
        ReplaySettings s = replayFoldersIn(tree);
        FsReplayOps ops;
        FamiliesHost host;
        host.families = { { 5, "Lily Parker" } };
        tree.write("src/p08.jpg", "p08");
        writeBatchfile(tree, name,
            { "CS", "p08.jpg", "Lily Park\\src\\p08.jpg", "NS", "p08.jpg", "p08(#5#).jpg" });
        ASSERT_TRUE(appendFamilyRenames(s.dataDir, { { 5, "Lily Parker", "Lily Park", true } }));
        if (damaged)
            damageStoreTable(QDir(s.dataDir).filePath(LocalStore::fileName()), QStringLiteral("family_rename"));

        EXPECT_EQ(runBatchReplay(s, ops, host), !damaged);
        EXPECT_EQ(filesUnder(s.tgtDir).join(u'|'), damaged ? "" : "Lily Parker/src/p08.jpg");
        EXPECT_EQ(filesUnder(s.srcDir).join(u'|'), damaged ? "p08.jpg" : "p08(#5#).jpg");
        EXPECT_EQ(QFileInfo::exists(QDir(s.dataDir).filePath(QLatin1String(name))), damaged);
        const QString boxes = seams.presenter.texts().join('\n');
        EXPECT_EQ(boxes.contains("It could not be read or written: "), damaged) << boxes.toStdString();
        LocalStore::closeAll();
    }
}

// A family delete of another PC takes the folder only when no family of this PC's database has its
// name: where its database was declined (or is still to come), the folder and its copies stay, and
// the closing message says why.
TEST(ReplayFamilyCheck, AFolderADeleteNamesStaysWhileAFamilyHereHasTheName)
{
    struct Case {
        const char* name;
        QHash<qint32, QString> here;
        QStringList body;
        bool kept;
    };
    const Case cases[] = {
        { "the family is still here", { { 3, "Cara Clark" } }, { "DTD", "Cara Clark" }, true },
        { "with its identity, still here", { { 3, "Cara Clark" } },
            QStringList { "DTD", "Cara Clark" } + familyLines(3, kLily), true },
        { "no family here has the name", { { 4, "Dan Dee" } }, { "DTD", "Cara Clark" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        FakeSeams seams;
        gblnCancelJob = false;
        ReplaySettings s = replayFoldersIn(tree);
        FsReplayOps ops;
        FamiliesHost host;
        host.families = c.here;
        tree.write("tgt/Cara Clark/IMG_1.jpg", "copy");
        writeBatchfile(tree, "_Batchfile_260314090000_pcB.log", c.body);

        runBatchReplay(s, ops, host);
        EXPECT_EQ(QFileInfo::exists(QDir(s.tgtDir).filePath("Cara Clark/IMG_1.jpg")), c.kept);
        if (c.kept) {
            EXPECT_TRUE(seams.presenter.texts().join('\n').contains(QLatin1String("deleted on the other PC but kept")))
                << seams.presenter.texts().join('\n').toStdString();
        }
    }
}

// A family renamed on one PC and deleted on another (or under its old name after a database was copied by
// hand), on a PC whose database holds neither name any more: the rename's folder goes with the delete of
// either name, and a folder only renamed is named at the end, so the user knows where the copies are. Where the
// family is here under the new name, the delete of its old name is kept as one of its present name.
TEST(ReplayFamilyCheck, AFolderRenamedForAFamilyGoneHereGoesWithTheFamilysDelete)
{
    // This PC's renames, as its rename log follows them.
    class RenamingHost : public FamiliesHost {
    public:
        void familyFolderRenamed(const QString& from, const QString& to) override
        {
            renamed[QFileInfo(from).fileName()] = QFileInfo(to).fileName();
        }
        QString presentFamilyFolder(const QString& name) override
        {
            QString present = name;
            while (renamed.contains(present) && renamed.value(present) != name)
                present = renamed.value(present);
            return present == name ? QString() : present;
        }
        QHash<QString, QString> renamed;
    };
    const QStringList rename { "NTD", "Ben Brook", "Ben Ford" };
    struct Case {
        const char* name;
        QHash<qint32, QString> here;
        std::vector<QStringList> files; // replayed one after the other
        const char* folders; // the family folders left
        bool named; // a box of the last replay names "Ben Ford" as no family's
        bool kept = false; // a box of the last replay names "Ben Ford" as a folder a delete left
    };
    const QStringList deleteOf2 = QStringList { "DTD", "Ben Brook" } + familyLines(2, kLily);
    const Case cases[] = {
        { "deleted under its old name", {}, { rename + QStringList { "DTD", "Ben Brook" } }, "", false },
        { "deleted under its new name", {}, { rename + QStringList { "DTD", "Ben Ford" } }, "", false },
        { "the delete in a later replay", {}, { rename, { "DTD", "Ben Brook" } }, "", false },
        { "renamed only", {}, { rename }, "Ben Ford", true },
        { "the new name a family's here", { { 2, "Ben Ford" } }, { rename + QStringList { "DTD", "Ben Brook" } },
            "Ben Ford", false, true },
        { "the family here under its new name", { { 2, "Ben Ford" } }, { rename + deleteOf2 }, "Ben Ford", false,
            true },
        { "another child has the new name here", { { 7, "Ben Ford" } }, { rename + deleteOf2 }, "Ben Ford", false },
        { "another delete", {}, { rename + QStringList { "DTD", "Cara Moss" } }, "Ben Ford", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        FakeSeams seams;
        gblnCancelJob = false;
        ReplaySettings s = replayFoldersIn(tree);
        FsReplayOps ops;
        RenamingHost host;
        host.families = c.here;
        tree.write("tgt/Ben Brook/photos/IMG_1.jpg", "copy");
        for (size_t f = 0; f < c.files.size(); ++f) {
            writeBatchfile(tree, QStringLiteral("_Batchfile_26031409000%1_pcB.log").arg(f), c.files[f]);
            seams.presenter.requests.clear();
            runBatchReplay(s, ops, host);
        }
        EXPECT_EQ(QDir(s.tgtDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u';'), QLatin1String(c.folders));
        const QString boxes = seams.presenter.texts().join('\n');
        EXPECT_EQ(boxes.contains(QLatin1String("No family names these family folders any more: Ben Ford (")), c.named)
            << boxes.toStdString();
        EXPECT_EQ(boxes.contains(QLatin1String("deleted on the other PC but kept here")), c.kept)
            << boxes.toStdString();
        if (c.kept) {
            EXPECT_TRUE(boxes.contains(QLatin1String("\n   Ben Ford"))) << boxes.toStdString();
            // Kept on purpose: no command failed.
            EXPECT_FALSE(boxes.contains(QLatin1String("There were errors"))) << boxes.toStdString();
            EXPECT_TRUE(boxes.contains(QLatin1String("left undone on purpose"))) << boxes.toStdString();
        }
    }
}
