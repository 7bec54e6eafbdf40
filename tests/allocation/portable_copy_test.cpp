#include "../storage/exchange_fixture.h"
#include "allocation/globals.h"
#include "allocation/photo_actions.h"
#include "allocation/save_plan.h"
#include "allocation/source_scan.h"
#include "foundation/path_helpers.h"
#include "plan_fixture.h"
#include "platform/jpeg_transform.h"
#include "save_fixture.h"
#include "yes_presenter.h"
#include "storage/batch/file.h"
#include "storage/exchange/portable_copy.h"
#include "storage/exchange/portable_import.h"
#include "storage/families/database.h"
#include "storage/families/setting_defaults.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// A portable copy (its data folder seen from the main PC as PortableCopyXfrDir) and a main PC, each
// with its own data folder, source and target folders and the family Ann Smith.
class PortableRoundTrip : public ExchangeTest {
protected:
    struct Pc {
        QString data, src, tgt;
    };
    Pc setUpPc(const QString& folder, const QString& pcName, const QString& extra)
    {
        resetStorageGlobals();
        usePc(folder);
        makeSchemaDatabase(dbPath(),
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (1, 'Ann', 'Smith');"
                           "INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (2, 'Ben', 'Cho');"));
        Pc pc { GetAppDataDir(), tree.mkdir(folder + QStringLiteral("/src")),
            tree.mkdir(folder + QStringLiteral("/tgt")) };
        writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nCreateBatchs=1\r\n")
                          .arg(pcName, pc.src, pc.tgt)
            + extra);
        return pc;
    }

    // Import From Portable Copy on the main PC, Yes to every question, with the replay its refresh
    // runs: the texts it showed.
    QStringList importHome(bool noToProcessing = false)
    {
        OpenDatabase();
        SetBatchfileName(false);
        YesPresenter yes;
        yes.noToProcessing = noToProcessing;
        ScopedSeam<MessagePresenter> usePresenter(&yes);
        host.onRefresh = [] { ProcessBatchfiles(); };
        EXPECT_TRUE(ImportFromPortableCopy(host).ran);
        CloseDatabase();
        return yes.texts;
    }
};

