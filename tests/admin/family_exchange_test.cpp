#include "../storage/exchange_fixture.h"
#include "admin/family_changes.h"
#include "families_fixture.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

namespace qv::test {
namespace {

// Two PCs with a data folder, photos and family folders each, one transfer folder; one program at a
// time. A family renamed through the Families window on one, photos filed by hand-written batch
// blocks on the other (as a save writes them).
class FamiliesOnTwoPcs : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        makePcs();
    }
    // Both PCs as new, for the next case of a table.
    void freshPcs()
    {
        CloseDatabase();
        setExchangeHost(nullptr);
        for (const char* dir : { "pcA", "pcB", "xfr", "trash" })
            QDir(tree.path(QLatin1String(dir))).removeRecursively();
        seams.presenter.requests.clear();
        seams.presenter.answers.clear();
        makePcs();
    }
    void makePcs()
    {
        seams.recycleBin.binFolder = tree.path(QStringLiteral("trash"));
        xfr = tree.mkdir(QStringLiteral("xfr"));
        tree.mkdir(QStringLiteral("xfr/Batchfiles"));
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            const QString src = tree.mkdir(QLatin1String(pc) + QStringLiteral("/photos"));
            const QString tgt = tree.mkdir(QLatin1String(pc) + QStringLiteral("/families"));
            writeSettings(QStringLiteral("[Settings]\r\nCreateBatchs=1\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\n"
                                         "BatchXfrDir=%4\r\n")
                              .arg(QLatin1String(pc), src, tgt, xfr));
            tree.write(QLatin1String(pc) + QStringLiteral("/photos/IMG_B011.jpg"), "B011");
            tree.write(QLatin1String(pc) + QStringLiteral("/photos/IMG_B012.jpg"), "B012");
        }
        on(QStringLiteral("pcA"));
    }
    void TearDown() override
    {
        CloseDatabase();
        setExchangeHost(nullptr);
        StorageTest::TearDown();
    }
    // The program started on that PC.
    void on(const QString& pc)
    {
        CloseDatabase();
        resetStorageGlobals();
        seams.clock.advance(1000); // each step of the day a second later
        usePc(pc);
        here = pc;
        OpenDatabase();
        SetBatchfileName(false);
        setExchangeHost(&host);
    }
    QString tgt() const { return tree.path(here + QStringLiteral("/families")); }
    int32_t addFamily(const QString& first, const QString& last)
    {
        FamilyEdit e;
        e.firstName = first;
        e.lastName = last;
        e.flags[kFlagCurrent] = true;
        const SaveResult r = SaveFamily(e);
        EXPECT_EQ(r.outcome, SaveOutcome::Saved) << seams.presenter.texts().join('\n').toStdString();
        QDir().mkpath(tgt() + u'/' + first + u' ' + last);
        return r.familyID;
    }
    void rename(int32_t id, const QString& first, const QString& last)
    {
        FamilyEdit e;
        e.familyID = QString::number(id);
        e.firstName = first;
        e.lastName = last;
        e.flags[kFlagCurrent] = true;
        EXPECT_EQ(SaveFamily(e).outcome, SaveOutcome::Saved) << seams.presenter.texts().join('\n').toStdString();
    }
    // What a save of a photo to a family writes on this PC: the copy and its block.
    void save(const QString& photo, const QString& family)
    {
        QDir().mkpath(tgt() + u'/' + family + QStringLiteral("/src"));
        ASSERT_TRUE(QFile::copy(tree.path(here + QStringLiteral("/photos/") + photo),
            tgt() + u'/' + family + QStringLiteral("/src/") + photo));
        ASSERT_TRUE(WriteBatchBlock(BatchCode::CS,
            { GetIniSetting(QStringLiteral("SrcDir")) + u'/' + photo,
                tgt() + u'/' + family + QStringLiteral("/src/") + photo }));
    }
    // A save that tags the photo too, as the main window's save writes it.
    void saveTagged(const QString& photo, const QString& family, int32_t id)
    {
        save(photo, family);
        const QString src = GetIniSetting(QStringLiteral("SrcDir"));
        const QString tagged = QFileInfo(photo).completeBaseName() + QStringLiteral("(#%1#).jpg").arg(id);
        ASSERT_TRUE(WriteBatchBlock(BatchCode::NS, { src + u'/' + photo, tagged }));
        ASSERT_TRUE(QFile::rename(src + u'/' + photo, src + u'/' + tagged));
    }
    // Every question answered Yes, or every box its default answer.
    void answerAll(bool yes)
    {
        seams.presenter.answers.clear();
        if (yes)
            seams.presenter.answers.assign(40, MsgAnswer::Yes);
    }
    QStringList questions() const
    {
        QStringList out;
        for (const MsgBoxRequest& r : seams.presenter.requests)
            if (r.icon == MsgIcon::Question)
                out << r.text;
        return out;
    }
    // On the PC now running: every tagged photo has its copy in the folder this PC's database
    // gives to each ID of its tag, and every family folder is named by a family here.
    void expectPhotosFiledToTheirIdsHere(bool foldersToo = true)
    {
        const QString srcDir = GetIniSetting(QStringLiteral("SrcDir"));
        QStringList names;
        for (const QString& f : families())
            names << f.section(u' ', 1);
        for (const QString& folder : foldersToo ? folders() : QStringList())
            EXPECT_TRUE(names.contains(folder)) << here.toStdString() << ": " << folder.toStdString();
        static const QRegularExpression tag(QStringLiteral("^(.*)\\(#([0-9]+)#\\)(\\.jpg)$"));
        for (const QString& photo : QDir(srcDir).entryList(QDir::Files)) {
            const QRegularExpressionMatch m = tag.match(photo);
            if (!m.hasMatch())
                continue;
            const int32_t id = m.captured(2).toInt();
            const QString family = families().filter(QRegularExpression(QStringLiteral("^%1 ").arg(id))).value(0);
            EXPECT_FALSE(family.isEmpty()) << here.toStdString() << ": " << photo.toStdString();
            EXPECT_TRUE(QFileInfo::exists(
                tgt() + u'/' + family.section(u' ', 1) + QStringLiteral("/src/") + m.captured(1) + m.captured(3)))
                << here.toStdString() << ": " << photo.toStdString() << " is not in " << family.toStdString();
        }
    }
    void exportAll()
    {
        seams.presenter.answers = { MsgAnswer::Yes };
        ExportBatchfiles(host);
    }
    void importAll()
    {
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes };
        ImportBatchfiles(host);
        ProcessBatchfiles();
    }
    QStringList tree_() const
    {
        QStringList out;
        QDirIterator it(tgt(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(tgt()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    QStringList folders() const { return QDir(tgt()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
    QStringList families() { return familiesById(); }

    QString xfr, here;
    FakeExchangeHost host;
};

} // namespace

// A rename on A meets a save to the old name on B; after both exchange, both PCs hold the photo in
// the family's one folder under its new name, and both databases name it so.
TEST_F(FamiliesOnTwoPcs, ARenameThatMeetsASaveLeavesOneFolderPerFamily)
{
    const int32_t id = addFamily(QStringLiteral("Sara"), QStringLiteral("Jones"));
    exportAll();
    on(QStringLiteral("pcB"));
    importAll();
    ASSERT_EQ(families().join(u'|').toStdString(), "1 Sara Jones");
    QDir().mkpath(tgt() + QStringLiteral("/Sara Jones"));

    on(QStringLiteral("pcA"));
    rename(id, QStringLiteral("Sara"), QStringLiteral("Jonas"));
    EXPECT_EQ(folders().join(u'|').toStdString(), "Sara Jonas");
    on(QStringLiteral("pcB"));
    saveTagged(QStringLiteral("IMG_B011.jpg"), QStringLiteral("Sara Jones"), id);

    exportAll(); // B
    on(QStringLiteral("pcA"));
    exportAll();
    importAll();
    on(QStringLiteral("pcB"));
    importAll();

    for (const char* pc : { "pcA", "pcB" }) {
        SCOPED_TRACE(pc);
        on(QLatin1String(pc));
        EXPECT_EQ(families().join(u'|').toStdString(), "1 Sara Jonas");
        EXPECT_EQ(folders().join(u'|').toStdString(), "Sara Jonas");
        EXPECT_EQ(tree_().join(u'|').toStdString(), "Sara Jonas/src/IMG_B011.jpg");
    }
    // A third PC saved to the old name too: B follows the rename it replayed.
    tree.write(QStringLiteral("pcB/share/Quorvantelmisk/_Batchfile_260314120000_pcC.log"),
        "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 0\r\n"
        "CS\r\nIMG_B012.jpg\r\nSara Jones\\src\\IMG_B012.jpg\r\nNS\r\nIMG_B012.jpg\r\nIMG_B012(#1#).jpg\r\n");
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ProcessBatchfiles());
    EXPECT_EQ(tree_().join(u'|').toStdString(), "Sara Jonas/src/IMG_B011.jpg|Sara Jonas/src/IMG_B012.jpg");
}

// B's rename is lost when A's database wins the exchange: B's folder takes the name that database
// gives the same child, B's rename waits on A, and a later save on B still reaches A's one folder.
TEST_F(FamiliesOnTwoPcs, AnNtdThatContradictsTheDatabaseLeavesTheFolders)
{
    const int32_t ann = addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    const int32_t tom = addFamily(QStringLiteral("Tom"), QStringLiteral("Smith"));
    exportAll();
    on(QStringLiteral("pcB"));
    importAll();
    QDir().mkpath(tgt() + QStringLiteral("/Ann Lee"));
    QDir().mkpath(tgt() + QStringLiteral("/Tom Smith"));

    on(QStringLiteral("pcA"));
    rename(ann, QStringLiteral("Ann"), QStringLiteral("Leigh"));
    on(QStringLiteral("pcB"));
    rename(tom, QStringLiteral("Tom"), QStringLiteral("Smyth"));
    exportAll(); // B's copy goes first
    on(QStringLiteral("pcA"));
    seams.presenter.requests.clear();
    exportAll(); // A answers Yes: A's copy replaces B's, the question naming B's rename
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains(
        QLatin1String("will go or change their name:\n   Ann Lee (no photos filed here): becomes Ann Leigh\n"
                      "   Tom Smyth (no photos filed here): becomes Tom Smith\n")))
        << seams.presenter.texts().join('\n').toStdString();
    on(QStringLiteral("pcB"));
    seams.presenter.requests.clear();
    importAll(); // A's database ("Ann Leigh", "Tom Smith"), with no question: B had exported its change
    const QString bTexts = seams.presenter.texts().join('\n');
    // B's folder takes the name A's database gives the same child.
    EXPECT_FALSE(bTexts.contains(QLatin1String("No family names these family folders any more")))
        << bTexts.toStdString();
    on(QStringLiteral("pcA"));
    seams.presenter.requests.clear();
    importAll(); // B's NTD "Tom Smith" -> "Tom Smyth" names no family here now
    EXPECT_EQ(families().join(u'|').toStdString(), "1 Ann Leigh|2 Tom Smith");
    EXPECT_EQ(folders().join(u'|').toStdString(), "Ann Leigh|Tom Smith");
    const QString texts = seams.presenter.texts().join('\n');
    EXPECT_TRUE(texts.contains(QLatin1String("These family folders were not renamed, because this PC's families "
                                             "database still names them so")))
        << texts.toStdString();
    EXPECT_TRUE(texts.contains(QLatin1String("Tom Smith (not renamed to Tom Smyth)"))) << texts.toStdString();
    // Declined on purpose, not failed: no errors box, nothing to review.
    EXPECT_FALSE(texts.contains(QLatin1String("There were errors"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QLatin1String("left undone on purpose"))) << texts.toStdString();

    on(QStringLiteral("pcB"));
    EXPECT_EQ(families().join(u'|').toStdString(), "1 Ann Leigh|2 Tom Smith");
    EXPECT_EQ(folders().join(u'|').toStdString(), "Ann Leigh|Tom Smith");
    // B saves to the family's name in its database; the copy joins A's folder.
    saveTagged(QStringLiteral("IMG_B012.jpg"), QStringLiteral("Tom Smith"), tom);
    exportAll();
    on(QStringLiteral("pcA"));
    importAll();
    EXPECT_EQ(tree_().join(u'|').toStdString(), "Tom Smith/src/IMG_B012.jpg");
}

// Each PC adds a family after their last shared database and both get the same ID: siblings
// (one last name) and unrelated children alike stay two children. Whatever the answers, no photo
// ends tagged with an ID that names another child on its PC, and every folder is a family's.
TEST_F(FamiliesOnTwoPcs, ChildrenGivenOneIdOnEachPcStayApartWhateverTheAnswers)
{
    struct Case {
        const char* name;
        QString bFirst, bLast, aFirst, aLast;
    };
    const Case cases[] = { { "siblings", "Kai", "Lo", "Mia", "Lo" }, { "unrelated", "Max", "Park", "Oscar", "Wild" } };
    for (const Case& c : cases) {
        for (const bool yes : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (yes ? " answered Yes" : " with the default answers"));
            freshPcs();
            on(QStringLiteral("pcA"));
            addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
            exportAll();
            on(QStringLiteral("pcB"));
            importAll();

            const int32_t onB = addFamily(c.bFirst, c.bLast);
            saveTagged(QStringLiteral("IMG_B012.jpg"), c.bFirst + u' ' + c.bLast, onB);
            answerAll(yes);
            ExportBatchfiles(host);

            on(QStringLiteral("pcA"));
            const int32_t onA = addFamily(c.aFirst, c.aLast);
            ASSERT_EQ(onA, onB);
            saveTagged(QStringLiteral("IMG_B011.jpg"), c.aFirst + u' ' + c.aLast, onA);
            answerAll(yes);
            ExportBatchfiles(host);
            // The export question names B's child as another one and defaults to No.
            ASSERT_FALSE(questions().isEmpty());
            EXPECT_TRUE(questions()[0].contains(QStringLiteral("%1 %2 (its ID %3 names %4 %5 here, 1 photo carries it)")
                                                    .arg(c.bFirst, c.bLast)
                                                    .arg(onA)
                                                    .arg(c.aFirst, c.aLast)))
                << questions()[0].toStdString();
            EXPECT_TRUE(questions()[0].contains(QLatin1String("another child")));
            for (const MsgBoxRequest& r : seams.presenter.requests)
                if (r.icon == MsgIcon::Question) {
                    EXPECT_EQ(r.defaultAnswer, MsgAnswer::No);
                }
            seams.presenter.requests.clear();
            answerAll(yes);
            ImportBatchfiles(host);
            ProcessBatchfiles();
            EXPECT_TRUE(
                seams.presenter.texts().join('\n').contains(QLatin1String("the family ID names another child here")))
                << seams.presenter.texts().join('\n').toStdString();
            expectPhotosFiledToTheirIdsHere();

            on(QStringLiteral("pcB"));
            seams.presenter.requests.clear();
            answerAll(yes);
            ImportBatchfiles(host);
            ProcessBatchfiles();
            // Asked even with nothing changed here since B's export, and warned, when A's copy came.
            for (const QString& q : questions())
                if (q.contains(QLatin1String("database (family details)"))) {
                    EXPECT_TRUE(q.contains(QLatin1String("another child"))) << q.toStdString();
                }
            // Taken with Yes, A's families leave B's own photo of its child untagged, and its folder
            // is named as no family's.
            expectPhotosFiledToTheirIdsHere(!yes);
            if (!yes) {
                // The other PC's photo is left untagged here, for the user to file.
                EXPECT_TRUE(
                    QFileInfo::exists(GetIniSetting(QStringLiteral("SrcDir")) + QStringLiteral("/IMG_B011.jpg")));
            } else {
                // A's families were taken with the warning: A's photo follows them.
                EXPECT_TRUE(families().contains(QStringLiteral("%1 %2 %3").arg(onA).arg(c.aFirst, c.aLast)));
                EXPECT_TRUE(
                    QFileInfo::exists(tgt() + QStringLiteral("/%1 %2/src/IMG_B011.jpg").arg(c.aFirst, c.aLast)));
                EXPECT_TRUE(QFileInfo::exists(
                    GetIniSetting(QStringLiteral("SrcDir")) + QStringLiteral("/IMG_B011(#%1#).jpg").arg(onA)));
                EXPECT_TRUE(
                    QFileInfo::exists(GetIniSetting(QStringLiteral("SrcDir")) + QStringLiteral("/IMG_B012.jpg")));
                const QString note = seams.presenter.texts().join('\n');
                EXPECT_TRUE(note.contains(
                    QStringLiteral("No family names these family folders any more: %1 %2").arg(c.bFirst, c.bLast)))
                    << note.toStdString();
                EXPECT_TRUE(note.contains(QLatin1String("back in the list, to be filed again: IMG_B012.jpg")));
            }
        }
    }
}

// A rename on A before A has the family's folder meets B's save to the old name: A's copy goes into
// the folder of the present name, made then, and A's next save joins it.
TEST_F(FamiliesOnTwoPcs, ASaveToAFamilyRenamedHereBeforeItsFolderExistedGoesToThePresentName)
{
    const int32_t ann = addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    exportAll();
    QDir(tgt() + QStringLiteral("/Ann Lee")).removeRecursively();
    on(QStringLiteral("pcB"));
    importAll();
    on(QStringLiteral("pcA"));
    rename(ann, QStringLiteral("Anna"), QStringLiteral("Lee"));
    EXPECT_EQ(folders().join(u'|').toStdString(), "");
    on(QStringLiteral("pcB"));
    saveTagged(QStringLiteral("IMG_B012.jpg"), QStringLiteral("Ann Lee"), ann);
    exportAll();
    on(QStringLiteral("pcA"));
    importAll();
    EXPECT_EQ(tree_().join(u'|').toStdString(), "Anna Lee/src/IMG_B012.jpg");
    EXPECT_TRUE(QFileInfo::exists(GetIniSetting(QStringLiteral("SrcDir")) + QStringLiteral("/IMG_B012(#1#).jpg")));

    // A copy into a folder no family here names makes no folder.
    tree.write(QStringLiteral("pcA/share/Quorvantelmisk/_Batchfile_260314120000_pcC.log"),
        "D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 0\r\n"
        "CS\r\nIMG_B011.jpg\r\nNo One\\src\\IMG_B011.jpg\r\nNS\r\nIMG_B011.jpg\r\nIMG_B011(#7#).jpg\r\n");
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_FALSE(ProcessBatchfiles());
    EXPECT_EQ(folders().join(u'|').toStdString(), "Anna Lee");
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains(
        QLatin1String("IMG_B011.jpg (filed to No One there; ID 7 names no family here)")));
}

// B declines A's families and so cannot do A's rename: it says why, keeps the rename waiting, and
// does it once it takes a database that names the new name.
TEST_F(FamiliesOnTwoPcs, ARenameDeclinedThenAcceptedReachesTheFolder)
{
    const int32_t tom = addFamily(QStringLiteral("Thomas"), QStringLiteral("Smith"));
    exportAll();
    on(QStringLiteral("pcB"));
    importAll();
    QDir().mkpath(tgt() + QStringLiteral("/Thomas Smith"));
    on(QStringLiteral("pcA"));
    rename(tom, QStringLiteral("Tomas"), QStringLiteral("Smith"));
    exportAll();
    on(QStringLiteral("pcB"));
    addFamily(QStringLiteral("Eva"), QStringLiteral("Berg")); // a change of B's own
    saveTagged(QStringLiteral("IMG_B012.jpg"), QStringLiteral("Thomas Smith"), tom);
    seams.presenter.requests.clear();
    // No to A's families, Yes to processing A's batch file.
    seams.presenter.answers = { MsgAnswer::No, MsgAnswer::Yes };
    ImportBatchfiles(host);
    ProcessBatchfiles();
    const QString texts = seams.presenter.texts().join('\n');
    EXPECT_TRUE(texts.contains(QLatin1String("the other PC's families were declined here"))) << texts.toStdString();
    EXPECT_EQ(folders().join(u'|').toStdString(), "Eva Berg|Thomas Smith");

    // B's next import takes a database of A's that names Tomas Smith.
    on(QStringLiteral("pcA"));
    SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("A again"));
    exportAll();
    on(QStringLiteral("pcB"));
    answerAll(true);
    ImportBatchfiles(host);
    EXPECT_EQ(families().join(u'|').toStdString(), "1 Tomas Smith");
    EXPECT_EQ(folders().join(u'|').toStdString(), "Eva Berg|Tomas Smith");
    EXPECT_EQ(tree_().join(u'|').toStdString(), "Tomas Smith/src/IMG_B012.jpg");
}

