/*
 * Runs the main window's Save, Undo and Repeat Selection commands on real files in a temporary
 * tree, and checks the files, labels, undo state and message boxes they leave. Most tests share a
 * fixture that opens the window over two families and puts a list of three photos into its view.
 * Four of them first write a save journal by hand, so that the command meets unfinished work whose
 * target folder is absent. Message boxes pile up in seams.presenter until cleared, so a test that
 * counts them again clears them between steps. The last test loads the window's own source list
 * and works through menu actions.
 */
#include "admin/family_changes.h"
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/undos.h"
#include "foundation/globals.h"
#include "main_window_fixture.h"
#include "tests/storage/storage_fixture.h"
#include "ui_frm_main.h"
#include "window_families_fixture.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QListWidget>
#include <gtest/gtest.h>

namespace qv {
namespace {

// The parents decide the order in the family list: Kim's Bo (7) stands before Rose - Ann's Anna
// (12), although Anna is inserted first. The order of the tags in a saved file name depends on
// this.
const char* kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, LastName, Parent, "Current") VALUES
 (12, 'Anna', 'Smith', 'Rose - Ann', -1),
 (7, 'Bo', 'Lee', 'Kim', -1);
)sql";

// Skips the window's own source list load: the fixture supplies the photo list itself, so each
// test starts from the same three photos and no undo.
class SaveWindowTest : public test::WindowOverFamiliesTest {
protected:
    void SetUp() override
    {
        // Calls the set-up of StorageTest by name; the window is then opened here with this
        // fixture's own families and settings.
        StorageTest::SetUp();
        // Both folders are made on disk, not just named, since a save is refused while its target
        // folder is absent.
        openWindow(kFamilies,
            "[Settings]\r\nPCname=pcA\r\nSrcDir=" + tree.mkdir("src") + "\r\nTgtDir=" + tree.mkdir("tgt") + "\r\n");
        w->ClearUndos();
        w->m_Undos->SetUndoLevelsCntLbl(); // as the source list load does
        // The view gets its selection model along with the model, so this must come before any
        // call of selectPhotos.
        w->ui->lvwSrcFiles->setModel(&model);
        w->LoadFamilies(true, false, false, false);
        addSourcePhotos(model, 3);
    }
    // Takes list rows counted from 0 and adds them to the selection; rows selected earlier stay
    // selected.
    void selectPhotos(std::initializer_list<int> rows)
    {
        auto* selection = w->ui->lvwSrcFiles->selectionModel();
        for (const int r : rows)
            selection->select(model.index(r), QItemSelectionModel::Select);
    }
    // Finds families by the ID stored in each item, so neither position nor text matters. An ID
    // that is not listed selects nothing and raises no failure here.
    void selectFamilies(std::initializer_list<int32_t> ids)
    {
        QListWidget* list = w->ui->lstFamilies;
        for (int i = 0; i < list->count(); ++i)
            for (const int32_t id : ids)
                if (list->item(i)->data(kFamilyItemDataRole).toInt() == id)
                    list->item(i)->setSelected(true);
    }
    // The tests use only how many texts come back, not their order.
    QStringList selectedFamilies() const
    {
        QStringList out;
        for (auto* item : w->ui->lstFamilies->selectedItems())
            out << item->text();
        return out;
    }
    // The keys of the photos still listed, from top to bottom; a saved photo's key is gone unless
    // allocated photos are shown.
    QStringList listKeys() const
    {
        QStringList out;
        for (int r = 0; r < model.count(); ++r)
            out << model.item(r).key;
        return out;
    }

    // The view refers to this model without owning it, so the tests can read the rows left after a
    // save straight from it.
    SourceListModel model;
};

