#include "../storage/exchange_fixture.h"
#include "allocation/save_plan.h"
#include "foundation/path_helpers.h"
#include "plan_fixture.h"
#include "save_fixture.h"
#include "yes_presenter.h"
#include "file_operation_cut.h"
#include "kill_invariant.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/portable_import.h"
#include "storage/families/database.h"
#include "storage/local/store.h"
#include "storage/replay/steps.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>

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
    // The laptop's next trip, an hour on (or in the same minute): photos of its own (IMG_0300.jpg, ...)
    // sorted into Ben Cho's folder. Its current file has the last trip's name.
    void laptopSavesAgain(int count = 1, bool anHourOn = true)
    {
        if (anHourOn)
            seams.clock.advance(3600 * 1000);
        resetStorageGlobals();
        usePc(QStringLiteral("laptop"));
        SetBatchfileName(false);
        std::vector<SavePhoto> photos;
        for (int k = 0; k < count; ++k) {
            const QString name = QStringLiteral("IMG_03%1.jpg").arg(k, 2, 10, QLatin1Char('0'));
            photos.push_back(savePhoto(qint16(k + 1), write(laptopSrc + u'/' + name, name.toUtf8())));
        }
        SavePlan plan(readSaveSettings(), photos, { { 2, QStringLiteral("Ben Cho") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, count);
    }
    QString laptopCurrent() const
    {
        return lib_CombinePath(laptopData, QStringLiteral("_Batchfile_999999999999_laptop.log"));
    }
    // pcA's processed copies of the laptop's files, by name.
    std::map<QString, QByteArray> laptopCopiesOnA()
    {
        usePc(QStringLiteral("pcA"));
        const QDir done(lib_CombinePath(GetAppDataDir(), QStringLiteral("Batchfiles Done")));
        std::map<QString, QByteArray> out;
        for (const QString& name : done.entryList({ QStringLiteral("*_laptop.log") }, QDir::Files))
            out[name] = TempTree::read(done.filePath(name));
        return out;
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


// The lines of a batch file or processed copy that say what it does: no processed count, no results.
QStringList commandsOf(const QByteArray& bytes)
{
    QStringList lines = splitBatchLines(bytes);
    if (lines.size() > 2)
        lines.removeAt(2);
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Results: ")); });
    return lines;
}

struct Trip {
    const char* name;
    int photos; // of the second trip
    bool anHourOn; // or replayed in the minute of the first trip's replay
    bool beginsAsTheFirst; // the second trip's file starts with the first trip's lines
};

class LaptopTrips : public LaptopOnEveryPc, public ::testing::WithParamInterface<Trip> {
protected:
    // The first trip replayed on pcA, the second saved on the laptop; pcA's copy of the first.
    std::map<QString, QByteArray> firstTripThenSecondSaved()
    {
        const QStringList firstLines = splitBatchLines(TempTree::read(laptopCurrent()));
        importFromLaptop();
        const auto first = laptopCopiesOnA();
        laptopSavesAgain(GetParam().photos, GetParam().anHourOn);
        if (GetParam().beginsAsTheFirst) {
            QStringList lines = splitBatchLines(TempTree::read(laptopCurrent()));
            lines = lines.mid(0, 3) + firstLines.mid(3) + lines.mid(3);
            write(laptopCurrent(), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        }
        secondFile = TempTree::read(laptopCurrent());
        return first;
    }
    // pcA holds the first trip's copy as it was and one of the second trip that records its lines alone.
    void expectOneCopyATrip(const std::map<QString, QByteArray>& first, bool cut)
    {
        const auto copies = laptopCopiesOnA();
        QByteArray all;
        for (const auto& [name, bytes] : copies)
            all += name.toUtf8() + ":\n" + bytes;
        ASSERT_EQ(copies.size(), 2u) << all.toStdString();
        const auto& [firstName, firstBytes] = *first.begin();
        ASSERT_TRUE(copies.count(firstName));
        EXPECT_EQ(copies.at(firstName), firstBytes);
        for (const auto& [name, bytes] : copies) {
            if (name == firstName)
                continue;
            EXPECT_EQ(commandsOf(bytes), commandsOf(secondFile));
            if (!cut) {
                EXPECT_FALSE(bytes.contains(kOutcomeDoneBeforeCut)) << bytes.toStdString();
            }
        }
        for (int k = 0; k < GetParam().photos; ++k) {
            const QString name = QStringLiteral("IMG_03%1.jpg").arg(k, 2, 10, QLatin1Char('0'));
            EXPECT_TRUE(files(tgt(QStringLiteral("pcA"))).contains(QStringLiteral("Ben Cho/") + name + u'=' + name));
        }
    }
    QByteArray secondFile;
};

// The laptop's current file has one name on every trip: the replay of the next trip on pcA takes
// nothing of the last trip's processed copy, and leaves it as it was.
TEST_P(LaptopTrips, EachTripKeepsItsOwnProcessedCopy)
{
    const auto first = firstTripThenSecondSaved();
    ASSERT_EQ(first.size(), 1u);
    importFromLaptop();
    EXPECT_FALSE(QFileInfo::exists(laptopCurrent()));
    expectOneCopyATrip(first, false);
}

// The next trip's replay killed at any file operation and run again: the same.
TEST_P(LaptopTrips, ANextTripsReplayKilledAnywhereKeepsOneCopyATrip)
{
    const auto first = firstTripThenSecondSaved();
    ASSERT_EQ(first.size(), 1u);
    importFromLaptop(true); // the file waits in pcA's data folder
    LocalStore::closeAll();
    QTemporaryDir keep;
    const QString saved = keep.filePath(QStringLiteral("tree"));
    const auto copyTree = [](const QString& from, const QString& to) {
        QDir(to).removeRecursively();
        QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QDir().mkpath(to);
        QDirIterator dirs(from, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (dirs.hasNext())
            QDir().mkpath(to + u'/' + QDir(from).relativeFilePath(dirs.next()));
        while (it.hasNext()) {
            const QString p = it.next();
            QFile::copy(p, to + u'/' + QDir(from).relativeFilePath(p));
        }
    };
    copyTree(tree.path(), saved);
    // A copy killed leaves its temporary, which the next start clears.
    const auto kept = [](QStringList found) {
        found.removeIf([](const QString& f) { return isLeftTemporary(QFileInfo(f.section(u'=', 0, 0)).fileName()); });
        return found;
    };
    const auto replay = [&] { run(QStringLiteral("pcA"), [] { ProcessBatchfiles(); }); LocalStore::closeAll(); };
    armFileOperationCut(FileCut::Count, 0);
    replay();
    const int operations = disarmFileOperationCut();
    ASSERT_GT(operations, 10);
    expectOneCopyATrip(first, false);
    const QStringList uncutTgt = files(tgt(QStringLiteral("pcA"))), uncutSrc = files(src(QStringLiteral("pcA")));
    for (int at = 0; at < operations; ++at) {
        SCOPED_TRACE("killed at " + std::to_string(at));
        copyTree(saved, tree.path());
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(FileCut::Kill, at);
            replay();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        replay(); // the next start
        expectOneCopyATrip(first, true);
        EXPECT_EQ(kept(files(tgt(QStringLiteral("pcA")))), uncutTgt);
        EXPECT_EQ(kept(files(src(QStringLiteral("pcA")))), uncutSrc);
        if (::testing::Test::HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Trips, LaptopTrips,
    ::testing::Values(Trip { "Shorter", 1, true, false }, Trip { "Longer", 5, true, false },
        Trip { "InTheSameMinute", 1, false, false }, Trip { "BeginningAsTheFirst", 2, true, true }),
    [](const ::testing::TestParamInfo<Trip>& info) { return std::string(info.param.name); });
} // namespace
} // namespace qv::test
