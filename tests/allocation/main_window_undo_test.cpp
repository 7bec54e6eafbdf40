#include "admin/family_rename_journal.h"
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/undo_journal.h"
#include "allocation/undos.h"
#include "allocation/waiting_journals.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "platform/ole_date.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/globals.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"
#include "tests/storage/storage_fixture.h"
#include "ui_frm_main.h"
#include "window_families_fixture.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace qv {
namespace {

const char* kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent, "Current") VALUES
 (12, 'Anna', 'Smith', 'Rose', -1),
 (7, 'Bo', 'Lee', 'Kim', -1),
 (3, 'Cy', 'Ng', 'Lu', -1);
UPDATE _tblParams SET PrivacyText = 'Private', WebAllowPriv = 1;
)sql";

class UndoWindowTest : public test::WindowOverFamiliesTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        openWindow(kFamilies,
            "[Settings]\r\nPCname=pcA\r\nSrcDir=" + tree.mkdir("src") + "\r\nTgtDir=" + tree.mkdir("tgt")
                + "\r\nThumbnails=0\r\n" + extraSettings());
        w->ClearUndos();
        w->m_Undos->SetUndoLevelsCntLbl();
        w->LoadFamilies(true, false, false, false);
        addSourcePhotos(w->srcFilesList(), 4);
    }
    virtual QString extraSettings() const { return {}; }
    SourceListModel& list() { return w->srcFilesList(); }
    void select(const QStringList& keys, std::initializer_list<int32_t> ids)
    {
        w->ClearSelectedSrcFiles();
        w->ClearSelectedFamilies();
        for (const QString& key : keys)
            w->ui->lvwSrcFiles->selectionModel()->select(
                list().index(list().rowOfKey(key)), QItemSelectionModel::Select);
        QListWidget* families = w->ui->lstFamilies;
        for (int i = 0; i < families->count(); ++i)
            for (const int32_t id : ids)
                if (families->item(i)->data(kFamilyItemDataRole).toInt() == id)
                    families->item(i)->setSelected(true);
    }
    void save(const QStringList& keys, std::initializer_list<int32_t> ids)
    {
        select(keys, ids);
        w->cmdSave_Click();
    }
    // "K1:BLACK" for every item, "*" after a selected one, "~" after a ghosted one.
    QStringList items()
    {
        QStringList out;
        for (int r = 0; r < list().count(); ++r) {
            const SourceListItem& item = list().item(r);
            out << item.key + ':' + item.tag
                    + (w->ui->lvwSrcFiles->selectionModel()->isRowSelected(r, QModelIndex()) ? "*" : "")
                    + (item.ghosted ? "~" : "");
        }
        return out;
    }
    QList<int32_t> selectedFamilies() const
    {
        QList<int32_t> out;
        QListWidget* families = w->ui->lstFamilies;
        for (int i = 0; i < families->count(); ++i)
            if (families->item(i)->isSelected())
                out << families->item(i)->data(kFamilyItemDataRole).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }
    QString label() const { return w->ui->lblUndoLevelsCnt->text(); }
};

