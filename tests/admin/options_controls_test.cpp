/*
 * Drives the settings window through its controls and checks which boxes enable, clear or caption
 * others, which edits mark the settings as changed, where the folder pickers open, and what
 * closing does. The fixture stores valid settings and opens the window; tests then click or type,
 * with answers and folders queued in the seams beforehand, and compare control states, recorded
 * prompts and calls to the host. Two tests run tables of cases that open a new window for each
 * case, so that neither control states nor the changed flag carry over.
 */
#include "options_fixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

class OptionsControlsTest : public OptionsTest {
public:
    void SetUp() override
    {
        OptionsTest::SetUp();
        // Stored before the window opens, which starts it with batch files on and a transfer
        // folder filled in. The cases about batch only and unalloc resize start from that state.
        settings(validFolders() << "CreateBatchs=1"
                                << "BatchXfrDir=/x");
        open();
    }
};

// One row of the rules table: act works the controls of a newly opened window, holds checks the
// resulting state, and marksChanged is the value isUpdated() must then have.
struct RuleCase {
    const char* name;
    std::function<void(OptionsControlsTest&)> act;
    std::function<bool(OptionsControlsTest&)> holds;
    bool marksChanged;
};

TEST_F(OptionsControlsTest, EnablingRulesAndChangeTracking)
{
    const RuleCase cases[] = {
        { "assign file subdir clears the other", [](auto& t) { t.chk("chkAssignFileSubdirToTgt")->click(); },
            [](auto& t) {
                // The source subdir box starts ticked, as the next case shows by clearing it with
                // one click, so ticking the file subdir box really has something to clear.
                return t.chk("chkAssignFileSubdirToTgt")->isChecked() && !t.chk("chkAssignSrcSubdirToTgt")->isChecked();
            },
            true },
        { "unticking src subdir leaves both clear", [](auto& t) { t.chk("chkAssignSrcSubdirToTgt")->click(); },
            [](auto& t) {
                return !t.chk("chkAssignFileSubdirToTgt")->isChecked()
                    && !t.chk("chkAssignSrcSubdirToTgt")->isChecked();
            },
            true },
        { "batch only clears and disables resize",
            [](auto& t) {
                // Ticked first, so that the clearing done by batch only can be seen.
                t.chk("chkTargetResize")->setChecked(true);
                t.chk("chkBatchOnly")->click();
            },
            [](auto& t) { return !t.chk("chkTargetResize")->isChecked() && !t.chk("chkTargetResize")->isEnabled(); },
            true },
        { "clearing batch only enables resize, still clear",
            [](auto& t) {
                // The first click turns batch only on and locks resize; the second turns it off,
                // which unlocks resize without ticking it.
                t.chk("chkBatchOnly")->click();
                t.chk("chkBatchOnly")->click();
            },
            [](auto& t) { return !t.chk("chkTargetResize")->isChecked() && t.chk("chkTargetResize")->isEnabled(); },
            true },
        { "clearing create batchfiles keeps the values",
            [](auto& t) {
                // Create batchfiles starts ticked, so the click unticks it. Batch only is then
                // disabled but keeps its tick, unlike the resize box, which loses its tick when
                // batch only disables it.
                t.chk("chkBatchOnly")->setChecked(true);
                t.chk("chkCreateBatchfiles")->click();
            },
            [](auto& t) {
                return !t.txt("txtPCname")->isEnabled() && !t.chk("chkBatchOnly")->isEnabled()
                    && t.chk("chkBatchOnly")->isChecked() && t.txt("txtPCname")->text() == t.ini("PCname");
            },
            true },
        { "emptying the transfer folder clears and disables unalloc resize",
            [](auto& t) {
                // The tick is possible because the window opened with /x as the transfer folder.
                t.chk("chkUnallocResize")->setChecked(true);
                t.txt("txtBatchXfrDir")->clear();
            },
            [](auto& t) { return !t.chk("chkUnallocResize")->isChecked() && !t.chk("chkUnallocResize")->isEnabled(); },
            true },
        { "typing a transfer folder enables it, still clear",
            [](auto& t) {
                // Emptied first, because the box is to go from disabled to enabled by the new text
                // alone.
                t.txt("txtBatchXfrDir")->clear();
                t.txt("txtBatchXfrDir")->setText("/y");
            },
            [](auto& t) { return !t.chk("chkUnallocResize")->isChecked() && t.chk("chkUnallocResize")->isEnabled(); },
            true },
        { "resize enables its sliders", [](auto& t) { t.chk("chkTargetResize")->click(); },
            [](auto& t) {
                // The unalloc sliders follow their own box, which is still clear, so they stay
                // disabled.
                return t.ctl("sldTargetResizeMaxDim")->isEnabled() && t.ctl("sldTargetResizeQuality")->isEnabled()
                    && !t.ctl("sldUnallocResizeMaxDim")->isEnabled();
            },
            true },
        { "reload undo thumbs enables its count", [](auto& t) { t.chk("chkReloadUndoThumbs")->click(); },
            [](auto& t) { return t.txt("txtMaxReloadUndoThumbs")->isEnabled(); }, true },
        { "either privacy box enables the privacy text", [](auto& t) { t.chk("chkCdAllowPrivacy")->click(); },
            [](auto& t) { return t.txt("txtPrivacyText")->isEnabled(); }, true },
        { "auto resel priv marks nothing", [](auto& t) { t.chk("chkAutoReselPriv")->click(); },
            [](auto&) { return true; }, false },
        { "slider captions",
            [](auto& t) {
                // Setting a value by code works on a disabled slider too, so the unalloc resize
                // box need not be ticked. The sliders hold steps and the labels show what a step
                // means: 5 reads 2048 and 1 reads Poor.
                t.template ctl<QSlider>("sldUnallocResizeMaxDim")->setValue(5);
                t.template ctl<QSlider>("sldUnallocResizeQuality")->setValue(1);
            },
            [](auto& t) {
                return t.template ctl<QLabel>("lblUnallocResizeMaxDimD")->text() == "2048"
                    && t.template ctl<QLabel>("lblUnallocResizeQualityD")->text() == "Poor";
            },
            true },
        { "the arrow sets the web maximum to the minimum, time included",
            [](auto& t) {
                t.template ctl<QDateTimeEdit>("dtpWebMinDate")
                    ->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
                // Drops any mark left by setting the minimum date, so the changed flag checked
                // afterwards comes from the arrow button alone.
                t.form->Updated(false);
                t.template ctl<QPushButton>("cmdSwapWebDate")->click();
            },
            [](auto& t) {
                return t.template ctl<QDateTimeEdit>("dtpWebMaxDate")->dateTime()
                    == QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
            },
            true },
        { "a folder box marks changed", [](auto& t) { t.txt("txtCdTgtDir")->setText("/cd"); },
            [](auto&) { return true; }, true },
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's window, or in the first round the one SetUp opened, before
        // open() makes a new one.
        delete frmSettings::loaded();
        open();
        c.act(*this);
        EXPECT_TRUE(c.holds(*this));
        EXPECT_EQ(form->isUpdated(), c.marksChanged);
    }
}

