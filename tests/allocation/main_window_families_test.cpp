/*
 * Drives the family list of the main window and checks the entries, the selection, the Save
 * controls and the message boxes that follow. FamilyListWindowTest works on the list alone, over a
 * small table; PhotoFamilyWindowTest adds photo files whose times and names decide which families
 * are shown or selected. LoadFamilies fills the list in both. Handlers are called directly once
 * the selection is set, in place of mouse events.
 */
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "foundation/globals.h"
#include "storage/settings.h"
#include "tests/storage/storage_fixture.h"
#include "ui_frm_main.h"
#include "window_families_fixture.h"

#include <FreeImage.h>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QListWidget>
#include <gtest/gtest.h>
#include <utime.h>

// Lets gtest show QString values as quoted text in a failure. It is found through the argument's
// namespace, so it has to stay at global scope beside QString and not move into qv.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv {
namespace {

// -1 stands for true in the flag column. The names mix upper and lower case, missing last names or
// parents, a bracketed entry and one family that is not current, so sorting, parent prefix and
// filter each have something to act on.
const char* kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent, "Current") VALUES
 (1, 'zoe', 'Adams', 'Mary', -1),
 (2, '(Staff)', NULL, NULL, -1),
 (3, 'Bea', NULL, 'Ann', -1),
 (4, 'adam', 'Zed', 'mark', 0);
)sql";

class FamilyListWindowTest : public test::WindowOverFamiliesTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        openWindow(kFamilies);
    }
    QListWidget* list() const { return w->ui->lstFamilies; }
    QStringList texts() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QStringList selectedTexts() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->isSelected())
                out << list()->item(i)->text();
        return out;
    }
    // Adds to the selection without clearing it. A text that is not in the list changes nothing,
    // and shows only in a later check.
    void select(const QString& text) const
    {
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->text() == text)
                list()->item(i)->setSelected(true);
    }
    // The table changes behind the window's back, through the program's one connection.
    void changeTable(const QString& sql) const { DbConn().exec(sql); }
};

TEST_F(FamilyListWindowTest, ReadsTheDatabaseOnlyIntoAnEmptyList)
{
    // The flags are, in order: put the parent in front, list current families only, select the
    // earlier selection again, and warn about what was lost. Sorting ignores case and puts
    // bracketed entries last.
    w->LoadFamilies(false, false, false, false);
    EXPECT_EQ(texts(), (QStringList { " adam Zed", " Bea", " zoe Adams", " (Staff)" }));
    // Counts adam, Bea and zoe; the bracketed (Staff) is listed but not counted.
    EXPECT_EQ(w->ui->lblFamiliesCnt->text(), "3");
    EXPECT_EQ(w->ui->lblMsg->text(), "");
    EXPECT_EQ(list()->item(1)->data(kFamilyItemDataRole).toInt(), 3);

    changeTable(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, \"Current\") VALUES (5, 'Al', -1)"));
    w->LoadFamilies(true, true, false, false);
    // Al is missing although the row is in the table by now: a list with entries is rebuilt from
    // the rows read before. Of these, adam drops out as not current, which leaves two to count.
    EXPECT_EQ(texts(), (QStringList { " Ann - Bea", " Mary - zoe Adams", " (Staff)" }));
    EXPECT_EQ(w->ui->lblFamiliesCnt->text(), "2");

    list()->clear();
    w->LoadFamilies(false, true, false, false);
    EXPECT_EQ(texts(), (QStringList { " Al", " Bea", " zoe Adams", " (Staff)" }));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(FamilyListWindowTest, ReportsAFailedReadAndLeavesTheListEmpty)
{
    gblnShowErrorDetails = true;
    changeTable(QStringLiteral("DROP TABLE tblFamilies"));
    w->LoadFamilies(false, false, false, false);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(w->ui->lblMsg->text(), "");
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("frmMain.LoadFamilies"));
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("no such table"));
}

TEST_F(FamilyListWindowTest, PrivacyEntryFollowsTheFlagsAtEveryRebuild)
{
    changeTable(QStringLiteral("UPDATE _tblParams SET PrivacyText = 'Private', CdAllowPriv = 1"));
    w->LoadFamilies(false, true, false, false);
    ASSERT_EQ(list()->count(), 4);
    EXPECT_EQ(list()->item(3)->text(), " (Private)");
    // A fixed value in place of a FamilyID marks the privacy entry. It comes after Bea, zoe and
    // (Staff) in rows 0 to 2, hence row 3.
    EXPECT_EQ(list()->item(3)->data(kFamilyItemDataRole).toInt(), kPrivacyEntryValue);
    EXPECT_EQ(w->m_PrivIdx, 3);

    // Selected, it stays selected while the flags are on, and is reported once they are off.
    select(" (Private)");
    w->LoadFamilies(false, false, true, true);
    EXPECT_EQ(selectedTexts(), QStringList { " (Private)" });
    // Unlike the family rows, the flag is read again at a rebuild with the list still full.
    changeTable(QStringLiteral("UPDATE _tblParams SET CdAllowPriv = 0"));
    w->LoadFamilies(false, false, true, true);
    // 0 means that no privacy entry is listed.
    EXPECT_EQ(w->m_PrivIdx, 0);
    EXPECT_TRUE(selectedTexts().isEmpty());
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.endsWith(" (Private)\r\n"));
}