TEST_F(UndoWindowTest, UndoBringsThePhotosBackSelectedWithTheirFamilies)
{
    save({ "K1", "K3" }, { 12, 7, kPrivacyEntryValue });
    ASSERT_EQ(gstrSrcFiles(1, 2), tree.path("src/IMG_1(#7#12#P#).jpg"));
    ASSERT_EQ(items(), QStringList({ "K2:BLACK*~", "K4:BLACK" }));
    w->ClearSelectedFamilies();

    w->cmdUndo_Click();
    EXPECT_EQ(gstrSrcFiles(1, 2), tree.path("src/IMG_1.jpg"));
    EXPECT_EQ(test::TempTree::read(tree.path("src/IMG_3.jpg")), "IMG_3.jpg");
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/IMG_1.jpg")));
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Bo Lee/IMG_3.jpg")));
    EXPECT_EQ(items(), QStringList({ "K1:BLACK*~", "K2:BLACK", "K3:BLACK*~", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ kPrivacyEntryValue, 7, 12 }));
    EXPECT_EQ(w->ui->lblMsg->text(), "4 target files cleared/undone");
    EXPECT_EQ(label(), "0 undos");
    EXPECT_FALSE(w->ui->cmdUndo->isEnabled());
    EXPECT_EQ(w->m_Undos->UndoTop(), 0);
    EXPECT_TRUE(seams.presenter.requests.empty());

    // Nothing left to undo: the click does nothing.
    w->cmdUndo_Click();
    EXPECT_EQ(list().count(), 4);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// A photo whose tag an import took off (its family's ID names another child now) leaves its undo
// level and is in the list again after the reload, never untagged and hidden.
TEST_F(UndoWindowTest, APhotoAnImportUntaggedIsListedAgainAndLeavesItsUndoLevel)
{
    save({ "K1", "K3" }, { 12 });
    ASSERT_EQ(w->m_Undos->UndoTop(), 2);
    ASSERT_TRUE(QFile::rename(tree.path("src/IMG_1(#12#).jpg"), tree.path("src/IMG_1.jpg")));
    w->photosUntagged({ tree.path("src/IMG_1(#12#).jpg") });
    EXPECT_EQ(w->m_Undos->UndoTop(), 1);
    EXPECT_EQ(w->m_Undos->ItemSrcPathfile(1), tree.path("src/IMG_3(#12#).jpg"));
    w->refresh();
    QStringList names;
    for (int r = 0; r < list().count(); ++r)
        names << list().item(r).text;
    EXPECT_TRUE(names.contains("IMG_1.jpg")) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains("IMG_3.jpg")) << names.join(' ').toStdString();
}

// Thumbnail view: a reviewed photo and an undone one go into the list in name order.
TEST_F(UndoWindowTest, ThumbnailViewPlacesReviewedAndUndoneByName)
{
    w->ui->chkThumbnails->setChecked(true);
    save({ "K1", "K3" }, { 12 });
    w->cmdReviewUndoL1_Click();
    EXPECT_EQ(items(), QStringList({ "K1:RED*~", "K2:BLACK", "K3:RED*~", "K4:BLACK" }));
    EXPECT_EQ(list().item(0).iconKey, "TNPH"); // no thumbnail was loaded for it
    w->cmdReviewUndoNew_Click();
    EXPECT_EQ(list().count(), 2);

    w->cmdUndo_Click();
    EXPECT_EQ(items(), QStringList({ "K1:BLACK*~", "K2:BLACK", "K3:BLACK*~", "K4:BLACK" }));
    EXPECT_EQ(list().item(0).text, "");
}

// After an undo the photos stand where they stood before the save, also a photo that the undo file
// brought back after a reload, and the session marks of the file names follow them.
TEST_F(UndoWindowTest, UndonePhotosTakeTheirPlaceAndTheSessionMarksFollow)
{
    const QDateTime monday(QDate(2026, 3, 2), QTime(9, 0));
    const QDateTime times[]
        = { monday, monday.addSecs(600), monday.addSecs(5 * 3600), monday.addDays(1), monday.addDays(1).addSecs(300) };
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i + 1);
        QFile file(tree.write("src/" + name, name.toUtf8()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(times[i], QFileDevice::FileModificationTime));
    }
    w->m_MorningSessEnd = timeSerial(12, 0, 0);
    w->m_AfternoonSessEnd = timeSerial(17, 0, 0);
    gblnFormLoaded = true;
    w->LoadSource(true);
    const auto marks = [&] {
        QStringList out;
        for (int r = 0; r < list().count(); ++r)
            out << list().item(r).text.section('.', 0, 0) + ':' + list().item(r).iconKey;
        return out;
    };
    const auto keyOf = [&](const QString& name) {
        for (int r = 0; r < list().count(); ++r)
            if (list().item(r).text == name)
                return list().item(r).key;
        return QString();
    };
    const QStringList loaded { "IMG_1:BLACK", "IMG_2:BLACK", "IMG_3:BLKWHT", "IMG_4:BLACK", "IMG_5:BLACK" };
    ASSERT_EQ(marks(), loaded);

    save({ keyOf("IMG_1.jpg"), keyOf("IMG_3.jpg") }, { 12 });
    ASSERT_EQ(marks(), QStringList({ "IMG_2:BLACK", "IMG_4:BLACK", "IMG_5:BLACK" }));
    w->cmdUndo_Click();
    EXPECT_EQ(marks(), loaded);

    save({ keyOf("IMG_4.jpg") }, { 7 });
    w->LoadSource(true);
    ASSERT_EQ(marks(), QStringList({ "IMG_1:BLACK", "IMG_2:BLACK", "IMG_3:BLKWHT", "IMG_5:BLACK" }));
    w->cmdUndo_Click();
    EXPECT_EQ(marks(), loaded);
}

