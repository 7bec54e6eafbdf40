#include "exchange_fixture.h"
#include "exif_jpeg.h"
#include "kill_trial.h"
#include "platform/jpeg_transform.h"
#include "storage/batch/identity.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/portable_import.h"
#include "storage/exchange/unallocated.h"
#include "storage/leftovers.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QImage>

using namespace qv;
using namespace qv::test;

namespace {

class ExchangeUnallocTest : public ExchangeTest {
protected:
    QString unalloc() const { return xfr + QStringLiteral("/Unallocated"); }
};

TEST_F(ExchangeUnallocTest, UnallocatedPhotosRoundTripWithTheirSubfolders)
{
    const QString a = write(src(current, QStringLiteral("a.jpg")), "A's a");
    const QString b = write(src(current, QStringLiteral("2025/b.jpg")), "A's b");
    const QString c = write(src(current, QStringLiteral("new/deep/c.jpg")), "A's c");
    const QString d = write(src(current, QStringLiteral("2025/d.jpg")), "A's d");
    const QString e = write(src(current, QStringLiteral("e(#1#).jpg")), "allocated");
    host.add(QStringLiteral("BLACK"), QStringLiteral("a.jpg"), a);
    host.add(QStringLiteral("black"), QStringLiteral("b.jpg"), b);
    host.add(QStringLiteral("BLACK"), QStringLiteral("c.jpg"), c);
    host.add(QStringLiteral("BLACK"), QStringLiteral("d.jpg"), d);
    host.add(QStringLiteral("BLUE"), QStringLiteral("e.jpg"), e);
    write(GetAppDataDir() + QStringLiteral("/_Flag_SrcDirChg.log"), "..\\x\\old\r\n..\\x\\new\r\n");

    answer({ MsgAnswer::Yes }); // create the Unallocated folder
    EXPECT_EQ(ExportUnallocated(host).count, 4);
    // Nothing changed in the families since the last export: the box says the database stayed.
    EXPECT_EQ(host.status.value(0),
        QStringLiteral("4 files exported\r\nDatabase not exported: the families have not changed since this PC's "
                       "last export"));
    EXPECT_EQ(files(unalloc()),
        (QStringList { QStringLiteral("2025/b.jpg=A's b"), QStringLiteral("2025/d.jpg=A's d"),
            QStringLiteral("_Flag_SrcDirChg.log=..\\x\\old\r\n..\\x\\new\r\n"), QStringLiteral("a.jpg=A's a"),
            QStringLiteral("new/deep/c.jpg=A's c") }));
    EXPECT_TRUE(QFileInfo::exists(a)); // the photos stay at home
    // Nothing new the second time: nothing really copied.
    EXPECT_EQ(ExportUnallocated(host).count, 0);
    EXPECT_TRUE(host.status.value(1).startsWith(QStringLiteral("0 files exported\r\nDatabase not exported")));

    switchTo(QStringLiteral("pcB"));
    write(src(current, QStringLiteral("a.jpg")), "B's own a"); // same untagged name, other photo
    write(src(current, QStringLiteral("2025/d.jpg")), "A's d"); // the same photo already here
    write(src(current, QStringLiteral("2025/b(#3#).jpg")), "b allocated on B"); // a duplicate
    seams.presenter.requests.clear();
    answer({ MsgAnswer::Ok, MsgAnswer::Yes, MsgAnswer::Yes }); // warning; import; delete the duplicates
    const ExchangeOutcome in = ImportUnallocated(host);
    ASSERT_GE(texts().size(), 3);
    EXPECT_TRUE(texts().at(0).startsWith(QStringLiteral("** WARNING **")));
    EXPECT_EQ(texts().at(1),
        QStringLiteral("Import files from ") + unalloc() + QStringLiteral("  to  ") + src(current) + u'?');
    EXPECT_EQ(in.count, 2); // a under a free name, c
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(files(src(current)),
        (QStringList { QStringLiteral("2025/b(#3#).jpg=b allocated on B"), QStringLiteral("2025/d.jpg=A's d"),
            QStringLiteral("a (2).jpg=A's a"), QStringLiteral("a.jpg=B's own a"),
            QStringLiteral("new/deep/c.jpg=A's c") }));
    EXPECT_TRUE(files(unalloc()).isEmpty());
    // The photo kept under a new name is named, and recorded for the replay of A's commands.
    EXPECT_TRUE(texts().last().contains(QStringLiteral("a.jpg is now a (2).jpg"))) << texts().last().toStdString();
    EXPECT_EQ(readRenamedPhotos(GetAppDataDir()), (QMultiHash<QString, QString> { { "a.jpg", "a (2).jpg" } }));
}

// The transfer folder is shared: a link planted in it never takes a photo's copy elsewhere.
TEST_F(ExchangeUnallocTest, ExportWritesNothingThroughALinkInTheTransferFolder)
{
    const QString elsewhere = tree.mkdir(QStringLiteral("elsewhere"));
    QDir().mkpath(unalloc());
    ASSERT_TRUE(QFile::link(elsewhere, unalloc() + QStringLiteral("/2025")));
    const QString b = write(src(current, QStringLiteral("2025/b.jpg")), "b");
    host.add(QStringLiteral("BLACK"), QStringLiteral("b.jpg"), b);
    const ExchangeOutcome out = ExportUnallocated(host);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.failed, 1);
    EXPECT_TRUE(files(elsewhere).isEmpty());
    EXPECT_EQ(TempTree::read(b), "b");
}

TEST_F(ExchangeUnallocTest, NoAndNoToTheDuplicateQuestionsMovesNothing)
{
    write(unalloc() + QStringLiteral("/b.jpg"), "b");
    write(src(current, QStringLiteral("b(#2#P#).jpg")), "b here");
    answer({ MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::No });
    EXPECT_FALSE(ImportUnallocated(host).ran);
    EXPECT_EQ(files(unalloc()), QStringList { QStringLiteral("b.jpg=b") });
    EXPECT_EQ(host.refreshes, 0);

    answer({ MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Yes }); // import all again
    EXPECT_EQ(ImportUnallocated(host).count, 1);
    EXPECT_TRUE(QFileInfo::exists(src(current, QStringLiteral("b.jpg"))));
}

