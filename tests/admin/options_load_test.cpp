/*
 * Loads the Options window from prepared settings, administrator and database values, then checks
 * what its controls show and which of them can be used. A test must write the stored values first,
 * because open() fills the window from them; afterwards it reads the controls by name through the
 * fixture. Filling runs the controls' own handlers, so the tests also cover how one control clears
 * or disables another. Administrator values rank above those rules and keep a control locked
 * whatever happens to its neighbours.
 */
#include "options_fixture.h"
#include "platform/ole_date.h"

using namespace qv;
using namespace qv::test;

namespace {

// Adds families and unset session times to the fixture's database. Its helper reads the open
// window, so call open() before it.
class OptionsLoadTest : public OptionsTest {
protected:
    // SetUp runs this SQL while it makes the database, before OpenDatabase(), so the rows are
    // there when a window loads. The NULL session times force the load to supply defaults. The
    // families cover a lower-case first name, a bracketed name without a last name, and one (ID 4)
    // whose Current is 0.
    QString extraSql() const override
    {
        return QStringLiteral("UPDATE _tblParams SET MorningSessEnd = NULL, AfternoonSessEnd = NULL;"
                              "INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES"
                              " (1, 'zoe', 'Brown', -1), (2, '(Staff)', NULL, -1), (3, 'Amy', 'Clark', -1),"
                              " (4, 'Old', 'Gone', 0);");
    }
    // Keeps the order of the list, so a comparison with it checks the sorting as well as the
    // content.
    QStringList comboTexts() const
    {
        QStringList out;
        auto* cbo = ctl<QComboBox>("cboResizeExclFamily");
        for (int i = 0; i < cbo->count(); ++i)
            out << cbo->itemText(i);
        return out;
    }
};

// No settings are written before open(), so each value seen here comes from the defaults. The load
// also stores them: the ini values and the session time are read back from storage, not from the
// controls.
TEST_F(OptionsLoadTest, FirstRunWritesTheDefaultsAndShowsThem)
{
    open();
    EXPECT_EQ(ini("AssnSrcSubToTgt"), "1");
    EXPECT_EQ(ini("TargetResizeQ"), "3");
    EXPECT_DOUBLE_EQ(GetDbParam("MorningSessEnd").toDouble(), timeSerial(12, 30, 0));
    EXPECT_EQ(txt("txtMorningSessEnd")->text(), "12:30");
    EXPECT_EQ(txt("txtAfternoonSessEnd")->text(), "15:30");
    EXPECT_EQ(txt("txtDataDir")->text(), GetAppDataDir());
    EXPECT_EQ(txt("txtMaxReloadUndoThumbs")->text(), "20");
    EXPECT_FALSE(txt("txtMaxReloadUndoThumbs")->isEnabled()); // Reload Undo Thumbs is clear
    EXPECT_FALSE(txt("txtPCname")->isEnabled()); // batch files are off
    EXPECT_TRUE(chk("chkAssignSrcSubdirToTgt")->isChecked());
    EXPECT_TRUE(chk("chkSrcDirInclSubs")->isChecked());
    EXPECT_EQ(ctl<QDateTimeEdit>("dtpWebMaxDate")->dateTime(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(ctl<QDateTimeEdit>("dtpCdMinDate")->dateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)));
    EXPECT_EQ(ctl<QLabel>("lblTargetResizeMaxDimD")->text(), "1024");
    EXPECT_EQ(ctl<QLabel>("lblUnallocResizeQualityD")->text(), "Normal");
    EXPECT_TRUE(ctl<QLabel>("lblMsg")->text().isEmpty());
    EXPECT_EQ(form->windowTitle(), "Options");
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->isUpdated()); // the filling ran every handler
    EXPECT_TRUE(seams.presenter.requests.empty()); // no EXIF note while filling
    // Current families only, "(" names last, none selected.
    EXPECT_EQ(comboTexts(), QStringList({ "Amy Clark", "zoe Brown", "(Staff)" }));
    EXPECT_EQ(ctl<QComboBox>("cboResizeExclFamily")->currentIndex(), -1);
}