// "Show allocated": the photos are still listed; their items turn unallocated in place.
TEST_F(UndoWindowTest, ListedAllocatedPhotosTurnUnallocatedInPlace)
{
    w->ui->chkShowRemovedPhotos->setChecked(true);
    save({ "K2" }, { 7 });
    list().setTag(1, "BLUE");
    w->cmdUndo_Click();
    EXPECT_EQ(items(), QStringList({ "K1:BLACK", "K2:BLACK*~", "K3:BLACK", "K4:BLACK" }));
    EXPECT_EQ(w->ui->lblMsg->text(), "1 target file cleared/undone");
}

// A family another PC's save holds here too keeps the photo filed: it is not listed to be sorted again,
// where a Delete or Put Aside would leave the copy that family keeps of it.
TEST_F(UndoWindowTest, APhotoThatStaysFiledIsNotListedAgain)
{
    save({ "K1", "K2" }, { 12, 7 });
    {
        ReplayRecord record(GetAppDataDir());
        ASSERT_TRUE(record.noteHeld("pcB", "IMG_1.jpg", 7, identityOfFile(tree.path("src/IMG_1(#7#12#).jpg"))));
    }
    w->cmdUndo_Click();
    EXPECT_EQ(gstrSrcFiles(1, 2), tree.path("src/IMG_1(#7#).jpg"));
    EXPECT_TRUE(QFile::exists(tree.path("tgt/Bo Lee/IMG_1.jpg")));
    EXPECT_EQ(items(), QStringList({ "K2:BLACK*~", "K3:BLACK", "K4:BLACK" }));
    EXPECT_TRUE(w->ui->lblMsg->text().contains("IMG_1.jpg stays filed to Bo Lee: pcB filed it so too"))
        << w->ui->lblMsg->text().toStdString();
}

// With batch files on, so that the other PCs' part shows too.
class BatchUndoWindowTest : public UndoWindowTest {
protected:
    QString extraSettings() const override { return "CreateBatchs=1\r\n"; }
    void SetUp() override
    {
        UndoWindowTest::SetUp();
        SetBatchfileName(false);
    }
    // The Families window opened from the menu: the family listed as name gets the last name, is
    // saved and the window closed.
    void renameInFamiliesWindow(const QString& name, const QString& last)
    {
        QTimer::singleShot(0, [&] {
            QWidget* families = QApplication::activeModalWidget();
            ASSERT_NE(families, nullptr);
            auto* list = families->findChild<QListWidget*>("lvwFamilies");
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().contains(name))
                    list->setCurrentRow(i);
            auto* edit = families->findChild<QLineEdit*>("txtLastName");
            edit->selectAll();
            QTest::keyClicks(edit, last);
            QTest::mouseClick(families->findChild<QPushButton*>("cmdSave"), Qt::LeftButton);
            families->close();
        });
        w->mnuFamilies_Click();
    }
};