// A file another PC is still copying into the transfer folder, or that a killed copy left there,
// is not a photo: the import leaves it where it is and does not count it.
TEST_F(ExchangeUnallocTest, TemporaryCopiesInTheTransferFolderAreLeftOut)
{
    write(unalloc() + QStringLiteral("/IMG_0013.jpg"), "whole");
    const QStringList unfinished = { QStringLiteral("IMG_0014.~29"), QStringLiteral("2025/IMG_0015.~123456"),
        QStringLiteral("IMG_0016.qv-pcB-0123abcd-4242.~07"), QStringLiteral(".IMG_0017.jpg.part-pcB-77-a1B2c3") };
    for (const QString& f : unfinished)
        write(unalloc() + u'/' + f, "the first 299,008 bytes");
    answer({ MsgAnswer::Yes });
    const ExchangeOutcome in = ImportUnallocated(host);
    EXPECT_EQ(in.count, 1);
    EXPECT_TRUE(texts().last().startsWith(QStringLiteral("1 file imported"))) << texts().last().toStdString();
    EXPECT_EQ(files(src(current)), QStringList { QStringLiteral("IMG_0013.jpg=whole") });
    QStringList left;
    for (const QString& f : unfinished)
        left << f + QStringLiteral("=the first 299,008 bytes");
    left.sort();
    EXPECT_EQ(files(unalloc()), left);
}

// A photo that needs a new name moves only once it is on record: with the record unwritable it
// stays in the transfer folder, and the box says so; a photo that keeps its name still moves.
TEST_F(ExchangeUnallocTest, APhotoMovesUnderANewNameOnlyOnceItIsOnRecord)
{
    write(src(current, QStringLiteral("a.jpg")), "this PC's a");
    write(unalloc() + QStringLiteral("/a.jpg"), "the other PC's a");
    write(unalloc() + QStringLiteral("/b.jpg"), "b");
    ASSERT_TRUE(QDir().mkpath(renamedPhotosPath(GetAppDataDir()))); // a folder in the record's place
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 1);
    EXPECT_EQ(files(src(current)), (QStringList { QStringLiteral("a.jpg=this PC's a"), QStringLiteral("b.jpg=b") }));
    EXPECT_EQ(files(unalloc()), QStringList { QStringLiteral("a.jpg=the other PC's a") });
    EXPECT_TRUE(texts().filter(QStringLiteral("stay in the transfer folder")).size() == 1)
        << texts().join(QStringLiteral("\n--\n")).toStdString();
}

// Killed at any of its file operations, then started again and repeated: every photo is in the
// source folder once, each under a new name is on record with its identity before it got there, and
// the repeat's box names every photo either run renamed. Two runs rename two photos of one name; the record keeps both.
TEST_F(ExchangeUnallocTest, AnImportKilledAnywhereForgetsNoRenamedPhoto)
{
    constexpr int kPhotos = 3; // each makes tens of file operations, and each of them is cut
    const auto setUpTrial = [&](const QString& at) {
        const QString srcDir = tree.mkdir(at + QStringLiteral("/src"));
        const QString xfrDir = tree.mkdir(at + QStringLiteral("/xfr"));
        usePc(at);
        writeSettings(
            QStringLiteral("[Settings]\r\nPCname=pcB\r\nSrcDir=%1\r\nBatchXfrDir=%2\r\n").arg(srcDir, xfrDir));
        for (int i = 0; i < kPhotos; ++i) {
            const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
            write(srcDir + u'/' + name, "B's own " + name.toUtf8());
            write(xfrDir + QStringLiteral("/Unallocated/") + name, "A's " + name.toUtf8() + QByteArray(20000, 'x'));
        }
        return srcDir;
    };
    // The record the data folder holds, by the name here.
    const auto onRecord = [&](const QString& srcDir) {
        QHash<QString, RenamedPhoto> out;
        Q_UNUSED(srcDir);
        for (const RenamedPhoto& p : renamedPhotoEntries(GetAppDataDir()))
            out.insert(p.ours, p);
        return out;
    };
    // An unkilled run, counted: the kills fall at each of its file operations.
    {
        const QString srcDir = setUpTrial(QStringLiteral("counted"));
        answer({ MsgAnswer::Yes });
        armFileOperationCut(FileCut::Count, 0);
        ImportUnallocated(host);
        const int ops = disarmFileOperationCut();
        ASSERT_GT(ops, kPhotos);
        EXPECT_EQ(onRecord(srcDir).size(), kPhotos);

        for (int at = 0; at < ops; ++at) {
            SCOPED_TRACE(at);
            const QString trialSrc = setUpTrial(QStringLiteral("trial%1").arg(at));
            answer({ MsgAnswer::Yes });
            EXPECT_TRUE(killAtFileOperation(at, [&] { ImportUnallocated(host); }));
            seams.presenter.answers.clear();
            RemoveLeftoverFiles();
            // A run killed after its box has shown it named them itself.
            bool cut = false;
            renamedByCutImport(GetAppDataDir(), &cut);
            seams.presenter.requests.clear();
            answer({ MsgAnswer::Yes });
            ImportUnallocated(host);
            const QHash<QString, RenamedPhoto> record = onRecord(trialSrc);
            const QString box = texts().last();
            int theirs = 0;
            for (const QString& f : files(trialSrc)) {
                const QString name = f.section(u'=', 0, 0);
                const QByteArray bytes = f.section(u'=', 1).toUtf8();
                if (!bytes.startsWith("A's "))
                    continue;
                ++theirs;
                ASSERT_TRUE(record.contains(name)) << name.toStdString();
                EXPECT_EQ(record.value(name).identity, identityOfBytes(bytes)) << name.toStdString();
                const bool named = box.contains(record.value(name).theirs + QStringLiteral(" is now ") + name);
                EXPECT_TRUE(named || !cut) << box.toStdString();
            }
            EXPECT_EQ(theirs, kPhotos);
            EXPECT_EQ(files(trialSrc).size(), 2 * kPhotos) << files(trialSrc).join(u',').toStdString();
        }
    }
    // A second import of another photo of one of those names: both entries stay.
    write(GetIniSetting(QStringLiteral("BatchXfrDir")) + QStringLiteral("/Unallocated/IMG_0.jpg"), "A's next IMG_0");
    answer({ MsgAnswer::Yes });
    ImportUnallocated(host);
    EXPECT_EQ(readRenamedPhotos(GetAppDataDir()).values(QStringLiteral("IMG_0.jpg")).size(), 2);
}