TEST_F(OptionsControlsTest, TickingAResizeBoxShowsTheExifNote)
{
    // Three clicks give two notes: ticking target resize shows one, unticking it shows none, and
    // ticking unalloc resize shows the second.
    chk("chkTargetResize")->click();
    chk("chkTargetResize")->click();
    chk("chkUnallocResize")->click();
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    for (const MsgBoxRequest& r : seams.presenter.requests) {
        EXPECT_EQ(r.text, "Note: using resize option will lose any EXIF data in the target file");
        EXPECT_EQ(r.countdownSeconds, 3);
        EXPECT_TRUE(r.appBox);
    }
    // The button answers with a message only, which arrives as the third request.
    ctl<QPushButton>("cmdResetFormSizes")->click();
    ASSERT_EQ(seams.presenter.requests.size(), 3u);
    EXPECT_EQ(seams.presenter.requests[2].text,
        "To do this, close the application, then restart it whilst holding down the Shift key");
    EXPECT_EQ(seams.presenter.requests[2].icon, MsgIcon::None);
}

TEST_F(OptionsControlsTest, FolderPickers)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The trailing slash is there on purpose: the CD picker, whose own box is empty, is expected
    // below to open at src without it.
    txt("txtSrcDir")->setText(src + "/");
    // The pickers take these in order, one a click; the empty entry stands for a cancelled dialog.
    seams.dialogs.paths = { pictures + "/Kids/2024", {}, tree.path("cd") };
    ctl<QPushButton>("cmdTgtLookup")->click();
    // A chosen folder inside the user's pictures folder is stored with the <My Pictures> prefix in
    // place of the real path.
    EXPECT_EQ(txt("txtTgtDir")->text(), "<My Pictures>/Kids/2024");
    // The first picker's change is wiped, so the cancelled one can be shown to mark nothing.
    form->Updated(false);
    ctl<QPushButton>("cmdWebTgtLookup")->click(); // cancelled
    EXPECT_TRUE(txt("txtWebTgtDir")->text().isEmpty());
    EXPECT_FALSE(form->isUpdated());
    ctl<QPushButton>("cmdCdTgtLookup")->click();
    EXPECT_EQ(txt("txtCdTgtDir")->text(), tree.path("cd"));
    EXPECT_TRUE(form->isUpdated());
    ASSERT_EQ(seams.dialogs.calls.size(), 3u);
    EXPECT_EQ(seams.dialogs.calls[0].title, "Select Target Directory");
    EXPECT_EQ(seams.dialogs.calls[0].start, tgt);
    EXPECT_EQ(seams.dialogs.calls[1].title, "Select Batch Target Directory");
    EXPECT_EQ(seams.dialogs.calls[2].title, "Select CD Target Drive\\Dir");
    EXPECT_EQ(seams.dialogs.calls[2].start, src); // the CD picker opens at the source folder
}

