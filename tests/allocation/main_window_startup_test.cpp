/*
 * Tests the main window's life from start-up to shut-down, with the commands and settings that
 * depend on them. Most tests prepare a database, settings files or the remains of an interrupted
 * run on disk, run Form_Load directly or through the fixture's load, and then read the widgets,
 * the files and the message boxes the fake presenter recorded. A fatal end is turned into a
 * ProgramEnded exception, so a test can look at what was left behind. Tests that start the window
 * more than once drop the window and, where the database file or the case changes, close the
 * database between the runs. The last test runs the built program as a separate process and ends
 * it by a signal.
 */
#include "admin/frm_debug.h"
#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/recovery_journal.h"
#include "allocation/save_journal.h"
#include "foundation/globals.h"
#include "imaging/large_pic_form.h"
#include "imaging/thumbnail_generator.h"
#include "imaging_fakes.h"
#include "main_window_fixture.h"
#include "platform/profile_strings.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "storage/settings.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace qv {
namespace {

using test::MainWindowTest;
using test::ProgramEnded;

// The database check has to come before the trace file is replaced: the earlier run's text must
// still be there after the fatal end, and no second box may follow the first.
TEST_F(MainWindowTest, MissingDatabaseShowsOnlyTheFatalBoxAndKeepsThePreviousTrace)
{
    QFile::remove(dbPath());
    const QString trace = GetDebugFilePath();
    tree.write(relative(trace), "previous run\r\n");
    settingsWith({});
    window = std::make_unique<frmMain>();
    EXPECT_THROW(window->Form_Load(), ProgramEnded);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith("Fatal Error: database file not found\n"));
    EXPECT_TRUE(seams.presenter.requests[0].text.endsWith(dbPath()));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(test::TempTree::read(trace), "previous run\r\n");
    EXPECT_FALSE(gblnFormLoaded);
}

TEST_F(MainWindowTest, ADatabaseThatWillNotOpenEndsWithItsMessageAndNothingOpen)
{
    QFile::remove(dbPath());
    // 4096 bytes of one repeated value: the file exists, so the missing-file check passes, but its
    // contents are no database.
    tree.write(relative(dbPath()), QByteArray(4096, '\x5a'));
    settingsWith({});
    window = std::make_unique<frmMain>();
    EXPECT_THROW(window->Form_Load(), ProgramEnded);
    // Only the last box is compared, since the attempts at opening and repair may show others
    // before it.
    ASSERT_FALSE(seams.presenter.requests.empty());
    EXPECT_TRUE(seams.presenter.requests.back().text.startsWith(
        "Fatal Error: could not establish database integrity, repair failed"));
    EXPECT_EQ(gobjDbConn, nullptr);
    EXPECT_FALSE(gblnFormLoaded);
}

TEST_F(MainWindowTest, GarbledSettingsFilesStartWithDefaultsAndAreNotHalfRewritten)
{
    // The length is passed explicitly because the data begins with a zero byte, where a plain C
    // string would end at once.
    const QByteArray garbage("\x00\xff\xfe[Settings\r\n==\r\nFormRectMn=;;;;\r\n\x01\x02", 36);
    const struct {
        bool admin;
    } cases[] = { { false }, { true } };
    // The user's settings file is garbled in both cases; in the second the admin file is garbled
    // too. The admin file must come back byte for byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.admin);
        const QString file = c.admin ? GetAdminSettingsFilePath() : GetSettingsFilePath();
        tree.write(relative(GetSettingsFilePath()), garbage);
        if (c.admin)
            tree.write(relative(file), garbage);
        window = std::make_unique<frmMain>();
        window->Form_Load();
        EXPECT_TRUE(gblnFormLoaded);
        EXPECT_TRUE(window->isVisible());
        if (c.admin) {
            EXPECT_EQ(test::TempTree::read(file), garbage);
        }
        // Start-up may store settings of its own here, so a changed file is accepted as long as
        // the first eight bytes of the garbage are still in front.
        const QByteArray after = test::TempTree::read(GetSettingsFilePath());
        EXPECT_TRUE(after.startsWith(garbage.left(8)) || after == garbage) << after.toStdString();
        // Undoes the start completely, the admin file and the loaded flag included, so that the
        // next case begins as a first start.
        window.reset();
        CloseDatabase();
        QFile::remove(GetAdminSettingsFilePath());
        gblnFormLoaded = false;
    }
}

TEST_F(MainWindowTest, ShiftAtStartUpOpensTheMaintenanceWindowFirst)
{
    // Shift is held before the load, as start-up looks at the keys while it runs. The normal
    // window must still come up after the maintenance window.
    seams.keys.held = Qt::ShiftModifier;
    load();
    EXPECT_NE(loadedDebugForm(), nullptr);
    EXPECT_TRUE(gblnFormLoaded);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, StartUpPlacesTheWindowFromTheSavedRectangleOrCentresIt)
{
    // The window is 800 by 760 on a first screen of 1920 by 1040, so centred means (1920 - 800) /
    // 2 = 560 and (1040 - 760) / 2 = 140.
    const QRect centred(560, 140, 800, 760);
    // The saved text is bottom;left;right;top. "600;100;900;50" thus gives left 100, top 50, width
    // 900 - 100 = 800 and height 600 - 50 = 550. Text with missing or unreadable parts falls back
    // to the centre. Negative values are legal where a screen covers them.
    const struct {
        const char* saved;
        QRect expected;
    } cases[] = {
        { "600;100;900;50", QRect(100, 50, 800, 550) }, { "", centred }, { "rubbish", centred }, { "600;100", centred },
        { "5600;4100;4900;5050", centred }, // on no screen
        { "50;100;900;50", centred }, // no height
        { "700;-1700;-900;100", QRect(-1700, 100, 800, 600) }, // a monitor left of the primary one
    };
    placement.screens = { QRect(0, 0, 1920, 1040), QRect(-1920, 0, 1920, 1080) };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        settingsWith(QStringLiteral("FormRectMn=%1\r\n").arg(QLatin1String(c.saved)));
        window = std::make_unique<frmMain>();
        // Sets the size that centring works with; a saved rectangle replaces it.
        window->resize(800, 760);
        // Forgets the rectangles recorded so far, so that the one compared comes from this
        // Form_Load.
        placement.rects.clear();
        window->Form_Load();
        EXPECT_EQ(placement.outerRect(*window), c.expected);
        window.reset();
        CloseDatabase();
    }
}

