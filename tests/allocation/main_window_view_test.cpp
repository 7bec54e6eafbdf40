/*
 * Drives the main window as a user would, by clicking its view check boxes, moving the mouse over
 * its lists and clicking families, then checks the saved settings, list contents, selection, hint
 * label and work time. Settings text goes in through load(), which each test calls before it
 * touches the window; photos and family rows that a test needs are put in place before that call.
 * Time comes from seams.clock, so minutes pass without waiting. The selection tests depend on the
 * order of their clicks, because each check starts from the list the previous click left.
 */
#include "main_window_fixture.h"
#include "ui_frm_main.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::MainWindowTest;

TEST_F(MainWindowTest, ViewOptionClicksSaveTheirSettings)
{
    // The starting values mix 0 and 1, so the loop sees boxes go from off to on and from on to
    // off.
    load(QStringLiteral("ShowParent=0\r\nAutoFilterFams=0\r\nCurrFamsOnly=1\r\nThumbnails=1\r\nUseEXIFdate=0\r\n"));
    const Ui::frmMain& ui = *window->ui;
    const struct {
        QCheckBox* box;
        const char* setting;
    } cases[] = {
        { ui.chkShowParent, "ShowParent" },
        { ui.chkAutoFilterFamsByDay, "AutoFilterFams" },
        { ui.chkShowCurrFamsOnly, "CurrFamsOnly" },
        { ui.chkThumbnails, "Thumbnails" },
        { ui.chkUseEXIFdate, "UseEXIFdate" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const QString key = QLatin1String(c.setting);
        const QString before = setting(key);
        c.box->click();
        EXPECT_EQ(setting(key), before == "1" ? QStringLiteral("0") : QStringLiteral("1"));
        // The second click has to restore the starting value, which also leaves UseEXIFdate at 0
        // for the member checks after the loop.
        c.box->click();
        EXPECT_EQ(setting(key), before);
    }
    EXPECT_FALSE(window->m_UseEXIFdate);
    ui.chkUseEXIFdate->click();
    EXPECT_TRUE(window->m_UseEXIFdate);

    // "Show allocated" has no setting.
    ui.chkShowRemovedPhotos->click();
    EXPECT_TRUE(setting("ShowRemovedPhotos").isEmpty());
}

TEST_F(MainWindowTest, ListHintsShowForTheFirstFiveMinutesOnly)
{
    load();
    // Item views get their mouse events through the viewport, so the move is sent there; sendEvent
    // delivers it before returning, and the label can be read at once.
    const auto moveOver = [&](QAbstractItemView* list) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        return window->ui->lblMsg->text();
    };
    seams.clock.advance(299'000);
    EXPECT_EQ(moveOver(window->ui->lstFamilies), QStringLiteral("Dbl-click Family is an alternative way to Save"));
    EXPECT_EQ(moveOver(window->ui->lvwSrcFiles), QStringLiteral("Dbl-click Source Photo to open large picture viewer"));
    // A neutral text makes a hint that still appears visible as a change. The clock then goes from
    // 299 s to 301 s, just past the limit of 300 s.
    window->ui->lblMsg->setText(QStringLiteral("other"));
    seams.clock.advance(2'000);
    EXPECT_EQ(moveOver(window->ui->lstFamilies), QStringLiteral("other"));
    seams.clock.elapsedMs = 1; // never shown again, whatever the clock says
    EXPECT_EQ(moveOver(window->ui->lvwSrcFiles), QStringLiteral("other"));
}

TEST_F(MainWindowTest, WorkStopwatchCountsShortGapsInFullAndLongOnesAsTenSeconds)
{
    load();
    // The gap from 4 to 30 is 26 seconds but counts as 10, giving 4 + 10 = 14; the next gap of 5
    // counts in full, giving 19.
    const struct {
        int atSecond;
        float workAfter;
    } clicks[] = { { 0, 0 }, { 4, 4 }, { 30, 14 }, { 35, 19 } };
    int now = 0;
    for (const auto& c : clicks) {
        seams.clock.advance((c.atSecond - now) * 1000);
        now = c.atSecond;
        window->WorkStopwatchFamilyClick();
        EXPECT_FLOAT_EQ(window->m_WorkSecs, c.workAfter) << c.atSecond;
    }
    // The wall clock jumping back an hour changes nothing.
    seams.clock.current = seams.clock.current.addSecs(-3600);
    // Only the 3 seconds advanced here count, so 19 becomes 22 although the current time is now an
    // hour earlier.
    seams.clock.advance(3000);
    window->WorkStopwatchFamilyClick();
    EXPECT_FLOAT_EQ(window->m_WorkSecs, 22);
    seams.clock.advance(60'000);
    // No click ends this gap: the ten seconds are added while the clock advances, 22 + 10 = 32,
    // and the timer is stopped afterwards.
    EXPECT_FLOAT_EQ(window->m_WorkSecs, 32);
    EXPECT_FALSE(window->Timer1.isActive());
}

} // namespace
} // namespace qv
namespace qv {
namespace {

// Three photos in the source folder, the middle one selected.
class MainWindowPhotosTest : public test::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        // The (#7#) tag in the second name makes that photo an allocated one. A failed save is
        // fatal in SetUp, so the test body does not run.
        for (const char* name : { "a.jpg", "b(#7#).jpg", "c.jpg" })
            ASSERT_TRUE(picture.save(src + '/' + QLatin1String(name), "JPEG"));
    }
    QString currentPath() const
    {
        const QModelIndex current = window->ui->lvwSrcFiles->currentIndex();
        if (!current.isValid())
            return {};
        // Rows count from 0 and photo positions from 1. The key is one leading character followed
        // by the number that srcFileCell takes, and column 2 holds the path.
        return window->srcFileCell(window->photoItemKey(current.row() + 1).mid(1).toInt(), 2);
    }
    // Positions count from 1 among the photos listed now, so select(2) means c.jpg while the
    // allocated photo is hidden and b(#7#).jpg once it is shown.
    void select(int position)
    {
        int16_t index = int16_t(position);
        window->SelectSrcFile(index);
    }
};

TEST_F(MainWindowPhotosTest, ReloadsOfTheViewOptionsFindTheSelectedPhotoAgainByItsPath)
{
    load(QStringLiteral("Thumbnails=0\r\nUseEXIFdate=0\r\n"));
    const Ui::frmMain& ui = *window->ui;
    ASSERT_EQ(window->photoItemCount(), 2); // the allocated photo is left out
    select(2);
    EXPECT_EQ(currentPath(), src + QStringLiteral("/c.jpg"));

    // The allocated photo comes in before it, so its position and row change.
    ui.chkShowRemovedPhotos->click();
    ASSERT_EQ(window->photoItemCount(), 3);
    // c.jpg has moved from position 2 to 3; a selection restored by position would give b(#7#).jpg
    // here.
    EXPECT_EQ(currentPath(), src + QStringLiteral("/c.jpg"));

    ui.chkUseEXIFdate->click();
    EXPECT_EQ(currentPath(), src + QStringLiteral("/c.jpg"));

    // An allocated photo selected when allocated ones are left out again: nothing is selected.
    select(2);
    EXPECT_EQ(currentPath(), src + QStringLiteral("/b(#7#).jpg"));
    ui.chkShowRemovedPhotos->click();
    EXPECT_EQ(window->photoItemCount(), 2);
    EXPECT_FALSE(window->SrcFileSelected());

    // The thumbnails box reloads without selecting a photo again.
    select(1);
    ui.chkThumbnails->click();
    EXPECT_FALSE(window->SrcFileSelected());
}

} // namespace
} // namespace qv
namespace qv {
namespace {

TEST_F(MainWindowTest, FamilyViewOptionsRebuildTheListKeepingOrDroppingTheSelection)
{
    // The rows go in before load() so that the first list already holds them; Current is -1 for a
    // current family and 0 for one that is not.
    test::execOnFile(dbPath(),
        QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, Parent, Current) VALUES "
                       "('Anna', 'Bell', 'Carol', -1), ('Dan', 'Eve', 'Fred', 0);"));
    load(QStringLiteral("ShowParent=0\r\nCurrFamsOnly=0\r\nAutoFilterFams=0\r\n"));
    const Ui::frmMain& ui = *window->ui;
    QListWidget* list = ui.lstFamilies;
    // Items are looked up afresh at each use, since a click that rebuilds the list can delete the
    // old ones. The match is on part of the text, and nullptr means no entry has it.
    const auto entry = [&](const QString& text) {
        const auto found = list->findItems(text, Qt::MatchContains);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_NE(entry("Anna Bell"), nullptr);
    // Both families must be listed at first, or the later absence of Dan Eve would prove nothing
    // about the click.
    ASSERT_NE(entry("Dan Eve"), nullptr);

    // Current families only: the selected current family stays selected.
    entry("Anna Bell")->setSelected(true);
    ui.chkShowCurrFamsOnly->click();
    EXPECT_EQ(entry("Dan Eve"), nullptr);
    ASSERT_NE(entry("Anna Bell"), nullptr);
    EXPECT_TRUE(entry("Anna Bell")->isSelected());
    EXPECT_EQ(setting("CurrFamsOnly"), QStringLiteral("1"));

    // Showing the parent drops the selection.
    ui.chkShowParent->click();
    ASSERT_NE(entry("Carol - Anna Bell"), nullptr);
    // Anna Bell was selected before this click and is still listed, so the empty selection comes
    // from the rebuild and not from her entry going away.
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(setting("ShowParent"), QStringLiteral("1"));
}

} // namespace
} // namespace qv
