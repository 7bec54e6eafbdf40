#include "../storage/exchange_fixture.h"
#include "allocation/save_plan.h"
#include "foundation/path_helpers.h"
#include "plan_fixture.h"
#include "save_fixture.h"
#include "yes_presenter.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/portable_import.h"
#include "storage/families/database.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// A day of three PCs and a laptop: the laptop, a portable copy of pcA, sorts the morning's photos;
// pcA imports from it, and pcB and pcC, which hold the same card, import batch files.
class LaptopOnEveryPc : public ExchangeTest {
protected:
    const QStringList kPcs { QStringLiteral("pcA"), QStringLiteral("pcB"), QStringLiteral("pcC") };
    const QStringList kCard { QStringLiteral("cam1/IMG_0101.jpg"), QStringLiteral("cam1/IMG_0102.jpg"),
        QStringLiteral("IMG_0200.jpg") };

    void SetUp() override
    {
        ExchangeTest::SetUp();
        CloseDatabase();
        tree.mkdir(QStringLiteral("xfr/Batchfiles"));
        usePc(QStringLiteral("laptop"));
        laptopData = GetAppDataDir();
        for (const QString& pc : kPcs) {
            usePc(pc);
            QFile::remove(dbPath());
            makeSchemaDatabase(dbPath(), families);
            tree.mkdir(pc + QStringLiteral("/src"));
            tree.mkdir(pc + QStringLiteral("/tgt"));
            settings(pc,
                pc == QLatin1String("pcA") ? QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptopData) : QString());
            for (const QString& photo : kCard)
                write(src(pc, photo), photo.toUtf8());
        }
        // Each PC uses the transfer folder before the laptop comes home.
        for (const QString& pc : kPcs)
            importBatchfiles(pc);