TEST_F(MainWindowTest, StartUpWritesItsTraceLinesShowsTitleAndVersionAndEndsLoaded)
{
    tree.write(relative(GetDebugFilePath()), "previous run\r\n");
    window = std::make_unique<frmMain>();
    // The same paint event is sent before and after the load. Before, it has to switch the
    // hourglass on; after, it must leave it off.
    QPaintEvent paint(QRect(0, 0, 10, 10));
    QCoreApplication::sendEvent(window.get(), &paint);
    EXPECT_TRUE(gblnHourglass); // repaints during start-up keep the hourglass
    settingsWith({});
    window->Form_Load();

    EXPECT_TRUE(gblnFormLoaded);
    EXPECT_TRUE(window->startupFinished());
    EXPECT_FALSE(gblnHourglass);
    QCoreApplication::sendEvent(window.get(), &paint);
    EXPECT_FALSE(gblnHourglass);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(gobjDbConn, nullptr);
    EXPECT_NE(window->m_Undos, nullptr);
    ASSERT_NE(gobjThumbGen, nullptr);
    EXPECT_EQ(gobjThumbGen->Options(), 0x24);
    EXPECT_EQ(gobjThumbGen->DesiredWidth(), 96);
    EXPECT_EQ(gobjThumbGen->DesiredHeight(), 96);
    EXPECT_EQ(window->m_PicMaxW, window->ui->imgPic->width());
    EXPECT_EQ(window->m_PicMaxH, window->ui->imgPic->height());
    // The title ends in a space, and the version label in ten of them; both are part of the
    // expected text.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvantelmisk "));
    EXPECT_TRUE(window->ui->lblVersion->text().endsWith(
        QStringLiteral("v%1.%2").arg(QV_VERSION_MAJOR).arg(QV_VERSION_MINOR) + QString(10, ' ')));

    const QString log = QString::fromUtf8(test::TempTree::read(GetDebugFilePath()));
    EXPECT_FALSE(log.contains("previous run"));
    EXPECT_FALSE(seams.recycleBin.trashed.contains(GetDebugFilePath())); // removed, not sent to the Trash
    // Matches a step name, a colon, a space, a tab and a time with hundredths, such as
    // "OpenDatabase: \t00:00:01.25", closed by CR LF. The names are collected in file order, so
    // the comparison checks the sequence as well as the format.
    const QRegularExpression timing(
        QStringLiteral("(CleanupOldBatchfiles|OpenDatabase): \\t\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\r\\n"));
    QStringList steps;
    for (auto it = timing.globalMatch(log); it.hasNext();)
        steps << it.next().captured(1);
    EXPECT_EQ(steps, QStringList({ "CleanupOldBatchfiles", "OpenDatabase" }));
    // Also fails when InitBatchfile is missing, because indexOf then gives -1.
    EXPECT_LT(log.indexOf("OpenDatabase"), log.indexOf("InitBatchfile"));
}

// A save a kill cut short is taken back before the list loads, and one message says so.
TEST_F(MainWindowTest, StartUpTakesBackACutShortSaveAndSaysSo)
{
    // The record describes one photo with one new copy for family 3. The copy is already on disk,
    // while the source still has its old name: the renamed p(#3#).jpg does not exist yet. Taking
    // the save back therefore means deleting the copy and leaving the source alone.
    SaveRecord record;
    record.srcDir = tree.mkdir("cut/src");
    record.tgtDir = tree.mkdir("cut/tgt");
    SaveRecord::Photo photo;
    photo.source = tree.write("cut/src/p.jpg", "photo");
    photo.placed = photo.newPath = tree.path("cut/src/p(#3#).jpg");
    photo.name = "p.jpg";
    photo.targets.push_back({ SaveRecord::Target::Kind::NewCopy, 3, tree.write("cut/tgt/Fam/p.jpg", "photo"), 0, 0 });
    record.photos.push_back(photo);
    QDir().mkpath(GetAppDataDir());
    ASSERT_TRUE(SaveJournal().begin(saveJournalPath(), record));
    journal::appendMark(saveJournalPath(), journal::startMark(0)); // killed after the photo's first copy
    window = std::make_unique<frmMain>();
    settingsWith({});
    window->Form_Load();

    EXPECT_FALSE(QFile::exists(saveJournalPath()));
    EXPECT_FALSE(QFile::exists(tree.path("cut/tgt/Fam/p.jpg")));
    EXPECT_TRUE(QFile::exists(photo.source));
    QStringList said;
    // Boxes are filtered by their text, as others may appear in the same start; exactly one may
    // report the outcome.
    for (const auto& r : seams.presenter.requests)
        if (r.text.contains("finished 0 photos and took back 1 photo"))
            said << r.text;
    EXPECT_EQ(said.size(), 1) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_TRUE(test::TempTree::read(GetDebugFilePath()).contains("took back 1 photo"));
}