// The photo this PC keeps in another folder, or the other PC's copy of it turned there and not yet
// here, is here already: the incoming one goes to the Trash, and the box says so. Cameras reuse
// names, so another photo of the name still comes in under a free one.
TEST_F(ExchangeUnallocTest, APhotoHereInAnotherFolderOrNotYetTurnedIsNotDoubled)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int x = 0; x < 64; x += 5)
        picture.setPixel(x, x % 48, qRgb(250, 10, 10));
    const QByteArray photo = exifJpeg("2026:03:16 09:10:00", picture);
    write(src(current, QStringLiteral("cam1/IMG_1.jpg")), photo); // at the top on the other PC
    write(unalloc() + QStringLiteral("/IMG_1.jpg"), photo);
    write(src(current, QStringLiteral("IMG_2.jpg")), photo);
    const QString turned = write(unalloc() + QStringLiteral("/IMG_2.jpg"), photo);
    ASSERT_EQ(jpegRotate90(turned, true), JpegRotateResult::Rotated);
    write(unalloc() + QStringLiteral("/cam1/IMG_3.jpg"), "another photo of a reused name");
    write(src(current, QStringLiteral("cam1/IMG_3.jpg")), "this PC's IMG_3");
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 1);
    EXPECT_EQ(files(src(current)).size(), 4);
    EXPECT_TRUE(files(unalloc()).isEmpty());
    EXPECT_EQ(seams.recycleBin.trashed.size(), 2u);
    const QString box = texts().last();
    EXPECT_TRUE(box.startsWith(QStringLiteral("1 file imported (1 more was here already, the same file, and went to "
                                              "the Trash)")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral(
        "turned on one computer and not yet on the other (the batchfiles carry the turn):\r\nIMG_2.jpg")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("cam1\\IMG_3.jpg is now IMG_3 (2).jpg"))) << box.toStdString();
}

// A photo kept here under a free name, this PC's own photo holding its name, comes again from the other
// PC turned there: it is here already, under the free name (tagged since or not), and is not taken in
// a second time.
TEST_F(ExchangeUnallocTest, APhotoKeptHereUnderAFreeNameIsHereWhenItComesAgainTurned)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    for (int x = 0; x < 64; x += 3)
        picture.setPixel(x, (x * 7) % 48, qRgb(10, 10, 240));
    const QByteArray photo = exifJpeg("2026:03:17 10:20:00", picture);
    for (const bool taggedSince : { false, true }) {
        SCOPED_TRACE(taggedSince ? "tagged since" : "as it came");
        const QString home = src(current);
        write(home + QStringLiteral("/IMG_4.jpg"), "this PC's own IMG_4");
        write(unalloc() + QStringLiteral("/IMG_4.jpg"), photo);
        answer({ MsgAnswer::Yes });
        ASSERT_EQ(ImportUnallocated(host).count, 1);
        ASSERT_TRUE(QFileInfo::exists(home + QStringLiteral("/IMG_4 (2).jpg")));
        if (taggedSince) {
            ASSERT_TRUE(QFile::rename(
                home + QStringLiteral("/IMG_4 (2).jpg"), home + QStringLiteral("/IMG_4 (2)(#12#).jpg")));
        }
        const QString turned = write(unalloc() + QStringLiteral("/IMG_4.jpg"), photo);
        ASSERT_EQ(jpegRotate90(turned, true), JpegRotateResult::Rotated);
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, 0);
        EXPECT_EQ(files(home).size(), 2) << files(home).join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(turned));
        EXPECT_TRUE(texts().last().contains(
            QStringLiteral("turned on one computer and not yet on the other (the batchfiles carry the turn):\r\nIMG_4 (2)")))
            << texts().last().toStdString();
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }
}

