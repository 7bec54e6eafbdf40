#include "database_transfer_fixture.h"
#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/changes.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/replay/family.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"

using namespace qv;
using namespace qv::test;

// The questions count the tagged photos of the whole source list, subfolders included, and for an
// ID that names another child here they name that child and count its photos.
TEST_F(FamilyTransferTest, PhotoCountsCoverSubfoldersAndNameTheChildAnIdGivesHere)
{
    addFamily(QStringLiteral("Oscar"), QStringLiteral("Wild"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    {
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("SrcDirInclSubs=1\r\n");
    }
    addFamily(QStringLiteral("Lily"), QStringLiteral("Park"));
    file(QStringLiteral("IMG_0001"), 1, QStringLiteral("Lily Park"));
    tree.write(QStringLiteral("pcB/photos/day2/IMG_0002(#1#).JPG"));
    tree.write(QStringLiteral("pcB/photos/day2/IMG_0003(#2#).JPG"));

    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(
        QLatin1String("\n   Lily Park (2 photos filed here): goes, and its ID 1 will name Oscar Wild instead")))
        << questions()[0].toStdString();

    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(
        QLatin1String("\n   Oscar Wild (its ID 1 names Lily Park here, 2 photos carry it): goes")))
        << questions()[0].toStdString();
}

// Two PCs each add a family, and the database gives both the same ID: every question names the
// family that goes, the child its ID will name, and the photos filed to it here; No is the default.
TEST_F(FamilyTransferTest, TwoNewFamiliesWithOneIdAreNamedWithTheirPhotos)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Tom Hill"));

    // B's export would replace A's copy: Zoe King goes from it.
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(QLatin1String(
        "These families of the other PC's copy will go or change their name:\n   Zoe King (its ID 1 names Tom Hill "
        "here, 1 photo carries it): goes, and its ID 1 will name Tom Hill instead, another child")))
        << questions()[0].toStdString();
    EXPECT_TRUE(questions()[0].endsWith(QLatin1String("\nContinue to export the copy from this PC?")));
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::No);

    // B's import would replace Tom Hill, whose photo is filed here.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    const QString q = questions()[0];
    EXPECT_TRUE(q.contains(QLatin1String("These families on this PC will go or change their name:\n   Tom Hill (1 "
                                         "photo filed here): goes, and its ID 1 will name Zoe King instead")))
        << q.toStdString();
    EXPECT_TRUE(q.contains(QLatin1String("will name another child come back to the list")));
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::No);
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Tom Hill") });

    // Even with nothing changed here since its export, B is asked.
    SetDbParam(QStringLiteral("LastExport"), GetDbParam(QStringLiteral("LastDbUpdate")));
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].startsWith(QLatin1String("An updated database (family details) from another PC was "
                                                        "found for importing. Do you want to import it?\n\n")));
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoe King") });
    // The folder of the family that went is named by no family now; the photo back in the list keeps no copy
    // there, and the box names the copy that went.
    EXPECT_EQ(importedDatabaseNote().toStdString(),
        "No family names these family folders any more: Tom Hill (they stay as they are until the "
        "family's delete comes in another PC's batch file; if no PC deleted the family, move or delete "
        "them yourself)\nPhotos filed to a family whose ID "
        "now names another child are back in the list, to be filed again: IMG_0017.JPG\nTheir copies went to the "
        "Trash from the folders of the families they were filed to: Tom Hill/src/IMG_0017.JPG");
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("pcB/families/Tom Hill/src/IMG_0017.JPG"))));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0017.JPG"))));
}

