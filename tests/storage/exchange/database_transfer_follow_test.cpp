#include "database_transfer_fixture.h"
#include "exchange_fixture.h"
#include "file_operation_cut.h"
#include "platform/database.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/changes.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "storage/replay/family.h"
#include "storage/replay/replay.h"

#include <tuple>

using namespace qv;
using namespace qv::test;

// An import cut short after it took the database, before its closing box was shown: the next start says what
// it did; once the box was shown, nothing.
class ImportBoxTest : public FamilyTransferTest, public ::testing::WithParamInterface<bool> { };

TEST_P(ImportBoxTest, AnImportCutShortBeforeItsBoxSaysAtTheNextStartWhatItDid)
{
    const bool shown = GetParam();
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B without families"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Tom Hill"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    ASSERT_TRUE(
        importedDatabaseNote().startsWith(QLatin1String("No family names these family folders any more: Tom Hill")));
    if (shown)
        importedDatabaseNoteShown();
    seams.presenter.requests.clear();
    FollowReplacedDatabase(); // the next start
    const QString box = texts().join(u'\n');
    EXPECT_EQ(
        box.contains(QLatin1String(
            "cut short before it could say what it did:\n\nNo family names these family folders any more: Tom Hill")),
        !shown)
        << box.toStdString();
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ShownOrNot, ImportBoxTest, ::testing::Bool());

// A database copied over this PC's by hand with the program closed (as the laptop trip does), or one an
// import put in place before it was cut short: at the next start the family folders follow it as an
// import's do, and a box says what was done and what is left.
struct CopiedByHand {
    const char* what;
    const char* families; // the copy's rows: "ID First Last identity-letter", by ';'
    bool deleteKept; // a replay here kept the other PC's delete of Tom Hill's folder
    bool heldNoted; // this PC noted its families before (not so at the first start of this build)
    bool deletedHere; // Tom Hill was deleted on this PC, its folder with it
    const char* folders; // pcA's family folders after the start, by ';'
    const char* photos; // pcA's photos after the start, by ';'
    const char* box; // what the box says, "" for no box
    bool folderBack = false; // Tom Hill's folder was copied back with the database
    bool renamedHere = false; // Tom Hill was renamed Tom Hall here after the replay kept its delete
    // The target folder was away at the first start, and the families were noted as held meanwhile (by a
    // change, an import): the follow is done at the first start with it there.
    bool awayFirst = false;
    // With awayFirst: the program stayed open, and this exchange command ("export", "import", "refresh") is
    // the first step with the target folder back.
    const char* command = "";
    // Then imported: the database another PC exported, its rows as in families.
    const char* otherPc = "";
    const char* folderThere = ""; // a family folder made here by hand before the start
};