// Answers Yes to giving up the waiting work, No to a replay's question, the default to every other box.
// A replay killed with its next steps' rows planned: the start-up's replay settles them by what the
// files show, before this PC can file anything itself; while the target folder is away it cannot tell,
// and leaves them for a start with the folder there.
TEST_F(MainWindowTest, StartUpSettlesTheRowsAKilledReplayPlanned)
{
    // Of the two planned units only the first has its file on disk, which is what lets the replay
    // tell them apart later.
    tree.write(relative(tgt) + "/Ben Brook/photos/made.jpg", "copy");
    LocalStore* store = LocalStore::of(GetAppDataDir());
    ASSERT_NE(store, nullptr);
    // Both rows plan a copy into the same family folder, made.jpg in unit 1 and never.jpg in unit
    // 2. The stored size of 4 matches the four bytes of "copy" written above.
    store->db().exec(QStringLiteral(
        "INSERT INTO replay_plan (unit, photo, renamed, turned) VALUES (1, '', '', 0), (2, '', '', 0);"
        "INSERT INTO replay_plan_row (unit, kind, pc, photo, family, rest, id, size, hash, target) VALUES "
        "(1, 1, 'pcB', 'made.jpg', 'Ben Brook', 'photos\\made.jpg', 0, 4, 7, '%1/Ben Brook/photos/made.jpg'), "
        "(2, 1, 'pcB', 'never.jpg', 'Ben Brook', 'photos\\never.jpg', 0, 4, 8, '%1/Ben Brook/photos/never.jpg')")
            .arg(tgt));
    // Gives the first column of the first row, or -1 when the query returns no row, so that a
    // failed read is not mistaken for a count of 0.
    const auto count = [&](const char* sql) {
        LocalStore::Query q = store->query(QLatin1String(sql));
        return q->next() ? q->integerAt(0) : -1;
    };
    // First start: with the folder renamed away, both files look missing, though one was really
    // copied. Settling now would wrongly drop made.jpg, so both planned rows must remain.
    ASSERT_TRUE(QDir().rename(tgt, tgt + ".away"));
    seams.presenter.answers = { MsgAnswer::No }; // not made in its place
    load();
    EXPECT_EQ(count("SELECT COUNT(*) FROM replay_plan_row"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replay_copy"), 0);
    shutDown([&] { window->Form_QueryUnload(); });
    window.reset();
    // Second start, with the folder back: made.jpg is found and becomes a finished copy, never.jpg
    // is not and leaves no record, and the plan is emptied.
    ASSERT_TRUE(QDir().rename(tgt + ".away", tgt));
    load();
    EXPECT_EQ(count("SELECT COUNT(*) FROM replay_plan_row"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replay_copy WHERE photo = 'made.jpg'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replay_copy WHERE photo = 'never.jpg'"), 0);
}

// A database copied here by hand that renames a family and names one deleted here: one start drops the one
// deleted here, and the renamed family's folder follows the copy.
TEST_F(MainWindowTest, StartUpFollowsAHandCopiedDatabaseThatNamesAFamilyDeletedHere)
{
    // One digit short of a full identifier; the letter added to it tells the families apart, a for
    // King and b for Hill.
    const QString uid = QStringLiteral("6f1c2a4e-0000-4000-8000-00000000000");
    test::execOnFile(dbPath(),
        QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) VALUES "
                       "(1, 'Zoe', 'King', -1, '%1a')")
            .arg(uid));
    // The family's copy and the source photo, whose name carries family number 1, so that the
    // rename has a real folder to move.
    tree.write(relative(tgt) + "/Zoe King/photos/IMG_01.jpg", "copy");
    tree.write(relative(src) + "/IMG_01(#1#).jpg", "copy");
    load(); // notes the families this PC holds
    ASSERT_TRUE(shutDown([&] { window->Form_QueryUnload(); }));
    window.reset();
    // The file is edited behind the program's back below, so the connection must be closed first.
    CloseDatabase();
    // Tom Hill was deleted here, its folder with it; then the other PC's copy came by hand.
    ASSERT_TRUE(noteDeletedFamily(GetAppDataDir(), { 2, uid + u'b', QStringLiteral("Tom Hill") }));
    // The update needs no condition, as King is the only family in the table at this point. Hill
    // comes in with the identifier that was just noted as deleted.
    test::execOnFile(dbPath(),
        QStringLiteral("UPDATE tblFamilies SET FirstName = 'Zoey'; INSERT INTO tblFamilies (FamilyID, FirstName, "
                       "LastName, \"Current\", FamilyUID) VALUES (2, 'Tom', 'Hill', -1, '%1b')")
            .arg(uid));
    // Leaves only the second start's boxes for the checks below.
    seams.presenter.requests.clear();
    load();
    // The deletion noted on this PC wins over the copied row, while the new name in the copy wins
    // over the old folder name.
    EXPECT_EQ(test::familiesById(), QStringList { QStringLiteral("1 Zoey King") });
    EXPECT_TRUE(QFileInfo::exists(tgt + "/Zoey King/photos/IMG_01.jpg"));
    EXPECT_FALSE(QFileInfo::exists(tgt + "/Zoe King"));
    const QString boxes = seams.presenter.texts().join(u'\n');
    EXPECT_TRUE(boxes.contains(QLatin1String("took the new name of their family: Zoe King -> Zoey King"))
        && boxes.contains(QLatin1String("stay deleted")) && boxes.contains(QLatin1String("Tom Hill")))
        << boxes.toStdString();
}

// A presenter that picks its answer by how the text ends, for tests where a fixed list of answers
// would depend on the order of the boxes. It keeps each text in order, so the tests using it read
// texts here and not in seams.presenter.
class GiveUpPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        texts << request.text;
        if (request.text.endsWith(QLatin1String("Give up the waiting work?")))
            return MsgAnswer::Yes;
        if (request.text.endsWith(QLatin1String("Process it now?")))
            return MsgAnswer::No;
        // A box without a default answer gets Ok, so the caller is not handed None.
        return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
    }
    QStringList texts;
};

