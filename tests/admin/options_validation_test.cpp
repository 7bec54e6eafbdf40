/*
 * Checks the rules that option values must meet before they are saved or used at start-up. Most
 * cases hand an OptionsValues straight to validateOptions(), with the answers to its questions
 * queued in a fake presenter, then compare the result, the messages and the folders made. The
 * checks stop at the first failure, so their order matters and is tested too. The second argument
 * tells a check from the main window, which lets several export folder faults pass, from one made
 * on Save. The last tests cover the time and folder text helpers and the window's own
 * ValidateSettings().
 */
#include "admin/settings_validation.h"
#include "options_fixture.h"
#include "platform/ole_date.h"
#include "storage/exchange/portable_copy.h"
#include "storage/settings.h"

#include <QFile>

using namespace qv;
using namespace qv::test;

namespace {

// Supplies values that pass, so that a row needs to spoil only what it is about.
class OptionsValidationTest : public OptionsTest {
protected:
    // Both folders exist in the fixture's tree. The export and transfer folders stay empty and
    // batch files stay off; rows that need them set them.
    OptionsValues valid() const
    {
        OptionsValues v;
        v.srcDir = src;
        v.tgtDir = tgt;
        v.pcName = QStringLiteral("pcA");
        v.morningSessEnd = QStringLiteral("12:30");
        v.afternoonSessEnd = QStringLiteral("15:30");
        return v;
    }
    QString missingDrive(const QString& rest) const { return QStringLiteral("/media/nobody-qv/NOSTICK/") + rest; }
};

// One row of the main table. The function gets the valid values and a folder of its own to work
// in.
struct ValidationCase {
    const char* name;
    std::function<void(OptionsValues&, const QString& root)> change;
    // True for the start-up check of the main window, false for Save.
    bool fromMainWindow;
    // Given to the questions in order. Some rows queue a Yes that must go unused, to show that the
    // fault is found before any question.
    std::deque<MsgAnswer> answers;
    bool result;
    // The complete list, in order, so an extra message fails the row as well. <src>, <cd> and
    // <web> stand for the row's own paths.
    QStringList messages;
    const char* createdFolder; // relative to the tree, or ""
};

// Rows often come in pairs that differ in one condition, such as the same folder checked on Save
// and from the main window, or a target inside the source with and without its subfolders. When
// changing a rule, look at both halves.
TEST_F(OptionsValidationTest, ChecksInOrderWithTheirMessages)
{
    const QString notFound = QStringLiteral(" not found. Do you want to create it?");
    const QString listedAgain = QStringLiteral(": its copies would be listed there as photos to sort");
    const QString subdir = QStringLiteral("Target Dir cannot be a subdir of SourceDir if 'Incl Source subdirs' is set");
    const QString pcMissing = QStringLiteral("Must have a PC name when 'Create batchfiles' is set (ensure name is "
                                             "different to any other PC you will be running this app on)");
    const QString tooLong = QStringLiteral("PC Name can be at most 150 characters long, as it is part of the names "
                                           "of files in the transfer folder (a letter outside A to Z, or another "
                                           "sign, may count as two to four)");
    const QString privacy = QStringLiteral("If Web 'Allow privacy option' or CD 'Allow privacy option' is selected, "
                                           "then you must complete 'Privacy Text'");
    const QString stick = QStringLiteral("/media/nobody-qv/NOSTICK/x");
    const ValidationCase cases[] = {
        { "all valid", [](auto&, auto&) {}, false, {}, true, {}, "" },
        { "empty source has no drive", [](auto& v, auto&) { v.srcDir.clear(); }, false, {}, false,
            { "Source Dir drive does not exist" }, "" },
        { "missing relative source has no drive", [](auto& v, auto&) { v.srcDir = "Photos"; }, false, {}, false,
            { "Source Dir drive does not exist" }, "" },
        { "missing source, No", [](auto& v, auto& r) { v.srcDir = r + "/new/src"; }, false, { MsgAnswer::No }, false,
            { "Source Dir" + notFound }, "" },
        { "missing source, Yes creates it", [](auto& v, auto& r) { v.srcDir = r + "/new/src"; }, false,
            { MsgAnswer::Yes }, true, { "Source Dir" + notFound }, "new/src" },
        { "a source that cannot be created fails",
            [](auto& v, auto& r) {
                // A plain file takes the place of the parent folder, so creating the folder below
                // it must fail even after a Yes.
                QFile f(r + "/blocker");
                f.open(QIODevice::WriteOnly);
                v.srcDir = r + "/blocker/src";
            },
            false, { MsgAnswer::Yes }, false, { "Source Dir" + notFound, "Source Dir could not be created" }, "" },
        { "missing target asks too", [](auto& v, auto& r) { v.tgtDir = r + "/new/tgt"; }, false, { MsgAnswer::No },
            false, { "Target Dir" + notFound }, "" },
        { "batch only needs no target",
            [](auto& v, auto& r) {
                v.tgtDir = r + "/new/tgt";
                // With Batch only on, the target is not used: a missing one raises no question and
                // is not created.
                v.createBatchs = v.batchOnly = true;
            },
            false, {}, true, {}, "" },
        { "target inside source with subdirs",
            [](auto& v, auto&) {
                v.tgtDir = v.srcDir + "/Out";
                // The folder is made first, so that its position is the only fault left.
                QDir().mkpath(v.tgtDir);
                v.srcDirInclSubs = true;
            },
            false, {}, false, { subdir }, "" },
        { "a missing target inside source with subdirs fails before it is offered",
            [](auto& v, auto&) {
                // The rule must hold for a path that does not exist yet. If the question came
                // first, the queued Yes would create a folder inside the source and only then have
                // it refused.
                v.tgtDir = v.srcDir + "/Out/families";
                v.srcDirInclSubs = true;
            },
            false, { MsgAnswer::Yes }, false, { subdir }, "" },
        { "target equal to source with subdirs",
            [](auto& v, auto&) {
                // The source itself counts as lying inside the source.
                v.tgtDir = v.srcDir;
                v.srcDirInclSubs = true;
            },
            false, {}, false, { subdir }, "" },
        { "target inside source through a link",
            [](auto& v, auto& r) {
                QDir().mkpath(v.srcDir + "/Out");
                // The target's text does not begin with the source's path, yet the link leads to
                // the source's own Out folder. The check has to compare the real locations.
                QFile::link(v.srcDir, r + "/link");
                v.tgtDir = r + "/link/Out";
                v.srcDirInclSubs = true;
            },
            false, {}, false, { subdir }, "" },
        { "a sibling with a longer name is no subdir",
            [](auto& v, auto&) {
                // The source path plus 2 begins with the same characters, as in photos/in and
                // photos/in2. Comparing the texts without regard to the separator would wrongly
                // refuse it.
                v.tgtDir = v.srcDir + "2";
                QDir().mkpath(v.tgtDir);
                v.srcDirInclSubs = true;
            },
            false, {}, true, {}, "" },
        { "target inside source without subdirs",
            [](auto& v, auto&) {
                // The same place as in the refused row above; without the source's subfolders it
                // is allowed.
                v.tgtDir = v.srcDir + "/Out";
                QDir().mkpath(v.tgtDir);
            },
            false, {}, true, {}, "" },
        { "batch files need a PC name",
            [](auto& v, auto&) {
                v.createBatchs = true;
                v.pcName.clear();
            },
            false, {}, false, { pcMissing }, "" },
        { "blanks are no PC name",
            [](auto& v, auto&) {
                v.createBatchs = true;
                // Blanks are trimmed before the test for an empty name.
                v.pcName = "   ";
            },
            false, {}, false, { pcMissing }, "" },
        { "no empty PC name check with batch files off", [](auto& v, auto&) { v.pcName.clear(); }, false, {}, true, {},
            "" },
        { "a PC name must fit a file name", [](auto& v, auto&) { v.pcName = "pc/1"; }, false, {}, false,
            { "PC Name cannot hold any of the characters / \\ : * ? \" < > | nor control characters" }, "" },
        { "a PC name of 200 characters is refused with the limit",
            [](auto& v, auto&) {
                v.createBatchs = true;
                // Over the limit of 150 by 50; a later row sits exactly on the limit and passes.
                v.pcName = QString(200, u'p');
            },
            false, {}, false, { tooLong }, "" },
        { "a PC name of 150 characters passes", [](auto& v, auto&) { v.pcName = QString(150, u'p'); }, false, {}, true,
            {}, "" },
        // The limit is of the name's bytes in a file name: 76 letters of two bytes each are 152.
        { "a PC name of 76 accented letters is refused", [](auto& v, auto&) { v.pcName = QString(76, u'\u00e9'); },
            false, {}, false, { tooLong }, "" },
        { "missing transfer folder on a missing drive passes", [stick](auto& v, auto&) { v.batchXfrDir = stick; },
            false, {}, true, {}, "" },
        { "missing transfer folder, No goes on", [](auto& v, auto& r) { v.batchXfrDir = r + "/xfr"; }, false,
            { MsgAnswer::No }, true, { "Batch Xfr Dir" + notFound }, "" },
        { "missing portable folder, Yes creates it", [](auto& v, auto& r) { v.portableCopyXfrDir = r + "/pc/x"; },
            false, { MsgAnswer::Yes }, true, { "PCopy Xfr Dir" + notFound }, "pc/x" },
        { "this PC's own data folder as the portable folder fails on Save",
            [](auto& v, auto&) { v.portableCopyXfrDir = GetAppDataDir() + "/"; }, false, {}, false,
            { ownDataFolderAsPortableText(GetAppDataDir()) }, "" },
        { "this PC's own data folder as the portable folder passes for the main window",
            [](auto& v, auto&) { v.portableCopyXfrDir = GetAppDataDir(); }, true, {}, true, {}, "" },
        { "web folder on a missing drive fails on Save", [stick](auto& v, auto&) { v.webTgtDir = stick; }, false, {},
            false, { "Web Tgt Dir drive does not exist" }, "" },
        { "web folder on a missing drive passes for the main window", [stick](auto& v, auto&) { v.webTgtDir = stick; },
            true, {}, true, {}, "" },
        { "missing CD folder, No goes on", [](auto& v, auto& r) { v.cdTgtDir = r + "/cd"; }, false, { MsgAnswer::No },
            true, { "CD Tgt Dir" + notFound }, "" },
        { "a CD folder inside the source fails on Save",
            [](auto& v, auto&) {
                // Unlike the target rule, this one holds although the source's subfolders are not
                // included.
                v.cdTgtDir = v.srcDir + "/CD export";
                QDir().mkpath(v.cdTgtDir);
            },
            false, {}, false, { "CD Tgt Dir (<cd>) cannot lie inside the Source Dir (<src>)" + listedAgain }, "" },
        { "a missing CD folder inside the source fails before it is offered",
            [](auto& v, auto&) { v.cdTgtDir = v.srcDir + "/CD new"; }, false, { MsgAnswer::Yes }, false,
            { "CD Tgt Dir (<cd>) cannot lie inside the Source Dir (<src>)" + listedAgain }, "" },
        { "a CD folder inside the source fails before a missing transfer folder is offered",
            [](auto& v, auto& r) {
                // Two things need attention here: the CD folder's position and a missing portable
                // folder. The position must be reported first, or the queued Yes would create a
                // folder for a save that is then refused.
                v.cdTgtDir = v.srcDir + "/CD new";
                v.portableCopyXfrDir = r + "/pc";
            },
            false, { MsgAnswer::Yes }, false,
            { "CD Tgt Dir (<cd>) cannot lie inside the Source Dir (<src>)" + listedAgain }, "" },
        { "the source as the web folder fails", [](auto& v, auto&) { v.webTgtDir = v.srcDir; }, false, {}, false,
            { "Web Tgt Dir (<web>) cannot be the Source Dir itself" }, "" },
        { "a web folder holding the source fails", [](auto& v, auto&) { v.webTgtDir = QFileInfo(v.srcDir).absolutePath(); },
            false, {}, false,
            { "The Source Dir (<src>) cannot lie inside the Web Tgt Dir (<web>)" }, "" },
        { "a CD folder inside the source passes for the main window",
            [](auto& v, auto&) {
                // Only Save applies the rule on position; the same folder does not stop the main
                // window.
                v.cdTgtDir = v.srcDir + "/CD export";
                QDir().mkpath(v.cdTgtDir);
            },
            true, {}, true, {}, "" },
        { "a CD folder beside the source passes",
            [](auto& v, auto&) {
                v.cdTgtDir = v.srcDir + "2";
                QDir().mkpath(v.cdTgtDir);
            },
            false, {}, true, {}, "" },
        { "privacy allowed without a text", [](auto& v, auto&) { v.cdAllowPriv = true; }, false, {}, false, { privacy },
            "" },
        { "privacy with a text",
            [](auto& v, auto&) {
                // Either privacy box asks for a text, and this text satisfies the rule.
                v.webAllowPriv = true;
                v.privacyText = "Keep Private";
            },
            false, {}, true, {}, "" },
        { "midnight is no morning end", [](auto& v, auto&) { v.morningSessEnd = "00:00"; }, false, {}, false,
            { "AM End time is invalid" }, "" },
        { "letters are no afternoon end", [](auto& v, auto&) { v.afternoonSessEnd = "tea"; }, false, {}, false,
            { "PM End time is invalid" }, "" },
        { "morning later than afternoon passes",
            [](auto& v, auto&) {
                // Each time is checked by itself. A morning end of 15:30 and an afternoon end of
                // 9:05 are both readable, and their order is not compared.
                v.morningSessEnd = "3:30 PM";
                v.afternoonSessEnd = "9:05";
            },
            false, {}, true, {}, "" },
        { "only the first failure is reported",
            [](auto& v, auto&) {
                // Two faults at once: the source is checked before the times, so the bad time is
                // not mentioned.
                v.srcDir.clear();
                v.morningSessEnd = "x";
            },
            false, {}, false, { "Source Dir drive does not exist" }, "" },
    };
    int n = 0;
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder, but src and tgt are shared and keep what earlier rows put
        // in them. A row that needs a missing folder inside the source must use a name no earlier
        // row created, hence CD new beside CD export.
        const QString root = tree.mkdir(QStringLiteral("case%1").arg(++n));
        OptionsValues v = valid();
        c.change(v, root);
        // The presenter goes on collecting from row to row, so the old requests are dropped first.
        seams.presenter.requests.clear();
        seams.presenter.answers = c.answers;
        int shown = 0;
        // The callback is how validation asks for its window to be shown; here it only counts.
        EXPECT_EQ(validateOptions(v, c.fromMainWindow, [&] { ++shown; }), c.result);
        QStringList texts = seams.presenter.texts();
        for (QString& t : texts) {
            // The text after the colon depends on the system, so only the part before it is
            // compared.
            if (t.contains(" could not be created"))
                t = t.section(QLatin1Char(':'), 0, 0); // with its reason
        }
        QStringList expected = c.messages;
        // Done after the row's change, because only then are its paths known.
        for (QString& t : expected)
            t.replace("<src>", v.srcDir).replace("<cd>", v.cdTgtDir).replace("<web>", v.webTgtDir);
        EXPECT_EQ(texts, expected);
        // An empty string starts with its closing zero, so rows that create nothing skip this.
        if (*c.createdFolder) {
            EXPECT_TRUE(QFileInfo(root + "/" + c.createdFolder).isDir());
        }
        // A message about a folder, name or privacy text must bring up the window first; the two
        // time messages are left out, as they do not.
        if (!c.messages.isEmpty() && !c.messages.front().contains("time is invalid")) {
            EXPECT_GT(shown, 0);
        }
        for (const MsgBoxRequest& r : seams.presenter.requests) {
            EXPECT_FALSE(r.appBox);
            // Only the offer to create a folder has Yes and No buttons; the other messages just
            // inform.
            EXPECT_EQ(r.buttons == MsgButtons::YesNo, r.text.endsWith("create it?"));
        }
    }
}