// A photo this PC deleted or put aside, itself or by a replay, comes back from a PC that had not yet
// seen that: it stays in the transfer folder and the box names it. So does one another PC deleted or
// put aside, whose block a replay here met with nothing to do (the photo not here yet): exported
// unallocated before the delete, it would come back for good. Another photo of the name is taken.
TEST_F(ExchangeUnallocTest, APhotoDeletedOrPutAsideHereIsNotBroughtBack)
{
    const QByteArray photo = "the photo a.jpg";
    const QString idLine = identityLine(identityOfBytes(photo));
    const QString header
        = QStringLiteral("%1\r\n%2\r\nNumber of times processed: 0\r\n").arg(src(current), tgt(current));
    const struct {
        const char* what;
        QString file; // below the data folder, or "aside" for the put-aside folder
        QString text;
        bool kept;
    } cases[] = {
        { "put aside here", QStringLiteral("aside"), QString(), true },
        { "deleted here", QStringLiteral("_Batchfile_999999999999_pcA.log"),
            header + idLine + QStringLiteral("\r\nDS\r\na.jpg\r\n"), true },
        { "put aside and exported", QStringLiteral("Batchfiles Done/2603161000_Batchfile_260316100000_pcA.log"),
            header + idLine + QStringLiteral("\r\nMS\r\na.jpg\r\n"), true },
        { "deleted by a replay", QStringLiteral("Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
            header + idLine + QStringLiteral("\r\nDS\r\na.jpg\r\nResults: ok\r\n"), true },
        { "deleted on another PC, the replay finding nothing here",
            QStringLiteral("Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
            header + idLine + QStringLiteral("\r\nDS\r\na.jpg\r\nResults: ok, not here\r\n"), true },
        { "put aside on another PC, another photo of the name here then",
            QStringLiteral("Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
            header + idLine + QStringLiteral("\r\nMS\r\na.jpg\r\nResults: ") + QLatin1String(kOutcomeOtherPhoto)
                + QStringLiteral("\r\n"),
            true },
        { "a delete here that failed", QStringLiteral("Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
            header + idLine + QStringLiteral("\r\nDS\r\na.jpg\r\nResults: failed, could not delete\r\n"), false },
        { "another photo of that name deleted here", QStringLiteral("_Batchfile_999999999999_pcA.log"),
            header + identityLine(identityOfBytes("another")) + QStringLiteral("\r\nDS\r\na.jpg\r\n"), false },
        // The other PC exported it before this PC turned it: it comes as it was before the turn.
        { "turned here, then put aside", QStringLiteral("_Batchfile_999999999999_pcA.log"),
            header + idLine + QStringLiteral("\r\nRSR\r\na.jpg\r\n") + identityLine(identityOfBytes("turned"))
                + QStringLiteral("\r\nMS\r\na.jpg\r\n"),
            true },
        { "turned here and kept", QStringLiteral("_Batchfile_999999999999_pcA.log"),
            header + idLine + QStringLiteral("\r\nRSR\r\na.jpg\r\n"), false },
    };
    const QByteArray savedHome = qgetenv("HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = tree.mkdir(QStringLiteral("home_%1").arg(int(&c - cases)));
        qputenv("HOME", home.toUtf8());
        QFile::remove(src(current, QStringLiteral("a.jpg")));
        const QString record = c.file == QLatin1String("aside") ? home + QStringLiteral("/Temp/QVtemp/a.jpg")
                                                                : GetAppDataDir() + u'/' + c.file;
        write(record, c.file == QLatin1String("aside") ? photo : c.text.toUtf8());
        const QString incoming = write(unalloc() + QStringLiteral("/a.jpg"), photo);
        answer({ MsgAnswer::Yes });
        const ExchangeOutcome out = ImportUnallocated(host);
        EXPECT_EQ(QFileInfo::exists(incoming), c.kept);
        EXPECT_EQ(QFileInfo::exists(src(current, QStringLiteral("a.jpg"))), !c.kept);
        EXPECT_EQ(out.count, c.kept ? 0 : 1);
        EXPECT_EQ(texts().last().contains(incoming), c.kept) << texts().last().toStdString();
        QFile::remove(incoming);
        QFile::remove(record);
    }
    qputenv("HOME", savedHome);
}

// Put aside here (by a replay too), the photo was turned on another PC before it heard of that and
// sent unallocated: it comes back turned, and stays in the transfer folder. Another photo of the name
// is taken.
TEST_F(ExchangeUnallocTest, APhotoPutAsideHereThatComesBackTurnedIsNotBroughtBack)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int x = 0; x < 64; x += 3)
        picture.setPixel(x, x % 48, qRgb(10, 10, 250));
    const QByteArray photo = exifJpeg("2026:03:16 09:10:00", picture);
    const QByteArray another = exifJpeg("2026:03:16 09:11:00", picture.mirrored());
    const QByteArray savedHome = qgetenv("HOME");
    for (const bool turned : { true, false }) {
        SCOPED_TRACE(turned ? "turned there" : "another photo");
        const QString home = tree.mkdir(QStringLiteral("home_turned_%1").arg(turned));
        qputenv("HOME", home.toUtf8());
        write(home + QStringLiteral("/Temp/QVtemp/IMG_4.jpg"), photo);
        const QString incoming = write(unalloc() + QStringLiteral("/IMG_4.jpg"), turned ? photo : another);
        if (turned) {
            ASSERT_EQ(jpegRotate90(incoming, true), JpegRotateResult::Rotated);
        }
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, turned ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(incoming), turned);
        EXPECT_EQ(QFileInfo::exists(src(current, QStringLiteral("IMG_4.jpg"))), !turned);
        EXPECT_EQ(texts().last().contains(incoming + QStringLiteral(" (put aside here; the other computer turned it")),
            turned)
            << texts().last().toStdString();
        QFile::remove(incoming);
        QFile::remove(src(current, QStringLiteral("IMG_4.jpg")));
    }
    qputenv("HOME", savedHome);
}

// Deleted here, the photo was turned on another PC before it heard of that and sent unallocated: the
// Trash still holds the photo deleted here, and tells the turned one from another photo of the name.
// With the Trash emptied nothing tells: the photo is taken.
TEST_F(ExchangeUnallocTest, APhotoDeletedHereThatComesBackTurnedIsNotBroughtBack)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    for (int x = 0; x < 64; x += 5)
        picture.setPixel(x, x % 48, qRgb(250, 10, 10));
    const QByteArray photo = exifJpeg("2026:03:16 09:20:00", picture);
    const QByteArray another = exifJpeg("2026:03:16 09:21:00", picture.mirrored());
    const QString header
        = QStringLiteral("%1\r\n%2\r\nNumber of times processed: 0\r\n").arg(src(current), tgt(current));
    const struct {
        const char* what;
        bool turned, emptied, kept;
    } cases[] = {
        { "turned there", true, false, true },
        { "another photo of the name", false, false, false },
        { "turned there, the Trash emptied", true, true, false },
    };
    const QString trash = tree.path(QStringLiteral("trash"));
    seams.recycleBin.binFolder = trash;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString gone = write(src(current, QStringLiteral("IMG_5.jpg")), photo);
        const QString batch = write(GetAppDataDir() + QStringLiteral("/_Batchfile_999999999999_pcA.log"),
            (header + identityLine(identityOfBytes(photo)) + QStringLiteral("\r\nDS\r\nIMG_5.jpg\r\n")).toUtf8());
        ASSERT_TRUE(seams.recycleBin.moveToTrash(gone, nullptr));
        if (c.emptied) {
            ASSERT_TRUE(QDir(trash).removeRecursively());
        }
        const QString incoming = write(unalloc() + QStringLiteral("/cam1/IMG_5.jpg"), c.turned ? photo : another);
        if (c.turned) {
            ASSERT_EQ(jpegRotate90(incoming, true), JpegRotateResult::Rotated);
        }
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, c.kept ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(incoming), c.kept);
        EXPECT_EQ(QFileInfo::exists(src(current, QStringLiteral("cam1/IMG_5.jpg"))), !c.kept);
        EXPECT_EQ(
            texts().last().contains(incoming + QStringLiteral(" (deleted here; the other computer turned it")), c.kept)
            << texts().last().toStdString();
        QFile::remove(incoming);
        QFile::remove(batch);
        QDir(src(current, QStringLiteral("cam1"))).removeRecursively();
        QDir(trash).removeRecursively();
    }
}

// With no room to try the turn (the disk full), a photo of the name here, turned, cannot be told from
// the incoming one: taken in under a free name it could be held twice, so it stays and is named.
TEST_F(ExchangeUnallocTest, APhotoThatCannotBeComparedForATurnStaysInTheTransferFolder)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray photo = exifJpeg("2026:03:16 09:10:00", picture);
    const QString here = write(src(current, QStringLiteral("cam1/IMG_1.jpg")), photo);
    ASSERT_EQ(jpegRotate90(here, true), JpegRotateResult::Rotated);
    const QString incoming = write(unalloc() + QStringLiteral("/IMG_1.jpg"), photo);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", write(tree.path(QStringLiteral("a file, no folder")), "x").toUtf8()); // no scratch folder
    answer({ MsgAnswer::Yes });
    const ExchangeOutcome out = ImportUnallocated(host);
    qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(QFileInfo::exists(incoming));
    EXPECT_FALSE(QFileInfo::exists(src(current, QStringLiteral("IMG_1.jpg"))));
    EXPECT_TRUE(texts().last().contains(
        QStringLiteral("could not be compared with the photos of their name here (the disk may be full); import again "
                       "once there is room:\r\n")
        + incoming))
        << texts().last().toStdString();
    // With room, the same import knows it for this PC's photo, turned.
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 0);
    EXPECT_FALSE(QFileInfo::exists(incoming));
    EXPECT_FALSE(QFileInfo::exists(src(current, QStringLiteral("IMG_1.jpg"))));
}