// Stores values that contradict each other or cannot be read, and checks what the load makes of
// them.
TEST_F(OptionsLoadTest, StoredValuesRunTheControlsRules)
{
    settings({ "AssnSubToTgt=1", "AssnSrcSubToTgt=1", "BatchOnly=1", "CreateBatchs=1", "TargetResize=1",
        "UnallocResize=1", "TargetResizeMD=5", "TargetResizeQ=9", "WebMinDate=garbage", "ResizeExclFam=3",
        "MaxReloadUndoThumbs=07", "ReloadUndoThumbs=True" });
    // Only the morning end is set; the afternoon end stays NULL. The window must therefore show
    // one stored time, 11:05, beside one default, 15:30.
    SetDbParam("MorningSessEnd", Variant::date(timeSerial(11, 5, 0)));
    SetDbParam("WebAllowPriv", 1);
    SetDbParam("PrivacyText", "Keep Private");
    open();
    // Each assign box clears the other when ticked: the later one wins.
    EXPECT_FALSE(chk("chkAssignFileSubdirToTgt")->isChecked());
    EXPECT_TRUE(chk("chkAssignSrcSubdirToTgt")->isChecked());
    // Batch only clears and disables the target resize box.
    EXPECT_FALSE(chk("chkTargetResize")->isChecked());
    EXPECT_FALSE(chk("chkTargetResize")->isEnabled());
    EXPECT_FALSE(ctl<QSlider>("sldTargetResizeMaxDim")->isEnabled());
    EXPECT_TRUE(txt("txtPCname")->isEnabled());
    // No transfer folder: the unallocated resize box is clear and disabled.
    EXPECT_FALSE(chk("chkUnallocResize")->isChecked());
    EXPECT_FALSE(chk("chkUnallocResize")->isEnabled());
    // The setting holds the slider's position, not a size: position 5 reads 2048, while the
    // default shows 1024.
    EXPECT_EQ(ctl<QLabel>("lblTargetResizeMaxDimD")->text(), "2048");
    EXPECT_EQ(ctl<QLabel>("lblTargetResizeQualityD")->text(), "Normal"); // 9 is no stop: the default
    // A date that cannot be read falls back to the default minimum date and does not stop the
    // load.
    EXPECT_EQ(ctl<QDateTimeEdit>("dtpWebMinDate")->dateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    // The count passes through a number on its way to the box, which is why 07 loses its zero.
    EXPECT_EQ(txt("txtMaxReloadUndoThumbs")->text(), "7");
    EXPECT_TRUE(chk("chkReloadUndoThumbs")->isChecked());
    EXPECT_EQ(txt("txtMorningSessEnd")->text(), "11:05");
    EXPECT_EQ(txt("txtAfternoonSessEnd")->text(), "15:30");
    EXPECT_TRUE(txt("txtPrivacyText")->isEnabled());
    EXPECT_EQ(txt("txtPrivacyText")->text(), "Keep Private");
    // The setting is a FamilyID, not a place in the list: ID 3 is Amy Clark, who is sorted first.
    EXPECT_EQ(ctl<QComboBox>("cboResizeExclFamily")->currentText(), "Amy Clark");
    EXPECT_FALSE(form->isUpdated());
}

// Family 4 is stored with Current 0 and so is not in the list. The stored ID then matches no
// entry, and the box must show no choice rather than some other family.
TEST_F(OptionsLoadTest, ANoLongerCurrentFamilyLeavesTheExclusionEmpty)
{
    settings({ "ResizeExclFam=4" });
    open();
    EXPECT_EQ(ctl<QComboBox>("cboResizeExclFamily")->currentIndex(), -1);
}

TEST_F(OptionsLoadTest, LayoutHoldsLongTextsAtTheWindowsWidth)
{
    // The long name must be in the table before open(), which fills the list.
    DbConn().exec("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES"
                  " (5, 'Tom and Jerry', 'Smith', -1)");
    admin({ "SrcDir=" + src }); // a portable copy, which shows its text under the tabs
    open();
    form->show();
    // Showing only queues part of the layout work; the widths below are final once these events
    // have run.
    QCoreApplication::processEvents();
    // Without the long text in place the width checks would prove nothing, so the test stops here
    // if it is absent.
    ASSERT_TRUE(ctl<QLabel>("lblMsg")->text().contains("'portable' copy"));
    EXPECT_EQ(form->width(), 720);
    // A larger minimum would mean that some text pushes the window wider instead of wrapping or
    // being cut.
    EXPECT_LE(form->minimumSizeHint().width(), 720);
    // Room for a family name half as long again as the longest stored.
    auto* cbo = ctl<QComboBox>("cboResizeExclFamily");
    EXPECT_TRUE(comboTexts().contains("Tom and Jerry Smith"));
    EXPECT_GE(cbo->width(), cbo->fontMetrics().horizontalAdvance("Tom and Jerry Smith-Richardson") + 24);
}

// One row of the lock table. Controls named in disabled must be locked; those in enabled show that
// the lock reaches no further than it should.
struct LockCase {
    const char* name;
    QStringList adminLines;
    QStringList settingLines;
    QStringList disabled;
    QStringList enabled;
    bool portableText;
};

// Some rows add settings that would normally leave the control usable, so that the lock alone
// explains its state. With BatchOnly=0, for example, the target resize box would be enabled, yet
// TargetResize=0 from the administrator disables it. A value need not be useful to lock: a quoted
// blank for UnallocResize is enough.
TEST_F(OptionsLoadTest, AdministratorValuesLockTheirControls)
{
    const LockCase cases[] = {
        { "source", { "SrcDir=/locked/src" }, {}, { "txtSrcDir", "cmdSrcLookup", "txtPrivacyText" },
            { "txtTgtDir", "cmdTgtLookup" }, true },
        { "target only", { "TgtDir=/locked/tgt" }, {}, { "txtTgtDir", "cmdTgtLookup" }, { "txtSrcDir", "cmdSrcLookup" },
            false },
        { "web folder", { "WebTgtDir=/w" }, {},
            { "txtWebTgtDir", "cmdWebTgtLookup", "chkWebAllowPrivacy", "chkWebCopyPrivate" },
            { "chkCdAllowPrivacy", "txtCdTgtDir" }, false },
        { "cd folder", { "CdTgtDir=/c" }, {},
            { "txtCdTgtDir", "cmdCdTgtLookup", "chkCdAllowPrivacy", "chkCdCopyPrivate" }, { "chkWebAllowPrivacy" },
            false },
        { "resize against batch only", { "TargetResize=0" }, { "BatchOnly=0" }, { "chkTargetResize" }, {}, false },
        { "unalloc resize with a transfer folder", { "UnallocResize=\" \"" }, { "BatchXfrDir=/x" },
            { "chkUnallocResize" }, { "txtBatchXfrDir" }, false },
        { "pc name with batch files on", { "PCname=pcA" }, { "CreateBatchs=1" }, { "txtPCname" }, { "chkBatchOnly" },
            false },
        { "undo thumbs count", { "MaxReloadUndoThumbs=5" }, { "ReloadUndoThumbs=1" }, { "txtMaxReloadUndoThumbs" },
            { "chkReloadUndoThumbs" }, false },
        { "sliders and dates", { "TargetResizeMD=2", "WebMaxDate=20240101 000000", "ResizeExclFam=1" },
            { "TargetResize=1" }, { "sldTargetResizeMaxDim", "dtpWebMaxDate", "cboResizeExclFamily" },
            { "sldTargetResizeQuality", "dtpWebMinDate" }, false },
        { "portable copy folder is never locked", { "PortableCopyXfrDir=/p" }, {}, {},
            { "txtPortableCopyXfrDir", "cmdPortableCopyXfrDirLookup" }, false },
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a freshly loaded window, as the locks are read on loading. In the first
        // round there is none yet, and deleting null does nothing.
        delete frmSettings::loaded();
        admin(c.adminLines);
        settings(c.settingLines);
        open();
        for (const QString& name : c.disabled)
            EXPECT_FALSE(ctl(name.toLatin1().constData())->isEnabled()) << name.toStdString();
        for (const QString& name : c.enabled)
            EXPECT_TRUE(ctl(name.toLatin1().constData())->isEnabled()) << name.toStdString();
        // Only the row that sets the administrator's SrcDir expects this text; a locked target or
        // export folder does not bring it up.
        EXPECT_EQ(ctl<QLabel>("lblMsg")->text().contains("'portable' copy"), c.portableText);
    }
}

TEST_F(OptionsLoadTest, LocksWinOverEveryLaterRule)
{
    admin({ "TargetResize=0", "UnallocResize=0", "PCname=pcA", "SrcDir=/locked", "WebTgtDir=\" \"" });
    settings({ "BatchOnly=1", "CreateBatchs=0" });
    open();
    EXPECT_TRUE(txt("txtWebTgtDir")->text().isEmpty()); // a blank locks the box as empty
    EXPECT_EQ(ini("WebMaxDate"), "20991231 235959"); // defaults still go to the settings file
    // These four steps run the handlers that would otherwise enable the PC name, the target
    // resize, the unallocated resize and the privacy text. click() has no effect on a disabled
    // box, so batch files are switched on before Batch only is clicked.
    chk("chkCreateBatchfiles")->click();
    chk("chkBatchOnly")->click();
    txt("txtBatchXfrDir")->setText("/somewhere");
    chk("chkCdAllowPrivacy")->click();
    EXPECT_TRUE(chk("chkBatchOnly")->isEnabled());
    EXPECT_FALSE(txt("txtPCname")->isEnabled());
    EXPECT_FALSE(chk("chkTargetResize")->isEnabled());
    EXPECT_FALSE(chk("chkUnallocResize")->isEnabled());
    // The privacy text has no administrator line of its own here; the locked source folder holds
    // it disabled even after a privacy box is clicked.
    EXPECT_FALSE(txt("txtPrivacyText")->isEnabled());
    // The locked source folder's colour is the window's, not a text field's.
    EXPECT_EQ(
        txt("txtSrcDir")->palette().color(QPalette::Disabled, QPalette::Base), form->palette().color(QPalette::Window));
}

} // namespace
