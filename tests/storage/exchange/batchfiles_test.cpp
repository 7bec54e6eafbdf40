/*
 * Moves batch files between the PCs of a test tree through a shared transfer folder and checks
 * what arrives. A test writes batch files as one PC, lets ExportBatchfiles move them to the
 * Batchfiles folder, changes PC with switchTo and lets ImportBatchfiles fetch them, while a
 * refresh hook can replay their commands on the receiving side. The tests share the fixture's
 * state: the current PC, a settable clock, the queue of answers and the host that keeps status
 * lines and counts refreshes. Answers must be queued before the call that asks for them. Name
 * clashes, cut imports and absent folders are covered too.
 */
#include "exchange_fixture.h"
#include "kill_trial.h"
#include "foundation/path_helpers.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/cd_web.h"
#include "storage/exchange/common.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/exchange/unallocated.h"
#include "storage/globals.h"

using namespace qv;
using namespace qv::test;

namespace {

class ExchangeBatchTest : public ExchangeTest {
protected:
    // A save on this PC: the family copy, the tagged source name, and both commands in its batch file.
    void save(const QString& rel, const QString& family, const QString& tagged)
    {
        // The path is taken before the rename at the end, and both commands use it: the other PC
        // still holds the photo under its untagged name, so that is the name a replay can find.
        const QString photo = src(current, rel);
        const QString copy = tgt(current, family + u'/' + QFileInfo(photo).fileName());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(photo, copy));
        BatchFileWriter w;
        ASSERT_TRUE(
            w.open(setBatchfileNameIn(GetAppDataDir(), current, false, seams.clock.now()), src(current), tgt(current)));
        // CS stands before NS, the order in which the save works: once NS has given the photo its
        // tagged name, the path that CS copies from no longer exists.
        ASSERT_TRUE(w.add(BatchCode::CS, { photo, copy }));
        ASSERT_TRUE(w.add(BatchCode::NS, { photo, tagged }));
        w.close();
        ASSERT_TRUE(QFile::rename(photo, QFileInfo(photo).dir().filePath(tagged)));
    }
    // Refresh on PC B replays the batch files now in its data folder.
    void replayOnRefresh()
    {
        // The hook only stores the work. Settings are read when the refresh runs, so the replay
        // uses the folders of the PC that is current then. It gets a host of its own, which keeps
        // its calls out of the status lines and refresh count checked on host.
        host.onRefresh = [this] {
            ReplaySettings s = replaySettingsHere();
            FsReplayOps ops;
            RecordingHost replayHost;
            runBatchReplay(s, ops, replayHost);
        };
    }
    QString mailbox() const { return xfr + QStringLiteral("/Batchfiles"); }
};

