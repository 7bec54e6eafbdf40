#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "foundation/globals.h"
#include "tests/storage/storage_fixture.h"
#include "ui_frm_main.h"

#include <QListWidget>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv {
namespace {

const char* kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent, "Current") VALUES
 (1, 'zoe', 'Adams', 'Mary', -1),
 (2, '(Staff)', NULL, NULL, -1),
 (3, 'Bea', NULL, 'Ann', -1),
 (4, 'adam', 'Zed', 'mark', 0);
)sql";

class FamilyListWindowTest : public test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        resetAdminGlobals();
        resetAllocationGlobals();
        gblnFormLoaded = true;
        test::makeSchemaDatabase(dbPath(), QString::fromUtf8(kFamilies));
        OpenDatabase();
        w = std::make_unique<frmMain>();
    }
    void TearDown() override
    {
        w.reset();
        CloseDatabase();
        gblnShowErrorDetails = false;
        resetAdminGlobals();
        resetAllocationGlobals();
        StorageTest::TearDown();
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
    void select(const QString& text) const
    {
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->text() == text)
                list()->item(i)->setSelected(true);
    }
    // The table changes behind the window's back, through the program's one connection.
    void changeTable(const QString& sql) const { DbConn().exec(sql); }

    std::unique_ptr<frmMain> w;
};

TEST_F(FamilyListWindowTest, ReadsTheDatabaseOnlyIntoAnEmptyList)
{
    w->LoadFamilies(false, false, false, false);
    EXPECT_EQ(texts(), (QStringList { " adam Zed", " Bea", " zoe Adams", " (Staff)" }));
    EXPECT_EQ(w->ui->lblFamiliesCnt->text(), "3");
    EXPECT_EQ(w->ui->lblMsg->text(), "");
    EXPECT_EQ(list()->item(1)->data(kFamilyItemDataRole).toInt(), 3);

    changeTable(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, \"Current\") VALUES (5, 'Al', -1)"));
    w->LoadFamilies(true, true, false, false);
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
    EXPECT_EQ(list()->item(3)->data(kFamilyItemDataRole).toInt(), kPrivacyEntryValue);
    EXPECT_EQ(w->m_PrivIdx, 3);

    // Selected, it stays selected while the flags are on, and is reported once they are off.
    select(" (Private)");
    w->LoadFamilies(false, false, true, true);
    EXPECT_EQ(selectedTexts(), QStringList { " (Private)" });
    changeTable(QStringLiteral("UPDATE _tblParams SET CdAllowPriv = 0"));
    w->LoadFamilies(false, false, true, true);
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
    seams.clock.advance(4000);
    w->lstFamilies_Click();
    EXPECT_FLOAT_EQ(w->m_WorkSecs, 4.0f);
    // After the timer ran out, a click only starts it again.
    w->Timer1.stop();
    seams.clock.advance(40000);
    w->lstFamilies_Click();
    EXPECT_FLOAT_EQ(w->m_WorkSecs, 4.0f);
    EXPECT_TRUE(w->Timer1.isActive());
}

} // namespace
} // namespace qv