TEST_F(OptionsControlsTest, FolderPickersOpenAtTheBoxesFolderElseAtHome)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder has to exist, since a box naming a folder that is not there opens its picker at
    // home.
    QDir().mkpath(pictures + "/Kids");
    struct Case {
        const char* button;
        const char* box;
        QString text;
        QString opens;
    } cases[] = {
        { "cmdTgtLookup", "txtTgtDir", tgt + "/", tgt },
        { "cmdPortableCopyXfrDirLookup", "txtPortableCopyXfrDir", "<My Pictures>/Kids", pictures + "/Kids" },
        { "cmdBatchXfrDirLookup", "txtBatchXfrDir", "/no/such/folder", QDir::homePath() },
        { "cmdWebTgtLookup", "txtWebTgtDir", "", QDir::homePath() },
        { "cmdSrcLookup", "txtSrcDir", "photos", QDir::homePath() }, // relative: not the program's folder
        { "cmdCdTgtLookup", "txtCdTgtDir", "", src }, // an empty CD folder: the source folder
        { "cmdCdTgtLookup", "txtCdTgtDir", tgt, tgt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + std::string(" ") + c.text.toStdString());
        // Set again in each round, because the cmdSrcLookup case leaves "photos" in this box and
        // the CD cases after it rely on src. It comes before the box under test, which may be this
        // same one.
        txt("txtSrcDir")->setText(src);
        txt(c.box)->setText(c.text);
        // No folder is queued in this test, so each picker is cancelled; only its start folder and
        // the untouched text matter.
        ctl<QPushButton>(c.button)->click();
        ASSERT_FALSE(seams.dialogs.calls.empty());
        EXPECT_EQ(seams.dialogs.calls.back().start, c.opens);
        EXPECT_EQ(txt(c.box)->text(), c.text) << "a cancelled picker changes nothing";
    }
}

// One row of the closing table. beforeClose brings the open window into the state to test, answers
// reply to prompts raised by the closing itself, and hostCalls and messages are exactly what must
// have been recorded afterwards.
struct CloseCase {
    const char* name;
    bool started; // the program has already run on valid settings
    std::function<void(OptionsControlsTest&)> beforeClose;
    std::deque<MsgAnswer> answers;
    QStringList hostCalls;
    QStringList messages;
};