class DatabaseCopiedByHand : public FamilyTransferTest, public ::testing::WithParamInterface<CopiedByHand> {
protected:
    static QString uid(QChar letter) { return QStringLiteral("6f1c2a4e-0000-4000-8000-00000000000") + letter; }
    static QStringList entries(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_P(DatabaseCopiedByHand, TheFamilyFoldersFollowItAtTheNextStart)
{
    const CopiedByHand& c = GetParam();
    for (const auto& [id, first, last, letter] :
        { std::tuple(1, "Zoe", "King", u'a'), std::tuple(2, "Tom", "Hill", u'b') })
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) "
                                    "VALUES (?, ?, ?, -1, ?)"),
            { Variant::int32(id), Variant(QLatin1String(first)), Variant(QLatin1String(last)), Variant(uid(letter)) });
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    file(QStringLiteral("IMG_0017"), 2, QStringLiteral("Tom Hill"));
    if (c.deletedHere) {
        ASSERT_TRUE(noteDeletedFamily(GetAppDataDir(), { 2, uid(u'b'), QStringLiteral("Tom Hill") }));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
        ASSERT_TRUE(QDir(tree.path(QStringLiteral("pcA/families/Tom Hill"))).removeRecursively());
        if (c.folderBack) // with the copy it holds
            tree.write(QStringLiteral("pcA/families/Tom Hill/src/IMG_0017.JPG"));
    }
    if (c.renamedHere) {
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET LastName = 'Hall' WHERE FamilyID = 2"));
        ASSERT_TRUE(QDir().rename(
            tree.path(QStringLiteral("pcA/families/Tom Hill")), tree.path(QStringLiteral("pcA/families/Tom Hall"))));
        ASSERT_TRUE(
            appendFamilyRenames(GetAppDataDir(), { { 2, QStringLiteral("Tom Hill"), QStringLiteral("Tom Hall") } }));
    }
    if (c.heldNoted) {
        ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
    }
    if (c.deleteKept)
        tree.write(
            relative(GetAppDataDir()) + QStringLiteral("/Batchfiles Done/2601100900_Batchfile_260110090000_pcB.log"),
            QByteArray("C:\\src\r\nC:\\tgt\r\nNumber of times processed: 1\r\nDTD\r\nTom Hill\r\nResults: ")
                + kOutcomeFamilyHeld + "\r\n");

    if (*c.folderThere)
        tree.mkdir(QStringLiteral("pcA/families/") + QLatin1String(c.folderThere));

    // The copy, made on another PC, put over this PC's file while the program is closed.
    CloseDatabase();
    const QString copy = tree.path(QStringLiteral("copy.mdb"));
    makeSchemaDatabase(copy);
    for (const QString& row : QString::fromLatin1(c.families).split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = row.split(u' ');
        execOnFile(copy,
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) VALUES "
                           "(%1, '%2', '%3', -1, '%4')")
                .arg(f[0], f[1], f[2], uid(f[3][0])));
    }
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(copy, dbPath()));
    OpenDatabase();
    if (c.awayFirst) {
        const QString families = tree.path(QStringLiteral("pcA/families"));
        ASSERT_TRUE(QDir().rename(families, families + QStringLiteral(".away")));
        FollowReplacedDatabase();
        ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
        ASSERT_TRUE(QDir().rename(families + QStringLiteral(".away"), families));
        EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
    }
    const auto rowsInto = [&](const char* rows) {
        for (const QString& row : QString::fromLatin1(rows).split(u';', Qt::SkipEmptyParts)) {
            const QStringList f = row.split(u' ');
            DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", "
                                        "FamilyUID) VALUES (?, ?, ?, -1, ?)"),
                { Variant::int32(f[0].toInt()), Variant(f[1]), Variant(f[2]), Variant(uid(f[3][0])) });
        }
    };
    if (*c.otherPc) {
        switchTo(QStringLiteral("pcB"));
        rowsInto(c.otherPc);
        edit(QStringLiteral("B"));
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcA"));
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    }
    const QString command = QLatin1String(c.command);
    FakeExchangeHost host;
    tree.mkdir(QStringLiteral("xfr/Batchfiles"));
    if (command == QLatin1String("export"))
        ExportBatchfiles(host);
    else if (command == QLatin1String("import"))
        ImportBatchfiles(host);
    else if (command == QLatin1String("refresh")) {
        FollowWaitingReplacedDatabase(); // as the Refresh command does before its replay
        ProcessBatchfiles();
    }
    else
        FollowReplacedDatabase();

    EXPECT_EQ(entries(tree.path(QStringLiteral("pcA/families"))).join(u';'), QLatin1String(c.folders));
    if (c.deletedHere && c.folderBack) {
        EXPECT_EQ(familiesById(), (QStringList { QStringLiteral("1 Zoe King"), QStringLiteral("2 Tom Hill") }));
    } else if (c.deletedHere) {
        EXPECT_EQ(familiesById(), QStringList { QStringLiteral("1 Zoe King") });
        EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull()); // the next export carries the delete
    }
    EXPECT_EQ(entries(tree.path(QStringLiteral("pcA/photos"))).filter(QStringLiteral("IMG_")).join(u';'),
        QLatin1String(c.photos));
    const QString box = texts().join(u'\n');
    if (QLatin1String(c.box).isEmpty())
        EXPECT_EQ(box.toStdString(), "");
    else
        EXPECT_TRUE(box.startsWith(QLatin1String("The families database is not the one this PC had"))
            && box.contains(QLatin1String(c.box)))
            << box.toStdString();
    // A folder that could not take its new name is named once, with that.
    if (*c.folderThere) {
        EXPECT_FALSE(box.contains(QLatin1String("No family names"))) << box.toStdString();
    }
    // Followed once: the next start finds the database it left.
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseCopiedByHand,
    ::testing::Values(CopiedByHand { "theSameFamilies", "1 Zoe King a;2 Tom Hill b", false, true, false,
                          "Tom Hill;Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "" },
        CopiedByHand { "aFamilyRenamedThere", "1 Zoey King a;2 Tom Hill b", false, true, false, "Tom Hill;Zoey King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders took the new name of their family: Zoe King -> Zoey King" },
        CopiedByHand { "aFamilyRenamedThereItsNewNameAFolderHere", "1 Zoey King a;2 Tom Hill b", false, true, false,
            "Tom Hill;Zoe King;Zoey King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders could not take their new name, as a folder of that name is there already; rename "
            "them yourself: Zoe King -> Zoey King",
            false, false, false, "", "", "Zoey King" },
        CopiedByHand { "aFamilyDeletedThereWhoseDeleteAReplayKeptHere", "1 Zoe King a", true, true, false, "Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "The folders of families deleted on the other PC went to the Trash here too: Tom Hill" },
        CopiedByHand { "aFamilyDeletedThereWhoseDeleteAReplayKeptHereRenamedHereSince", "1 Zoe King a", true, true,
            false, "Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "The folders of families deleted on the other PC went to the Trash here too: Tom Hall", false, true },
        CopiedByHand { "aFamilyGoneWithNoDeleteHere", "1 Zoe King a", false, true, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "No family names these family folders any more: Tom Hill" },
        CopiedByHand { "anIdGivenToAnotherChild", "1 Zoe King a;2 Kim Hill c", false, true, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017.JPG",
            "No family names these family folders any more: Tom Hill (they stay as they are until the family's "
            "delete comes in another PC's batch file; if no PC deleted the family, move or delete them yourself)\n"
            "Photos filed to a family whose ID now names "
            "another child are back in the list, to be filed again: IMG_0017.JPG\n"
            "Their copies went to the Trash from the folders of the families they were filed to: "
            "Tom Hill/src/IMG_0017.JPG" },
        CopiedByHand { "aFamilyDeletedHere", "1 Zoe King a;2 Tom Hill b", false, true, true, "Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "Families deleted on this PC stay deleted (the other PC's copy was made before it took the delete): Tom "
            "Hill" },
        // One copied back with its folder is the user's to keep.
        CopiedByHand { "aFamilyDeletedHereBackWithItsFolder", "1 Zoe King a;2 Tom Hill b", false, true, true,
            "Tom Hill;Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "", true },
        CopiedByHand { "theFirstStartOfThisBuild", "1 Zoey King a", false, false, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "" },
        CopiedByHand { "aFamilyRenamedThereTheTargetFolderAwayFirst", "1 Zoey King a;2 Tom Hill b", false, true, false,
            "Tom Hill;Zoey King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders took the new name of their family: Zoe King -> Zoey King", false, false, true },
        CopiedByHand { "aFamilyDeletedHereTheTargetFolderAwayFirst", "1 Zoe King a;2 Tom Hill b", false, true, true,
            "Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "Families deleted on this PC stay deleted (the other PC's copy was made before it took the delete): Tom "
            "Hill",
            false, false, true },
        // The program stayed open while the target folder was away: the first exchange command with it back
        // follows the database before it acts.
        CopiedByHand { "aFamilyRenamedThereTheProgramOpenTillAnExport", "1 Zoey King a;2 Tom Hill b", false, true,
            false, "Tom Hill;Zoey King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders took the new name of their family: Zoe King -> Zoey King", false, false, true,
            "export" },
        CopiedByHand { "aFamilyRenamedThereTheProgramOpenTillARefresh", "1 Zoey King a;2 Tom Hill b", false, true,
            false, "Tom Hill;Zoey King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders took the new name of their family: Zoe King -> Zoey King", false, false, true,
            "refresh" },
        // A family renamed here, gone from the copy, comes back under its former name with another PC's
        // database: its folder takes that name, so that its copies stay filed for it.
        CopiedByHand { "aFamilyRenamedHereGoneThereBackUnderItsFormerNameAtAnImport", "1 Zoe King a", false, true,
            false, "Tom Hill;Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "No family names these family folders any more: Tom Hall", false, true, true, "import",
            "1 Zoe King a;2 Tom Hill b" }),
    [](const ::testing::TestParamInfo<CopiedByHand>& info) { return std::string(info.param.what); });

// The renames of this PC cannot be read while a database copied here is followed: the folder of a family the
// other PC deleted, renamed here since, stays, the box names the store's error, and the follow is done again
// at the next exchange command, once the renames read.
TEST_F(FamilyTransferTest, AFollowThatCannotReadTheRenamesIsDoneAgain)
{
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) "
                                "VALUES (1, 'Zoe', 'King', -1, '6f1c2a4e-0000-4000-8000-00000000000a'), "
                                "(2, 'Tom', 'Hall', -1, '6f1c2a4e-0000-4000-8000-00000000000b')"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    file(QStringLiteral("IMG_0017"), 2, QStringLiteral("Tom Hall"));
    ASSERT_TRUE(appendFamilyRenames(GetAppDataDir(), { { 2, QStringLiteral("Tom Hill"), QStringLiteral("Tom Hall") } }));
    ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
    tree.write(relative(GetAppDataDir()) + QStringLiteral("/Batchfiles Done/2601100900_Batchfile_260110090000_pcB.log"),
        QByteArray("C:\\src\r\nC:\\tgt\r\nNumber of times processed: 1\r\nDTD\r\nTom Hill\r\nResults: ")
            + kOutcomeFamilyHeld + "\r\n");
    CloseDatabase();
    const QString copy = tree.path(QStringLiteral("copy.mdb"));
    makeSchemaDatabase(copy);
    execOnFile(copy,
        QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) VALUES "
                       "(1, 'Zoe', 'King', -1, '6f1c2a4e-0000-4000-8000-00000000000a')"));
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(copy, dbPath()));
    OpenDatabase();
    LocalStore::of(GetAppDataDir())->db().exec(QStringLiteral("ALTER TABLE family_rename RENAME TO away"));

    FollowReplacedDatabase();
    const QString folder = tree.path(QStringLiteral("pcA/families/Tom Hall"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(texts().join(u'\n').contains(QLatin1String("could not be read from the local record (")))
        << texts().join(u'\n').toStdString();
    EXPECT_TRUE(texts().join(u'\n').contains(QLatin1String("family_rename"))) << texts().join(u'\n').toStdString();
    EXPECT_TRUE(followIsWaiting(GetAppDataDir()));

    LocalStore::of(GetAppDataDir())->db().exec(QStringLiteral("ALTER TABLE away RENAME TO family_rename"));
    seams.presenter.requests.clear();
    FollowWaitingReplacedDatabase();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(texts().join(u'\n').contains(
        QLatin1String("The folders of families deleted on the other PC went to the Trash here too: Tom Hall")))
        << texts().join(u'\n').toStdString();
    EXPECT_FALSE(followIsWaiting(GetAppDataDir()));
}

// A database copied here by hand, met at a start whose local store cannot be written (a full disk): the folders
// keep their names, as a follow the store cannot note would be forgotten, and the box names them; so too when
// the start opens the store on the full disk and refuses it. The next start with room follows the database,
// or, with the former one put back meanwhile, finds nothing to follow.
class FollowWithoutRoom : public FamilyTransferTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    void copyOver(const char* last)
    {
        CloseDatabase();
        const QString copy = tree.path(QStringLiteral("copy-%1.mdb").arg(QLatin1String(last)));
        makeSchemaDatabase(copy);
        execOnFile(copy,
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) VALUES "
                           "(1, 'Zoe', 'King', -1, '6f1c2a4e-0000-4000-8000-00000000000a'), "
                           "(2, 'Tom', '%1', -1, '6f1c2a4e-0000-4000-8000-00000000000b')")
                .arg(QLatin1String(last)));
        ASSERT_TRUE(QFile::remove(dbPath()));
        ASSERT_TRUE(QFile::copy(copy, dbPath()));
        OpenDatabase();
    }
    QStringList folders() const
    {
        return QDir(tree.path(QStringLiteral("pcA/families"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_P(FollowWithoutRoom, TheFoldersWaitForAStoreThatCanNoteTheFollow)
{
    const auto [putBack, opened] = GetParam();
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) "
                                "VALUES (1, 'Zoe', 'King', -1, '6f1c2a4e-0000-4000-8000-00000000000a'), "
                                "(2, 'Tom', 'Hill', -1, '6f1c2a4e-0000-4000-8000-00000000000b')"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    file(QStringLiteral("IMG_0017"), 2, QStringLiteral("Tom Hill"));
    ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
    copyOver("Hall");

    if (!opened)
        LocalStore::closeAll();
    armFileOperationCut(FileCut::DiskFull, 0);
    FollowReplacedDatabase();
    disarmFileOperationCut();
    EXPECT_EQ(LocalStore::of(GetAppDataDir()) != nullptr, opened);
    EXPECT_EQ(folders(), (QStringList { QStringLiteral("Tom Hill"), QStringLiteral("Zoe King") }));
    EXPECT_TRUE(texts().join(u'\n').contains(
        QLatin1String("cannot follow it now: the local store cannot be written (is the disk full?)")))
        << texts().join(u'\n').toStdString();
    EXPECT_TRUE(
        texts().join(u'\n').contains(QLatin1String("Until then these family folders keep their names: Tom Hill -> Tom Hall")))
        << texts().join(u'\n').toStdString();

    if (putBack)
        copyOver("Hill");
    LocalStore::closeAll(); // the next start
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_EQ(folders(),
        (QStringList { putBack ? QStringLiteral("Tom Hill") : QStringLiteral("Tom Hall"), QStringLiteral("Zoe King") }));
    EXPECT_EQ(texts().join(u'\n').contains(QLatin1String("took the new name of their family: Tom Hill -> Tom Hall")),
        !putBack)
        << texts().join(u'\n').toStdString();
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(TheCopyKeptOrPutBackTheStoreOpenOrNot, FollowWithoutRoom,
    ::testing::Combine(::testing::Bool(), ::testing::Bool()));