// A save, then the family renamed in the Families window: the undo of that save removes the copy
// from the renamed folder and tells the other PCs to remove it there.
TEST_F(BatchUndoWindowTest, UndoAfterAFamilyRenameClearsTheCopyInTheRenamedFolder)
{
    save({ "K1" }, { 12 });
    ASSERT_TRUE(QFile::exists(tree.path("tgt/Anna Smith/IMG_1.jpg")));
    seams.presenter.answers = { MsgAnswer::Ok }; // the warning about renaming a family
    renameInFamiliesWindow("Anna Smith", "Smyth");
    ASSERT_TRUE(QFile::exists(tree.path("tgt/Anna Smyth/IMG_1.jpg")));
    EXPECT_EQ(w->m_Undos->ItemTgtPathfile(1), tree.path("tgt/Anna Smyth/IMG_1.jpg"));
    const QByteArray renamed = test::TempTree::read(gstrBatchfile);
    EXPECT_TRUE(renamed.endsWith("NTD\r\nAnna Smith\r\nAnna Smyth\r\n"));

    w->cmdUndo_Click();
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smyth/IMG_1.jpg")));
    EXPECT_EQ(test::TempTree::read(tree.path("src/IMG_1.jpg")), "IMG_1.jpg");
    EXPECT_EQ(w->ui->lblMsg->text(), "1 target file cleared/undone");
    EXPECT_EQ(QString::fromUtf8(withoutIdentityLines(test::TempTree::read(gstrBatchfile).mid(renamed.size()))),
        "NS\r\nIMG_1(#12#).jpg\r\nIMG_1.jpg\r\nDTF\r\nAnna Smyth\\IMG_1.jpg\r\n");
    EXPECT_FALSE(QFile::exists(familyRenameJournalPath()));
}

// A save starved of disk from any of its file operations on (its undo file among them), then an Undo
// once there is room: the undo takes back whatever the save did, as the undo levels of the run hold
// it, and no work of a "cut-short run" is finished in its place.
TEST_F(BatchUndoWindowTest, AnUndoAfterASaveStarvedOfDiskTakesBackWhatTheSaveDid)
{
    const QStringList untouched = { "src/IMG_1.jpg", "src/IMG_2.jpg", "src/IMG_3.jpg", "src/IMG_4.jpg" };
    const auto asAtStart = [&] {
        QStringList out;
        for (const QString& dir : { QString("src"), QString("tgt/Anna Smith"), QString("tgt/Bo Lee") })
            for (const QString& name : QDir(tree.path(dir)).entryList(QDir::Files))
                out << dir + '/' + name;
        return out;
    };
    test::armFileOperationCut(test::FileCut::Count, 0);
    save({ "K1", "K2" }, { 12, 7 });
    const int ops = test::disarmFileOperationCut();
    ASSERT_EQ(asAtStart().size(), 8);
    w->cmdUndo_Click();
    ASSERT_EQ(asAtStart(), untouched);
    for (int at = 0; at < ops; ++at) {
        seams.presenter.requests.clear();
        test::armFileOperationCut(test::FileCut::DiskFull, at);
        save({ "K1", "K2" }, { 12, 7 });
        test::disarmFileOperationCut();
        w->cmdUndo_Click();
        EXPECT_EQ(asAtStart(), untouched)
            << "disk full from file operation " << at << " of " << ops;
        for (const QString& text : seams.presenter.texts())
            EXPECT_FALSE(text.contains("cut-short")) << at << ": " << text.toStdString();
        EXPECT_FALSE(journalsWait()) << at;
    }
    // The same for an undo starved of disk, then given again.
    save({ "K1", "K2" }, { 12, 7 });
    test::armFileOperationCut(test::FileCut::Count, 0);
    w->cmdUndo_Click();
    const int undoOps = test::disarmFileOperationCut();
    for (int at = 0; at < undoOps; ++at) {
        save({ "K1", "K2" }, { 12, 7 });
        seams.presenter.requests.clear();
        test::armFileOperationCut(test::FileCut::DiskFull, at);
        w->cmdUndo_Click();
        test::disarmFileOperationCut();
        if (w->m_Undos->UndoLevelMax() > 0)
            w->cmdUndo_Click();
        EXPECT_EQ(asAtStart(), untouched) << "undo starved of disk from file operation " << at << " of " << undoOps;
        EXPECT_EQ(w->m_Undos->UndoLevelMax(), 0) << at;
        // Only blocks the batch file could not take wait, as the undo said.
        const bool blocksWait = seams.presenter.texts().join('\n').contains("wait in the undo journal");
        EXPECT_EQ(journalsWait(), blocksWait) << at;
        if (blocksWait) {
            EXPECT_TRUE(w->journalsSettled({}, JournalTouch::all(), false, false)) << at;
        }
    }
}