// A copy into a folder's old name that a new family took over is that family's.
TEST(FamilyRenameLog, ANameTakenByAnotherChildIsNotFollowed)
{
    TempTree tree;
    const QString data = tree.path(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(appendFamilyRenames(data,
        { { 1, QStringLiteral("Sara Jones"), QStringLiteral("Sara Jonas") },
            { 1, QStringLiteral("Sara Jonas"), QStringLiteral("Sara Jonas-Lee") },
            { 2, QStringLiteral("Bo Li"), QStringLiteral("Bo Lee") },
            { 2, QStringLiteral("Bo Lee"), QStringLiteral("Bo Li") },
            { 3, QStringLiteral("Cy Ng"), QStringLiteral("Cy Eng"), true } }));
    const auto none = [](const QString&) { return 0; };
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("Sara Jones"), none), QStringLiteral("Sara Jonas-Lee"));
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("Bo Li"), none), QString()); // renamed back
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("Cy Ng"), none), QString()); // still waiting
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("Sara Jones"),
                  [](const QString& name) { return name == QLatin1String("Sara Jones") ? 3 : 0; }),
        QString());
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("Sara Jones"),
                  [](const QString& name) { return name == QLatin1String("Sara Jones") ? 1 : 0; }),
        QStringLiteral("Sara Jonas-Lee"));
    LocalStore::closeAll();
}

