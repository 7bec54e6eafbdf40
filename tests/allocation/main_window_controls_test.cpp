/*
 * Pins down the main window as it stands right after construction: captions, tooltips, shortcuts,
 * enabled states, menu titles and the text of the version label. Two of the tests walk a table of
 * expected rows and look widgets and actions up by object name, so renaming one in the form breaks
 * its row here. The third calls a static function and needs no window.
 */
#include "allocation/main_window.h"
#include "fakes.h"
#include "ui_frm_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MainWindowControls, CaptionsTooltipsAndDisabledStateAsDesigned)
{
    // Declared before the window, so the fakes are in place while it is built and outlive it.
    test::FakeSeams seams;
    frmMain w;
    const struct {
        const char* name;
        const char* caption;
        const char* tooltip;
        // The state in a window on which nothing has been called yet: the commands for photos and
        // undo start disabled, cmdSelectAll and cmdClearAll do not.
        bool enabled;
    } controls[] = {
        { "cmdMoveToTemp", "Put &Aside",
            "Move selected pictures to a temporary directory (they are put aside rather than deleted)", false },
        { "chkThumbnails", "Show thumbnails", "", true },
        { "cmdRotateRight", "", "Rotate right (clockwise)", false },
        { "cmdRotateLeft", "", "Rotate left (anticlockwise)", false },
        { "chkUseEXIFdate", "Use EXIF date",
            "Use EXIF date (set by camera) rather than file Modified date.  EXIF will show true date even if you have "
            "modified the file, but the list will be slower to load initially",
            true },
        { "chkAutoFilterFamsByDay", "Filter families by day",
            "Automatically filter the families shown according to the days they are expected on session, matching the "
            "date/time of the photo",
            true },
        { "chkShowCurrFamsOnly", "Show current families only",
            "Show only those families marked as Current in Family setup", true },
        { "cmdReviewUndoNew", "*", "Stop reviewing undo list", false },
        { "cmdReviewUndoLA", "<<", "Review first undo", false },
        { "cmdReviewUndoL1", "<", "Review previous undo", false },
        { "cmdReviewUndoR1", ">", "Review next undo", false },
        { "cmdReviewUndoRA", ">>", "Review last undo", false },
        { "cmdDelete", "&Delete", "Delete selected pictures", false },
        { "chkShowParent", "Show parent", "", true },
        { "chkShowRemovedPhotos", "Show allocated",
            "Show photos that have already been allocated and removed from the list", true },
        { "cmdSelectAll", "Select &All", "Select all families", true },
        { "cmdRepeatnSave", "&Rep && Save", "Repeat the same family selections and Save", false },
        { "cmdRepeatSelect", "Re&peat Sel", "Repeat the same family selections", false },
        { "cmdUndo", "&Undo", "Undo the last command", false },
        { "cmdSave", "&Save", "Save selected pictures to the relevant family directories", false },
        { "cmdClearAll", "&Clear All", "Clear all selected families", true },
        { "cmdExit", "E&xit", "", true },
    };
    // The trace adds the control's name to a failure, since the checks below are the same for each
    // row.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* b = w.findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        // A missing control ends the whole test, as the checks after this would follow a null
        // pointer.
        ASSERT_NE(b, nullptr);
        // Texts are compared raw, with the mnemonic marks in them: in "&Rep && Save" the first &
        // makes R the access key and the doubled one shows a single &.
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(b->isEnabled(), c.enabled);
    }
    // Only the presence of these is checked. They are looked up as plain QWidget, so one call
    // serves whatever kind of widget each name belongs to.
    for (const char* label : { "lblSizingMsg", "lblFamiliesCnt", "lblSrcFileDets1", "lblPictureMsg", "lblMsg", "Label2",
             "lblSrcFileDets", "lblUndoLevelsCnt", "imgVersion", "lblVersion", "lblSrcFilesCnt", "imgPic", "Label1",
             "lblVersionBG", "txtSrcfilesBg", "Line2" })
        EXPECT_NE(w.findChild<QWidget*>(QString::fromLatin1(label)), nullptr) << label;
    EXPECT_EQ(w.ui->Label1->text(), QStringLiteral("Source Photos"));
    EXPECT_EQ(w.ui->Label2->text(), QStringLiteral("Allocate to Families"));
    EXPECT_EQ(w.ui->imgPic->toolTip(), QStringLiteral("Dbl-click to open large picture viewer"));
    EXPECT_EQ(w.ui->lstFamilies->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Ten seconds, in milliseconds. The timer must be idle until a handler starts it, as a family
    // click does.
    EXPECT_EQ(w.Timer1.interval(), 10000);
    EXPECT_FALSE(w.Timer1.isActive());
}