// K1 and K3 saved to Anna Smith and Bo Lee, and pcB's save met K1 filed to Bo Lee here: an undo of
// this PC's save leaves that filing, and the photo keeps its tag.
class HeldFilingUndoTest : public BatchUndoWindowTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        BatchUndoWindowTest::SetUp();
        w->ui->chkShowRemovedPhotos->setChecked(showAllocated());
        save({ "K1", "K3" }, { 12, 7 });
        ReplayRecord record(QFileInfo(undoJournalPath()).absolutePath());
        ASSERT_TRUE(record.noteHeld("pcB", "IMG_1.jpg", 7, identityOfFile(gstrSrcFiles(1, 2))));
    }
    bool showAllocated() const { return GetParam(); }
    void expectK1StaysFiled()
    {
        EXPECT_EQ(gstrSrcFiles(1, 2), tree.path("src/IMG_1(#7#).jpg"));
        EXPECT_EQ(test::TempTree::read(gstrSrcFiles(1, 2)), "IMG_1.jpg");
        EXPECT_TRUE(QFile::exists(tree.path("tgt/Bo Lee/IMG_1.jpg")));
        EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/IMG_1.jpg")));
    }
    // The list's items by tag, without the selection.
    QStringList tags()
    {
        QStringList out;
        for (int r = 0; r < list().count(); ++r)
            out << list().item(r).key + ':' + list().item(r).tag;
        return out;
    }
    // Without "Show allocated" the still-filed photo is not listed; with it, it is marked allocated,
    // neither selected nor ghosted, so that Save refuses it.
    QStringList withK1(QStringList rest) const
    {
        if (showAllocated())
            rest.prepend("K1:BLUE");
        return rest;
    }
};