// The same, the two new families of one name: still two children, and the import asks, even with nothing
// changed here since the export; Yes brings the photo back to the list and takes its copy out of the
// folder, which is the other child's now.
TEST_F(FamilyTransferTest, TwoNewFamiliesOfOneNameWithOneIdAreTwoChildren)
{
    // Each PC's Families window gives its new family an identity of its own.
    const auto addKid = [&](const char* identity) {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\", FamilyUID) VALUES "
                                    "('Kid', 'Lane', -1, ?)"),
            { Variant(QLatin1String(identity)) });
        edit(QStringLiteral("Kid"));
    };
    addKid("6f1c2a4e-0000-4000-8000-00000000000a");
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Kid Lane"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    addKid("6f1c2a4e-0000-4000-8000-00000000000b");
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Kid Lane"));
    SetDbParam(QStringLiteral("LastExport"), GetDbParam(QStringLiteral("LastDbUpdate")));
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(QLatin1String("\n   Kid Lane (1 photo filed here): goes, and its ID 1 will "
                                                      "name Kid Lane instead, another child")))
        << questions()[0].toStdString();
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("back in the list, to be filed again: IMG_0017.JPG")))
        << importedDatabaseNote().toStdString();
    // Its copy leaves the folder, the other child's now; the photo stays, to be filed again.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("pcB/families/Kid Lane/src/IMG_0017.JPG"))));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0017.JPG"))));
    EXPECT_TRUE(importedDatabaseNote().endsWith(QLatin1String("another child's now: Kid Lane/src/IMG_0017.JPG")))
        << importedDatabaseNote().toStdString();
}

// A family this PC deleted comes back with no database another PC exported before it took the delete;
// the import says so, and the database taken goes out again with the next export, readable (its last
// family number an integer although its highest family went).
TEST_F(FamilyTransferTest, AFamilyDeletedHereStaysDeleted)
{
    switchTo(QStringLiteral("pcB"));
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    addFamily(QStringLiteral("Dan"), QStringLiteral("Dale"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    noteDeletedFamily(GetAppDataDir(),
        { 2, legacyFamilyIdentity(2, QStringLiteral("Dan"), QStringLiteral("Dale")), QStringLiteral("Dan Dale") });
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("stay deleted"))
        && importedDatabaseNote().contains(QLatin1String("Dan Dale")))
        << importedDatabaseNote().toStdString();
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
}

// Another PC's delete took a family here; the first PC, which kept it, exports its database: the family
// comes back, and a photo still tagged for it whose copy went with the delete is back in the list and
// named; one whose copy is still in the family's folder keeps its tag.
TEST_F(FamilyTransferTest, AFamilyThatComesBackLeavesNoPhotoTaggedWithoutItsCopy)
{
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    addFamily(QStringLiteral("Dan"), QStringLiteral("Dale"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    file(QStringLiteral("IMG_0001"), 2, QStringLiteral("Dan Dale"));
    file(QStringLiteral("IMG_0002"), 2, QStringLiteral("Dan Dale"));
    file(QStringLiteral("IMG_0003"), 1, QStringLiteral("Ann Lee"));
    // As a replayed delete of the other PC leaves it: the row gone, the copy with it, the tag kept.
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("pcB/families/Dan Dale/src/IMG_0001.JPG"))));
    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A again"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), (QStringList { QStringLiteral("1 Ann Lee"), QStringLiteral("2 Dan Dale") }));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0001.JPG"))));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0002(#2#).JPG"))));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0003(#1#).JPG"))));
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("came back")))
        << importedDatabaseNote().toStdString();
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("IMG_0001.JPG"))
        && !importedDatabaseNote().contains(QLatin1String("IMG_0002")))
        << importedDatabaseNote().toStdString();
}

// A photo back in the list that way is filed to that family for no other PC's save any more: the rows
// of the replays that added or met that filing go with the tag, or that PC's undo would take back (and a
// local undo keep) what this PC files again. A photo that keeps its tag keeps its rows.
TEST_F(FamilyTransferTest, APhotoBackInTheListKeepsNoReplayRowOfTheFilingItLost)
{
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    addFamily(QStringLiteral("Dan"), QStringLiteral("Dale"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    file(QStringLiteral("IMG_0001"), 2, QStringLiteral("Dan Dale"));
    file(QStringLiteral("IMG_0002"), 2, QStringLiteral("Dan Dale"));
    // pcC's save, replayed here, tagged both photos; pcD's met them filed so.
    ReplayRecord record(GetAppDataDir());
    const auto identityOf = [&](const char* photo) {
        return identityOfFile(tree.path(QStringLiteral("pcB/photos/%1(#2#).JPG").arg(QLatin1String(photo))));
    };
    const auto id1 = identityOf("IMG_0001"), id2 = identityOf("IMG_0002");
    for (const auto& [key, identity] :
        { std::pair { QStringLiteral("IMG_0001.JPG"), id1 }, std::pair { QStringLiteral("IMG_0002.JPG"), id2 } }) {
        ASSERT_TRUE(record.addTag(QStringLiteral("pcC"), key, 2, identity));
        ASSERT_TRUE(record.noteHeld(QStringLiteral("pcD"), key, 2, identity));
    }
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("pcB/families/Dan Dale/src/IMG_0001.JPG"))));
    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A again"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    ASSERT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0001.JPG"))));

    EXPECT_FALSE(record.addedTag(QStringLiteral("pcC"), QStringLiteral("IMG_0001.JPG"), 2, id1));
    EXPECT_FALSE(record.heldByOthers(QString(), QStringLiteral("IMG_0001.JPG"), 2, id1));
    EXPECT_TRUE(record.addedTag(QStringLiteral("pcC"), QStringLiteral("IMG_0002.JPG"), 2, id2));
    EXPECT_EQ(record.othersHolding(QString(), QStringLiteral("IMG_0002.JPG"), 2, id2),
        (QStringList { QStringLiteral("pcC"), QStringLiteral("pcD") }));
}