TEST_F(ExchangeBatchTest, CommandsOfOnePcReachTheOtherAndAreReplayed)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    for (const char* pc : { "pcA", "pcB" }) {
        write(src(QLatin1String(pc), QStringLiteral("2025/a.jpg")), "photo a");
        write(src(QLatin1String(pc), QStringLiteral("b.jpg")), "photo b");
    }
    answer({ MsgAnswer::Yes }); // create the missing transfer folder
    save(QStringLiteral("2025/a.jpg"), QStringLiteral("Ann Lee"), QStringLiteral("a(#1#).jpg"));
    seams.clock.current = seams.clock.current.addSecs(60);
    // Closing the first file at 10:00:30 leaves the current name free, so the second save starts a
    // new file. The export then finds one closed and one current file, which makes the count of 2
    // below.
    setBatchfileNameIn(GetAppDataDir(), current, true, seams.clock.current.addSecs(-30)); // an older closed file
    save(QStringLiteral("b.jpg"), QStringLiteral("Bo"), QStringLiteral("b(#2#).jpg"));
    write(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcC.log"), "other PC");
    write(GetAppDataDir() + QStringLiteral("/_Flag_SrcDirChg.log"), "..\\old\\src\r\n..\\new\\src\r\n");
    // Entries are path=content relative to the target folder, so this list can be compared with
    // pcB's folder after the import.
    const QStringList onA = files(tgt(QStringLiteral("pcA")));

    const ExchangeOutcome exported = ExportBatchfiles(host);
    EXPECT_EQ(exported.count, 2);
    EXPECT_EQ(host.status.value(0), QStringLiteral("2 files exported"));
    EXPECT_EQ(QDir(GetAppDataDir()).entryList({ QStringLiteral("_Batchfile_*") }, QDir::Files),
        QStringList { QStringLiteral("_Batchfile_260101000000_pcC.log") }); // other PCs' files stay
    EXPECT_EQ(QDir(mailbox()).entryList({ QStringLiteral("_Batchfile_*pcA.log") }, QDir::Files).size(), 2);
    // Each record is the file's name with the export's minute in front: 10:00:00 plus 60 seconds
    // on 14 March 2026 gives 2603141001.
    EXPECT_EQ(QDir(GetAppDataDir() + QStringLiteral("/Batchfiles Done"))
                  .entryList({ QStringLiteral("2603141001_Batchfile_*_pcA.log") }, QDir::Files)
                  .size(),
        2);
    EXPECT_TRUE(QFileInfo::exists(mailbox() + QStringLiteral("/_Flag_SrcDirChg.log")));

    switchTo(QStringLiteral("pcB"));
    // A file under pcB's own name waits in the mailbox too. The import must leave it for the other
    // PCs, so it is the one file still listed there afterwards.
    write(mailbox() + QStringLiteral("/_Batchfile_260101000000_pcB.log"), "B's own, not yet fetched");
    replayOnRefresh();
    seams.presenter.requests.clear();
    const ExchangeOutcome imported = ImportBatchfiles(host);
    EXPECT_EQ(imported.count, 2);
    // Two files came in, but the host is refreshed once for the whole import, not once per file.
    EXPECT_EQ(host.refreshes, 1);
    ASSERT_FALSE(texts().isEmpty());
    EXPECT_EQ(texts().at(0),
        QStringLiteral("** WARNING **\r\nIt appears the Source Dir was changed on the other computer.\r\n"
                       "..\\old\\src --> ..\\new\\src\r\nPlease check the following dialogs carefully in case you "
                       "need to change your Source Dir before continuing."));
    EXPECT_FALSE(QFileInfo::exists(mailbox() + QStringLiteral("/_Flag_SrcDirChg.log")));
    EXPECT_EQ(
        QDir(mailbox()).entryList(QDir::Files), QStringList { QStringLiteral("_Batchfile_260101000000_pcB.log") });

    EXPECT_EQ(files(tgt(QStringLiteral("pcB"))), onA);
    EXPECT_EQ(files(src(QStringLiteral("pcB"))),
        (QStringList { QStringLiteral("2025/a(#1#).jpg=photo a"), QStringLiteral("b(#2#).jpg=photo b") }));

    // Nothing more waiting: no refresh.
    EXPECT_EQ(ImportBatchfiles(host).count, 0);
    EXPECT_EQ(host.status.last(), QStringLiteral("0 files imported"));
    EXPECT_EQ(host.refreshes, 1);
}

TEST_F(ExchangeBatchTest, MovesNeverReplaceAFileAlreadyThere)
{
    QDir().mkpath(mailbox());
    const QString name = QStringLiteral("_Batchfile_260101000000_pcA.log");
    write(GetAppDataDir() + u'/' + name, "new");
    write(mailbox() + u'/' + name, "waiting");
    const ExchangeOutcome out = ExportBatchfiles(host);
    // count takes in the file that could not be moved: 1 tried less 1 failed gives the 0 in the
    // status line. Overwriting the waiting file would lose commands the other PC has not fetched,
    // so both keep their content.
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(TempTree::read(mailbox() + u'/' + name), "waiting");
    EXPECT_EQ(TempTree::read(GetAppDataDir() + u'/' + name), "new");
    EXPECT_EQ(host.status.value(0), QStringLiteral("0 files exported (1 could not be moved)"));

}