TEST_P(HeldFilingUndoTest, APhotoTheUndoLeavesFiledIsListedAsAllocated)
{
    w->ClearSelectedFamilies();
    w->cmdUndo_Click();
    expectK1StaysFiled();
    EXPECT_EQ(w->ui->lblMsg->text(),
        QString("3 target files cleared/undone. IMG_1.jpg stays filed to Bo Lee: pcB filed it so too"));
    EXPECT_EQ(test::TempTree::read(tree.path("src/IMG_3.jpg")), "IMG_3.jpg");
    EXPECT_EQ(items(), withK1({ "K2:BLACK", "K3:BLACK*~", "K4:BLACK" }));
    if (showAllocated()) {
        EXPECT_EQ(list().item(0).iconKey, "BLUE");
    }
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// Put Aside during the review of that save undoes it first: the photo left filed is not among the
// photos it gave back, and stays with its copy.
TEST_P(HeldFilingUndoTest, APutAsideOfTheReviewedSaveLeavesThePhotoWithItsCopy)
{
    QDir(putAsideFolder()).removeRecursively();
    w->cmdReviewUndoL1_Click();
    ASSERT_EQ(items(), QStringList({ "K1:RED*~", "K2:BLACK", "K3:RED*~", "K4:BLACK" }));
    seams.presenter.answers = { MsgAnswer::Yes };
    w->cmdMoveToTemp_Click();
    expectK1StaysFiled();
    EXPECT_EQ(QDir(putAsideFolder()).entryList(QDir::Files), QStringList { "IMG_3.jpg" });
    EXPECT_EQ(tags(), withK1({ "K2:BLACK", "K4:BLACK" }));
}

// So does a save over it: the photo left filed is not saved to the families chosen again.
TEST_P(HeldFilingUndoTest, ASaveOverTheReviewedSaveLeavesThePhotoAsItIsFiled)
{
    w->cmdReviewUndoL1_Click();
    save({ "K1", "K3" }, { 3 });
    expectK1StaysFiled();
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Cy Ng/IMG_1.jpg")));
    EXPECT_TRUE(QFile::exists(tree.path("tgt/Cy Ng/IMG_3.jpg")));
    EXPECT_EQ(gstrSrcFiles(3, 2), tree.path("src/IMG_3(#3#).jpg"));
    EXPECT_EQ(w->m_Undos->UndoTop(), 1);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(ShowAllocated, HeldFilingUndoTest, testing::Bool());

class ReviewWindowTest : public UndoWindowTest {
protected:
    void SetUp() override
    {
        UndoWindowTest::SetUp();
        save({ "K1" }, { 12 });
        save({ "K2" }, { 7 });
        save({ "K3" }, { 3, 12 });
        w->ClearSelectedFamilies();
        ASSERT_EQ(items(), QStringList({ "K4:BLACK*~" }));
        ASSERT_EQ(label(), "3 undos");
    }
};

TEST_F(ReviewWindowTest, SteppingBackKeepsTheLevelsPassedAndForwardTakesThemOut)
{
    select({ "K4" }, {});
    w->cmdReviewUndoL1_Click();
    EXPECT_EQ(label(), "Reviewing 3 of 3");
    EXPECT_EQ(w->ui->lblUndoLevelsCnt->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(items(), QStringList({ "K3:RED*~", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ 3, 12 }));
    EXPECT_EQ(w->m_ReviewRetIdx, 1);

    w->cmdReviewUndoL1_Click();
    EXPECT_EQ(label(), "Reviewing 2 of 3");
    EXPECT_EQ(items(), QStringList({ "K2:RED*~", "K3:RED", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ 7 }));

    w->cmdReviewUndoR1_Click();
    EXPECT_EQ(label(), "Reviewing 3 of 3");
    EXPECT_EQ(items(), QStringList({ "K3:RED*~", "K4:BLACK" }));
    w->cmdReviewUndoR1_Click(); // on the newest: nothing
    EXPECT_EQ(label(), "Reviewing 3 of 3");

    w->cmdReviewUndoLA_Click();
    EXPECT_EQ(label(), "Reviewing 1 of 3");
    EXPECT_EQ(items(), QStringList({ "K1:RED*~", "K2:RED", "K3:RED", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ 12 }));
    w->cmdReviewUndoL1_Click(); // on the oldest: nothing
    EXPECT_EQ(label(), "Reviewing 1 of 3");

    w->cmdReviewUndoRA_Click();
    EXPECT_EQ(label(), "Reviewing 3 of 3");
    EXPECT_EQ(items(), QStringList({ "K3:RED*~", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ 3, 12 }));

    w->cmdReviewUndoLA_Click();
    w->cmdReviewUndoNew_Click();
    EXPECT_EQ(label(), "3 undos");
    EXPECT_NE(w->ui->lblUndoLevelsCnt->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(items(), QStringList({ "K4:BLACK*~" }));
    EXPECT_EQ(w->m_ReviewRetIdx, -1);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(ReviewWindowTest, UndoingAReviewedLevelMovesTheReviewOn)
{
    w->cmdReviewUndoL1_Click();
    w->cmdReviewUndoL1_Click();
    ASSERT_EQ(label(), "Reviewing 2 of 3");
    w->cmdUndo_Click();
    EXPECT_EQ(gstrSrcFiles(2, 2), tree.path("src/IMG_2.jpg"));
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Bo Lee/IMG_2.jpg")));
    EXPECT_EQ(label(), "Reviewing 2 of 2");
    // The undone photo is back, unallocated; the review shows the level now numbered 2.
    EXPECT_EQ(items(), QStringList({ "K2:BLACK", "K3:RED*~", "K4:BLACK" }));
    EXPECT_EQ(selectedFamilies(), QList<int32_t>({ 3, 12 }));
    EXPECT_EQ(w->ui->lblMsg->text(), "1 target file cleared/undone");

    w->cmdUndo_Click(); // the newest under review: the review ends
    EXPECT_EQ(label(), "1 undo");
    EXPECT_FALSE(w->m_Undos->ReviewingUndo());
    EXPECT_EQ(items(), QStringList({ "K2:BLACK", "K3:BLACK*~", "K4:BLACK" }));
    EXPECT_EQ(w->ui->lblMsg->text(), "2 target files cleared/undone");
    EXPECT_TRUE(seams.presenter.requests.empty());
}

// An undo that leaves a photo filed for another PC's save (its replay met the photo filed so here)
// leaves it allocated, as a reload finds it: out of the list unless allocated photos are shown, and
// never listed as unallocated, where a save would give it a tag of its own in place of the families
// whose copies stay. A photo undone whole comes back unallocated.
class UndoLeavingFilingsTest : public UndoWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UndoLeavingFilingsTest, APhotoStillFiledStaysAllocated)
{
    const bool shown = GetParam();
    {
        const QSignalBlocker quiet(w->ui->chkShowRemovedPhotos);
        w->ui->chkShowRemovedPhotos->setChecked(shown);
    }
    save({ "K1", "K2", "K3" }, { 12, 7 });
    {
        // pcB's save holds IMG_1 for both families here, IMG_2 for Bo Lee alone.
        ReplayRecord record(GetAppDataDir());
        for (const auto& [photo, id] : { std::pair { "IMG_1.jpg", 12 }, { "IMG_1.jpg", 7 }, { "IMG_2.jpg", 7 } })
            ASSERT_TRUE(record.noteHeld("pcB", photo, id, identityOfFile(tree.path(QStringLiteral("src/") + photo))));
    }
    w->cmdUndo_Click();

    EXPECT_EQ(gstrSrcFiles(1, 2), tree.path("src/IMG_1(#7#12#).jpg"));
    EXPECT_EQ(gstrSrcFiles(2, 2), tree.path("src/IMG_2(#7#).jpg"));
    EXPECT_EQ(gstrSrcFiles(3, 2), tree.path("src/IMG_3.jpg"));
    QStringList tags;
    for (int r = 0; r < list().count(); ++r)
        tags << list().item(r).key + ':' + list().item(r).tag;
    EXPECT_EQ(tags,
        shown ? QStringList({ "K1:BLUE", "K2:BLUE", "K3:BLACK", "K4:BLACK" })
              : QStringList({ "K3:BLACK", "K4:BLACK" }));
}

INSTANTIATE_TEST_SUITE_P(AllocatedShownOrNot, UndoLeavingFilingsTest, ::testing::Bool());

// With no level the buttons step nowhere and nothing is reported.
TEST_F(UndoWindowTest, ReviewButtonsWithoutLevelsDoNothing)
{
    for (auto click : { &frmMain::cmdReviewUndoL1_Click, &frmMain::cmdReviewUndoLA_Click,
             &frmMain::cmdReviewUndoR1_Click, &frmMain::cmdReviewUndoRA_Click, &frmMain::cmdReviewUndoNew_Click })
        (w.get()->*click)();
    EXPECT_EQ(label(), "0 undos");
    EXPECT_EQ(list().count(), 4);
    EXPECT_TRUE(seams.presenter.requests.empty());
}

} // namespace
} // namespace qv