TEST(MainWindowControls, MenuItemsWithCaptionsKeysAndStates)
{
    test::FakeSeams seams;
    frmMain w;
    const struct {
        const char* menu;
        const char* name;
        const char* caption;
        const char* key;
        bool enabled;
    } items[] = {
        { "mnuFile", "mnuFileExit", "E&xit", "", true },
        { "mnuAction", "mnuSave", "&Save", "F2", false },
        { "mnuAction", "mnuRepeatnSave", "Re&peat && Save", "F3", false },
        { "mnuAction", "mnuRepeatSelect", "Repeat Selec&tion", "F4", false },
        { "mnuAction", "mnuRotateLeft", "Rotate &Left", "F5", false },
        { "mnuAction", "mnuRotateRight", "Rotate &Right", "F6", false },
        { "mnuAction", "mnuUndo", "&Undo", "F9", false },
        { "mnuAction", "mnuMoveToTemp", "Put &Aside (move to temp dir)", "F11", false },
        { "mnuAction", "mnuDelete", "&Delete", "F12", false },
        { "mnuAction", "mnuRefresh", "Re&fresh", "", true },
        { "mnuAction", "mnuFamsBothDays", "List families for both days", "", false },
        { "mnuExternal", "mnuExportUnalloc", "Export &unallocated files", "", true },
        { "mnuExternal", "mnuImportUnalloc", "Import unallocated files", "", true },
        { "mnuExternal", "mnuExportBatchfiles", "Export batchfiles", "", true },
        { "mnuExternal", "mnuImportBatchfiles", "Import batchfiles", "", true },
        { "mnuExternal", "mnuImportFromPortableCopy", "Import From Portable Copy", "", true },
        { "mnuExternal", "mnuPrepWebUpload", "Prep files for &web upload", "", true },
        { "mnuExternal", "mnuPrepCopyToCD", "Prep files for copy to &CD", "", true },
        { "mnuSettings", "mnuFamilies", "&Families", "", true },
        { "mnuSettings", "mnuOptions", "&Options", "", true },
        { "mnuHelp", "mnuHelpHelp", "&Help", "F1", true },
        { "mnuHelp", "mnuHelpCheckOnlineForUpdates", "&Check for updates", "", true },
        { "mnuHelp", "mnuHelpAbout", "&About", "", true },
    };
    const QStringList menuTitles = { "&File", "A&ction", "&External", "Se&ttings", "&Help" };
    const QList<QAction*> bar = w.menuBar()->actions();
    // Fatal, because the loop below indexes menuTitles by the position in the bar.
    ASSERT_EQ(bar.size(), menuTitles.size());
    for (int i = 0; i < bar.size(); ++i)
        EXPECT_EQ(bar[i]->text(), menuTitles[i]);
    for (const auto& it : items) {
        SCOPED_TRACE(it.name);
        auto* menu = w.findChild<QMenu*>(QString::fromLatin1(it.menu));
        ASSERT_NE(menu, nullptr);
        QAction* a = nullptr;
        // Searches the actions of this one menu, so an item that sits in another menu fails even
        // though the window has it.
        for (QAction* candidate : menu->actions())
            if (candidate->objectName() == QLatin1String(it.name))
                a = candidate;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(it.caption));
        // An empty key gives an empty QKeySequence, which equals that of an action without a
        // shortcut.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(it.key)));
        EXPECT_EQ(a->isEnabled(), it.enabled);
    }
}

// The third number becomes a letter after the version: 0 adds nothing, 1 gives a and 2 gives b, so
// 1, 32, 2 reads v1.32b. The string argument leads, followed by 53 blanks, and 10 blanks close the
// text; an empty string leaves the leading blanks as they are.
TEST(MainWindowControls, VersionLabelText)
{
    const QString blanks53(53, ' '), blanks10(10, ' ');
    EXPECT_EQ(frmMain::versionLabelText(1, 32, 0, "N"), "N" + blanks53 + "v1.32" + blanks10);
    EXPECT_EQ(frmMain::versionLabelText(1, 32, 2, "N"), "N" + blanks53 + "v1.32b" + blanks10);
    EXPECT_EQ(frmMain::versionLabelText(1, 5, 1, ""), blanks53 + "v1.5a" + blanks10);
}

} // namespace
} // namespace qv