// Every rename is kept, however many; a waiting one once, until a database naming its new name is taken.
TEST(FamilyRenameLog, KeepsEveryRenameAndAWaitingOneOnce)
{
    TempTree tree;
    const QString data = tree.path(QStringLiteral("data")), tgt = tree.path(QStringLiteral("tgt"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(tgt + QStringLiteral("/Cy Ng")));
    std::vector<FamilyRenameEntry> many;
    for (int i = 0; i < 600; ++i)
        many.push_back({ i, QStringLiteral("A%1").arg(i), QStringLiteral("B%1").arg(i) });
    ASSERT_TRUE(appendFamilyRenames(data, many));
    const FamilyRenameEntry waiting { 3, QStringLiteral("Cy Ng"), QStringLiteral("Cy Eng"), true };
    ASSERT_TRUE(appendFamilyRenames(data, { waiting }));
    ASSERT_TRUE(appendFamilyRenames(data, { waiting }));
    EXPECT_EQ(readFamilyRenames(data).size(), 601u);
    EXPECT_EQ(presentFamilyFolderName(data, QStringLiteral("A0"), [](const QString&) { return 0; }), "B0");

    QStringList followed;
    const auto follow = [&](const QString& from, const QString& to) { followed << from + " -> " + to; };
    EXPECT_TRUE(doWaitingFamilyRenames(
        data, tgt, [](const QString& n) { return n == "Ann"; }, follow)
                    .isEmpty());
    EXPECT_TRUE(familyRenameWaiting(data, waiting.from, waiting.to)); // the database does not name Cy Eng
    EXPECT_TRUE(doWaitingFamilyRenames(
        data, tgt, [](const QString& n) { return n == "Cy Eng"; }, follow)
                    .isEmpty());
    EXPECT_FALSE(familyRenameWaiting(data, waiting.from, waiting.to));
    EXPECT_EQ(followed, QStringList { tgt + "/Cy Ng -> " + tgt + "/Cy Eng" });
    EXPECT_TRUE(QFileInfo(tgt + QStringLiteral("/Cy Eng")).isDir());
    LocalStore::closeAll();
}

} // namespace qv::test