// The portable copy sorts a photo of a subfolder and one of the top of its source folder to Ann
// Smith; the main PC, holding the same card or not even the subfolder, imports them and replays the
// batch file. Each photo ends tagged once at the path the portable copy had it, copied once, and no
// untagged copy is left, also from an older portable copy that moved every photo to the top.
TEST_F(PortableRoundTrip, EachPhotoIsSortedOnceAtItsOwnPath)
{
    CloseDatabase();
    const struct {
        bool mainHoldsTheCard;
        bool flatLikeAnOlderCopy;
    } cases[] = { { true, false }, { false, false }, { true, true }, { false, true } };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("holds the card %1, flat %2")
                         .arg(c.mainHoldsTheCard)
                         .arg(c.flatLikeAnOlderCopy)
                         .toStdString());
        const QString at = QStringLiteral("case%1/").arg(n++);
        const QByteArray sub = "the child in cam1", top = "the child at the top";

        const Pc laptop = setUpPc(at + QStringLiteral("laptop"), QStringLiteral("laptop"),
            QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString subPhoto = write(laptop.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
        const QString topPhoto = write(laptop.src + QStringLiteral("/IMG_0200.jpg"), top);
        SetBatchfileName(false);
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(s.PortableCopy);
        const QString allocated = s.PortCopyOrigCopyDir;
        EXPECT_EQ(allocated, laptop.data + QStringLiteral("/Allocated")); // against the data folder
        ASSERT_TRUE(lib_MakePath(allocated));
        SavePlan plan(s, { savePhoto(1, subPhoto), savePhoto(2, topPhoto) }, { { 1, QStringLiteral("Ann Smith") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 2);
        ASSERT_EQ(files(allocated),
            (QStringList { QStringLiteral("IMG_0200.jpg=") + top, QStringLiteral("cam1/IMG_0101.jpg=") + sub }));
        if (c.flatLikeAnOlderCopy) {
            ASSERT_TRUE(QFile::rename(allocated + QStringLiteral("/cam1/IMG_0101.jpg"), allocated + "/IMG_0101.jpg"));
            ASSERT_TRUE(QDir(allocated + QStringLiteral("/cam1")).removeRecursively());
        }

        const Pc main = setUpPc(at + QStringLiteral("main"), QStringLiteral("main"),
            QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
        if (c.mainHoldsTheCard) {
            write(main.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
            write(main.src + QStringLiteral("/IMG_0200.jpg"), top);
        }
        const QStringList shownTexts = importHome();

        EXPECT_TRUE(shownTexts.contains(QStringLiteral("Import files from ") + allocated + QStringLiteral("  to  ")
            + main.src + QStringLiteral("?")))
            << shownTexts.join(QStringLiteral("\n--\n")).toStdString();
        EXPECT_EQ(files(main.src),
            (QStringList {
                QStringLiteral("IMG_0200(#1#).jpg=") + top, QStringLiteral("cam1/IMG_0101(#1#).jpg=") + sub }));
        EXPECT_EQ(files(main.tgt),
            (QStringList {
                QStringLiteral("Ann Smith/IMG_0101.jpg=") + sub, QStringLiteral("Ann Smith/IMG_0200.jpg=") + top }));
        EXPECT_TRUE(files(allocated).isEmpty());
    }
}

// A photo the main PC put aside while the laptop sorted it stays in the laptop's folder and is named:
// brought home it would be held twice, in the Source Dir and put aside.
TEST_F(PortableRoundTrip, APhotoPutAsideAtHomeStaysOnTheLaptopAndIsNamed)
{
    CloseDatabase();
    const QByteArray sub = "the child in cam1", top = "the child at the top";
    const Pc laptop = setUpPc(
        QStringLiteral("laptop"), QStringLiteral("laptop"), QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    const QString subPhoto = write(laptop.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
    const QString topPhoto = write(laptop.src + QStringLiteral("/IMG_0200.jpg"), top);
    SetBatchfileName(false);
    SaveSettings s = readSaveSettings();
    const QString allocated = s.PortCopyOrigCopyDir;
    ASSERT_TRUE(lib_MakePath(allocated));
    SavePlan plan(s, { savePhoto(1, subPhoto), savePhoto(2, topPhoto) }, { { 1, QStringLiteral("Ann Smith") } });
    ASSERT_EQ(plan.execute(nullptr, {}).saved, 2);

    const Pc main = setUpPc(
        QStringLiteral("main"), QStringLiteral("main"), QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
    write(main.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
    ASSERT_TRUE(lib_MakePath(putAsideFolder()));
    const QString aside = write(QDir(putAsideFolder()).filePath(QStringLiteral("IMG_0200.jpg")), top);
    const QStringList shownTexts = importHome();
    QFile::remove(aside); // the put-aside folder outlives the test

    EXPECT_EQ(files(main.src), QStringList { QStringLiteral("cam1/IMG_0101(#1#).jpg=") + sub });
    EXPECT_EQ(files(main.tgt), QStringList { QStringLiteral("Ann Smith/IMG_0101.jpg=") + sub });
    EXPECT_EQ(files(allocated), QStringList { QStringLiteral("IMG_0200.jpg=") + top });
    EXPECT_TRUE(shownTexts.join(u'\n').contains(
        QStringLiteral("Left in the Portable Copy's folder, as this computer deleted or put them aside:\r\n")
        + QDir::toNativeSeparators(allocated + QStringLiteral("/IMG_0200.jpg")) + QStringLiteral(" (put aside here)")))
        << shownTexts.join(QStringLiteral("\n--\n")).toStdString();
}

// The portable copy's data folder, and so the main PC's PCopy Xfr Dir, inside the main PC's source
// folder: the photos come home to their paths, are sorted once, and the transfer folder's files
// are never listed as photos to sort.
TEST_F(PortableRoundTrip, ATransferFolderInsideTheSourceFolderBringsEveryPhotoHome)
{
    CloseDatabase();
    const QByteArray sub = "the child in cam1", top = "the child at the top";
    const Pc laptop = setUpPc(QStringLiteral("main/src/laptop"), QStringLiteral("laptop"),
        QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    const QString subPhoto = write(laptop.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
    const QString topPhoto = write(laptop.src + QStringLiteral("/IMG_0200.jpg"), top);
    SetBatchfileName(false);
    SaveSettings s = readSaveSettings();
    ASSERT_TRUE(s.PortCopyOrigCopyDirProblem.isEmpty()) << s.PortCopyOrigCopyDirProblem.toStdString();
    ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
    SavePlan plan(s, { savePhoto(1, subPhoto), savePhoto(2, topPhoto) }, { { 1, QStringLiteral("Ann Smith") } });
    ASSERT_EQ(plan.execute(nullptr, {}).saved, 2);

    const Pc main = setUpPc(QStringLiteral("main"), QStringLiteral("main"),
        QStringLiteral("PortableCopyXfrDir=%1\r\nSrcDirInclSubs=1\r\n").arg(laptop.data));
    const QStringList shownTexts = importHome();

    const auto inMain = [&](const QStringList& all) {
        QStringList out;
        for (const QString& f : all)
            if (!f.startsWith(QLatin1String("laptop/")))
                out << f;
        return out;
    };
    EXPECT_EQ(inMain(files(main.src)),
        (QStringList { QStringLiteral("IMG_0200(#1#).jpg=") + top, QStringLiteral("cam1/IMG_0101(#1#).jpg=") + sub }))
        << shownTexts.join(QStringLiteral("\n--\n")).toStdString();
    EXPECT_EQ(files(main.tgt),
        (QStringList {
            QStringLiteral("Ann Smith/IMG_0101.jpg=") + sub, QStringLiteral("Ann Smith/IMG_0200.jpg=") + top }));
    EXPECT_TRUE(files(s.PortCopyOrigCopyDir).isEmpty());

    // Photos in the transfer folder (one saved there after the import, one put there by hand) are
    // not listed. (The laptop's own source and target folders lie beside it only in this test.)
    write(s.PortCopyOrigCopyDir + QStringLiteral("/IMG_0300.jpg"), "saved on the laptop since");
    write(laptop.data + QStringLiteral("/IMG_0400.jpg"), "put there by hand");
    for (const bool leftOut : { true, false }) {
        resetAllocationGlobals();
        scanSourceFolder(main.src, true, nullptr, leftOut ? laptop.data : QString());
        QStringList listed;
        for (int row = 1; row <= gintSrcFilesCnt; ++row) {
            const QString rel = QDir(main.src).relativeFilePath(gstrSrcFiles(row, 2));
            if (!rel.startsWith(QLatin1String("laptop/src/")) && !rel.startsWith(QLatin1String("laptop/tgt/")))
                listed << rel;
        }
        listed.sort();
        EXPECT_EQ(listed.size(), leftOut ? 2 : 4) << listed.join(u',').toStdString();
        EXPECT_EQ(listed.mid(0, 2),
            (QStringList { QStringLiteral("IMG_0200(#1#).jpg"), QStringLiteral("cam1/IMG_0101(#1#).jpg") }));
    }
}

// The portable copy refuses, before any photo moves and without making a folder, a save the main PC
// could not take back: a name on the photo's path that ends in a blank, a folder for its allocated
// photos outside its data folder or inside its Source Dir.
TEST_F(PortableRoundTrip, ASaveTheMainPcCouldNotTakeBackIsRefusedBeforeAnythingMoves)
{
    CloseDatabase();
    const struct {
        const char* name;
        const char* photo; // below the source folder
        const char* origCopyDir;
        const char* message;
        bool sourceIsShare = false; // the Source Dir holds the data folder
    } cases[] = {
        { "a folder ending in a blank", "Trip /x.jpg", "Allocated", "\"Trip \" ends in a blank" },
        { "a deeper folder ending in a blank", "Trip /day1/x.jpg", "Allocated", "\"Trip \" ends in a blank" },
        { "a folder beside the data folder", "x.jpg", "../PAllocOut", "does not lie inside its data folder" },
        { "the data folder itself", "x.jpg", ".", ") names <data>, its data folder itself" },
        { "the data folder itself by a folder and \"..\"", "x.jpg", "sub/..",
            ") names <data>, its data folder itself" },
        { "\"../\" goes up from the data folder wherever it stands", "x.jpg", "Allocated/../Alloc2",
            "(PortCopyOrigCopyDir, Allocated/../Alloc2) names <share>/Alloc2, which does not lie inside its data "
            "folder (<data>), where the main PC looks for them. Each \"../\" in it goes one folder up" },
        { "inside the Source Dir", "x.jpg", "PAlloc", "must lie apart from its Source Dir", true },
        { "written as a full path, which the main PC does not see", "x.jpg", "<data>/Allocated",
            "must be written relative to its data folder" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = QStringLiteral("refused%1").arg(n++);
        const QString origCopyDir = QString::fromUtf8(c.origCopyDir)
                                        .replace("<data>", tree.path(at + QStringLiteral("/share/Quorvantelmisk")));
        Pc laptop
            = setUpPc(at, QStringLiteral("laptop"), QStringLiteral("PortCopyOrigCopyDir=%1\r\n").arg(origCopyDir));
        if (c.sourceIsShare) {
            laptop.src = tree.path(at + QStringLiteral("/share"));
            writeSettings(QStringLiteral("[Settings]\r\nPCname=laptop\r\nSrcDir=%1\r\nTgtDir=%2\r\nCreateBatchs=1\r\n"
                                         "PortCopyOrigCopyDir=%3\r\n")
                              .arg(laptop.src, laptop.tgt, origCopyDir));
        }
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString photo = write(laptop.src + u'/' + QString::fromUtf8(c.photo), "p");
        SetBatchfileName(false);
        SaveSettings s = readSaveSettings();
        if (s.PortCopyOrigCopyDirProblem.isEmpty()) {
            ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        }
        const QStringList before = files(tree.path(at));
        SavePlan plan(s, { savePhoto(1, photo) }, { { 1, QStringLiteral("Ann Smith") } });
        const QString message = QString::fromUtf8(c.message)
                                    .replace("<data>", tree.path(at + QStringLiteral("/share/Quorvantelmisk")))
                                    .replace("<share>", tree.path(at + QStringLiteral("/share")));
        EXPECT_TRUE(plan.check().contains(message)) << plan.check().toStdString();
        EXPECT_FALSE(plan.execute(nullptr, {}).started);
        EXPECT_EQ(files(tree.path(at)), before);
        EXPECT_EQ(QDir(tree.path(at)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u','),
            QStringLiteral("share,src,tgt"));
        EXPECT_FALSE(QFileInfo::exists(laptop.data + QStringLiteral("/Allocated/Trip")));
        EXPECT_FALSE(QFileInfo::exists(laptop.data + QStringLiteral("/PAlloc")));
        EXPECT_FALSE(QFileInfo::exists(laptop.data + QStringLiteral("/../PAllocOut")));
    }
}

// The portable copy turns a photo and saves it to Ann Smith, kept private; the main PC holds the
// photo unturned, or not at all. The photo ends turned and tagged once, with one copy, and no "(n)".
TEST_F(PortableRoundTrip, ATurnedPhotoIsSortedOnceTurned)
{
    CloseDatabase();
    int n = 0;
    for (const bool mainHoldsTheCard : { true, false }) {
        SCOPED_TRACE(mainHoldsTheCard ? "holds the card" : "lacks the folder");
        const QString at = QStringLiteral("turn%1/").arg(n++);
        const Pc laptop = setUpPc(at + QStringLiteral("laptop"), QStringLiteral("laptop"),
            QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString photo = writeJpeg(laptop.src + QStringLiteral("/cam1/ROT2.jpg"), 64, 48);
        const QByteArray before = TempTree::read(photo);
        SetBatchfileName(false);
        ASSERT_TRUE(rotateSourcePhoto(photo, true));
        const QByteArray turned = TempTree::read(photo);
        ASSERT_NE(turned, before);
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        SavePlan plan(s, { savePhoto(1, photo) }, { { 1, QStringLiteral("Ann Smith") }, kPrivacy });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);

        const Pc main = setUpPc(at + QStringLiteral("main"), QStringLiteral("main"),
            QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
        if (mainHoldsTheCard)
            write(main.src + QStringLiteral("/cam1/ROT2.jpg"), before);
        const QStringList shownTexts = importHome();

        EXPECT_EQ(files(main.src), QStringList { QStringLiteral("cam1/ROT2(#1#P#).jpg=") + turned })
            << shownTexts.join(QStringLiteral("\n--\n")).toStdString();
        EXPECT_EQ(files(main.tgt), QStringList { QStringLiteral("Ann Smith/ROT2.jpg=") + turned });
        EXPECT_TRUE(shownTexts.filter(QStringLiteral("left undone")).isEmpty());
        EXPECT_TRUE(shownTexts.filter(QStringLiteral("There were errors")).isEmpty());
    }
}

// Copies a folder tree by hand, as a user does with a file manager.
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

void replaceFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// A laptop made a portable copy from a fresh data folder by the steps the README and the help give,
// taken home, refreshed for its next trip and taken home again. The main PC keeps batch files off;
// the laptop makes no copies of its own (Batch Only) and its Source Dir carries the main PC's folder
// name, so that with "Assign SrcDir subdir to tgt dir" (on by default) the copies go where the main
// PC puts its own. Each photo ends sorted once, on one PC.
TEST_F(PortableRoundTrip, ALaptopGoesOutComesHomeIsRefreshedAndComesHomeAgain)
{
    CloseDatabase();
    const QByteArray one = "photo one", two = "photo two", three = "photo three", four = "photo four";
    // The main PC as it stands: families Ann Lee and Bo Berg, four photos to sort.
    resetStorageGlobals();
    usePc(QStringLiteral("home"));
    ASSERT_TRUE(CreateDatabaseOnFirstStart());
    const QString homeData = GetAppDataDir();
    const QString homeSrc = tree.mkdir(QStringLiteral("home/photos"));
    const QString homeTgt = tree.mkdir(QStringLiteral("home/families"));
    const QString laptopData = tree.path(QStringLiteral("laptop/share/Quorvantelmisk"));
    writeSettings(QStringLiteral("[Settings]\r\nSrcDir=%1\r\nTgtDir=%2\r\nPortableCopyXfrDir=%3\r\n")
                      .arg(homeSrc, homeTgt, laptopData));
    OpenDatabase();
    WriteMissingSettingDefaults();
    ASSERT_EQ(GetIniSetting(QStringLiteral("AssnSrcSubToTgt")), QStringLiteral("1"));
    DbConn().run("INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (1, 'Ann', 'Lee'), (2, 'Bo', 'Berg')");
    CloseDatabase();
    write(homeSrc + QStringLiteral("/IMG_1.jpg"), one);
    write(homeSrc + QStringLiteral("/cam1/IMG_2.jpg"), two);
    write(homeSrc + QStringLiteral("/IMG_3.jpg"), three);
    write(homeSrc + QStringLiteral("/IMG_4.jpg"), four);

    // 1. The program installed on the laptop and started once: its data folder, settings and empty database.
    resetStorageGlobals();
    usePc(QStringLiteral("laptop"));
    ASSERT_EQ(GetAppDataDir(), laptopData);
    ASSERT_TRUE(CreateDatabaseOnFirstStart());
    OpenDatabase();
    WriteMissingSettingDefaults();
    CloseDatabase();
    // 2. With the program closed on both: the main PC's families database and its Source Dir tree, into
    // a folder of the same name on the laptop; then the administrator file.
    const QString laptopSrc = tree.path(QStringLiteral("laptop/photos"));
    const QString laptopTgt = tree.mkdir(QStringLiteral("laptop/families"));
    const auto refreshLaptop = [&] {
        replaceFile(homeData + QStringLiteral("/QuorvantelmiskData.mdb"),
            laptopData + QStringLiteral("/QuorvantelmiskData.mdb"));
        QDir(laptopSrc).removeRecursively();
        copyTree(homeSrc, laptopSrc);
    };
    refreshLaptop();
    write(laptopData + QStringLiteral("/QuorvantelmiskP.ini"),
        QStringLiteral("[Settings]\r\nCreateBatchs=1\r\nPCname=laptop\r\nPortCopyOrigCopyDir=Allocated\r\n"
                       "SrcDir=%1\r\nTgtDir=%2\r\nBatchOnly=1\r\n")
            .arg(laptopSrc, laptopTgt)
            .toUtf8());

    // The laptop's start and a save of the photos given, as its main window does them.
    const auto sortOnLaptop = [&](const std::vector<SavePhoto>& photos, const std::vector<SaveEntry>& families) {
        resetStorageGlobals();
        usePc(QStringLiteral("laptop"));
        OpenDatabase();
        SetBatchfileName(false);
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(s.PortableCopy);
        ASSERT_TRUE(s.PortCopyOrigCopyDirProblem.isEmpty()) << s.PortCopyOrigCopyDirProblem.toStdString();
        ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        for (size_t i = 0; i < photos.size(); ++i) {
            SavePlan plan(s, { photos[i] }, { families[i] });
            ASSERT_EQ(plan.execute(nullptr, {}).saved, 1) << photos[i].path.toStdString();
        }
        CloseDatabase();
    };
    // Home: Import From Portable Copy, Yes to every question, the replay run by the refresh.
    QStringList asked;
    const auto comeHome = [&] {
        resetStorageGlobals();
        usePc(QStringLiteral("home"));
        asked = importHome();
        EXPECT_TRUE(asked.filter(QStringLiteral("left undone")).isEmpty()) << asked.join("\n--\n").toStdString();
        EXPECT_TRUE(asked.filter(QStringLiteral("There were errors")).isEmpty()) << asked.join("\n--\n").toStdString();
        EXPECT_TRUE(files(laptopData + QStringLiteral("/Allocated")).isEmpty());
        EXPECT_TRUE(
            QDir(laptopData).entryList({ QStringLiteral("_Batchfile_*"), QStringLiteral("_Undos_*") }).isEmpty());
    };

    // 3. The first trip: two photos sorted on the laptop, then home.
    sortOnLaptop({ savePhoto(1, laptopSrc + QStringLiteral("/IMG_1.jpg")),
                     savePhoto(2, laptopSrc + QStringLiteral("/cam1/IMG_2.jpg")) },
        { { 1, QStringLiteral("Ann Lee") }, { 2, QStringLiteral("Bo Berg") } });
    EXPECT_TRUE(files(laptopTgt).isEmpty()) << "Batch Only: the laptop makes no copies";
    comeHome();
    EXPECT_EQ(asked.filter(QStringLiteral("Process it now?")).size(), 1);
    EXPECT_EQ(files(homeSrc),
        (QStringList { QStringLiteral("IMG_1(#1#).jpg=") + one, QStringLiteral("IMG_3.jpg=") + three,
            QStringLiteral("IMG_4.jpg=") + four, QStringLiteral("cam1/IMG_2(#2#).jpg=") + two }));
    EXPECT_EQ(files(homeTgt),
        (QStringList {
            QStringLiteral("Ann Lee/photos/IMG_1.jpg=") + one, QStringLiteral("Bo Berg/photos/IMG_2.jpg=") + two }));

    // 4. At home meanwhile: a photo sorted here, a family added.
    resetStorageGlobals();
    usePc(QStringLiteral("home"));
    OpenDatabase();
    DbConn().run("INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (3, 'Cy', 'Dahl')");
    {
        SaveSettings s = readSaveSettings();
        ASSERT_FALSE(s.PortableCopy);
        SavePlan plan(
            s, { savePhoto(3, homeSrc + QStringLiteral("/IMG_3.jpg")) }, { { 1, QStringLiteral("Ann Lee") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);
    }
    CloseDatabase();

    // 5. The laptop refreshed for its next trip: the database and the Source Dir tree again. What was
    // sorted on either PC now carries its tag on the laptop too, so it is not sorted twice.
    refreshLaptop();
    EXPECT_TRUE(QFileInfo::exists(laptopSrc + QStringLiteral("/IMG_3(#1#).jpg")));
    EXPECT_TRUE(QFileInfo::exists(laptopSrc + QStringLiteral("/IMG_4.jpg")));

    // 6. The second trip sorts the last photo to the family added at home, then home again.
    sortOnLaptop({ savePhoto(4, laptopSrc + QStringLiteral("/IMG_4.jpg")) }, { { 3, QStringLiteral("Cy Dahl") } });
    comeHome();
    EXPECT_EQ(files(homeSrc),
        (QStringList { QStringLiteral("IMG_1(#1#).jpg=") + one, QStringLiteral("IMG_3(#1#).jpg=") + three,
            QStringLiteral("IMG_4(#3#).jpg=") + four, QStringLiteral("cam1/IMG_2(#2#).jpg=") + two }))
        << asked.join("\n--\n").toStdString();
    EXPECT_EQ(files(homeTgt),
        (QStringList { QStringLiteral("Ann Lee/photos/IMG_1.jpg=") + one,
            QStringLiteral("Ann Lee/photos/IMG_3.jpg=") + three, QStringLiteral("Bo Berg/photos/IMG_2.jpg=") + two,
            QStringLiteral("Cy Dahl/photos/IMG_4.jpg=") + four }));
}

// The import's end box says what is true: after No to "Process it now?" the laptop's turn is named
// as left with its batch file, not as done; the same batch file imported again from a plain copy
// of the laptop's folder is named as imported before, with its date, not asked about again, and
// its photo is not named as sorted on this computer.
TEST_F(PortableRoundTrip, TheEndBoxNamesWhatNoLeftAndWhatWasImportedBefore)
{
    CloseDatabase();
    const Pc laptop = setUpPc(
        QStringLiteral("laptop"), QStringLiteral("laptop"), QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    const QString photo = writeJpeg(laptop.src + QStringLiteral("/cam1/ROT2.jpg"), 64, 48);
    const QString both = write(laptop.src + QStringLiteral("/cam1/BOTH.jpg"), "sorted on both");
    const QByteArray before = TempTree::read(photo);
    SetBatchfileName(false);
    ASSERT_TRUE(rotateSourcePhoto(photo, true));
    const QByteArray turned = TempTree::read(photo);
    SaveSettings s = readSaveSettings();
    ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
    SavePlan plan(s, { savePhoto(1, photo), savePhoto(2, both) }, { { 1, QStringLiteral("Ann Smith") } });
    ASSERT_EQ(plan.execute(nullptr, {}).saved, 2);
    const QString plainCopy = tree.path(QStringLiteral("plain copy"));
    copyTree(laptop.data, plainCopy);
    QStringList batchNames;
    for (const QString& f : files(laptop.data))
        if (f.startsWith(QLatin1String("_Batchfile_")))
            batchNames << f.section(u'=', 0, 0);
    ASSERT_EQ(batchNames.size(), 1);

    const Pc main = setUpPc(
        QStringLiteral("main"), QStringLiteral("main"), QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
    write(main.src + QStringLiteral("/cam1/ROT2.jpg"), before);
    write(main.src + QStringLiteral("/cam1/BOTH(#2#).jpg"), "sorted on both");
    write(main.tgt + QStringLiteral("/Ben Cho/BOTH.jpg"), "sorted on both");
    QStringList shown = importHome(true);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(),
        QStringLiteral(
            "0 files imported\r\nNot imported, as this computer holds them already: 1 is here as it was before "
            "the Portable Copy turned it, and is left unturned with its batch file; 1 was sorted on this computer "
            "too.\r\n\r\nSorted on this computer too, so "
            "not placed a second time (their batch file is left unprocessed, so the families on both are not "
            "named yet):\r\ncam1\\BOTH.jpg: here already as BOTH(#2#).jpg\r\n\r\nLeft unprocessed (No to \"Process it "
            "now?\", or the replay did not "
            "take them): nothing of them is done here yet, and they wait in the data folder for the next "
            "Refresh:\r\n")
            + batchNames[0]);
    EXPECT_EQ(files(main.src),
        (QStringList {
            QStringLiteral("cam1/BOTH(#2#).jpg=sorted on both"), QStringLiteral("cam1/ROT2.jpg=") + before }));

    // The next Refresh, with Yes, does what was left.
    OpenDatabase();
    {
        YesPresenter yes;
        ScopedSeam<MessagePresenter> usePresenter(&yes);
        ProcessBatchfiles();
    }
    CloseDatabase();
    const QStringList sorted { QStringLiteral("cam1/BOTH(#2#).jpg=sorted on both"),
        QStringLiteral("cam1/ROT2(#1#).jpg=") + turned };
    ASSERT_EQ(files(main.src), sorted);

    // The laptop's folder as the plain copy kept it, imported again.
    QDirIterator kept(plainCopy, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (kept.hasNext()) {
        const QString path = kept.next();
        const QString back = laptop.data + u'/' + QDir(plainCopy).relativeFilePath(path);
        QDir().mkpath(QFileInfo(back).absolutePath());
        QFile::remove(back);
        ASSERT_TRUE(QFile::copy(path, back)) << back.toStdString();
    }
    shown = importHome();
    EXPECT_TRUE(shown.filter(QStringLiteral("Found batchfile from")).isEmpty()) << shown.join("\n--\n").toStdString();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(),
        QStringLiteral(
            "0 files imported\r\nNot imported, as this computer holds them already: 2 were imported before, "
            "with their batch files.\r\n\r\nImported before, so not "
            "processed again (their photos are here from then):\r\n")
            + batchNames[0] + QStringLiteral(", processed here on 14 Mar 2026 10:00"));
    EXPECT_EQ(files(main.src), sorted);
    EXPECT_EQ(files(main.tgt),
        (QStringList {
            QStringLiteral("Ann Smith/ROT2.jpg=") + turned, QStringLiteral("Ben Cho/BOTH.jpg=sorted on both") }));
}

// The folder names must agree: a laptop whose Source Dir has another name puts, by the default
// "Assign SrcDir subdir to tgt dir", the copies the main PC makes into a folder of that name. The
// first question of the import names both names and where the copies would go, No the default; No
// leaves everything, Yes files the copies under the laptop's name, as the README says.
TEST_F(PortableRoundTrip, ALaptopSourceDirOfAnotherNameIsAskedAboutFirst)
{
    CloseDatabase();
    const Pc laptop = setUpPc(QStringLiteral("laptop"), QStringLiteral("laptop"),
        QStringLiteral("PortCopyOrigCopyDir=Allocated\r\nAssnSrcSubToTgt=1\r\n"));
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    const QString photo = write(laptop.src + QStringLiteral("/IMG_1.jpg"), "one");
    SetBatchfileName(false);
    SaveSettings s = readSaveSettings();
    ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
    SavePlan plan(s, { savePhoto(1, photo) }, { { 1, QStringLiteral("Ann Smith") } });
    ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);

    const Pc main = setUpPc(QStringLiteral("main"), QStringLiteral("main"),
        QStringLiteral("PortableCopyXfrDir=%1\r\nAssnSrcSubToTgt=1\r\n").arg(laptop.data));
    const QString mainPhotos = tree.mkdir(QStringLiteral("main/photos"));
    writeSettings(QStringLiteral("[Settings]\r\nPCname=main\r\nSrcDir=%1\r\nTgtDir=%2\r\nAssnSrcSubToTgt=1\r\n"
                                 "PortableCopyXfrDir=%3\r\n")
                      .arg(mainPhotos, main.tgt, laptop.data));
    const QString asked = QStringLiteral(
        "Portable Copy device found. Do you want to import its files & batchfiles?\r\n\r\nThe Portable Copy's Source "
        "Dir is named \"src\", this computer's \"photos\". With Assign SrcDir subdir to tgt dir on, the family copies "
        "of its photos would go into %1/<family>/src/, beside the %1/<family>/photos/ of this computer's copies. Give "
        "both Source Dirs one name (as the README's step 2 says) and import then; No leaves everything as it is.")
                              .arg(main.tgt);
    const QStringList laptopFiles = files(laptop.data);

    OpenDatabase();
    answer({});
    EXPECT_FALSE(ImportFromPortableCopy(host).ran);
    CloseDatabase();
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text, asked);
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::No);
    EXPECT_EQ(files(laptop.data), laptopFiles);
    EXPECT_EQ(files(mainPhotos), QStringList {});
    EXPECT_EQ(files(main.tgt), QStringList {});

    const QStringList texts = importHome();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0], asked);
    EXPECT_EQ(files(main.tgt), QStringList { QStringLiteral("Ann Smith/src/IMG_1.jpg=one") })
        << "the laptop's folder is named src, the main PC's photos";
    EXPECT_EQ(files(mainPhotos), QStringList { QStringLiteral("IMG_1(#1#).jpg=one") });

    // Both Source Dirs of one name: the question is the plain one.
    writeSettings(QStringLiteral("[Settings]\r\nPCname=main\r\nSrcDir=%1\r\nTgtDir=%2\r\nAssnSrcSubToTgt=1\r\n"
                                 "PortableCopyXfrDir=%3\r\n")
                      .arg(main.src, main.tgt, laptop.data));
    OpenDatabase();
    seams.presenter.requests.clear();
    answer({});
    ImportFromPortableCopy(host);
    CloseDatabase();
    ASSERT_FALSE(seams.presenter.requests.empty());
    EXPECT_EQ(seams.presenter.requests[0].text,
        QStringLiteral("Portable Copy device found. Do you want to import its files & batchfiles?"));
}

// The laptop's own blocks decide whether the main PC's photo of a name is the incoming one's
// earlier self. Each case: what the laptop does to cam1/P.jpg before saving it to Ann Smith, what
// the main PC holds, and what the main PC ends with after the import and the replay.
TEST_F(PortableRoundTrip, ThePhotoHereIsTheIncomingOneOnlyWhereTheLaptopsBlocksLeadFromIt)
{
    CloseDatabase();
    enum class Laptop { DeletesThenFilesANewOne, Saves, TurnsThenSaves };
    enum class Main { HoldsIt, SortedItToBen, TurnedIt };
    const struct {
        const char* name;
        Laptop laptop;
        Main main;
        QStringList mainSrc; // "name=X" the main PC's photo, "=Y" the laptop's, "=T" the laptop's turned
        QStringList mainTgt;
        const char* boxSays;
    } cases[] = {
        { "deletes X, then files a new Y of that name", Laptop::DeletesThenFilesANewOne, Main::HoldsIt,
            { "cam1/P (2)(#1#).jpg=Y" }, { "Ann Smith/P (2).jpg=Y" },
            "Placed under a new name, as another photo here has the name:\r\ncam1\\P.jpg is now P (2).jpg" },
        { "sorted on both PCs", Laptop::Saves, Main::SortedItToBen, { "cam1/P(#2#).jpg=X" }, { "Ben Cho/P.jpg=X" },
            "0 files imported\r\nNot imported, as this computer holds them already: 1 was sorted on this "
            "computer too." },
        // The laptop's turn turns the photo sorted here under its tag; its copy stays, as a turn here leaves it.
        { "turned on the laptop, sorted on both", Laptop::TurnsThenSaves, Main::SortedItToBen, { "cam1/P(#2#).jpg=T" },
            { "Ben Cho/P.jpg=X" }, "cam1\\P.jpg: here already as P(#2#).jpg" },
        { "turned on the laptop, here unturned", Laptop::TurnsThenSaves, Main::HoldsIt, { "cam1/P(#1#).jpg=T" },
            { "Ann Smith/P.jpg=T" }, "1 was here as it was before the Portable Copy turned it" },
        { "turned here, sorted unturned on the laptop", Laptop::Saves, Main::TurnedIt, { "cam1/P.jpg=T" }, {},
            "Turned on this computer and not on the Portable Copy, so not placed a second time" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = QStringLiteral("lead%1/").arg(n++);
        const Pc laptop = setUpPc(at + QStringLiteral("laptop"), QStringLiteral("laptop"),
            QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString photo = writeJpeg(laptop.src + QStringLiteral("/cam1/P.jpg"), 64, 48);
        QHash<QByteArray, QString> names { { TempTree::read(photo), QStringLiteral("X") } };
        const QByteArray x = TempTree::read(photo);
        SetBatchfileName(false);
        if (c.laptop == Laptop::DeletesThenFilesANewOne) {
            ASSERT_TRUE(deleteSourcePhoto(photo));
            writeJpeg(photo, 48, 32); // the next card's photo of that name
            names.insert(TempTree::read(photo), QStringLiteral("Y"));
        } else if (c.laptop == Laptop::TurnsThenSaves) {
            ASSERT_TRUE(rotateSourcePhoto(photo, true));
            names.insert(TempTree::read(photo), QStringLiteral("T"));
        }
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        SavePlan plan(s, { savePhoto(1, photo) }, { { 1, QStringLiteral("Ann Smith") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);

        const Pc main = setUpPc(at + QStringLiteral("main"), QStringLiteral("main"),
            QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
        if (c.main == Main::HoldsIt || c.main == Main::TurnedIt) {
            write(main.src + QStringLiteral("/cam1/P.jpg"), x);
            if (c.main == Main::TurnedIt) {
                ASSERT_EQ(jpegRotate90(main.src + QStringLiteral("/cam1/P.jpg"), true), JpegRotateResult::Rotated);
                names.insert(TempTree::read(main.src + QStringLiteral("/cam1/P.jpg")), QStringLiteral("T"));
            }
        } else {
            write(main.src + QStringLiteral("/cam1/P(#2#).jpg"), x);
            write(main.tgt + QStringLiteral("/Ben Cho/P.jpg"), x);
        }
        const QStringList shownTexts = importHome();

        const auto named = [&](const QString& folder) {
            QStringList out;
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                out << QDir(folder).relativeFilePath(path) + u'='
                        + names.value(TempTree::read(path), QStringLiteral("?"));
            }
            out.sort();
            return out;
        };
        const QString shown = shownTexts.join(QStringLiteral("\n--\n"));
        EXPECT_EQ(named(main.src), c.mainSrc) << named(main.src).join(u',').toStdString() << "\n"
                                              << shown.toStdString();
        EXPECT_EQ(named(main.tgt), c.mainTgt) << named(main.tgt).join(u',').toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(c.boxSays))) << shown.toStdString();
        // A photo that only looks like one here is never counted as the same file.
        if (c.laptop != Laptop::Saves || c.main == Main::TurnedIt) {
            EXPECT_FALSE(shown.contains(QLatin1String("the same file"))) << shown.toStdString();
        }
        if (c.main == Main::SortedItToBen) {
            EXPECT_TRUE(shown.contains(QLatin1String("cam1\\P.jpg: on this computer filed to Ben Cho")))
                << shown.toStdString();
        }
        EXPECT_TRUE(files(s.PortCopyOrigCopyDir).isEmpty());
    }
}

TEST(PortableCopyPaths, TheSaveKeepsThePathBelowTheSourceFolder)
{
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src", "/p/src/cam1/day 2", "a.jpg"), "/d/Alloc/cam1/day 2/a.jpg");
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src/", "/p/src", "a.jpg"), "/d/Alloc/a.jpg");
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src", "/p/other", "a.jpg"), "/d/Alloc/a.jpg");
    EXPECT_EQ(portableAllocatedDir("Alloc", "/d"), "/d/Alloc");
    EXPECT_EQ(portableAllocatedDir(" ../PAlloc ", "/d/data"), "/d/PAlloc");
    EXPECT_EQ(portableAllocatedDir("/abs/Alloc", "/d"), "/abs/Alloc");
    EXPECT_EQ(portableAllocatedDir("  ", "/d"), "");
}

} // namespace
} // namespace qv::test