        resetStorageGlobals();
        usePc(QStringLiteral("laptop"));
        makeSchemaDatabase(dbPath(), families);
        laptopSrc = tree.mkdir(QStringLiteral("laptop/src"));
        writeSettings(QStringLiteral("[Settings]\r\nPCname=laptop\r\nSrcDir=%1\r\nTgtDir=%2\r\nCreateBatchs=1\r\n"
                                     "PortCopyOrigCopyDir=Allocated\r\n")
                          .arg(laptopSrc, tree.mkdir(QStringLiteral("laptop/tgt"))));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        std::vector<SavePhoto> photos;
        qint16 row = 0;
        for (const QString& photo : kCard)
            photos.push_back(savePhoto(++row, write(laptopSrc + u'/' + photo, photo.toUtf8())));
        SetBatchfileName(false);
        const SaveSettings s = readSaveSettings();
        ASSERT_TRUE(s.PortableCopy);
        ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        SavePlan plan(s, photos, { { 1, QStringLiteral("Ann Smith") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 3);
    }

    QStringList run(const QString& pc, const std::function<void()>& command, bool noToProcessing = false)
    {
        resetStorageGlobals();
        usePc(pc);
        OpenDatabase();
        SetBatchfileName(false);
        YesPresenter yes;
        yes.noToProcessing = noToProcessing;
        ScopedSeam<MessagePresenter> usePresenter(&yes);
        host.onRefresh = [] { ProcessBatchfiles(); };
        command();
        CloseDatabase();
        return yes.texts;
    }
    QStringList importBatchfiles(const QString& pc, int* count = nullptr)
    {
        return run(pc, [&] {
            const int n = ImportBatchfiles(host).count;
            if (count)
                *count = n;
        });
    }
    QStringList importFromLaptop(bool noToProcessing = false)
    {
        return run(QStringLiteral("pcA"), [&] { EXPECT_TRUE(ImportFromPortableCopy(host).ran); }, noToProcessing);
    }

    QStringList sorted() const
    {
        return { QStringLiteral("IMG_0200(#1#).jpg=IMG_0200.jpg"), QStringLiteral("cam1/IMG_0101(#1#).jpg=cam1/IMG_0101.jpg"),
            QStringLiteral("cam1/IMG_0102(#1#).jpg=cam1/IMG_0102.jpg") };
    }
    QStringList copied() const
    {
        return { QStringLiteral("Ann Smith/IMG_0101.jpg=cam1/IMG_0101.jpg"),
            QStringLiteral("Ann Smith/IMG_0102.jpg=cam1/IMG_0102.jpg"),
            QStringLiteral("Ann Smith/IMG_0200.jpg=IMG_0200.jpg") };
    }
    // The processed copies of the laptop's batch files in a PC's "Batchfiles Done".
    int laptopFilesDone(const QString& pc)
    {
        usePc(pc);
        return static_cast<int>(QDir(lib_CombinePath(GetAppDataDir(), QStringLiteral("Batchfiles Done")))
                .entryList({ QStringLiteral("*_laptop.log") })
                .size());
    }
    // The laptop's next trip, an hour on: one photo of its own sorted into Ben Cho's folder.
    void laptopSavesAgain()
    {
        seams.clock.advance(3600 * 1000);
        resetStorageGlobals();
        usePc(QStringLiteral("laptop"));
        SetBatchfileName(false);
        SavePlan plan(readSaveSettings(),
            { savePhoto(1, write(laptopSrc + QStringLiteral("/IMG_0300.jpg"), QByteArray("IMG_0300.jpg"))) },
            { { 2, QStringLiteral("Ben Cho") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);
    }
    QStringList laptopFilesWaiting() const
    {
        return QDir(xfr + QStringLiteral("/Batchfiles")).entryList({ QStringLiteral("_Batchfile_*_laptop.log") });
    }

    const QString families = QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (1, 'Ann', "
                                            "'Smith');"
                                            "INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (2, 'Ben', "
                                            "'Cho');");
    QString laptopSrc, laptopData;
};

TEST_F(LaptopOnEveryPc, EveryPcEndsWithTheLaptopsFilingsAndTheImporterReplaysThemOnce)
{
    const QString box = importFromLaptop().join(QStringLiteral("\n--\n"));
    // pcA holds the card: the laptop's photos went to the Trash, and are named, not counted as imported.
    EXPECT_TRUE(box.contains(QStringLiteral("0 files imported\r\nNot imported, as this computer holds them already: 3 "
                                            "were here already, the same files.\r\n\r\nHere already as the same "
                                            "file, so the Portable Copy's copy went to this computer's Trash:\r\n")))
        << box.toStdString();
    for (const QString& photo : kCard)
        EXPECT_TRUE(box.contains(QStringLiteral("\r\n") + QString(photo).replace(u'/', u'\\'))) << box.toStdString();
    EXPECT_EQ(files(src(QStringLiteral("pcA"))), sorted());
    EXPECT_EQ(files(tgt(QStringLiteral("pcA"))), copied());
    const int laptopFiles = laptopFilesDone(QStringLiteral("pcA"));
    ASSERT_GT(laptopFiles, 0);
    EXPECT_EQ(laptopFilesWaiting().size(), laptopFiles);
    // Under a closed name: the laptop's next current file never meets it.
    EXPECT_TRUE(laptopFilesWaiting().filter(QStringLiteral("_999999999999_")).isEmpty()) << laptopFilesWaiting().join(' ').toStdString();

    int taken = -1;
    importBatchfiles(QStringLiteral("pcA"), &taken);
    EXPECT_EQ(taken, 0);
    for (const QString& pc : { QStringLiteral("pcB"), QStringLiteral("pcC") }) {
        SCOPED_TRACE(pc.toStdString());
        EXPECT_FALSE(laptopFilesWaiting().isEmpty()); // until the last PC took them
        importBatchfiles(pc, &taken);
        EXPECT_EQ(taken, laptopFiles);
        EXPECT_EQ(files(src(pc)), sorted());
        EXPECT_EQ(files(tgt(pc)), copied());
        EXPECT_EQ(laptopFilesDone(pc), laptopFiles);
    }
    EXPECT_TRUE(laptopFilesWaiting().isEmpty());
    importBatchfiles(QStringLiteral("pcA"), &taken);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(laptopFilesDone(QStringLiteral("pcA")), laptopFiles);
    EXPECT_EQ(files(src(QStringLiteral("pcA"))), sorted());
}

// No to "Process it now?" keeps the laptop's files on pcA: they go on only once pcA replayed them,
// at its next exchange.
TEST_F(LaptopOnEveryPc, AFileLeftUnprocessedGoesOnOnceReplayed)
{
    importFromLaptop(true);
    EXPECT_TRUE(laptopFilesWaiting().isEmpty());
    run(QStringLiteral("pcA"), [&] {
        ProcessBatchfiles();
        EXPECT_TRUE(ExportBatchfiles(host).ran);
    });
    EXPECT_EQ(files(src(QStringLiteral("pcA"))), sorted());
    ASSERT_GT(laptopFilesDone(QStringLiteral("pcA")), 0);
    EXPECT_EQ(laptopFilesWaiting().size(), laptopFilesDone(QStringLiteral("pcA")));
    importBatchfiles(QStringLiteral("pcB"));
    EXPECT_EQ(files(tgt(QStringLiteral("pcB"))), copied());
}

// The next trip while the last one still waits on pcA: its current file, whose name the waiting one
// holds, stays on the laptop, and goes on to no other PC before pcA replayed it.
TEST_F(LaptopOnEveryPc, ATripWhoseFileNameStillWaitsOnPcAStaysOnTheLaptop)
{
    importFromLaptop(true);
    laptopSavesAgain();
    const QString current = lib_CombinePath(laptopData, QStringLiteral("_Batchfile_999999999999_laptop.log"));
    ASSERT_TRUE(QFileInfo::exists(current));
    const QString box = importFromLaptop().join(QStringLiteral("\n--\n"));
    EXPECT_TRUE(box.contains(QStringLiteral("Left in the Portable Copy's folder, as a batch file of that name still "
                                            "waited in this computer's data folder: import from the Portable Copy "
                                            "again once that one is processed:\r\n_Batchfile_999999999999_laptop.log")))
        << box.toStdString();
    EXPECT_TRUE(QFileInfo::exists(current));
    EXPECT_TRUE(files(src(QStringLiteral("pcA"))).contains(QStringLiteral("IMG_0300.jpg=IMG_0300.jpg")));
    EXPECT_EQ(files(tgt(QStringLiteral("pcA"))), copied());
    ASSERT_EQ(laptopFilesDone(QStringLiteral("pcA")), 1);
    EXPECT_EQ(laptopFilesWaiting().size(), 1);
    importBatchfiles(QStringLiteral("pcB"));
    EXPECT_EQ(laptopFilesDone(QStringLiteral("pcB")), 1);

    importFromLaptop();
    EXPECT_FALSE(QFileInfo::exists(current));
    EXPECT_TRUE(files(tgt(QStringLiteral("pcA"))).contains(QStringLiteral("Ben Cho/IMG_0300.jpg=IMG_0300.jpg")));
    importBatchfiles(QStringLiteral("pcB"));
    EXPECT_EQ(laptopFilesDone(QStringLiteral("pcB")), 2);
}

// The laptop's files whose copies to pass on cannot be kept (a full disk; here a file holds the
// folder's name) stay on the portable copy: moved to pcA and replayed, they would never reach the others.
TEST_F(LaptopOnEveryPc, FilesThatCannotBeKeptToPassOnStayOnThePortableCopy)
{
    usePc(QStringLiteral("pcA"));
    const QString keep = lib_CombinePath(GetAppDataDir(), QStringLiteral("Batchfiles to pass on"));
    write(keep, "in the way");
    const QStringList laptopFiles = QDir(laptopData).entryList({ QStringLiteral("_Batchfile_*.log") });
    ASSERT_FALSE(laptopFiles.isEmpty());
    const QString box = importFromLaptop().join(QStringLiteral("\n--\n"));
    EXPECT_TRUE(box.contains(QStringLiteral("Left on the Portable Copy, as they could not be kept here to pass on to "
                                            "the other PCs")))
        << box.toStdString();
    EXPECT_EQ(QDir(laptopData).entryList({ QStringLiteral("_Batchfile_*.log") }), laptopFiles);
    EXPECT_EQ(laptopFilesDone(QStringLiteral("pcA")), 0);
    EXPECT_TRUE(files(tgt(QStringLiteral("pcA"))).isEmpty());

    ASSERT_TRUE(QFile::remove(keep));
    importFromLaptop();
    EXPECT_EQ(files(tgt(QStringLiteral("pcA"))), copied());
    ASSERT_GT(laptopFilesDone(QStringLiteral("pcA")), 0);
    importBatchfiles(QStringLiteral("pcB"));
    EXPECT_EQ(files(src(QStringLiteral("pcB"))), sorted());
    EXPECT_EQ(files(tgt(QStringLiteral("pcB"))), copied());
}

} // namespace
} // namespace qv::test