// A cut-short save of p (begun) and q (never begun) to a target folder that is not there.
SaveRecord cutShortSave(test::TempTree& tree, const QString& src)
{
    // The data folder must exist before the call, because the journal is written into it; callers
    // create it first. The target folder is only named in the record and not made.
    SaveRecord record;
    record.srcDir = src;
    record.tgtDir = tree.path("away");
    for (const char* name : { "p.jpg", "q.jpg" }) {
        SaveRecord::Photo photo;
        photo.source = tree.write(QDir(tree.path()).relativeFilePath(src) + '/' + name, name);
        // The name the save would have given: p.jpg becomes p(#3#).jpg. Nothing is renamed on
        // disk, so both photos still stand under their old names.
        photo.placed = photo.newPath = src + '/' + QString(name).replace(".jpg", "(#3#).jpg");
        photo.name = name;
        photo.targets.push_back({ SaveRecord::Target::Kind::NewCopy, 3, record.tgtDir + "/Fam/" + name, 0, 0 });
        record.photos.push_back(photo);
    }
    // EXPECT and not ASSERT, as a fatal assertion returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(SaveJournal().begin(saveJournalPath(), record));
    // Marks photo 0 alone as begun, which makes p.jpg and q.jpg turn up differently in the
    // messages.
    journal::appendMark(saveJournalPath(), journal::startMark(0));
    return record;
}

// The start-up's texts after a save cut short by a kill: the photo never begun is counted in the
// singular; with the target folder gone since an earlier start, giving up is offered, and after Yes
// the replay that no one chose goes on, with no box asking to choose again.
TEST_F(MainWindowTest, StartUpAfterACutShortSaveWhoseFolderIsGoneForGood)
{
    QDir().mkpath(GetAppDataDir());
    const SaveRecord record = cutShortSave(tree, src);
    journal::appendMark(saveJournalPath(), "A 1"); // an earlier start found the folder absent too
    // A batch file from another PC, so that the replay has something to ask about after the
    // waiting work was given up.
    tree.write(QDir(tree.path()).relativeFilePath(GetAppDataDir()) + "/_Batchfile_260101000000_pcB.log",
        "/b/src\r\n/b/tgt\r\nNumber of times processed: 0\r\n");
    // Must outlive the seam that points to it, so it is declared first.
    GiveUpPresenter boxes;
    ScopedSeam<MessagePresenter> useBoxes(&boxes);
    load();

    const QString all = boxes.texts.join("\n--\n");
    // Stops here if there are fewer than four texts, since the checks below read them by index.
    ASSERT_GE(boxes.texts.size(), 4) << all.toStdString();
    EXPECT_TRUE(boxes.texts[0].contains("1 photo the cut-short work had not reached was left as it was."))
        << all.toStdString();
    EXPECT_TRUE(boxes.texts[0].contains("1 photo could not be brought to a state now")) << all.toStdString();
    EXPECT_TRUE(boxes.texts[1].startsWith("The work of a run that was cut short still waits in ")) << all.toStdString();
    EXPECT_TRUE(boxes.texts[1].endsWith("Give up the waiting work?")) << all.toStdString();
    EXPECT_EQ(boxes.texts[2], "The waiting work was given up; its photos were left as they are.");
    EXPECT_TRUE(boxes.texts[3].startsWith("Found batchfile from:  pcB")) << all.toStdString();
    EXPECT_FALSE(all.contains("choose again", Qt::CaseInsensitive)) << all.toStdString();
    EXPECT_FALSE(all.contains("were left as they were")) << all.toStdString();
    // Giving up removes the journal but leaves both source photos in place.
    EXPECT_FALSE(QFile::exists(saveJournalPath()));
    EXPECT_TRUE(QFile::exists(record.photos[0].source) && QFile::exists(record.photos[1].source));
}

// A photo kept for later, whose folder then comes back, is settled before the next command that
// needs it, and a box names it and what became of it.
TEST_F(MainWindowTest, APhotoSettledOnceItsFolderIsBackIsNamed)
{
    QDir().mkpath(GetAppDataDir());
    // No mark of an earlier failed start is added here, in contrast to the test above: the journal
    // has to survive this start and be tried again later.
    const SaveRecord record = cutShortSave(tree, src);
    GiveUpPresenter boxes;
    ScopedSeam<MessagePresenter> useBoxes(&boxes);
    load();
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts[0].contains(
        "will be tried again before a command that needs them and at the next start:\r\n" + record.photos[0].source))
        << boxes.texts[0].toStdString();
    ASSERT_TRUE(QFile::exists(saveJournalPath()));

    // Only now does the target folder appear, and it is empty: no copy of p.jpg was made, so the
    // save is settled as not done.
    tree.mkdir("away");
    boxes.texts.clear();
    window->ui->mnuRefresh->trigger();
    EXPECT_FALSE(QFile::exists(saveJournalPath()));
    ASSERT_FALSE(boxes.texts.isEmpty());
    // Compares the whole text, so a line about q.jpg, which the save had not begun, would fail it.
    // Converting to std::string makes a mismatch readable in the test output.
    EXPECT_EQ(boxes.texts[0].toStdString(),
        ("The work a cut-short run had left waiting is finished now:\r\n" + record.photos[0].source
            + ": not saved, left as it was (the cut-short save had made nothing of it yet)")
            .toStdString());
}