// A photo another PC took in under a free name ("b (2).jpg", its own b.jpg holding the name) and sent
// on unallocated keeps that name here, and the first PC's commands name it "b.jpg": the record knows
// it by that name too, though the box names no rename.
TEST_F(ExchangeUnallocTest, APhotoThatCameUnderAFreeNameIsOnRecordByItsNameBefore)
{
    write(src(current, QStringLiteral("b.jpg")), "this PC's b");
    write(unalloc() + QStringLiteral("/b (2).jpg"), "the first PC's b");
    write(unalloc() + QStringLiteral("/2025/c (3).jpg"), "c");
    write(unalloc() + QStringLiteral("/d (x).jpg"), "d");
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 3);
    EXPECT_EQ(readRenamedPhotos(GetAppDataDir()),
        (QMultiHash<QString, QString> { { "b.jpg", "b (2).jpg" }, { "2025\\c.jpg", "2025\\c (3).jpg" } }));
    EXPECT_FALSE(texts().last().contains(QLatin1String("Renamed"))) << texts().last().toStdString();
    for (const RenamedPhoto& p : renamedPhotoEntries(GetAppDataDir()))
        if (p.ours == QLatin1String("b (2).jpg")) {
            EXPECT_EQ(p.identity, identityOfBytes("the first PC's b"));
        }
}

// The other PC sent a photo, then filed it; its save's replay ran here before the photo came and found
// it not here (or another photo of its name): the import names it with the families to file it to.
TEST_F(ExchangeUnallocTest, APhotoFiledThereAfterItWasSentIsNamed)
{
    const QByteArray photo = "the photo a.jpg";
    const QString idLine = identityLine(identityOfBytes(photo));
    const QString header
        = QStringLiteral("%1\r\n%2\r\nNumber of times processed: 1\r\n").arg(src(current), tgt(current));
    const struct {
        const char* what;
        QString result;
        bool named;
    } cases[] = {
        { "not here then", QStringLiteral("source file not found"), true },
        { "another photo of its name here then", QLatin1String(kOutcomeOtherPhoto), true },
        { "copied here then", QStringLiteral("ok"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString done
            = GetAppDataDir() + QStringLiteral("/Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log");
        write(done,
            (header + idLine + QStringLiteral("\r\nCS\r\na.jpg\r\nAnn Lee\\photos\\a.jpg\r\nResults: ") + c.result
                + QStringLiteral("\r\n"))
                .toUtf8());
        write(unalloc() + QStringLiteral("/a.jpg"), photo);
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, 1);
        EXPECT_TRUE(QFileInfo::exists(src(current, QStringLiteral("a.jpg"))));
        EXPECT_EQ(texts().last().contains(QLatin1String("file them here too:\r\na.jpg (Ann Lee)")), c.named)
            << texts().last().toStdString();
        QFile::remove(src(current, QStringLiteral("a.jpg")));
        QFile::remove(done);
    }
}

// The other PC sent a photo, then turned it; the turns' replay here found it not here (or another
// photo of its name): they never come again, so the import turns it as they did, under a free name
// too. A turn the replay made here is not made again.
TEST_F(ExchangeUnallocTest, APhotoTurnedThereAfterItWasSentComesInTurned)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int x = 0; x < 64; x += 4)
        picture.setPixel(x, (x * 5) % 48, qRgb(240, 240, 10));
    const QByteArray photo = exifJpeg("2026:03:18 11:30:00", picture);
    QList<QByteArray> turned { photo }; // after each turn right there
    for (int i = 0; i < 2; ++i) {
        const QString scratch = write(tree.path(QStringLiteral("scratch.jpg")), turned.last());
        ASSERT_EQ(jpegRotate90(scratch, true), JpegRotateResult::Rotated);
        turned << TempTree::read(scratch);
    }
    const QString header
        = QStringLiteral("%1\r\n%2\r\nNumber of times processed: 1\r\n").arg(src(current), tgt(current));
    const auto turnBlock = [](const QByteArray& before, const QString& result) {
        return identityLine(identityOfBytes(before)) + QStringLiteral("\r\nRSR\r\na.jpg\r\nResults: ") + result
            + QStringLiteral("\r\n");
    };
    const struct {
        const char* what;
        QString result;
        bool otherHere;
        QString placed;
        int turns;
    } cases[] = {
        { "not here then, turned twice", QStringLiteral("source file not found"), false, QStringLiteral("a.jpg"), 2 },
        { "another photo of its name here", QLatin1String(kOutcomeOtherPhoto), true, QStringLiteral("a (2).jpg"), 2 },
        { "turned here by the replay", QStringLiteral("ok"), false, QStringLiteral("a.jpg"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString done
            = GetAppDataDir() + QStringLiteral("/Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log");
        write(done, (header + turnBlock(turned[0], c.result) + turnBlock(turned[1], c.result)).toUtf8());
        if (c.otherHere)
            write(src(current, QStringLiteral("a.jpg")), "this PC's own a.jpg");
        write(unalloc() + QStringLiteral("/a.jpg"), photo);
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, 1);
        EXPECT_TRUE(TempTree::read(src(current, c.placed)) == turned[c.turns]);
        EXPECT_EQ(texts().last().contains(QStringLiteral("found them not here):\r\n") + c.placed), c.turns > 0)
            << texts().last().toStdString();
        QDir(src(current)).removeRecursively();
        QDir().mkpath(src(current));
        QFile::remove(done);
    }
    // No room for the turned photo: it stays in the transfer folder as it was, and comes in turned once
    // there is room.
    write(GetAppDataDir() + QStringLiteral("/Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
        (header + turnBlock(turned[0], QStringLiteral("source file not found"))
            + turnBlock(turned[1], QStringLiteral("source file not found")))
            .toUtf8());
    const QString incoming = write(unalloc() + QStringLiteral("/a.jpg"), photo);
    answer({ MsgAnswer::Yes });
    armFileOperationCut(FileCut::DiskFull, 0);
    const ExchangeOutcome full = ImportUnallocated(host);
    disarmFileOperationCut();
    EXPECT_EQ(full.count, 0);
    EXPECT_TRUE(TempTree::read(incoming) == photo);
    EXPECT_TRUE(texts().last().contains(QStringLiteral("import again once there is room:\r\n") + incoming))
        << texts().last().toStdString();
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 1);
    EXPECT_TRUE(TempTree::read(src(current, QStringLiteral("a.jpg"))) == turned[2]);
}