TEST_F(FamilyListWindowTest, ReselectsAcrossRebuildsAndReportsTheLostOnce)
{
    w->LoadFamilies(true, false, false, false);
    select(" mark - adam Zed");
    select(" Mary - zoe Adams");
    // Current families only: adam goes, zoe moves up.
    w->LoadFamilies(true, true, true, true);
    EXPECT_EQ(selectedTexts(), QStringList { " Mary - zoe Adams" });
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    const MsgBoxRequest& box = seams.presenter.requests[0];
    EXPECT_EQ(box.text,
        "Some of your family selections were lost when the family list was rebuilt using selected filtering\r\n\r\n"
        " mark - adam Zed\r\n");
    EXPECT_EQ(box.countdownSeconds, 5);
    EXPECT_EQ(box.kind, 3);

    // Listed again later, a lost family is not selected again; without the warning nothing is shown.
    w->LoadFamilies(true, false, true, true);
    EXPECT_EQ(selectedTexts(), QStringList { " Mary - zoe Adams" });
    w->LoadFamilies(true, true, true, false);
    EXPECT_EQ(seams.presenter.requests.size(), 1u);

    // Without reselection (as Show parent does) nothing stays selected.
    w->LoadFamilies(false, true, false, false);
    EXPECT_TRUE(selectedTexts().isEmpty());
}

TEST_F(FamilyListWindowTest, SelectAllSkipsBracketEntriesAndClearAllTurnsSaveOff)
{
    changeTable(QStringLiteral("UPDATE _tblParams SET WebAllowPriv = 1"));
    w->LoadFamilies(false, false, false, false);
    w->cmdSelectAll_Click();
    EXPECT_EQ(selectedTexts(), (QStringList { " adam Zed", " Bea", " zoe Adams" }));

    // Turned on by hand, so the checks show that clearing turns them off.
    w->ui->cmdSave->setEnabled(true);
    w->ui->mnuSave->setEnabled(true);
    w->cmdClearAll_Click();
    EXPECT_TRUE(selectedTexts().isEmpty());
    EXPECT_FALSE(w->ui->cmdSave->isEnabled());
    EXPECT_FALSE(w->ui->mnuSave->isEnabled());

    // Also with nothing selected.
    w->ui->cmdSave->setEnabled(true);
    w->ui->mnuSave->setEnabled(true);
    w->cmdClearAll_Click();
    EXPECT_FALSE(w->ui->cmdSave->isEnabled());
    EXPECT_FALSE(w->ui->mnuSave->isEnabled());
}

TEST_F(FamilyListWindowTest, FamilyClicksCountTheGapBetweenThemAsWork)
{
    w->LoadFamilies(false, false, false, false);
    w->ui->cmdSave->setEnabled(true);
    w->lstFamilies_Click();
    EXPECT_TRUE(w->Timer1.isActive());
    EXPECT_FALSE(w->ui->cmdSave->isEnabled()); // no photo selected
    // The clock is in milliseconds and the total in seconds. The 4 second gap counts because the
    // timer is still active at the second click.
    seams.clock.advance(4000);
    w->lstFamilies_Click();
    EXPECT_FLOAT_EQ(w->m_WorkSecs, 4.0f);
    // After the timer ran out, a click only starts it again.
    w->Timer1.stop();
    seams.clock.advance(40000);
    w->lstFamilies_Click();
    // Still 4: the 40 seconds that passed with the timer stopped are not work.
    EXPECT_FLOAT_EQ(w->m_WorkSecs, 4.0f);
    EXPECT_TRUE(w->Timer1.isActive());
}

// Families by the sessions they attend, and photos of a Monday morning, a Tuesday afternoon and a
// Saturday by their file times.
const char* kAttendance = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, "Current", FamDaysMam, FamDaysTpm, FamDaysOverride) VALUES
 (1, 'Amy', -1, -1, -1, 0),
 (2, 'Ben', -1, -1, 0, 0),
 (3, 'Cat', -1, 0, -1, 0),
 (4, '(Staff)', -1, 0, 0, -1);