// With the share of the Target Dir not connected, one Options session (its opening, its Save and
// the reload after the Save) asks about the folder once; a new session asks again.
TEST_F(MainWindowTest, AnAbsentTargetDirIsAskedAboutOnceAnOptionsSession)
{
    // Points the settings at a folder that does not exist, before they are written by the load.
    tgt = tree.path("share/families");
    load();
    // Counts over all boxes since the start of the test, so each session must raise the number by
    // exactly one: 1 after start-up, 2 after the first session, 3 after the second.
    const auto asked = [&] {
        return seams.presenter.texts().filter(QStringLiteral("Target Dir not found. Do you want to create it?")).size();
    };
    EXPECT_EQ(asked(), 1) << "at start-up";
    EXPECT_EQ(frmSettings::loaded(), nullptr);

    for (int session = 1; session <= 2; ++session) {
        window->ui->mnuOptions->trigger();
        frmSettings* options = frmSettings::loaded();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(asked(), 1 + session) << "on opening";
        options->findChild<QAbstractButton*>(QStringLiteral("cmdSave"))->click();
        EXPECT_EQ(frmSettings::loaded(), nullptr);
        EXPECT_EQ(asked(), 1 + session) << "Save and the reload after it ask nothing more";
        // The default answer does not create the folder, so the next session finds it absent
        // again.
        EXPECT_FALSE(QFileInfo::exists(tgt));
    }
}

TEST_F(MainWindowTest, PortableCopyShowsItsMarkInTheTitle)
{
    // An admin settings file with nothing but an empty section is enough to turn the mark on.
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    load();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvantelmisk ('Portable' copy) "));
}

TEST_F(MainWindowTest, InputBeforeStartUpHasFinishedIsIgnored)
{
    settingsWith({});
    // The window is built but Form_Load has not run, so its menus and buttons exist before the
    // program is ready for them.
    window = std::make_unique<frmMain>();
    window->ui->mnuOptions->trigger();
    window->ui->cmdExit->click();
    EXPECT_EQ(frmSettings::loaded(), nullptr);
    // A close before the window is placed ends the program without saving a rectangle.
    EXPECT_TRUE(shutDown([&] { window->Form_QueryUnload(); }));
    // An unplaced window has no position worth keeping; storing one would override the centring at
    // the next start.
    EXPECT_TRUE(setting("FormRectMn").isEmpty());
}

TEST_F(MainWindowTest, ACloseWhileALongJobHasTheWindowDisabledWaitsForTheJob)
{
    load();
    // Brings the window into the state a long job leaves it in. The close must have no effect at
    // all: still visible, database open, no rectangle stored.
    window->setWindowEnabled(false);
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(gobjDbConn, nullptr);
    EXPECT_TRUE(setting("FormRectMn").isEmpty());
}

TEST_F(MainWindowTest, InvalidSettingsAtStartUpWaitForTheOptionsWindowsSave)
{
    // A target folder inside the source folder fails.
    const QString photos = src;
    // Swaps the roles: the old target folder becomes the source, and the new target lies inside
    // it. The real photo folder is kept in photos for the repair at the end.
    src = tgt;
    tgt = tree.mkdir(QStringLiteral("families/sorted"));
    QImage(8, 8, QImage::Format_RGB32).save(photos + QStringLiteral("/a.jpg"), "JPEG");
    load();
    const Ui::frmMain& ui = *window->ui;
    EXPECT_TRUE(gblnFormLoaded);
    frmSettings* options = frmSettings::loaded();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isVisible());
    // It has to be modeless, because the main window's Refresh is used below while it is still
    // open.
    EXPECT_FALSE(options->isModal());
    EXPECT_FALSE(seams.presenter.requests.empty()); // the failing check's message
    EXPECT_EQ(ui.lblMsg->text(), QStringLiteral("Validating settings..."));
    // A plain background stands in for the photo list until the settings pass, and the family list
    // stays empty.
    EXPECT_TRUE(ui.txtSrcfilesBg->isVisibleTo(window.get()));
    EXPECT_FALSE(ui.lvwSrcFiles->isVisibleTo(window.get()));
    EXPECT_EQ(ui.lstFamilies->count(), 0);

    // Refresh with the window open and untouched checks it again and keeps waiting.
    ui.mnuRefresh->trigger();
    EXPECT_EQ(frmSettings::loaded(), options);
    EXPECT_TRUE(ui.txtSrcfilesBg->isVisibleTo(window.get()));

    // Typed and not saved: the load goes on with the stored settings only, which still fail.
    auto* srcBox = options->findChild<QLineEdit*>(QStringLiteral("txtSrcDir"));
    ASSERT_NE(srcBox, nullptr);
    // The text as loaded from the settings, to show later that Refresh puts it back over what was
    // typed.
    const QString stored = srcBox->text();
    srcBox->setText(photos);
    const auto boxes = seams.presenter.requests.size();
    ui.mnuRefresh->trigger();
    // Exactly one more box: the failing check reports again, and nothing asks about the unsaved
    // text.
    EXPECT_EQ(seams.presenter.requests.size(), boxes + 1);
    EXPECT_EQ(srcBox->text(), stored);
    EXPECT_EQ(frmSettings::loaded(), options);
    EXPECT_TRUE(ui.txtSrcfilesBg->isVisibleTo(window.get()));

    // Saving valid settings loads the lists and selects the first photo.
    srcBox->setText(photos);
    // After the swap above, src holds the original target folder, so photos and src make a valid
    // pair.
    options->findChild<QLineEdit*>(QStringLiteral("txtTgtDir"))->setText(src);
    options->findChild<QAbstractButton*>(QStringLiteral("cmdSave"))->click();
    EXPECT_EQ(frmSettings::loaded(), nullptr);
    EXPECT_FALSE(ui.txtSrcfilesBg->isVisibleTo(window.get()));
    EXPECT_EQ(window->photoItemCount(), 1);
    EXPECT_TRUE(window->SrcFileSelected());
    EXPECT_TRUE(ui.lblMsg->text().isEmpty());
}