// Another PC's file under a name already taken in the data folder: the same file is taken as it is,
// another comes in under the next free name that sorts after it, and a name with no next one waits.
// Whatever cuts the take, each file is here or still waiting in the transfer folder.
TEST_F(ExchangeBatchTest, ATakeNeverLosesAFileOfANameTakenHere)
{
    switchTo(QStringLiteral("pcB"));
    const QString data = GetAppDataDir();
    const QString clash = QStringLiteral("_Batchfile_260101000000_pcX.log");
    const QString same = QStringLiteral("_Batchfile_260101000100_pcX.log");
    // This local hides the fixture's current and holds a file name here. Twelve nines are the
    // highest number the name can take, so no free name sorts after it and the incoming file has
    // to wait.
    const QString current = QStringLiteral("_Batchfile_999999999999_pcX.log");
    // Each run needs the same start. The whole transfer folder goes, with any marks in it, and the
    // filter with a leading star and Hidden also catches temporary copies that a cut import leaves
    // in the data folder.
    const auto setUp = [&] {
        QDir(xfr).removeRecursively();
        QDir().mkpath(mailbox());
        for (const QString& f : QDir(data).entryList({ QStringLiteral("*_Batchfile_*") }, QDir::Files | QDir::Hidden))
            QFile::remove(data + u'/' + f);
        write(data + u'/' + clash, "here");
        // With 000000 and 000001 both taken, the first free name after the clash ends in 000002.
        write(data + QStringLiteral("/_Batchfile_260101000001_pcX.log"), "here too");
        write(mailbox() + u'/' + clash, "incoming");
        write(data + u'/' + same, "same");
        write(mailbox() + u'/' + same, "same");
        write(data + u'/' + current, "older current");
        write(mailbox() + u'/' + current, "newer current");
    };
    // Where each incoming file is: "here", "waiting", or "lost".
    const auto whereIs = [&](const QString& name, const QByteArray& content) {
        // Looks by content, since an import may give the file another name. The filter starts at
        // _Batchfile_, so a half-finished .import- copy does not count as here.
        for (const QString& f : QDir(data).entryList({ QStringLiteral("_Batchfile_*") }, QDir::Files)) {
            if (TempTree::read(data + u'/' + f) == content)
                return QStringLiteral("here");
        }
        return TempTree::read(mailbox() + u'/' + name) == content ? QStringLiteral("waiting") : QStringLiteral("lost");
    };

    setUp();
    // Three files wait: clash and same are taken and current is not, so the status reads 3 less 1,
    // which is 2.
    EXPECT_EQ(ImportBatchfiles(host).failed, 1);
    EXPECT_EQ(host.status.last(), QStringLiteral("2 files imported (1 could not be moved)"));
    ImportBatchfiles(host);
    EXPECT_EQ(TempTree::read(data + u'/' + clash), "here");
    EXPECT_EQ(TempTree::read(data + QStringLiteral("/_Batchfile_260101000001_pcX.log")), "here too");
    EXPECT_EQ(TempTree::read(data + QStringLiteral("/_Batchfile_260101000002_pcX.log")), "incoming");
    EXPECT_FALSE(QFileInfo::exists(mailbox() + u'/' + clash));
    EXPECT_FALSE(QFileInfo::exists(mailbox() + u'/' + same)); // taken: the copy here is that file
    EXPECT_EQ(TempTree::read(data + u'/' + current), "older current");
    EXPECT_EQ(TempTree::read(mailbox() + u'/' + current), "newer current");

    setUp();
    // One full import gives the number of file operations; the loop then cuts an import at each of
    // them, from 0 to ops - 1. With a count of 0 the loop would pass without testing anything,
    // hence the assertion.
    const int ops = fileOperationsInChild([&] { ImportBatchfiles(host); });
    ASSERT_GT(ops, 0);
    for (int at = 0; at < ops; ++at) {
        SCOPED_TRACE(at);
        setUp();
        EXPECT_TRUE(killAtFileOperation(at, [&] { ImportBatchfiles(host); }));
        // After the cut the file may be on either side. The uninterrupted import that follows must
        // bring it in without touching the files that already held their names.
        EXPECT_NE(whereIs(clash, "incoming"), QStringLiteral("lost"));
        ImportBatchfiles(host);
        EXPECT_EQ(whereIs(clash, "incoming"), QStringLiteral("here"));
        EXPECT_EQ(TempTree::read(data + u'/' + clash), "here");
        EXPECT_EQ(TempTree::read(data + u'/' + same), "same");
        EXPECT_EQ(whereIs(current, "newer current"), QStringLiteral("waiting"));
    }

    // An earlier build marked the file taken before its copy had its name, and was cut there.
    setUp();
    // Builds that state by hand: a mark of pcB tied to the identity of the waiting file, and a
    // full copy still under its temporary name. The import must not take the mark as proof of
    // arrival; the content has to end up under 000002.
    const QString marked = mailbox() + u'/' + clash;
    ASSERT_TRUE(setTakenMark(marked, QStringLiteral("pcB"), sharedFileIdentity(marked)));
    ASSERT_TRUE(QFile::copy(marked, data + QStringLiteral("/.import-") + clash));
    ImportBatchfiles(host);
    EXPECT_EQ(TempTree::read(data + QStringLiteral("/_Batchfile_260101000002_pcX.log")), "incoming");
    EXPECT_EQ(TempTree::read(data + u'/' + clash), "here");
}