UPDATE _tblParams SET PrivacyText = 'Private', WebAllowPriv = 1;
)sql";

// Opens a window over four photos and the families above. By their flags Amy comes on Monday
// mornings and Tuesday afternoons, Ben on the first only, Cat on the second only, and (Staff)
// passes through its override.
class PhotoFamilyWindowTest : public test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        resetAdminGlobals();
        resetAllocationGlobals();
        test::makeSchemaDatabase(dbPath(), QString::fromUtf8(kAttendance));
        OpenDatabase();
        SaveIniSetting(QStringLiteral("SrcDir"), Variant(tree.mkdir(QStringLiteral("src"))));
        w = std::make_unique<frmMain>();
        w->m_PicMaxW = w->m_PicMaxH = 136;
        // With these limits a photo taken at 10:00 falls in the morning session and one at 14:00
        // in the afternoon session.
        w->m_MorningSessEnd = timeSerial(12, 30, 0);
        w->m_AfternoonSessEnd = timeSerial(15, 30, 0);
        photo("a_mon.jpg", QDateTime(QDate(2026, 3, 16), QTime(10, 0)));
        photo("b_tue.jpg", QDateTime(QDate(2026, 3, 17), QTime(14, 0)));
        photo("c_sat.jpg", QDateTime(QDate(2026, 3, 21), QTime(10, 0)));
        // The tag in the name marks the photo as allocated to families 1 and 3, and P stands for
        // the privacy entry.
        photo("d_old(#1#3#P#).jpg", QDateTime(QDate(2026, 3, 16), QTime(11, 0)));
        // Comes after the folder setting and the photo files, which it reads, and before the
        // family load.
        w->LoadSource(false);
        gblnFormLoaded = true;
        w->LoadFamilies(false, false, false, false, false);
    }
    void TearDown() override
    {
        // The window goes first, while the database and the globals it works with are still there.
        w.reset();
        CloseDatabase();
        resetAdminGlobals();
        resetAllocationGlobals();
        StorageTest::TearDown();
    }
    void photo(const char* name, const QDateTime& modified)
    {
        const QString path = tree.path(QStringLiteral("src/") + QLatin1String(name));
        FIBITMAP* dib = FreeImage_Allocate(16, 12, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), 0);
        FreeImage_Unload(dib);
        const qint64 secs = modified.toSecsSinceEpoch();
        struct utimbuf t {
            secs, secs
        };
        // Set after the file is saved, since writing it stamps the current time. The one value
        // serves as access and modification time.
        utime(QFile::encodeName(path).constData(), &t);
    }
    // Makes the photo at the 1-based position the one selected photo, as a plain click does.
    void clickPhoto(int position)
    {
        QListView* view = w->ui->lvwSrcFiles;
        view->selectionModel()->setCurrentIndex(
            view->model()->index(position - 1, 0), QItemSelectionModel::ClearAndSelect);
        // Changing the selection in code is not a click, so the handler is called by hand.
        w->lvwSrcFiles_ItemClick();
    }
    QStringList texts() const
    {
        QStringList out;
        for (int i = 0; i < w->ui->lstFamilies->count(); ++i)
            out << w->ui->lstFamilies->item(i)->text();
        return out;
    }
    QStringList selectedTexts() const
    {
        QStringList out;
        for (int i = 0; i < w->ui->lstFamilies->count(); ++i)
            if (w->ui->lstFamilies->item(i)->isSelected())
                out << w->ui->lstFamilies->item(i)->text();
        return out;
    }
    void selectFamily(const QString& text) const
    {
        for (int i = 0; i < w->ui->lstFamilies->count(); ++i)
            if (w->ui->lstFamilies->item(i)->text() == text)
                w->ui->lstFamilies->item(i)->setSelected(true);
    }
    std::unique_ptr<frmMain> w;
};

TEST_F(PhotoFamilyWindowTest, DayFilterFollowsThePhotoAndKeepsTheSelectionsItCan)
{
    w->ui->chkAutoFilterFamsByDay->setChecked(true);
    clickPhoto(1);
    // Monday 10:00 is before 12:30, so the Monday morning flag decides: Amy and Ben have it, Cat
    // does not. (Staff) stays through its override and the privacy entry is no family row; neither
    // is counted.
    EXPECT_EQ(texts(), (QStringList { " Amy", " Ben", " (Staff)", " (Private)" }));
    EXPECT_EQ(w->ui->lblFamiliesCnt->text(), "2");
    selectFamily(" Amy");
    selectFamily(" Ben");

    clickPhoto(2);
    // Tuesday 14:00 lies between 12:30 and 15:30, so Cat comes in and Ben goes out with his
    // selection.
    EXPECT_EQ(texts(), (QStringList { " Amy", " Cat", " (Staff)", " (Private)" }));
    EXPECT_EQ(selectedTexts(), QStringList { " Amy" });
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.endsWith("\r\n\r\n Ben\r\n"));

    // A Saturday lists everyone.
    clickPhoto(3);
    EXPECT_EQ(texts(), (QStringList { " Amy", " Ben", " Cat", " (Staff)", " (Private)" }));
    EXPECT_EQ(selectedTexts(), QStringList { " Amy" });
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