TEST_F(MainWindowTest, ShutDownSavesTheRectangleClosesTheOtherWindowsAndTheDatabase)
{
    load();
    window->ShowLargePic();
    // A guarded pointer, because the shut-down may either hide or delete the window; it turns null
    // on deletion and both outcomes pass below.
    QPointer<frmLargePic> large = window->m_LargePic;
    ASSERT_TRUE(large && large->isVisible());
    placement.moveTo(*window, QRect(0, 0, 700, 500));

    // Removed first, so that finding it afterwards proves the shut-down wrote it.
    QFile::remove(GetUndoFilePath());
    EXPECT_TRUE(shutDown([&] { window->Form_QueryUnload(); }));
    // Bottom 500, left 0, right 700, top 0, from the rectangle set above.
    EXPECT_EQ(setting("FormRectMn"), QStringLiteral("500;0;700;0"));
    EXPECT_TRUE(QFileInfo::exists(GetUndoFilePath()));
    EXPECT_TRUE(!large || !large->isVisible());
    EXPECT_EQ(setting("FormOpenEP"), QStringLiteral("True")); // reopens at the next start
    EXPECT_EQ(gobjDbConn, nullptr);
    EXPECT_EQ(window->m_Undos, nullptr);
}

TEST_F(MainWindowTest, ShutDownKeepsTheSavedRectangleWhenMinimisedOrAskedTo)
{
    // A minimised window has no useful rectangle, so the stored one must stay untouched.
    load(QStringLiteral("FormRectMn=600;100;900;50\r\n"));
    window->showMinimized();
    EXPECT_TRUE(shutDown([&] { window->Form_QueryUnload(); }));
    EXPECT_EQ(setting("FormRectMn"), QStringLiteral("600;100;900;50"));

    window.reset();
    load(QStringLiteral("FormRectMn=600;100;900;50\r\n"));
    // Moved to a place that a normal end would have stored as "510;10;710;10"; the unchanged
    // setting shows that false suppresses the saving.
    placement.moveTo(*window, QRect(10, 10, 700, 500));
    EXPECT_TRUE(shutDown([&] { window->endProgram(false); }));
    EXPECT_EQ(setting("FormRectMn"), QStringLiteral("600;100;900;50"));
    EXPECT_EQ(gobjDbConn, nullptr);
}

TEST_F(MainWindowTest, TheSessionManagersCommitSavesTheDataAndTheProgramGoesOn)
{
    load();
    // As at shut-down, a missing file that comes back proves the writing.
    QFile::remove(GetUndoFilePath());
    placement.moveTo(*window, QRect(20, 30, 700, 500));
    window->commitSessionData();
    // Bottom is 30 + 500 = 530 and right is 20 + 700 = 720.
    EXPECT_EQ(setting("FormRectMn"), QStringLiteral("530;20;720;30"));
    // The commit stores the same data as a shut-down but must not close anything, since the
    // session may go on after it.
    EXPECT_TRUE(QFileInfo::exists(GetUndoFilePath()));
    EXPECT_NE(gobjDbConn, nullptr);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, AFatalEndAfterStartUpClosesTheDatabase)
{
    load();
    ASSERT_NE(gobjDbConn, nullptr);
    // The fake throws where the real program would end, so the line after it can check that the
    // database was closed on the way out.
    EXPECT_THROW(seam<ProgramEnd>().endNow(1), ProgramEnded);
    EXPECT_EQ(gobjDbConn, nullptr);
}

TEST_F(MainWindowTest, ExitWithShiftOpensTheMaintenanceWindowAndKeepsRunning)
{
    load();
    // Shift is set only after the load, so the key affects the exit and not the start-up.
    seams.keys.held = Qt::ShiftModifier;
    window->cmdExit_Click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(gobjDbConn, nullptr);
}

TEST_F(MainWindowTest, ExternalMenuFollowsTheFolderSettingsAndThePortableFlag)
{
    // One digit per menu item, in the order listed. The transfer folder alone switches on the four
    // batch and unallocated items, while web, CD and portable import each follow their own folder.
    // On a portable copy all seven are off, even with all folders set.
    const struct {
        const char* settings;
        bool portable;
        const char* enabled; // web, cd, export unalloc, import unalloc, export batch, import batch, portable import
    } cases[] = {
        { "", false, "0000000" },
        { "BatchXfrDir=/x\r\n", false, "0011110" },
        { "WebTgtDir=/w\r\nCdTgtDir=/c\r\nPortableCopyXfrDir=/p\r\n", false, "1100001" },
        { "WebTgtDir=/w\r\nCdTgtDir=/c\r\nBatchXfrDir=/x\r\nPortableCopyXfrDir=/p\r\n", true, "0000000" },
    };
    // The portable case has to stay last: the admin file it writes is not removed inside the loop
    // and would mark later cases as portable too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        if (c.portable)
            writeAdmin(QStringLiteral("[Settings]\r\n"));
        load(QLatin1String(c.settings));
        const Ui::frmMain& ui = *window->ui;
        const QAction* items[] = { ui.mnuPrepWebUpload, ui.mnuPrepCopyToCD, ui.mnuExportUnalloc, ui.mnuImportUnalloc,
            ui.mnuExportBatchfiles, ui.mnuImportBatchfiles, ui.mnuImportFromPortableCopy };
        // Joined into one string, so a failure shows the state of all items at once.
        QString states;
        for (const QAction* a : items)
            states += a->isEnabled() ? '1' : '0';
        EXPECT_EQ(states, QLatin1String(c.enabled));
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*> { ui.cmdRotateRight, ui.cmdRotateLeft,
                 ui.cmdRepeatSelect, ui.cmdRepeatnSave, ui.cmdDelete, ui.cmdMoveToTemp })
            EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(ui.mnuFamsBothDays->isEnabled());
        window.reset();
        CloseDatabase();
    }
}