// A folder the settings already name may be a share that is not connected: Enter makes nothing
// and the check goes on; Yes still makes it. A folder typed anew is asked for as before.
TEST_F(OptionsValidationTest, AFolderTheSettingsNamedIsNotMadeByEnter)
{
    const QString share = QStringLiteral(" not found. Do you want to create it?\r\n\r\nThe settings already name "
                                         "this folder, so it may be on a share that is not connected now");
    // An empty list of answers stands for pressing Enter, which takes the question's default. The
    // result and made are separate, because a check can pass while the folder is still missing.
    const struct {
        const char* name;
        // Compared with the folder being checked: the same text in the settings makes it a named
        // folder.
        const char* key; // the setting that names the folder, "" for none
        bool typedAnew;
        std::deque<MsgAnswer> answers;
        bool result, made;
        const char* caption;
    } cases[] = {
        { "named target, Enter", "TgtDir", false, {}, true, false, "Target Dir" },
        { "named target, Yes", "TgtDir", false, { MsgAnswer::Yes }, true, true, "Target Dir" },
        { "typed target, Enter", "TgtDir", true, {}, true, true, "Target Dir" },
        { "typed target, No", "TgtDir", true, { MsgAnswer::No }, false, false, "Target Dir" },
        { "named transfer folder, Enter", "BatchXfrDir", false, {}, true, false, "Batch Xfr Dir" },
        { "named portable-copy folder, Enter", "PortableCopyXfrDir", false, {}, true, false, "PCopy Xfr Dir" },
        { "typed transfer folder, Enter", "BatchXfrDir", true, {}, true, true, "Batch Xfr Dir" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the path is formed here. Neither of its two levels exists, so creating it has to
        // make both.
        const QString folder = tree.path(QStringLiteral("share%1/photos").arg(++n));
        const QString key = QLatin1String(c.key);
        // For a folder typed anew the settings hold a different one, such as share3/photos-old
        // against share3/photos.
        const QString stored = key + '=' + (c.typedAnew ? folder + "-old" : folder);
        // A target row leaves out the usual TgtDir line and puts its own in; the other rows add
        // theirs to both valid folders.
        settings(key == "TgtDir" ? QStringList { QStringLiteral("SrcDir=") + src, stored } : validFolders() << stored);
        OptionsValues v = valid();
        (key == "TgtDir" ? v.tgtDir : key == "BatchXfrDir" ? v.batchXfrDir : v.portableCopyXfrDir) = folder;
        seams.presenter.requests.clear();
        seams.presenter.answers = c.answers;
        // The main window's check at start-up for a named target, the Options window's Save else.
        EXPECT_EQ(validateOptions(v, key == "TgtDir" && !c.typedAnew, [] {}), c.result);
        // Exactly one question is expected, and the next line needs it to exist.
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        const MsgBoxRequest& asked = seams.presenter.requests.front();
        EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
        if (c.typedAnew) {
            EXPECT_EQ(asked.text, QLatin1String(c.caption) + " not found. Do you want to create it?");
            EXPECT_EQ(asked.defaultAnswer, MsgAnswer::Yes);
        } else {
            EXPECT_TRUE(asked.text.startsWith(QLatin1String(c.caption) + share)) << asked.text.toStdString();
            // With No as the default, Enter cannot create an empty local folder where a share
            // belongs.
            EXPECT_EQ(asked.defaultAnswer, MsgAnswer::No);
        }
        EXPECT_EQ(QFileInfo(folder).isDir(), c.made);
        EXPECT_EQ(ini(c.key), c.typedAnew ? folder + "-old" : folder); // the settings stay as they were
    }
}

// Pure functions, so no database or window is set up.
TEST(OptionsRules, TimesAndTidying)
{
    // 12:15 am is a quarter past midnight and 7 pm needs no minutes. 00:00 can be read, as 0.0;
    // that validation refuses it as a session end is a rule of its own.
    const std::pair<const char*, double> times[] = { { "12:30", timeSerial(12, 30, 0) },
        { "9:05", timeSerial(9, 5, 0) }, { "3:30 PM", timeSerial(15, 30, 0) }, { "12:15 am", timeSerial(0, 15, 0) },
        { "7 pm", timeSerial(19, 0, 0) }, { "23:59:59", timeSerial(23, 59, 59) }, { "00:00", 0.0 } };
    for (const auto& [text, expected] : times) {
        // Stops before the next line would read an empty result.
        ASSERT_TRUE(parseTimeOfDay(text).has_value()) << text;
        EXPECT_DOUBLE_EQ(*parseTimeOfDay(text), expected) << text;
    }
    // A bare 15 has neither minutes nor am or pm, 24:00 and 12:60 are out of range, and 13:00 PM
    // mixes the two ways of writing an hour.
    for (const char* bad : { "", "tea", "15", "24:00", "12:60", "13:00 PM", "1:2:3:4" })
        EXPECT_FALSE(parseTimeOfDay(bad).has_value()) << bad;

    EXPECT_EQ(tidyFolderText("  /photos/  "), "/photos");
    // A single closing slash is removed, not the whole run, so two leave one.
    EXPECT_EQ(tidyFolderText("/photos//"), "/photos/");
}

// Goes through the window's own ValidateSettings(), which reads the boxes, writes the tidied text
// back and remembers the result for settingsValid(). The steps build on each other, so keep their
// order.
TEST_F(OptionsValidationTest, TheWindowTidiesItsBoxesAndTimesItsStartupCheck)
{
    settings(validFolders());
    open();
    // Blanks on both sides and a closing slash, which are all gone from the box after the check.
    txt("txtSrcDir")->setText("  " + src + "/ ");
    EXPECT_TRUE(form->ValidateSettings(true));
    EXPECT_EQ(txt("txtSrcDir")->text(), src);
    EXPECT_TRUE(form->isUpdated()); // the tidying changed a box
    EXPECT_TRUE(form->settingsValid());
    EXPECT_TRUE(TempTree::read(GetDebugFilePath()).contains("ValidateStngs: \t"));

    // Removed so that its absence afterwards proves that the next check writes no timing line.
    QFile::remove(GetDebugFilePath());
    gblnFormLoaded = true;
    EXPECT_TRUE(form->ValidateSettings(false));
    // The flag was set before this check. It is clear now, as the boxes are already tidy and
    // nothing is changed again.
    EXPECT_FALSE(form->isUpdated());
    EXPECT_FALSE(QFile::exists(GetDebugFilePath()));

    EXPECT_FALSE(form->isVisible());
    txt("txtMorningSessEnd")->setText("0:00");
    EXPECT_FALSE(form->ValidateSettings(false));
    EXPECT_FALSE(form->settingsValid());
    EXPECT_FALSE(form->isVisible()); // the time messages do not show the window
    // Comes after the time check on purpose: this message shows the window, and once it is visible
    // the test above could no longer tell whether a bad time did so.
    txt("txtSrcDir")->clear();
    EXPECT_FALSE(form->ValidateSettings(true));
    EXPECT_TRUE(form->isVisible());
}

} // namespace