TEST_F(PhotoFamilyWindowTest, ClickingAnAllocatedPhotoSelectsTheFamiliesOfItsTag)
{
    selectFamily(" Ben");
    clickPhoto(4);
    EXPECT_EQ(selectedTexts(), (QStringList { " Amy", " Cat", " (Private)" }));
    EXPECT_FALSE(w->ui->cmdSave->isEnabled()); // an allocated photo is never saved through Save

    // An unallocated photo leaves the family selection as it is, and families make Save usable.
    clickPhoto(1);
    EXPECT_EQ(selectedTexts(), (QStringList { " Amy", " Cat", " (Private)" }));
    EXPECT_TRUE(w->ui->cmdSave->isEnabled());
    EXPECT_TRUE(w->ui->mnuSave->isEnabled());

    // With two photos selected the click changes nothing.
    w->ClearSelectedFamilies();
    QListView* view = w->ui->lvwSrcFiles;
    // Adds the allocated photo, row 3, to row 0. Its tag would select Amy, Cat and (Private) if
    // the handler used it with two photos selected.
    view->selectionModel()->select(view->model()->index(3, 0), QItemSelectionModel::Select);
    w->lvwSrcFiles_ItemClick();
    EXPECT_TRUE(selectedTexts().isEmpty());
}

TEST_F(PhotoFamilyWindowTest, SaveNeedsAnUnallocatedPhotoAndARealFamily)
{
    QListView* view = w->ui->lvwSrcFiles;
    // Selects row 0 without running the photo handler, so the family click alone decides on Save.
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    selectFamily(" (Private)");
    w->lstFamilies_Click();
    EXPECT_FALSE(w->ui->cmdSave->isEnabled());
    selectFamily(" Cat");
    w->lstFamilies_Click();
    EXPECT_TRUE(w->ui->cmdSave->isEnabled());
    // The allocated photo among the selected ones turns it off.
    view->selectionModel()->select(view->model()->index(3, 0), QItemSelectionModel::Select);
    w->lstFamilies_Click();
    EXPECT_FALSE(w->ui->cmdSave->isEnabled());
    EXPECT_FALSE(w->ui->mnuSave->isEnabled());
}

TEST_F(PhotoFamilyWindowTest, DoubleClickSavesOnlyThroughAnEnabledSaveOnASelectedEntry)
{
    const QString tgt = tree.mkdir(QStringLiteral("tgt"));
    SaveIniSetting(QStringLiteral("TgtDir"), Variant(tgt));
    SaveIniSetting(QStringLiteral("PCname"), Variant(QStringLiteral("pcA")));
    w->ClearUndos();
    QListView* view = w->ui->lvwSrcFiles;
    QListWidget* families = w->ui->lstFamilies;
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);

    // Save off (only the privacy entry is selected): nothing happens.
    selectFamily(" (Private)");
    // Row 4 is (Private), after Amy, Ben, Cat and (Staff). NoUpdate moves the focus alone and
    // leaves the selection as it is, which keeps the two apart throughout this test.
    families->setCurrentRow(4, QItemSelectionModel::NoUpdate);
    EXPECT_FALSE(w->ui->cmdSave->isEnabled());
    w->lstFamilies_DblClick();
    EXPECT_TRUE(QDir(tgt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    families->item(4)->setSelected(false);

    // The focused entry not selected: nothing either.
    selectFamily(" Cat");
    w->lstFamilies_Click();
    ASSERT_TRUE(w->ui->cmdSave->isEnabled());
    families->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    w->lstFamilies_DblClick();
    EXPECT_FALSE(QDir(tgt + QStringLiteral("/Cat")).exists());

    // Cat, row 2, now has both focus and selection, so the photo is saved under the target folder
    // in a directory with the family's name.
    families->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    w->lstFamilies_DblClick();
    EXPECT_TRUE(QFileInfo::exists(tgt + QStringLiteral("/Cat/a_mon.jpg")));
}

} // namespace
} // namespace qv