TEST_F(MainWindowTest, ExternalMenuItemsRunTheirExchangeCommands)
{
    // A folder that does not exist, so the export and import commands meet their first obstacle at
    // once and show it in a box.
    const QString none = tree.path(QStringLiteral("nowhere"));
    load(QStringLiteral("BatchXfrDir=%1\r\nWebTgtDir=%1/w\r\nCdTgtDir=%1/c\r\nPortableCopyXfrDir=%1/p\r\n").arg(none));
    const Ui::frmMain& ui = *window->ui;
    const struct {
        QAction* item;
        QString firstBox;
    } cases[] = {
        { ui.mnuExportUnalloc, "Batch Transfer Dir (" + none + "/Unallocated) not found." },
        { ui.mnuImportUnalloc, "Import files from " + none + "/Unallocated " },
        { ui.mnuExportBatchfiles, "Batch Transfer Dir (" + none + "/Batchfiles) not found." },
        // Enter to the export's question made no local stand-in for the absent share.
        { ui.mnuImportBatchfiles, "Batch Transfer Dir (" + none + "/Batchfiles) not found." },
        { ui.mnuImportFromPortableCopy, "Can not see any Portable Copy device" },
        // The Options window has written the default date windows.
        { ui.mnuPrepWebUpload,
            "This will copy files between the dates specified (in Settings) into the directory "
            "specified ready for upload to the web." },
        { ui.mnuPrepCopyToCD,
            "This will copy files between the dates specified (in Settings) into the directory "
            "specified ready for burning to CD/DVD." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->objectName().toStdString());
        // Emptied before each command, as the check reads the first box and must not find one from
        // start-up or an earlier item.
        seams.presenter.requests.clear();
        c.item->trigger();
        ASSERT_FALSE(seams.presenter.requests.empty());
        EXPECT_TRUE(seams.presenter.requests.front().text.startsWith(c.firstBox))
            << seams.presenter.requests.front().text.toStdString();
    }
}

TEST_F(MainWindowTest, RefreshResetsThePhotoCommandsAndKeepsShowAllocated)
{
    load();
    const Ui::frmMain& ui = *window->ui;
    // Sets up by hand what showing a photo would leave behind: enabled delete commands and a
    // filled preview. Refresh must reset these but keep the user's tick.
    ui.chkShowRemovedPhotos->click();
    ui.cmdDelete->setEnabled(true);
    ui.mnuDelete->setEnabled(true);
    ui.imgPic->setPixmap(QPixmap(4, 4));
    ui.mnuRefresh->trigger();
    EXPECT_TRUE(ui.chkShowRemovedPhotos->isChecked());
    EXPECT_FALSE(ui.cmdDelete->isEnabled());
    EXPECT_FALSE(ui.mnuDelete->isEnabled());
    EXPECT_TRUE(ui.imgPic->pixmap().isNull());
    EXPECT_TRUE(ui.lblMsg->text().isEmpty());
}