TEST_F(OptionsControlsTest, ClosingRule)
{
    const QString missing = tree.path("gone/src");
    // Overwrites the stored settings with a source folder that does not exist; the open window
    // learns of it only through LoadData.
    const auto storeMissingSource = [missing](OptionsControlsTest& t) {
        t.settings({ "SrcDir=" + missing, "TgtDir=" + t.tgt });
    };
    const CloseCase cases[] = {
        { "valid settings close", false, [](auto& t) { EXPECT_TRUE(t.form->ValidateSettings(true)); }, {},
            { "optionsClosed" }, {} },
        { "invalid and unchanged at start-up ends the program", false,
            [&](auto& t) {
                storeMissingSource(t);
                t.form->LoadData();
                // No to the offer to create the folder leaves the settings invalid. The request is
                // then cleared, so that messages holds only what closing asks.
                t.seams.presenter.answers = { MsgAnswer::No };
                EXPECT_FALSE(t.form->ValidateSettings(true));
                t.seams.presenter.requests.clear();
                t.chk("chkAutoReselPriv")->click(); // marks nothing
            },
            {}, { "endProgram" }, {} },
        { "invalid and changed: the stored settings are checked again", false,
            [&](auto& t) {
                storeMissingSource(t);
                t.form->LoadData();
                t.seams.presenter.answers = { MsgAnswer::No };
                EXPECT_FALSE(t.form->ValidateSettings(true));
                t.seams.presenter.requests.clear();
                // The edit marks the window as changed, which brings the second check. The typed
                // text is not what gets checked: the question is still about the stored source
                // folder.
                t.txt("txtTgtDir")->setText("typed");
            },
            { MsgAnswer::No }, { "endProgram" }, { "Source Dir not found. Do you want to create it?" } },
        { "the second check creates the folder and the main window loads", false,
            [&](auto& t) {
                storeMissingSource(t);
                t.form->LoadData();
                t.seams.presenter.answers = { MsgAnswer::No };
                EXPECT_FALSE(t.form->ValidateSettings(true));
                t.seams.presenter.requests.clear();
                // An edit is needed here too, or closing would end the program without asking. Yes
                // then creates the folder, the stored settings pass, and the host is told
                // optionsClosed.
                t.txt("txtPCname")->setText("typed");
            },
            { MsgAnswer::Yes }, { "optionsClosed" }, { "Source Dir not found. Do you want to create it?" } },
        { "after start-up an invalid window just closes", true,
            [&](auto& t) {
                storeMissingSource(t);
                t.form->LoadData();
                t.seams.presenter.answers = { MsgAnswer::No };
                EXPECT_FALSE(t.form->ValidateSettings(true));
                t.seams.presenter.requests.clear();
                // Changed and invalid as in the cases above, but since valid settings were seen
                // earlier, closing asks nothing and does not end the program.
                t.txt("txtPCname")->setText("typed");
            },
            {}, { "optionsClosed" }, {} },
    };
    // Each case twice: closed by the Close button, then by Escape, which closes the window as Close does.
    const size_t count = std::size(cases);
    // With five cases, runs 0 to 4 use the button and 5 to 9 Escape; run 7, for example, is case 2
    // closed by Escape.
    for (size_t run = 0; run < 2 * count; ++run) {
        const CloseCase& c = cases[run % count];
        const bool escape = run >= count;
        SCOPED_TRACE(std::string(c.name) + (escape ? " (Escape)" : " (Close)"));
        delete frmSettings::loaded();
        // The case answered with Yes creates gone/src, so it is removed to make the source folder
        // missing again for later runs.
        QDir(tree.path("gone")).removeRecursively();
        settings(validFolders());
        gblnSettingsEverValid = c.started;
        open();
        // Forgets what opening the window recorded, since the lists are compared whole at the end.
        host.calls.clear();
        seams.presenter.requests.clear();
        c.beforeClose(*this);
        // Assigned after beforeClose, which queues answers of its own; these replace whatever it
        // left.
        seams.presenter.answers = c.answers;
        if (escape)
            QTest::keyClick(form, Qt::Key_Escape);
        else
            ctl<QPushButton>("cmdCancel")->click();
        EXPECT_EQ(frmSettings::loaded(), nullptr);
        EXPECT_EQ(host.calls, c.hostCalls);
        EXPECT_EQ(seams.presenter.texts(), c.messages);
        // Deferred deletes wait for an event loop that the test does not run, so a closed window
        // waiting for one is destroyed here, before the globals are reset and the next run opens
        // another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetAdminGlobals();
    }
}

} // namespace