// An export cut short after its record of a batch file was made, repeated a minute later: the
// file is moved, and "Batchfiles Done" keeps its one record. A changed file gets a new one.
TEST_F(ExchangeBatchTest, ARepeatedExportKeepsOneRecordPerBatchFile)
{
    QDir().mkpath(xfr);
    const QString done = GetAppDataDir() + QStringLiteral("/Batchfiles Done");
    const QString name = QStringLiteral("_Batchfile_260314095900_pcA.log");
    write(GetAppDataDir() + u'/' + name, "h1\r\nh2\r\nh3\r\n");
    write(done + QStringLiteral("/2603140959") + name, "h1\r\nh2\r\nh3\r\n"); // the cut export's record
    const QString changed = QStringLiteral("_Batchfile_260314095901_pcA.log");
    write(GetAppDataDir() + u'/' + changed, "new\r\n");
    write(done + QStringLiteral("/2603140959") + changed, "old\r\n");
    answer({ MsgAnswer::Yes }); // the Batchfiles folder below the transfer folder
    EXPECT_EQ(ExportBatchfiles(host).count, 2);
    EXPECT_TRUE(QFileInfo::exists(mailbox() + u'/' + name));
    // The star covers whatever time stands in front, so the sizes count all records of a file: 1
    // where the earlier record still fits, 2 where the old one stays beside the new.
    EXPECT_EQ(QDir(done).entryList({ QLatin1Char('*') + name }, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(done).entryList({ QLatin1Char('*') + changed }, QDir::Files).size(), 2);
}

TEST_F(ExchangeBatchTest, ExportClosesTheCurrentFileOnlyWhileThereIsOne)
{
    QDir().mkpath(mailbox());
    // An empty name means that there is no current file. The export must not make one up, yet the
    // closed file from before still goes out.
    gstrBatchfile.clear(); // batch files off
    const QString stale = write(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcA.log"), "old");
    EXPECT_EQ(ExportBatchfiles(host).count, 1);
    EXPECT_EQ(gstrBatchfile, QString());
    EXPECT_FALSE(QFileInfo::exists(stale));

    SetBatchfileName(false); // on
    const QString current = write(gstrBatchfile, "current");
    EXPECT_EQ(ExportBatchfiles(host).count, 1);
    // The current name stays in use although the file itself has left under another one. The 2
    // files in the mailbox are this one and the stale one.
    EXPECT_EQ(gstrBatchfile, current);
    EXPECT_FALSE(QFileInfo::exists(current)); // closed under its time, then exported
    EXPECT_EQ(QDir(mailbox()).entryList({ QStringLiteral("_Batchfile_*_pcA.log") }, QDir::Files).size(), 2);
}

TEST_F(ExchangeBatchTest, ALinkInTheMailboxIsNotImported)
{
    // The link gets a name that an import would accept, so being a link is what keeps it out. It
    // is also left in place, and with nothing taken there is no refresh.
    const QString outside = write(tree.path(QStringLiteral("outside.log")), "not a batch file");
    QDir().mkpath(mailbox());
    const QString link = mailbox() + QStringLiteral("/_Batchfile_260101000000_pcX.log");
    ASSERT_TRUE(QFile::link(outside, link));
    switchTo(QStringLiteral("pcB"));
    EXPECT_EQ(ImportBatchfiles(host).count, 0);
    EXPECT_FALSE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_260101000000_pcX.log")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(host.refreshes, 0);
}

// A folder on a drive that is not there: its drive (lib_DriveFromPath) is named and nothing else is asked.
TEST_F(ExchangeBatchTest, MissingDriveIsNamed)
{
    const QString drive = QStringLiteral("/mnt/qv-no-such-drive");
    // Both folders lie below the drive, so the messages have to cut the path back to the drive
    // itself.
    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nBatchXfrDir=%2/xfr\r\nCdTgtDir=%2/cd\r\n"
                                 "CdMinDate=20000101 000000\r\nCdMaxDate=20991231 235959\r\n")
                      .arg(src(current), drive));
    const struct {
        const char* name;
        std::function<ExchangeOutcome()> run;
        std::vector<MsgAnswer> answers; // the questions before the drive test
        const char* prefix;
    } cases[] = {
        { "export batch files", [this] { return ExportBatchfiles(host); }, {}, "Batch Transfer Dir drive (" },
        { "import batch files", [this] { return ImportBatchfiles(host); }, {}, "Batch Transfer Dir drive (" },
        { "export unallocated", [this] { return ExportUnallocated(host); }, {}, "Batch Transfer Dir drive (" },
        { "import unallocated", [this] { return ImportUnallocated(host); }, { MsgAnswer::Yes },
            "Batch Transfer Dir drive (" },
        { "CD", [this] { return PrepCopyToCD(host); }, { MsgAnswer::Yes }, "Cd Target Dir drive (" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        for (MsgAnswer a : c.answers)
            seams.presenter.answers.push_back(a);
        EXPECT_FALSE(c.run().ran);
        // One box beyond the queued answers: the CD case has 1 answer and so 2 texts, the question
        // and then the drive message. A further question, such as one to create the folder, would
        // raise the number.
        EXPECT_EQ(texts().size(), c.answers.size() + 1);
        EXPECT_EQ(texts().last(), QLatin1String(c.prefix) + drive + QStringLiteral(") does not exist"));
    }
    EXPECT_FALSE(QFileInfo::exists(drive));
}

TEST_F(ExchangeBatchTest, MissingTransferFolder)
{
    answer({ MsgAnswer::No });
    EXPECT_FALSE(ExportBatchfiles(host).ran);
    // The transfer folder itself is absent: perhaps a share not connected.
    EXPECT_TRUE(texts().value(0).startsWith(QStringLiteral("Batch Transfer Dir (") + mailbox()
        + QStringLiteral(") not found. Do you want to create it?\r\n\r\nThe settings already name this folder")));
    EXPECT_FALSE(QFileInfo::exists(mailbox()));

    // Export offers to create the folder, while import only reports that it is absent. The text is
    // at index 1 because the export's question is still in the list.
    EXPECT_FALSE(ImportBatchfiles(host).ran);
    EXPECT_EQ(texts().value(1), QStringLiteral("Batch Transfer Dir (") + mailbox() + QStringLiteral(") not found."));

    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\nBatchXfrDir=\r\n"));
    seams.presenter.requests.clear();
    EXPECT_FALSE(ExportBatchfiles(host).ran);
    EXPECT_FALSE(ImportBatchfiles(host).ran);
    EXPECT_TRUE(texts().isEmpty());
}

TEST(ExchangeNames, OwnBatchFilesIgnoreCaseAndTakeTheNameLiterally)
{
    EXPECT_TRUE(exchange::isOwnBatchFileName(QStringLiteral("_batchfile_260101000000_PCA.LOG"), QStringLiteral("pcA")));
    EXPECT_TRUE(
        exchange::isOwnBatchFileName(QStringLiteral("_Batchfile_999999999999_pc#1.log"), QStringLiteral("pc#1")));
    // If # stood for any digit, as in some patterns, pc#1 would match pc11 and another PC's file
    // would pass as this PC's own.
    EXPECT_FALSE(
        exchange::isOwnBatchFileName(QStringLiteral("_Batchfile_999999999999_pc11.log"), QStringLiteral("pc#1")));
    // Eleven digits instead of twelve are refused, and so is a name with a letter between the
    // underscore and the PC name.
    EXPECT_FALSE(exchange::isOwnBatchFileName(QStringLiteral("_Batchfile_99999999999_pcA.log"), QStringLiteral("pcA")));
    EXPECT_FALSE(
        exchange::isOwnBatchFileName(QStringLiteral("_Batchfile_999999999999_xpcA.log"), QStringLiteral("pcA")));
}

} // namespace