// While a journal waits on a target folder that is away, F2 finishes nothing and saves nothing: it
// says what waits and why. Nor does a save make the target folder when it is away.
TEST_F(SaveWindowTest, ASaveWaitsForTheJournalAndForTheTargetFolder)
{
    // Only a path: the folder is never made, which is what keeps the journal waiting.
    const QString away = tree.path("share away");
    const QString journal = GetAppDataDir() + "/Save journal.txt";
    // The photo in the journal is IMG_1.jpg, the same one the test selects, and it still has its
    // old name on disk.
    const QString record = "save journal v1\r\n" + tree.path("src") + "\r\n" + away + "\r\n\r\n\r\n1\r\n1\r\n"
        + tree.path("src/IMG_1.jpg") + "\r\n" + tree.path("src/IMG_1(#12#).jpg") + "\r\n"
        + tree.path("src/IMG_1(#12#).jpg") + "\r\nIMG_1.jpg\r\n1\r\nN 12 0 0\r\n" + away
        + "/Anna Smith/IMG_1.jpg\r\nend of record\r\n";
    // The tree takes paths relative to its root, so the absolute journal path is converted first.
    tree.write(QDir(tree.path()).relativeFilePath(journal), record.toUtf8());
    selectPhotos({ 0 });
    selectFamilies({ 12 });
    w->cmdSave_Click();
    // An assertion rather than an expectation, because the next line reads the first request and
    // must not run on an empty list.
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    const QString text = seams.presenter.requests[0].text;
    EXPECT_TRUE(text.startsWith("Nothing was saved: ")) << text.toStdString();
    EXPECT_TRUE(text.contains(journal)) << text.toStdString();
    EXPECT_TRUE(text.contains("the target folder " + away + " is not there")) << text.toStdString();
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(QFile::exists(tree.path("src/IMG_1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(away));
    // Not even an empty family folder may be left in the window's own target folder.
    EXPECT_TRUE(QDir(tree.path("tgt")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // Second half: no journal waits any more, but the window's own target folder is moved away.
    // Photo and family are not selected again, so this also relies on the refused save having kept
    // both selections.
    QFile::remove(journal);
    seams.presenter.requests.clear();
    ASSERT_TRUE(QDir().rename(tree.path("tgt"), tree.path("tgt away")));
    w->cmdSave_Click();
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text,
        "Nothing was saved: the target folder " + tree.path("tgt") + " is not there.");
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt")));
    EXPECT_TRUE(QFile::exists(tree.path("src/IMG_1.jpg")));
    EXPECT_EQ(w->m_Undos->UndoTop(), 0);
}

// A waiting journal holds back only what touches its photos or its target folder: a save of
// another photo to another target folder, and its undo, go on.
TEST_F(SaveWindowTest, WorkThatTouchesNoneOfAWaitingJournalGoesOn)
{
    const QString away = tree.path("share away");
    // The journal's photo exists only under its tagged name, as after a rename that was already
    // done. It is not in the list, so the save of IMG_1.jpg has no photo or target folder in
    // common with the journal.
    tree.write("src/X(#12#).jpg", "X");
    const QString journal = GetAppDataDir() + "/Save journal.txt";
    const QString record = "save journal v1\r\n" + tree.path("src") + "\r\n" + away + "\r\n\r\n\r\n1\r\n1\r\n"
        + tree.path("src/X.jpg") + "\r\n" + tree.path("src/X(#12#).jpg") + "\r\n" + tree.path("src/X(#12#).jpg")
        + "\r\nX.jpg\r\n1\r\nN 12 0 0\r\n" + away + "/Anna Smith/X.jpg\r\nend of record\r\n";
    tree.write(QDir(tree.path()).relativeFilePath(journal), record.toUtf8());
    selectPhotos({ 0 });
    selectFamilies({ 12 });
    w->cmdSave_Click();
    EXPECT_TRUE(seams.presenter.requests.empty()) << seams.presenter.texts().join('\n').toStdString();
    // Each source photo holds its own file name as content, so reading the copy shows which photo
    // arrived.
    EXPECT_EQ(test::TempTree::read(tree.path("tgt/Anna Smith/IMG_1.jpg")), "IMG_1.jpg");
    EXPECT_EQ(w->m_Undos->UndoTop(), 1);
    w->cmdUndo_Click();
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/IMG_1.jpg")));
    EXPECT_TRUE(QFile::exists(tree.path("src/IMG_1.jpg")));
    EXPECT_EQ(w->m_Undos->UndoTop(), 0);
    // Neither the save nor its undo may use up the journal or rename the photo it holds.
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(QFile::exists(tree.path("src/X(#12#).jpg")));
}

// A journal whose target folder was absent at an earlier start too offers to be given up, naming
// the photo and what stays undone; Enter keeps it, Yes gives it up and the next save goes on.
TEST_F(SaveWindowTest, AJournalWaitingForAFolderGoneForGoodCanBeGivenUp)
{
    const QString away = tree.path("share away");
    const QString journal = GetAppDataDir() + "/Save journal.txt";
    // Differs from the record of the first test only in the lines after "end of record"; with them
    // the refusal becomes a question.
    const QString record = "save journal v1\r\n" + tree.path("src") + "\r\n" + away + "\r\n\r\n\r\n1\r\n1\r\n"
        + tree.path("src/IMG_1.jpg") + "\r\n" + tree.path("src/IMG_1(#12#).jpg") + "\r\n"
        + tree.path("src/IMG_1(#12#).jpg") + "\r\nIMG_1.jpg\r\n1\r\nN 12 0 0\r\n" + away
        + "/Anna Smith/IMG_1.jpg\r\nend of record\r\nW 5\r\nA 1\r\n";
    tree.write(QDir(tree.path()).relativeFilePath(journal), record.toUtf8());
    selectPhotos({ 0 });
    selectFamilies({ 12 });
    w->cmdSave_Click();
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    const MsgBoxRequest asked = seams.presenter.requests[0];
    // No answer is queued for this first click, so it shows the default: the journal stays and
    // nothing is copied.
    EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
    EXPECT_EQ(asked.defaultAnswer, MsgAnswer::No);
    EXPECT_TRUE(asked.text.contains(tree.path("src/IMG_1.jpg") + ": not saved, but copies the save may have made stay ("
        + away + "/Anna Smith/IMG_1.jpg)"))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.endsWith("Give up the waiting work?"));
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_FALSE(QFile::exists(tree.path("tgt/Anna Smith/IMG_1.jpg")));

    seams.presenter.requests.clear();
    // The click answered with Yes brings two boxes, the question and then the report. The photo
    // keeps its plain name, so that click gives up the journal without saving; the save needs
    // another click.
    seams.presenter.answers = { MsgAnswer::Yes };
    w->cmdSave_Click();
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(QFile::exists(tree.path("src/IMG_1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(away));
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    EXPECT_TRUE(seams.presenter.requests[1].text.startsWith("The waiting work was given up"));

    seams.presenter.requests.clear();
    selectPhotos({ 0 });
    selectFamilies({ 12 });
    w->cmdSave_Click();
    EXPECT_TRUE(seams.presenter.requests.empty()) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_EQ(test::TempTree::read(tree.path("tgt/Anna Smith/IMG_1.jpg")), "IMG_1.jpg");
}

// While a journal holds photos of a family, its rename and its delete wait for it and are refused
// with what waits; another family's rename goes on.
TEST_F(SaveWindowTest, AFamilyAWaitingJournalHoldsIsNeitherRenamedNorDeleted)
{
    const QString away = tree.path("share away");
    tree.write("src/X(#12#).jpg", "X");
    const QString journal = GetAppDataDir() + "/Save journal.txt";
    const QString record = "save journal v1\r\n" + tree.path("src") + "\r\n" + away + "\r\n\r\n\r\n1\r\n1\r\n"
        + tree.path("src/X.jpg") + "\r\n" + tree.path("src/X(#12#).jpg") + "\r\n" + tree.path("src/X(#12#).jpg")
        + "\r\nX.jpg\r\n1\r\nN 12 0 0\r\n" + away + "/Anna Smith/X.jpg\r\nend of record\r\n";
    tree.write(QDir(tree.path()).relativeFilePath(journal), record.toUtf8());
    // Gives Anna's family a folder that a rename or delete could touch; it must still stand after
    // both are refused.
    QDir().mkpath(tree.path("tgt/Anna Smith"));
    // Both families are current in the table, so the flag is set here too; otherwise an edit would
    // change more than the name.
    const auto edit = [](const char* id, const char* first, const char* last) {
        FamilyEdit e;
        e.familyID = id;
        e.firstName = first;
        e.lastName = last;
        e.flags[kFlagCurrent] = true;
        return e;
    };
    EXPECT_EQ(SaveFamily(edit("12", "Anna", "Smyth")).outcome, SaveOutcome::NotSaved);
    // The callback returns true, so the refusal comes from the journal and not from the callback.
    EXPECT_EQ(DeleteFamily(12, [] { return true; }), DeleteOutcome::NotDeleted);
    const QStringList texts = seams.presenter.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
    EXPECT_TRUE(
        texts[0].startsWith("Nothing was saved: the work of a run that was cut short still waits in " + journal));
    EXPECT_TRUE(texts[1].startsWith("Nothing was deleted: the work of a run that was cut short still waits in "));
    EXPECT_TRUE(QFileInfo(tree.path("tgt/Anna Smith")).isDir());
    seams.presenter.requests.clear();
    // Family 7 does not occur in the journal, so its rename succeeds while the same journal is
    // still waiting.
    EXPECT_EQ(SaveFamily(edit("7", "Bo", "Leigh")).outcome, SaveOutcome::Saved);
    EXPECT_TRUE(seams.presenter.requests.empty()) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(journal));
}

// The family folder comes from the record, not from the list text after " - " (the parent holds one).
TEST_F(SaveWindowTest, SaveCopiesRenamesRecordsAndRepeats)
{
    ASSERT_EQ(w->ui->lblUndoLevelsCnt->text(), "0 undos");
    EXPECT_FALSE(w->ui->cmdUndo->isEnabled());
    selectPhotos({ 0, 2 });
    selectFamilies({ 12, 7 });
    w->cmdSave_Click();

    EXPECT_EQ(test::TempTree::read(tree.path("tgt/Anna Smith/IMG_1.jpg")), "IMG_1.jpg");
    EXPECT_EQ(test::TempTree::read(tree.path("tgt/Bo Lee/IMG_3.jpg")), "IMG_3.jpg");
    // The table counts from 1, so its row 3 is the photo of list row 2. It holds the new path even
    // though the photo has left the list.
    EXPECT_EQ(gstrSrcFiles(3, 2), tree.path("src/IMG_3(#7#12#).jpg")); // list order: Kim's Bo first
    EXPECT_TRUE(QFile::exists(gstrSrcFiles(3, 2)));
    EXPECT_EQ(listKeys(), QStringList { "K2" });
    EXPECT_EQ(w->ui->lblUndoLevelsCnt->text(), "1 undo");
    EXPECT_TRUE(w->ui->cmdUndo->isEnabled());
    EXPECT_TRUE(w->ui->cmdReviewUndoNew->isEnabled());
    // Two photos for two families make 2 x 2 = 4 copies. UndoTop below is 4 as well, while the
    // label counts the whole save as 1 undo.
    EXPECT_EQ(w->ui->lblMsg->text(), "4 files copied (of 4)");
    EXPECT_TRUE(w->m_RepeatAvail);
    EXPECT_EQ(w->m_SaveCount, 1);
    EXPECT_TRUE(selectedFamilies().isEmpty());
    EXPECT_EQ(w->m_Undos->UndoTop(), 4);
    EXPECT_TRUE(seams.presenter.requests.empty());
    // The undo file is already written.
    EXPECT_TRUE(test::TempTree::read(GetUndoFilePath()).startsWith("v1\r\n 1 \r\n 4 \r\n"));

    // The save cleared the family selection, so the two families found now can only come from the
    // repeat.
    w->cmdRepeatSelect_Click();
    EXPECT_EQ(selectedFamilies().size(), 2);
}

// A photo alone is not enough: the list stays whole, no undo level appears and there is nothing to
// repeat.
TEST_F(SaveWindowTest, NothingHappensWithoutAFamily)
{
    selectPhotos({ 0 });
    w->cmdSave_Click();
    EXPECT_EQ(listKeys().size(), 3);
    EXPECT_FALSE(w->m_RepeatAvail);
    EXPECT_EQ(w->ui->lblUndoLevelsCnt->text(), "0 undos");
}

// The counterpart of the test where saved photos leave the list: with the box ticked all three
// rows stay, yet the file is still renamed with its tag.
TEST_F(SaveWindowTest, ShowAllocatedKeepsTheSavedPhotosListed)
{
    w->ui->chkShowRemovedPhotos->setChecked(true);
    selectPhotos({ 1 });
    selectFamilies({ 12 });
    w->cmdSave_Click();
    EXPECT_EQ(listKeys().size(), 3);
    EXPECT_TRUE(QFile::exists(tree.path("src/IMG_2(#12#).jpg")));
}

using RepeatWindowTest = test::MainWindowTest;

// Repeat Selection leaves Save as a click in the family list would, so F2 saves the repeated families.
TEST_F(RepeatWindowTest, RepeatedSelectionSavesWithTheSaveCommand)
{
    // The family goes into the database before the load, which is when the window reads it.
    test::execOnFile(dbPath(),
        QStringLiteral(
            "INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES (5, 'Ann', 'Bell', -1);"));
    tree.write(QStringLiteral("photos/a.jpg"));
    tree.write(QStringLiteral("photos/b.jpg"));
    load();
    Ui::frmMain& ui = *window->ui;
    ASSERT_EQ(window->srcFilesList().count(), 2);
    ASSERT_EQ(ui.lstFamilies->count(), 1);
    ui.lstFamilies->item(0)->setSelected(true);
    // Selecting an item in code is not a click, so the click handler is called by hand before Save
    // is triggered.
    window->lstFamilies_Click();
    ui.mnuSave->trigger();
    ASSERT_TRUE(QFile::exists(tgt + QStringLiteral("/Ann Bell/photos/a.jpg")));

    // The test selects no photo itself: the first save takes a.jpg and the second b.jpg. Save must
    // be off in between, or the check after the repeat would prove nothing.
    EXPECT_FALSE(ui.mnuSave->isEnabled());
    ui.mnuRepeatSelect->trigger();
    EXPECT_TRUE(ui.mnuSave->isEnabled());
    ui.mnuSave->trigger();
    EXPECT_TRUE(QFile::exists(tgt + QStringLiteral("/Ann Bell/photos/b.jpg")));
}

} // namespace
} // namespace qv