// An import of unallocated files cancelled after it took in a photo under a free name, one the other PC
// filed after sending it, its save replayed here before it came: the cancel says nothing, so each import
// of batch files names the photo until it is filed here.
TEST_F(ExchangeUnallocTest, APhotoACancelledImportTookInFiledThereIsNamedByTheNextImports)
{
    const QByteArray photo = "the other PC's a.jpg";
    write(src(current, QStringLiteral("a.jpg")), "this PC's a.jpg");
    write(GetAppDataDir() + QStringLiteral("/Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log"),
        (QStringLiteral("%1\r\n%2\r\nNumber of times processed: 1\r\n").arg(src(current), tgt(current))
            + identityLine(identityOfBytes(photo)) + QStringLiteral("\r\nCS\r\na.jpg\r\nAnn Lee\\photos\\a.jpg\r\nResults: ")
            + QLatin1String(kOutcomeOtherPhoto) + QStringLiteral("\r\n"))
            .toUtf8());
    // What the cancelled import left: the photo under its free name, its record still open.
    ASSERT_TRUE(markRenamedImport(GetAppDataDir(), true));
    ASSERT_TRUE(appendRenamedPhotos(
        GetAppDataDir(), { { QStringLiteral("a.jpg"), QStringLiteral("a (2).jpg"), identityOfBytes(photo) } }));
    const QString kept = write(src(current, QStringLiteral("a (2).jpg")), photo);
    QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
    for (const bool filed : { false, false, true }) {
        if (filed) {
            ASSERT_TRUE(QFile::rename(kept, src(current, QStringLiteral("a (2)(#1#).jpg"))));
        }
        seams.presenter.requests.clear();
        ImportBatchfiles(host);
        ASSERT_FALSE(texts().isEmpty());
        EXPECT_EQ(texts().front().contains(QLatin1String("file them here too:\r\na (2).jpg (Ann Lee)")), !filed)
            << texts().front().toStdString();
    }
}

// The settings name a transfer folder that is not there: perhaps a share not connected. Both
// exports ask with No as the default; Enter makes nothing and says nothing was exported.
TEST_F(ExchangeUnallocTest, AnExportToAnAbsentShareMakesNoLocalStandIn)
{
    const QString a = write(src(current, QStringLiteral("a.jpg")), "a");
    host.add(QStringLiteral("BLACK"), QStringLiteral("a.jpg"), a);
    write(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcA.log"), "h1\r\nh2\r\nh3\r\n");
    ASSERT_FALSE(QFileInfo::exists(xfr));
    for (const bool batchfiles : { false, true }) {
        SCOPED_TRACE(batchfiles ? "Export batchfiles" : "Export unallocated files");
        seams.presenter.requests.clear();
        const ExchangeOutcome out = batchfiles ? ExportBatchfiles(host) : ExportUnallocated(host); // Enter
        EXPECT_FALSE(out.ran);
        EXPECT_EQ(out.count, 0);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        const MsgBoxRequest& asked = seams.presenter.requests.front();
        EXPECT_EQ(asked.defaultAnswer, MsgAnswer::No);
        EXPECT_TRUE(asked.text.contains(QLatin1String("share that is not connected"))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(QLatin1String("choose No (the default)"))) << asked.text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(xfr));
        EXPECT_TRUE(host.status.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcA.log")));
    // With the share there, the folders below it are made as before.
    QDir().mkpath(xfr);
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ExportUnallocated(host).count, 1);
}

class PortableTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        portable = tree.mkdir(QStringLiteral("laptop"));
        settings(current, QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(portable));
    }
    void portableIni(const QString& origDir)
    {
        write(portable + QStringLiteral("/Quorvantelmisk.ini"),
            QStringLiteral("[Settings]\r\nPortCopyOrigCopyDir=%1\r\n").arg(origDir).toUtf8());
    }
    QString portable;
};

// Each photo goes back to its path in the source folder: kept below the photo folder, or, moved to
// its top by an older portable copy, where the rename blocks of its batch files name it.
TEST_F(PortableTest, PhotosReturnToTheirSubfoldersAndFlatOnesWhereTheBlocksNameThem)
{
    portableIni(QStringLiteral("Allocated"));
    write(portable + QStringLiteral("/Allocated/x/p.jpg"), "x's p");
    write(portable + QStringLiteral("/Allocated/y/p.jpg"), "y's p");
    write(portable + QStringLiteral("/Allocated/y/q.MOV"), "q");
    write(portable + QStringLiteral("/Allocated/r.jpg"), "r");
    write(portable + QStringLiteral("/Allocated/t.jpg"), "t");
    write(portable + QStringLiteral("/Allocated/u.jpg"), "u");
    write(portable + QStringLiteral("/Allocated/v.jpg"), "v");
    write(portable + QStringLiteral("/Allocated/notes.txt"), "notes");
    const QString outside = write(tree.path(QStringLiteral("outside.jpg")), "not the laptop's");
    ASSERT_TRUE(QFile::link(outside, portable + QStringLiteral("/Allocated/link.jpg")));
    write(portable + QStringLiteral("/_Batchfile_260101000000_laptop.log"),
        "/l/src\r\n/l/tgt\r\nNumber of times processed: 0\r\n"
        "NS\r\nold\\r.jpg\r\nr(#1#).jpg\r\nNS\r\nz\\t.jpg\r\nt(#1#).jpg\r\n");
    write(portable + QStringLiteral("/_Batchfile_999999999999_laptop.log"),
        "/l/src\r\n/l/tgt\r\nNumber of times processed: 0\r\n"
        "CS\r\nsome\\r.jpg\r\nAnn Smith\\r.jpg\r\nan unknown line\r\n"
        "NS\r\ndeep\\er\\r.jpg\r\nr(#1#).jpg\r\n" // the last one named counts
        "NS\r\nt.jpg\r\nt(#1#).jpg\r\nNS\r\n..\\u.jpg\r\nu(#1#).jpg\r\n");
    write(portable + QStringLiteral("/_Batchfile_260101000000_PCA.log"), "NS\r\nown\\v.jpg\r\nv(#1#).jpg\r\n");
    write(portable + QStringLiteral("/_Undos_laptop.log"), "undo");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });

    const ExchangeOutcome out = ImportFromPortableCopy(host);
    EXPECT_TRUE(out.ran);
    EXPECT_EQ(out.count, 7);
    EXPECT_EQ(files(src(current)),
        (QStringList { QStringLiteral("deep/er/r.jpg=r"), QStringLiteral("t.jpg=t"), QStringLiteral("u.jpg=u"),
            QStringLiteral("v.jpg=v"), QStringLiteral("x/p.jpg=x's p"), QStringLiteral("y/p.jpg=y's p"),
            QStringLiteral("y/q.MOV=q") }));
    // u.jpg's path leads out of the source folder: the box says where it went instead.
    EXPECT_EQ(texts().last(),
        QStringLiteral("7 files imported\r\n\r\nPlaced at the top of the Source Dir:\r\n..\\u.jpg: its folder cannot "
                       "be used here, so it is at the top of the Source Dir as u.jpg\r\n\r\nLeft unprocessed (No to "
                       "\"Process it now?\", or the replay did not take them): nothing of them is done here yet, and "
                       "they wait in the data folder for the next Refresh:\r\n_Batchfile_260101000000_laptop.log\r\n"
                       "_Batchfile_999999999999_laptop.log"));
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_999999999999_laptop.log")));
    EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("/_Batchfile_260101000000_PCA.log")));
    EXPECT_FALSE(QFileInfo::exists(portable + QStringLiteral("/_Undos_laptop.log")));
    EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("/Allocated/notes.txt")));
    EXPECT_TRUE(QFileInfo(portable + QStringLiteral("/Allocated/link.jpg")).isSymLink());
    EXPECT_EQ(TempTree::read(outside), "not the laptop's");
    EXPECT_TRUE(QDir(portable + QStringLiteral("/Allocated/x")).exists()); // emptied, kept
}