TEST_F(MainWindowTest, FamiliesWindowRebuildsTheListOnlyWhenItChangedTheDatabase)
{
    test::execOnFile(dbPath(),
        QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, Current) VALUES ('Anna', 'Bell', -1);"));
    load();
    QListWidget* list = window->ui->lstFamilies;
    ASSERT_GE(list->count(), 1);
    // The selection serves as a marker: it survives as long as the list is not rebuilt and is lost
    // when it is.
    list->item(0)->setSelected(true);
    // Has to be called before the menu item is triggered, because the trigger returns only when
    // the modal window closes. The timer fires inside that window's own event loop, runs the
    // action and closes it. The action is captured by copy, since the helper has returned by then.
    const auto whileOpen = [](const std::function<void(QWidget*)>& action) {
        QTimer::singleShot(0, [action] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            action(dialog);
            dialog->close();
        });
    };

    whileOpen([](QWidget*) {});
    window->ui->mnuFamilies->trigger();
    EXPECT_TRUE(list->item(0)->isSelected()); // not rebuilt

    // Adds and saves a family through the window's own controls, so the change is noticed the way
    // a user's would be.
    whileOpen([](QWidget* dialog) {
        dialog->findChild<QAbstractButton*>(QStringLiteral("cmdAdd"))->click();
        dialog->findChild<QLineEdit*>(QStringLiteral("txtFirstName"))->setText(QStringLiteral("Zed"));
        dialog->findChild<QLineEdit*>(QStringLiteral("txtLastName"))->setText(QStringLiteral("Quill"));
        dialog->findChild<QAbstractButton*>(QStringLiteral("cmdSave"))->click();
    });
    window->ui->mnuFamilies->trigger();
    EXPECT_FALSE(list->findItems(QStringLiteral("Zed Quill"), Qt::MatchContains).isEmpty());
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, ViewOptionsMirrorTheirSettingsAndLockedOnesCannotBeChanged)
{
    // The same setting is 1 here and 0 in the user's file. The admin value wins and also locks the
    // box, so it is ticked and disabled.
    writeAdmin(QStringLiteral("[Settings]\r\nShowParent=1\r\n"));
    load(QStringLiteral("ShowParent=0\r\nAutoFilterFams=1\r\nCurrFamsOnly=0\r\nThumbnails=0\r\nUseEXIFdate=True\r\n"
                        "AutoReselPriv=1\r\nBeepOnDtChg=0\r\n"));
    const Ui::frmMain& ui = *window->ui;
    const struct {
        QCheckBox* box;
        bool checked;
        bool enabled;
    } cases[] = {
        { ui.chkShowParent, true, false },
        { ui.chkAutoFilterFamsByDay, true, true },
        { ui.chkShowCurrFamsOnly, false, true },
        { ui.chkThumbnails, false, true },
        { ui.chkUseEXIFdate, true, true }, // "True" reads as -1: ticked
        { ui.chkShowRemovedPhotos, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        EXPECT_EQ(c.box->isChecked(), c.checked);
        EXPECT_EQ(c.box->isEnabled(), c.enabled);
    }
    // These three have no box among the cases above or are used as members too, so the stored
    // values are read from the window itself.
    EXPECT_TRUE(window->m_UseEXIFdate);
    EXPECT_TRUE(window->m_AutoReselPriv);
    EXPECT_FALSE(window->m_BeepOnDtChg);
    EXPECT_TRUE(ui.lblMsg->text().isEmpty());
    EXPECT_TRUE(ui.lvwSrcFiles->isVisibleTo(window.get()));
    EXPECT_FALSE(ui.txtSrcfilesBg->isVisibleTo(window.get()));
    // Stored settings are not rewritten by setting the boxes.
    EXPECT_EQ(setting("UseEXIFdate"), QStringLiteral("True"));
}

TEST_F(MainWindowTest, PortableCopyWithBatchFilesCreatesItsFolderOfAllocatedPhotos)
{
    writeAdmin(QStringLiteral("[Settings]\r\n"));
    // A folder the main PC would not find is named at start-up and never made.
    const QString folder = tree.path(QStringLiteral("portable/allocated/originals"));
    // An absolute path has no meaning on another PC, so start-up names it in a box and makes
    // nothing.
    load(QStringLiteral("CreateBatchs=1\r\nPortCopyOrigCopyDir=%1\r\n").arg(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_FALSE(seams.presenter.requests.empty());
    EXPECT_TRUE(seams.presenter.requests.back().text.contains(
        folder + QStringLiteral(") must be written relative to its data folder")))
        << seams.presenter.requests.back().text.toStdString();
    // A relative folder lies in the data folder, which the main PC sees as the portable copy folder.
    settingsWith(QStringLiteral("CreateBatchs=1\r\nPortCopyOrigCopyDir=Allocated\r\n"));
    seams.presenter.requests.clear();
    // Reads the changed settings again on the same window, without a second start.
    window->InitData();
    // The relative name is resolved against the data folder; the check on the program's folder
    // rules out the other likely place.
    EXPECT_TRUE(QFileInfo(GetAppDataDir() + QStringLiteral("/Allocated")).isDir());
    EXPECT_FALSE(QFileInfo::exists(programFolder() + QStringLiteral("/Allocated")));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// The built program, ended by SIGTERM once it has started, goes through the same shut-down as the close box;
// also while the Options window waits with its message for settings that do not pass.
TEST(MainWindowProgram, SigtermEndsThroughTheShutDown)
{
    // Without a settings file, as in the second round, the checks fail and the Options window
    // waits; the signal has to get through there as well.
    for (const bool validSettings : { true, false }) {
        SCOPED_TRACE(validSettings);
        test::TempTree home;
        const QString data = home.path(QStringLiteral("share/Quorvantelmisk"));
        // Needed in both rounds, because a missing database would end the start with its fatal
        // box.
        test::makeSchemaDatabase(data + QStringLiteral("/QuorvantelmiskData.mdb"));
        if (validSettings)
            home.write(QStringLiteral("share/Quorvantelmisk/Quorvantelmisk.ini"),
                QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nTgtDir=%2\r\nThumbnails=0\r\n")
                    .arg(home.mkdir(QStringLiteral("photos")), home.mkdir(QStringLiteral("families")))
                    .toUtf8());
        const QString trace = data + QStringLiteral("/QuorvantelmiskDebug.txt");
        home.write(QStringLiteral("share/Quorvantelmisk/QuorvantelmiskDebug.txt"), "previous run\r\n");

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, data and runtime folders all lie in the temporary tree, so the program touches no
        // real user data and the Trash it would use can be examined. The offscreen platform needs
        // no display.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.mkdir(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(QV_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted());

        // The replay's timing line comes just before the lists load (or the Options window shows).
        const QByteArray reached = "ProcessBatchfiles: \t0";
        // The trace written above does not contain this line, so finding it proves that the new
        // run got that far. The wait also ends when the program stops early, and the state check
        // after it then reports that.
        const bool started = QTest::qWaitFor(
            [&] { return test::TempTree::read(trace).contains(reached) || program.state() != QProcess::Running; },
            30000);
        ASSERT_TRUE(started);
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        // A process killed by the signal itself would count as crashed; a normal exit with code 0
        // means the signal was turned into an ordinary end.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Four parts such as "500;0;700;0" show that the rectangle was saved, which the close box
        // does too. The values depend on the platform and are not compared.
        const QString rect = lib_ReadProfileString(
            QStringLiteral("Settings"), QStringLiteral("FormRectMn"), {}, data + QStringLiteral("/Quorvantelmisk.ini"));
        EXPECT_EQ(rect.split(';').size(), 4) << rect.toStdString();
        // A journal file still beside the database would mean that it was not closed in order.
        EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/QuorvantelmiskData.mdb-journal")));
        // The last run's trace log is gone, and not into the Trash.
        EXPECT_FALSE(test::TempTree::read(trace).contains("previous run"));
        // Joining the names into one string shows in a failure which files ended up there.
        EXPECT_EQ(
            QDir(home.path(QStringLiteral("share/Trash/files"))).entryList(QDir::Files).join(' ').toStdString(), "");
    }
}

} // namespace
} // namespace qv
