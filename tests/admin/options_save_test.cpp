/*
 * Changes controls in the Options window, presses its Save button and checks what reaches the
 * settings file, the database and the data folder. A successful save closes the window, may rename
 * or close the batch file, renames the undo file for a new PC name, and ends by telling the host.
 * A refused or failed save leaves the window open and the host uncalled. Each test stores its
 * starting values before open(), because a save acts on the difference between those and the
 * controls.
 */
#include "admin/settings_save.h"
#include "options_fixture.h"
#include "platform/ole_date.h"
#include "storage/batch/file.h"

#include <QDir>

using namespace qv;
using namespace qv::test;

namespace {

// Public members let the table's lambdas, which receive the test object, reach the controls. The
// helpers look at the data folder, where the batch, undo and flag files lie.
class OptionsSaveTest : public OptionsTest {
public:
    QString data(const QString& name) const { return GetAppDataDir() + QLatin1Char('/') + name; }
    // Sorted by name, so that the result can be compared with a fixed list.
    QStringList dataFiles(const QString& pattern) const
    {
        return QDir(GetAppDataDir()).entryList({ pattern }, QDir::Files, QDir::Name);
    }
    // Saves as a user does, through the button. After a successful save the window is gone and
    // form must not be used until open() has set it again.
    void save()
    {
        ctl<QPushButton>("cmdSave")->click();
        // Without a running event loop a deferred delete would stay queued; sending it here lets
        // loaded() return null straight after the save.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// One row: the state before the window opens, one change made in it, and the files and host calls
// expected after the save.
struct SaveCase {
    const char* name;
    // Sets both the CreateBatchs setting and whether gstrBatchfile names a file.
    bool batchOn;
    const char* storedPc;
    // Runs between open() and save().
    std::function<void(OptionsSaveTest&, frmSettings&)> change;
    QStringList batchFiles; // the data folder's batch files afterwards ("closed" for a time-stamped one)
    QStringList undoFiles;
    bool undosCleared;
    bool flagFile;
};

// An unset flag or text counts as equal to a clear box or an empty one. The first save therefore
// leaves LastDbUpdate unset, although NULL and the window's value are not the same thing in the
// database.
TEST_F(OptionsSaveTest, FirstSaveOnANewDatabaseIsNoChangeOfIt)
{
    // A database as a new installation has it: the privacy flags and the privacy text unset.
    settings(validFolders());
    open();
    save();
    EXPECT_TRUE(GetDbParam("LastDbUpdate").isNull());

    // The first window closed on saving, so the second half needs a new one.
    open();
    txt("txtPrivacyText")->setText("Keep Private");
    save();
    EXPECT_TRUE(GetDbParam("LastDbUpdate").isDate()) << "a value that differs is a change";
}

// A new PC name renames the undo file with or without batch files, but the batch file only while
// they are on. A new source or target closes the batch file and clears the undos when batch files
// are on, and a new source also leaves a flag file. With batch files off, a new source has none of
// these effects.
TEST_F(OptionsSaveTest, ChangesAndTheirConsequences)
{
    const auto typed = [](const char* box, QString text) {
        // The text is captured by value because the returned function runs long after this call
        // has ended.
        return [box, text](OptionsSaveTest& t, frmSettings&) { t.txt(box)->setText(text); };
    };
    // Both folders exist beforehand, so validation does not stop to ask whether to create them.
    const QString newSrc = tree.mkdir("photos/in2");
    const QString newTgt = tree.mkdir("photos/out2");
    const SaveCase cases[] = {
        { "nothing changed", true, "PC1", [](auto&, auto&) {}, { "_Batchfile_999999999999_PC1.log" },
            { "_Undos_PC1.log" }, false, false },
        { "PC name changed with batch files", true, "PC1", typed("txtPCname", "PC2"),
            { "_Batchfile_999999999999_PC2.log" }, { "_Undos_PC2.log" }, false, false },
        { "PC name changed without batch files", false, "PC1", typed("txtPCname", "PC2"),
            { "_Batchfile_999999999999_PC1.log" }, { "_Undos_PC2.log" }, false, false },
        { "target changed with batch files", true, "PC1", typed("txtTgtDir", newTgt), { "closed" },
            { "_Undos_PC1.log" }, true, false },
        { "source changed with batch files", true, "PC1", typed("txtSrcDir", newSrc), { "closed" },
            { "_Undos_PC1.log" }, true, true },
        { "source changed without batch files", false, "PC1", typed("txtSrcDir", newSrc),
            { "_Batchfile_999999999999_PC1.log" }, { "_Undos_PC1.log" }, false, false },
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the round before left behind; an old flag or renamed file would otherwise
        // be counted in this one.
        for (const QString& f : dataFiles("_*"))
            QFile::remove(data(f));
        settings(validFolders() << QStringLiteral("PCname=") + c.storedPc
                                << QStringLiteral("CreateBatchs=") + (c.batchOn ? "1" : "0"));
        tree.write(relative(data("_Batchfile_999999999999_" + QLatin1String(c.storedPc) + ".log")), "b");
        tree.write(relative(data("_Undos_" + QLatin1String(c.storedPc) + ".log")), "u");
        // The save must find the batch file in this global as well as on disk. It is empty when
        // batch files are off, even though the file itself exists.
        gstrBatchfile = c.batchOn ? data("_Batchfile_999999999999_" + QLatin1String(c.storedPc) + ".log") : QString();
        host.calls.clear();
        // Zero flags match the clear boxes, so the save has no parameter to change and
        // LastDbUpdate has to stay NULL.
        DbConn().exec("UPDATE _tblParams SET LastDbUpdate = NULL, WebAllowPriv = 0, WebCopyPriv = 0, CdAllowPriv = 0, "
                      "CdCopyPriv = 0");
        open();
        c.change(*this, *form);
        save();
        EXPECT_EQ(frmSettings::loaded(), nullptr); // closed
        EXPECT_TRUE(GetDbParam("LastDbUpdate").isNull()); // no parameter changed
        EXPECT_EQ(host.calls.contains("clearUndos"), c.undosCleared);
        // The report comes last, after any clearing of the undos.
        EXPECT_TRUE(host.calls.endsWith("settingsSaved"));
        QStringList batch = dataFiles("_Batchfile_*");
        for (QString& f : batch) {
            // A closed file carries a time stamp in place of the run of nines. The stamp differs
            // from run to run, so the name is replaced by a fixed word.
            if (!f.startsWith("_Batchfile_999999999999_"))
                f = "closed";
        }
        EXPECT_EQ(batch, c.batchFiles);
        EXPECT_EQ(dataFiles("_Undos_*"), c.undoFiles);
        EXPECT_EQ(QFile::exists(data("_Flag_SrcDirChg.log")), c.flagFile);
        if (c.flagFile) {
            // The old folder comes first, then the new one, each cut to its last two levels and
            // written with backslashes.
            EXPECT_EQ(TempTree::read(data("_Flag_SrcDirChg.log")), QByteArray("..\\photos\\in\r\n..\\photos\\in2\r\n"));
        }
    }
}

// The same folder is spelled three ways: relative to the program folder in the settings, absolute
// in src, and with a trailing /./ in the box. Comparing the plain texts would report a new source,
// close the batch file and clear the undos.
TEST_F(OptionsSaveTest, ASourceFolderTypedRelativelyIsTheSameFolder)
{
    const QString rel = QDir(programFolder()).relativeFilePath(src);
    settings({ QStringLiteral("SrcDir=") + rel, QStringLiteral("TgtDir=") + tgt, "PCname=PC1", "CreateBatchs=1" });
    EXPECT_EQ(comparableFolder(GetIniSetting("SrcDir")), comparableFolder(src));
    tree.write(relative(data("_Batchfile_999999999999_PC1.log")), "b");
    gstrBatchfile = data("_Batchfile_999999999999_PC1.log");
    open();
    txt("txtSrcDir")->setText(src + "/./");
    save();
    EXPECT_EQ(frmSettings::loaded(), nullptr);
    EXPECT_FALSE(host.calls.contains("clearUndos"));
    EXPECT_FALSE(QFile::exists(data("_Flag_SrcDirChg.log")));
    EXPECT_EQ(dataFiles("_Batchfile_*"), QStringList({ "_Batchfile_999999999999_PC1.log" }));
}

TEST_F(OptionsSaveTest, WritesEveryRowInItsStoredForm)
{
    settings(validFolders());
    SetDbParam("WebAllowPriv", 0);
    open();
    txt("txtPrivacyText")->setEnabled(true);
    // The outer blanks and one pair of brackets are dropped, so ((Keep Private)) reads back as
    // (Keep Private).
    txt("txtPrivacyText")->setText(" ((Keep Private)) ");
    chk("chkWebAllowPrivacy")->setChecked(true);
    txt("txtMorningSessEnd")->setText("9:05");
    txt("txtAfternoonSessEnd")->setText("3:30 PM");
    txt("txtMaxReloadUndoThumbs")->setText("abc");
    ctl<QSlider>("sldTargetResizeQuality")->setValue(5);
    ctl<QDateTimeEdit>("dtpWebMinDate")->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(7, 8, 9)));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder has to exist, or the save would ask about creating it.
    QDir().mkpath(pictures + "/Web");
    // The placeholder is good for typing only; the settings receive the real path.
    txt("txtWebTgtDir")->setText("<My Pictures>/Web");
    save();
    EXPECT_EQ(frmSettings::loaded(), nullptr);
    EXPECT_EQ(GetPrivacyText(), "(Keep Private)");
    EXPECT_EQ(GetDbParam("WebAllowPriv").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(GetDbParam("MorningSessEnd").toDouble(), timeSerial(9, 5, 0));
    EXPECT_DOUBLE_EQ(GetDbParam("AfternoonSessEnd").toDouble(), timeSerial(15, 30, 0));
    EXPECT_EQ(ini("MaxReloadUndoThumbs"), "abc");
    EXPECT_EQ(ini("TargetResizeQ"), "5");
    // No family chosen is stored as -1, not as an empty value.
    EXPECT_EQ(ini("ResizeExclFam"), "-1");
    // Dates are stored as year, month, day, a blank, then hours, minutes and seconds, each padded
    // with zeros: 7:08:09 becomes 070809.
    EXPECT_EQ(ini("WebMinDate"), "20240229 070809");
    EXPECT_EQ(ini("WebMaxDate"), "20991231 235959");
    EXPECT_EQ(ini("WebTgtDir"), pictures + "/Web");
    EXPECT_EQ(ini("SrcDirInclSubs"), "1");
    EXPECT_EQ(ini("CreateBatchs"), "0");
    // The family ID file of the source folder is rewritten.
    EXPECT_TRUE(QFile::exists(src + "/_FamilyIDs.csv"));
}

TEST_F(OptionsSaveTest, AnInvalidWindowWritesNothing)
{
    settings(validFolders());
    open();
    // Taken after open(), because loading may itself write defaults to the file.
    const QByteArray before = TempTree::read(GetSettingsFilePath());
    txt("txtSrcDir")->clear();
    // A second, harmless change shows that one bad box holds back the whole save, the database
    // included.
    txt("txtPrivacyText")->setText("x");
    save();
    EXPECT_EQ(seams.presenter.texts(), QStringList({ "Source Dir drive does not exist" }));
    EXPECT_EQ(frmSettings::loaded(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(TempTree::read(GetSettingsFilePath()), before);
    EXPECT_EQ(GetPrivacyText(), "");
    EXPECT_TRUE(host.calls.isEmpty());
}

// Settings and database parameters are saved together: if the file cannot be written, the new
// privacy text must not stay in the database either.
TEST_F(OptionsSaveTest, ASettingsFileThatCannotBeWrittenKeepsTheOldParameters)
{
    settings(validFolders());
    // The window is loaded while the file is still readable; only the save meets the folder in its
    // place.
    open();
    // The settings file turns into a folder that cannot be moved aside: never replaced.
    QFile::remove(GetSettingsFilePath());
    QDir().mkpath(GetSettingsFilePath());
    seams.recycleBin.fail = true;
    txt("txtPrivacyText")->setText("Private");
    txt("txtSrcDir")->setText(src);
    txt("txtTgtDir")->setText(tgt);
    save();
    EXPECT_EQ(frmSettings::loaded(), form); // left open
    // One message says that nothing can be saved in it; the failed writes add none.
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("none can be saved until it is removed"));
    EXPECT_EQ(GetPrivacyText(), ""); // the transaction was rolled back
    EXPECT_TRUE(host.calls.isEmpty());
}

} // namespace

namespace {

// Calls the step after a save directly, with old values whose third entry is empty. Files made
// before a PC had a name end in an underscore: _Undos_.log becomes _Undos_PC1.log, while the batch
// file keeps its name and stays open, although gstrBatchfile points to it.
TEST_F(OptionsSaveTest, AFirstPcNameRenamesOnlyTheUndoFile)
{
    settings(validFolders() << "PCname=PC1"
                            << "CreateBatchs=1");
    tree.write(relative(data("_Batchfile_999999999999_.log")), "b");
    tree.write(relative(data("_Undos_.log")), "u");
    gstrBatchfile = data("_Batchfile_999999999999_.log");
    OptionsValues v;
    v.srcDir = src;
    v.tgtDir = tgt;
    v.pcName = "PC1";
    v.createBatchs = true;
    const SaveConsequences done = applySaveConsequences({ src, tgt, {}, data("_Undos_.log") }, v, {});
    EXPECT_FALSE(done.batchFileRenamed);
    EXPECT_FALSE(done.batchFileClosed);
    EXPECT_TRUE(done.undoFileRenamed);
    EXPECT_EQ(dataFiles("_Undos_*"), QStringList({ "_Undos_PC1.log" }));
    EXPECT_EQ(dataFiles("_Batchfile_*"), QStringList({ "_Batchfile_999999999999_.log" }));
    // The flag text is built from the path as written. The placeholder is not expanded, because
    // only the last two levels are kept: <My Pictures>/Kids/2024 gives ..\Kids\2024.
    EXPECT_EQ(srcDirChangeFlagText("/C/Photos/Kids/2023", "<My Pictures>/Kids/2024"),
        QByteArray("..\\Kids\\2023\r\n..\\Kids\\2024\r\n"));
}

} // namespace