TEST_F(PortableTest, PhotoFolderMustBeNamedAndInsideThePortableCopyFolder)
{
    tree.mkdir(QStringLiteral("elsewhere"));
    write(tree.path(QStringLiteral("elsewhere/e.jpg")), "e");
    write(portable + QStringLiteral("/top.jpg"), "top");
    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("elsewhere")), portable + QStringLiteral("/Linked")));
    const struct {
        const char* origDir; // nullptr: no such key
        const char* message;
    } cases[] = {
        { nullptr, "does not name its folder of allocated photos" },
        { "", "does not name its folder of allocated photos" },
        { ".", "its data folder itself" },
        { "sub/..", "its data folder itself" },
        { "Allocated/../Alloc2", "/Alloc2, which does not lie inside its data folder" },
        { "../elsewhere", "does not lie inside" },
        { "Linked", "does not lie inside" },
        { "Missing", ") does not exist" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origDir ? c.origDir : "no key");
        if (c.origDir)
            portableIni(QLatin1String(c.origDir));
        else
            write(portable + QStringLiteral("/Quorvantelmisk.ini"), "[Settings]\r\nOther=1\r\n");
        seams.presenter.requests.clear();
        answer({ MsgAnswer::Yes, MsgAnswer::Yes });
        ImportFromPortableCopy(host);
        seams.presenter.answers.clear();
        ASSERT_FALSE(texts().isEmpty());
        EXPECT_TRUE(texts().last().contains(QLatin1String(c.message))) << texts().last().toStdString();
        EXPECT_TRUE(files(src(current)).isEmpty());
        EXPECT_EQ(host.refreshes, 0);
    }
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("elsewhere/e.jpg"))));
}

// This PC's own data folder holds a settings file too: taken for the portable copy's, it is refused
// with that reason before anything is asked.
TEST_F(PortableTest, ThisPcsOwnDataFolderIsNoPortableCopy)
{
    settings(
        current, QStringLiteral("PortableCopyXfrDir=%1/\r\nPortCopyOrigCopyDir=Allocated\r\n").arg(GetAppDataDir()));
    write(GetAppDataDir() + QStringLiteral("/Allocated/p.jpg"), "p");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_FALSE(ImportFromPortableCopy(host).ran);
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts().last().startsWith(
        QStringLiteral("The PCopy Xfr Dir (") + GetAppDataDir() + QStringLiteral("/) is this PC's own data folder")))
        << texts().last().toStdString();
    EXPECT_TRUE(files(src(current)).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/Allocated/p.jpg")));
}

// A source folder that is the portable photo folder itself: a photo already in place stays.
TEST_F(PortableTest, APhotoAlreadyAtItsPlaceIsNotDeleted)
{
    portableIni(QStringLiteral("Allocated"));
    const QString photoDir = tree.mkdir(QStringLiteral("laptop/Allocated"));
    writeSettings(
        QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nPortableCopyXfrDir=%2\r\n").arg(photoDir, portable));
    write(photoDir + QStringLiteral("/p.jpg"), "p");
    write(photoDir + QStringLiteral("/sub/q.jpg"), "q");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(ImportFromPortableCopy(host).count, 0);
    EXPECT_EQ(files(photoDir), (QStringList { QStringLiteral("p.jpg=p"), QStringLiteral("sub/q.jpg=q") }));
}

// Nothing of this PC is renamed: an incoming photo whose name another photo holds takes a free
// name, on record for the replay, and the box names it.
TEST_F(PortableTest, AnIncomingPhotoWhoseNameIsHeldTakesAFreeNameOnRecord)
{
    portableIni(QStringLiteral("Allocated"));
    write(src(current, QStringLiteral("p.jpg")), "this PC's p");
    write(src(current, QStringLiteral("p (2).jpg")), "an older p");
    write(src(current, QStringLiteral("r.jpg")), "same r");
    write(portable + QStringLiteral("/Allocated/p.jpg"), "laptop's p");
    write(portable + QStringLiteral("/Allocated/r.jpg"), "same r");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(ImportFromPortableCopy(host).count, 1);
    EXPECT_EQ(files(src(current)),
        (QStringList { QStringLiteral("p (2).jpg=an older p"), QStringLiteral("p (3).jpg=laptop's p"),
            QStringLiteral("p.jpg=this PC's p"), QStringLiteral("r.jpg=same r") }));
    EXPECT_EQ(texts().last(),
        QStringLiteral("1 file imported\r\nNot imported, as this computer holds them already: 1 was here already, the "
                       "same file.\r\n\r\nHere already as the same file, so the Portable Copy's copy went to this "
                       "computer's Trash:\r\nr.jpg\r\n\r\nPlaced under a new name, as another photo here has the "
                       "name:\r\np.jpg is now p (3).jpg"));
    EXPECT_EQ(readRenamedPhotos(GetAppDataDir()), (QMultiHash<QString, QString> { { "p.jpg", "p (3).jpg" } }));
}

// The laptop's photo of a name this PC holds turned, with no room to try the turn: it stays in the
// portable copy rather than coming in under a free name, maybe the same photo twice.
TEST_F(PortableTest, APhotoThatCannotBeComparedForATurnStaysInThePortableCopy)
{
    portableIni(QStringLiteral("Allocated"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    const QByteArray photo = exifJpeg("2026:03:16 09:10:00", picture);
    const QString here = write(src(current, QStringLiteral("p.jpg")), photo);
    ASSERT_EQ(jpegRotate90(here, false), JpegRotateResult::Rotated);
    const QString incoming = write(portable + QStringLiteral("/Allocated/p.jpg"), photo);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", write(tree.path(QStringLiteral("a file, no folder")), "x").toUtf8());
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    const ExchangeOutcome out = ImportFromPortableCopy(host);
    qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.failed, 1);
    EXPECT_TRUE(QFileInfo::exists(incoming));
    EXPECT_EQ(files(src(current)).size(), 1);
}

// A source folder in the portable copy folder could not be told apart from the portable copy's
// photos: refused, naming both folders, before anything moves.
TEST_F(PortableTest, ASourceFolderInsideThePortableCopyFolderIsRefusedBeforeAnythingMoves)
{
    portableIni(QStringLiteral("Allocated"));
    write(portable + QStringLiteral("/Allocated/x/p.jpg"), "p");
    write(portable + QStringLiteral("/_Batchfile_260101000000_laptop.log"), "h1\r\nh2\r\nh3\r\n");
    for (const char* inside : { "", "/Allocated", "/Allocated/x", "/elsewhere" }) {
        SCOPED_TRACE(inside);
        const QString srcDir = tree.mkdir(QStringLiteral("laptop") + QLatin1String(inside));
        writeSettings(
            QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nPortableCopyXfrDir=%2\r\n").arg(srcDir, portable));
        seams.presenter.requests.clear();
        answer({ MsgAnswer::Yes, MsgAnswer::Yes });
        EXPECT_EQ(ImportFromPortableCopy(host).count, 0);
        ASSERT_FALSE(texts().isEmpty());
        EXPECT_TRUE(texts().last().startsWith(QStringLiteral("The Source Dir (") + srcDir
            + QStringLiteral(") lies inside the Portable Copy transfer dir (") + portable + QStringLiteral(")")))
            << texts().last().toStdString();
        EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("/Allocated/x/p.jpg")));
        EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("/_Batchfile_260101000000_laptop.log")));
        EXPECT_EQ(host.refreshes, 0);
    }
}