// Two PCs with names as long as Options takes (one of letters of two bytes each): their batch files,
// the markers each puts on the other's and the copies' temporary names all fit a file name, and the
// saves reach the other PC both ways.
TEST_F(ExchangeBatchTest, TwoPcsWithTheLongestNamesExchangeBothWays)
{
    // The limit is in UTF-8 bytes: the first letter takes two, so half as many fill it, while b
    // takes one. The assertion in the loop holds only for an even limit.
    const QString longName[2] = { QString(kPcNameMaxBytes / 2, u'\u00e9'), QString(kPcNameMaxBytes, u'b') };
    // The tree keeps short folder names while the settings carry the long PC names. save takes the
    // PC name from current, so the loop below repeats its steps with longName instead.
    const QString folder[2] = { QStringLiteral("pcA"), QStringLiteral("pcB") };
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    QDir().mkpath(mailbox());
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(longName[p].toUtf8().size(), kPcNameMaxBytes);
        switchTo(folder[p]);
        writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nBatchXfrDir=%4\r\n"
                                     "CreateBatchs=1\r\n")
                          .arg(longName[p], src(folder[p]), tgt(folder[p]), xfr));
        switchTo(folder[p]);
        for (int q = 0; q < 2; ++q)
            write(src(folder[p], QStringLiteral("from%1.jpg").arg(q)), "photo " + QByteArray::number(q));
    }
    replayOnRefresh();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p == 0 ? "from the first" : "from the second");
        switchTo(folder[p]);
        const QString photo = src(folder[p], QStringLiteral("from%1.jpg").arg(p));
        const QString copy = tgt(folder[p], QStringLiteral("Ann/from%1.jpg").arg(p));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(photo, copy));
        BatchFileWriter w;
        ASSERT_TRUE(w.open(setBatchfileNameIn(GetAppDataDir(), longName[p], false, seams.clock.now()), src(folder[p]),
            tgt(folder[p])));
        ASSERT_TRUE(w.add(BatchCode::CS, { photo, copy }));
        ASSERT_TRUE(w.add(BatchCode::NS, { photo, QStringLiteral("from%1(#1#).jpg").arg(p) }));
        w.close();
        ASSERT_TRUE(QFile::rename(photo, src(folder[p], QStringLiteral("from%1(#1#).jpg").arg(p))));
        seams.clock.current = seams.clock.current.addSecs(60);
        EXPECT_EQ(ExportBatchfiles(host).count, 1);
        switchTo(folder[1 - p]);
        EXPECT_EQ(ImportBatchfiles(host).count, 1);
        EXPECT_TRUE(QFileInfo::exists(src(folder[1 - p], QStringLiteral("from%1(#1#).jpg").arg(p))));
        EXPECT_EQ(TempTree::read(tgt(folder[1 - p], QStringLiteral("Ann/from%1.jpg").arg(p))),
            "photo " + QByteArray::number(p));
    }
    // Each file taken by the other went from the mailbox, its markers with it.
    for (int p = 0; p < 2; ++p) {
        // Gives each PC one more import before the mailbox is checked. Hidden files are listed as
        // well, so a marker left behind would fail the check.
        switchTo(folder[p]);
        ImportBatchfiles(host);
    }
    EXPECT_EQ(
        QDir(mailbox()).entryList({ QStringLiteral("*_Batchfile_*") }, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(texts().filter(QStringLiteral("too long")).isEmpty()) << texts().join('\n').toStdString();
}