// A family added on one PC and renamed on the other after it took the first one's copy is one child
// renamed: both copies give its ID the identity it was made with.
TEST_F(FamilyTransferTest, AFamilyRenamedByThePcThatTookItsCopyIsOneChild)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Zoey'"));
    edit(QStringLiteral("B renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(questions().join('\n').toStdString(), "");
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoey King") });
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/photos/IMG_0016(#1#).JPG"))));
}

// Both PCs upgraded from the previous version, whose databases had no identities: each made one
// from the family's ID and its name there. A family renamed on B before the upgrade, its rename
// waiting in B's batch file of that version, is one child on A: the rename is applied, unasked.
TEST_F(FamilyTransferTest, AFamilyRenamedBeforeTheUpgradeWithItsRenameWaitingIsOneChild)
{
    const auto setLegacy = [] {
        Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies"));
        ASSERT_TRUE(st.next());
        const int32_t id = int32_t(st.value(0).toDouble());
        const QString identity = legacyFamilyIdentity(id, st.value(1).displayText(), st.value(2).displayText());
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET FamilyUID = ?1"), { Variant(identity) });
    };
    addFamily(QStringLiteral("Ben"), QStringLiteral("Brown"));
    setLegacy();
    file(QStringLiteral("DSC_0105"), 1, QStringLiteral("Ben Brown"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Benny'"));
    setLegacy(); // as B's upgrade made it from the name there
    edit(QStringLiteral("B renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    tree.write(QDir(tree.path()).relativeFilePath(GetAppDataDir()) + QStringLiteral("/_Batchfile_260110090000_pcB.log"),
        "C:\\src\r\nC:\\tgt\r\nNumber of times processed: 0\r\nNTD\r\nBen Brown\r\nBenny Brown\r\n");
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(questions().join('\n').toStdString(), "");
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Benny Brown") });
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/photos/DSC_0105(#1#).JPG"))));
    // The replay of B's file renames the folder, as the rename asks.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ProcessBatchfiles());
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/families/Benny Brown/src/DSC_0105.JPG"))));
    EXPECT_EQ(seams.presenter.requests.size(), 1u) << seams.presenter.texts().join('\n').toStdString();
}

// A family renamed elsewhere, with nothing changed here, comes in without a question; when one is
// asked, a long list is cut short.
TEST_F(FamilyTransferTest, RenamesAloneAreNotAskedAndLongListsAreCapped)
{
    for (int i = 0; i < 12; ++i)
        addFamily(QStringLiteral("Kid%1").arg(i), QStringLiteral("Lee"));
    file(QStringLiteral("IMG_0001"), 1, QStringLiteral("Kid0 Lee"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    for (const char* last : { "Leigh", "Lea" }) {
        switchTo(QStringLiteral("pcA"));
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET LastName = ?"), { Variant(QLatin1String(last)) });
        edit(QLatin1String(last));
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcB"));
        file(QStringLiteral("IMG_0002"), 1, QStringLiteral("Kid0 Lee"));
        if (QLatin1String(last) == QLatin1String("Lea"))
            edit(QStringLiteral("changed on B"));
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(ImportDatabase());
        if (QLatin1String(last) == QLatin1String("Leigh")) {
            EXPECT_EQ(questions().join('\n').toStdString(), "");
        }
    }
    // The first came in unasked; the second was asked because B had changed its own.
    ASSERT_EQ(questions().size(), 1);
    const QString q = questions()[0];
    EXPECT_TRUE(q.contains(QLatin1String("\n   Kid0 Leigh (1 photo filed here): becomes Kid0 Lea"))) << q.toStdString();
    EXPECT_TRUE(q.endsWith(QLatin1String("becomes Kid9 Lea\n   and 2 more"))) << q.toStdString();
    EXPECT_FALSE(q.contains(QLatin1String("another child")));
}

// With the target folder away (a share not connected) a database that changes families waits in the transfer
// folder: their folders could not follow it.
TEST_F(FamilyTransferTest, ADatabaseThatChangesFamiliesWaitsForTheTargetFolder)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    switchTo(QStringLiteral("pcA"));
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Zoey'"));
    edit(QStringLiteral("A renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    const QString tgt = tree.path(QStringLiteral("pcB/families"));
    ASSERT_TRUE(QDir().rename(tgt, tgt + QStringLiteral(".away")));
    seams.presenter.requests.clear();
    EXPECT_FALSE(ImportDatabase());
    EXPECT_TRUE(texts().join(u'\n').contains(QLatin1String("was not imported"))) << texts().join(u'\n').toStdString();
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoe King") });
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
    ASSERT_TRUE(QDir().rename(tgt + QStringLiteral(".away"), tgt));
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoey King") });
    EXPECT_TRUE(QFileInfo::exists(tgt + QStringLiteral("/Zoey King/src/IMG_0016.JPG")));
}

namespace {

// A family deleted on A comes back in B's copy: the import box names why it stays deleted and the
// names it has on each PC; where B kept it on purpose, both PCs are told that they now differ.
struct KeptDeletedCase {
    const char* name;
    bool deleteExportedFirst; // A exported the delete before B made its copy
    const char* nameOnB;
    const char* noteOnA;
    const char* noteOnB; // at B's next import of A's database, "" for none checked
};

class KeptDeletedTest : public FamilyTransferTest, public ::testing::WithParamInterface<KeptDeletedCase> {};

TEST_P(KeptDeletedTest, TheImportBoxNamesTheReasonAndBothNames)
{
    const KeptDeletedCase& c = GetParam();
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    addFamily(QStringLiteral("Dan"), QStringLiteral("Davis"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    switchTo(QStringLiteral("pcA"));
    const auto deleteOnA = [this] {
        ASSERT_TRUE(noteDeletedFamily(GetAppDataDir(), { 2, databaseFamilyIdentity(2), QStringLiteral("Dan Davis") }));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
        edit(QStringLiteral("A deleted"));
    };
    if (c.deleteExportedFirst) {
        deleteOnA();
        ASSERT_TRUE(ExportDatabase());
    }
    switchTo(QStringLiteral("pcB"));
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = ?1 WHERE FamilyID = 2"),
        { Variant(QString::fromUtf8(c.nameOnB)) });
    edit(QStringLiteral("B kept"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    if (!c.deleteExportedFirst)
        deleteOnA();
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
    EXPECT_EQ(importedDatabaseNote().toStdString(), c.noteOnA);

    if (*c.noteOnB == '\0')
        return;
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
    EXPECT_EQ(importedDatabaseNote().toStdString(), c.noteOnB);
}

const KeptDeletedCase kKeptDeletedCases[] = {
    { "CopyMadeBeforeTheDelete", false, "Dan",
        "Families deleted on this PC stay deleted (the other PC's copy was made before it took the delete): Dan "
        "Davis",
        "" },
    { "CopyMadeBeforeTheDeleteOfAFamilyRenamedThere", false, "Danny",
        "Families deleted on this PC stay deleted (the other PC's copy was made before it took the delete): Dan "
        "Davis here, Danny Davis on pcB",
        "" },
    { "KeptOnPurposeUnderAnotherName", true, "Danny",
        "Families deleted on this PC stay deleted (pcB kept them on purpose after it took the delete): Dan Davis "
        "here, Danny Davis on pcB. The two PCs now differ in them: the next export takes the delete to pcB again, "
        "and its import names them.",
        "These families of this PC are not in the database of pcA and went with it: Danny Davis" },
};

INSTANTIATE_TEST_SUITE_P(FamilyTransfer, KeptDeletedTest, ::testing::ValuesIn(kKeptDeletedCases),
    [](const ::testing::TestParamInfo<KeptDeletedCase>& info) { return std::string(info.param.name); });

} // namespace