// The portable copy folder inside the source folder: its photos go back to their paths; one whose
// path would lead back into the portable copy folder stops the import before anything moves.
TEST_F(PortableTest, APortableCopyFolderInsideTheSourceFolderIsImported)
{
    for (const bool leadsBack : { true, false }) {
        SCOPED_TRACE(leadsBack ? "a path leads back" : "plain");
        const QString srcDir = tree.mkdir(QStringLiteral("main%1/src").arg(leadsBack));
        const QString inside = tree.mkdir(QStringLiteral("main%1/src/laptop").arg(leadsBack));
        writeSettings(
            QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nPortableCopyXfrDir=%2\r\n").arg(srcDir, inside));
        write(inside + QStringLiteral("/Quorvantelmisk.ini"), "[Settings]\r\n");
        // The portable copy reads its administrator file first, and so does the import.
        write(inside + QStringLiteral("/QuorvantelmiskP.ini"), "[Settings]\r\nPortCopyOrigCopyDir=Allocated\r\n");
        write(inside + QStringLiteral("/Allocated/cam1/a.jpg"), "a");
        write(inside + QStringLiteral("/Allocated/b.jpg"), "b");
        if (leadsBack)
            write(inside + QStringLiteral("/Allocated/laptop/c.jpg"), "c");
        seams.presenter.requests.clear();
        answer({ MsgAnswer::Yes, MsgAnswer::Yes });
        const ExchangeOutcome out = ImportFromPortableCopy(host);
        if (leadsBack) {
            EXPECT_EQ(out.count, 0);
            EXPECT_TRUE(texts().last().contains(QLatin1String("inside the Portable Copy transfer dir")))
                << texts().last().toStdString();
            EXPECT_EQ(files(inside + QStringLiteral("/Allocated")),
                (QStringList {
                    QStringLiteral("b.jpg=b"), QStringLiteral("cam1/a.jpg=a"), QStringLiteral("laptop/c.jpg=c") }));
        } else {
            EXPECT_EQ(out.count, 2);
            EXPECT_EQ(texts().last(), QStringLiteral("2 files imported"));
            EXPECT_TRUE(files(inside + QStringLiteral("/Allocated")).isEmpty());
            EXPECT_EQ(TempTree::read(srcDir + QStringLiteral("/cam1/a.jpg")), "a");
            EXPECT_EQ(TempTree::read(srcDir + QStringLiteral("/b.jpg")), "b");
        }
    }
}

// Only where the portable copy's own path or blocks name a place does the incoming photo take a
// name held here: one left at the top because its path cannot be taken, and one meeting a photo
// placed earlier in this run through a link, take free names; the count says which were here already.
TEST_F(PortableTest, APhotoTakesAHeldNameOnlyWhereItsBlocksNameIt)
{
    portableIni(QStringLiteral("Allocated"));
    write(src(current, QStringLiteral("x.jpg")), "this PC's x");
    write(src(current, QStringLiteral("b/same.jpg")), "same");
    ASSERT_TRUE(QFile::link(src(current, QStringLiteral("b")), src(current, QStringLiteral("a"))));
    write(portable + QStringLiteral("/Allocated/Trip /x.jpg"), "laptop's x"); // from an older portable copy
    write(portable + QStringLiteral("/Allocated/a/p.jpg"), "a's p");
    write(portable + QStringLiteral("/Allocated/b/p.jpg"), "b's p");
    write(portable + QStringLiteral("/Allocated/b/same.jpg"), "same");
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(ImportFromPortableCopy(host).count, 3);
    EXPECT_EQ(TempTree::read(src(current, QStringLiteral("x.jpg"))), "this PC's x");
    EXPECT_EQ(TempTree::read(src(current, QStringLiteral("x (2).jpg"))), "laptop's x");
    const QSet<QByteArray> both { TempTree::read(src(current, QStringLiteral("b/p.jpg"))),
        TempTree::read(src(current, QStringLiteral("b/p (2).jpg"))) };
    EXPECT_EQ(both, (QSet<QByteArray> { "a's p", "b's p" }));
    const QStringList shown = texts();
    EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const QString& t) {
        return t.contains(QLatin1String("kept under a new name"));
    })) << shown.join(QLatin1String("\n--\n")).toStdString();
    EXPECT_TRUE(
        shown.last().startsWith(QStringLiteral("3 files imported\r\nNot imported, as this computer holds them "
                                               "already: 1 was here already, the same file.\r\n")))
        << shown.last().toStdString();
    EXPECT_TRUE(
        shown.last().contains(QStringLiteral("Trip \\x.jpg: its folder cannot be used here, so it is at the top "
                                             "of the Source Dir as x (2).jpg")))
        << shown.last().toStdString();
}

TEST_F(PortableTest, NoDeviceNoQuestion)
{
    EXPECT_FALSE(ImportFromPortableCopy(host).ran);
    EXPECT_TRUE(texts().value(0).startsWith(QStringLiteral("Can not see any Portable Copy device\r\n")));
    portableIni(QStringLiteral("Allocated"));
    answer({ MsgAnswer::No });
    EXPECT_FALSE(ImportFromPortableCopy(host).ran);
}

} // namespace
