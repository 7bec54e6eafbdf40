/*
 * Drives the main window with key and mouse events over small JPEGs in a private folder and a
 * database of three families, then checks what is shown, selected and filed. A test writes its
 * photos first, loads and shows the window with start(), acts through helpers such as clickPhoto()
 * and key(), and reads the result back from the widgets, the global photo table and the folders on
 * disk. Fakes stand in for the message boxes, the recycle bin and the window placement: they
 * supply the user's answers and record what was asked. In the tables of moves and changes each row
 * begins in the state the row before it left, so their order matters.
 */
#include "admin/frm_settings.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "imaging/large_pic_form.h"
#include "main_window_fixture.h"
#include "storage/replay/replay.h"
#include "ui_frm_main.h"

#include <FreeImage.h>
#include <QDirIterator>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <utime.h>

// Lets googletest print a QString as quoted text in a failure message. It stands outside the
// namespaces because googletest finds PrintTo by argument-dependent lookup, and QString is a type
// of the global namespace.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv {
namespace {

// Anna comes on Fridays, Cara on Fridays and Tuesdays, Ben on Mondays.
const char* const kFamilies = R"sql(
INSERT INTO tblFamilies (FamilyID, FirstName, "Current", FamDaysFam, FamDaysFpm, FamDaysTam, FamDaysTpm, FamDaysMam)
VALUES (1, 'Anna', -1, -1, -1, 0, 0, 0), (2, 'Cara', -1, -1, -1, -1, -1, 0), (3, 'Ben', -1, 0, 0, 0, 0, -1);
)sql";

// The main window started on real photos and families, driven by real key and mouse events.
class MainWindowInputTest : public test::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The base class has just built a database without families at this path. It is removed so
        // that the second build, with the families, begins with no file there.
        QFile::remove(dbPath());
        test::makeSchemaDatabase(dbPath(), QString::fromUtf8(kFamilies));
    }
    // A JPEG w by h in the source folder, last written at the given time (a Friday morning unless told).
    QString photo(const QString& name, int w = 16, int h = 12,
        const QDateTime& written = QDateTime(QDate(2026, 3, 20), QTime(10, 0)))
    {
        const QString path = src + '/' + name;
        FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), 0);
        FreeImage_Unload(dib);
        // The weekday of this time is what the day filter tests depend on: 20 March 2026 is a
        // Friday, the 23rd a Monday and the 17th a Tuesday.
        const time_t secs = time_t(written.toSecsSinceEpoch());
        const utimbuf t { secs, secs };
        // Has to follow the save, since writing the file sets its modification time to now. The
        // path is encoded as for FreeImage, so both calls reach the same file.
        utime(QFile::encodeName(path).constData(), &t);
        return path;
    }
    // Loads the window before showing it, then makes it the active one, because Qt gives focus and
    // shortcuts to the active window. Settings passed here come before the fixture's own
    // Thumbnails=0, and the first key wins.
    frmMain& start(const QString& extraSettings = {})
    {
        frmMain& w = load(extraSettings);
        w.show();
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        return w;
    }
    Ui::frmMain& ui() { return *window->ui; }
    QListView* photos() { return ui().lvwSrcFiles; }
    // The name as it stands on disk, including the tag a saved photo gets, such as p2(#1#).jpg.
    // selectedPhotos() and currentPhoto() give the name without the tag, so the two kinds cannot
    // be compared once a photo has been saved.
    QString shown() { return QFileInfo(ui().lblSrcFileDets->text()).fileName(); }
    // Goes through the rows from the top, so the names come in list order and not in the order of
    // the clicks. A list row is not an index into gstrSrcFiles: the item's key links the two.
    QStringList selectedPhotos()
    {
        QStringList names;
        for (int r = 0; r < photos()->model()->rowCount(); ++r)
            if (photos()->selectionModel()->isRowSelected(r, {}))
                names << QFileInfo(gstrSrcFiles(srcFileRowOfKey(window->srcFilesList().item(r).key), 1)).fileName();
        return names;
    }
    // The point is in viewport coordinates, which is why mouse events are sent to the viewport and
    // not to the view.
    QPoint photoAt(int row) { return photos()->visualRect(photos()->model()->index(row, 0)).center(); }
    // A family the day filter hides is not found and fails here. The ASSERT leaves this helper
    // alone; the calling test runs on with the failure recorded.
    void clickFamily(const QString& name, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QListWidget* list = ui().lstFamilies;
        // The list entries begin with a space, so the exact match needs one too.
        const auto found = list->findItems(' ' + name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(found.first()).center());
    }
    QStringList selectedFamilies()
    {
        QStringList names;
        for (const QListWidgetItem* item : ui().lstFamilies->selectedItems())
            names << item->text().trimmed();
        // selectedItems() promises no order, so the names are sorted to compare equal to a fixed
        // list.
        names.sort();
        return names;
    }
    // Sends the key to the window itself and not to the widget with the focus, so it tests the
    // window's own keys. Keys meant for a list are sent to that list directly.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(window.get(), Qt::Key(k), mods); }
    // The photos copied into family folders, as "family/name".
    QStringList copies() const
    {
        QStringList out;
        QDirIterator it(tgt, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Keeps the first folder and the file name and drops folders between them:
            // Anna/x/p1.jpg would be listed as Anna/p1.jpg. Two copies of one name in different
            // subfolders of a family stay two entries, so a double save would show.
            out << QDir(tgt).relativeFilePath(path).section('/', 0, 0) + '/' + QFileInfo(path).fileName();
        }
        // The directory iterator returns files in no fixed order.
        out.sort();
        return out;
    }
    bool countShowsTheList() { return ui().lblSrcFilesCnt->text() == QString::number(photos()->model()->rowCount()); }
    // The list row of a photo by its name without tag, -1 when it is not listed.
    int rowOf(const QString& name)
    {
        // Compares names without the tag, so a photo is still found by its first name after a save
        // has renamed its file.
        for (int r = 0; r < photos()->model()->rowCount(); ++r)
            if (gstrSrcFiles(srcFileRowOfKey(window->srcFilesList().item(r).key), 1) == name)
                return r;
        return -1;
    }
    void clickPhoto(const QString& name, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const int row = rowOf(name);
        // A missing photo gives row -1 and must stop here, before a click at a meaningless point.
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(photos()->viewport(), Qt::LeftButton, mods, photoAt(row));
    }
    // The current item is kept apart from the selection in Qt: a Ctrl+click can deselect an item
    // and leave it current. Tests of a refused click therefore check both.
    QString currentPhoto()
    {
        const QModelIndex current = photos()->currentIndex();
        return current.isValid() ? gstrSrcFiles(srcFileRowOfKey(current.data(SourceListModel::KeyRole).toString()), 1)
                                 : QString();
    }
    // The file names in a folder.
    static QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    bool nothingShown()
    {
        return ui().lblSrcFileDets->text().isEmpty() && ui().lblSrcFileDets1->text().isEmpty()
            && ui().imgPic->pixmap().isNull();
    }
};

TEST_F(MainWindowInputTest, TheDisplayFollowsWhateverMovesTheCurrentPhoto)
{
    for (const char* name : { "apple.jpg", "banana.jpg", "cherry.jpg", "damson.jpg" })
        photo(QLatin1String(name));
    start();
    ASSERT_EQ(shown(), "apple.jpg");
    QListView* view = photos();
    // The counts follow from the row before. Down leaves banana in row 1 as the start of the
    // range, so Shift+click on row 3 selects rows 1 to 3, three photos. Ctrl+A selects all four
    // but does not move the current item, so banana stays on show.
    const struct {
        const char* input;
        std::function<void()> act;
        const char* shown;
        int selected;
    } moves[] = {
        { "a letter (keyboard search)", [&] { QTest::keyClick(view, Qt::Key_C); }, "cherry.jpg", 1 },
        { "End", [&] { QTest::keyClick(view, Qt::Key_End); }, "damson.jpg", 1 },
        { "Page Up", [&] { QTest::keyClick(view, Qt::Key_PageUp); }, "apple.jpg", 1 },
        { "Down", [&] { QTest::keyClick(view, Qt::Key_Down); }, "banana.jpg", 1 },
        { "Shift+click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, photoAt(3)); },
            "damson.jpg", 3 },
        { "a click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, photoAt(1)); }, "banana.jpg", 1 },
        { "Ctrl+A", [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); }, "banana.jpg", 4 },
        { "a drag",
            [&] {
                QTest::mousePress(view->viewport(), Qt::LeftButton, {}, photoAt(0));
                QTest::mouseMove(view->viewport(), photoAt(2));
                QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, photoAt(2));
            },
            "cherry.jpg", 3 },
        { "the program",
            [&] {
                // No input event at all: the change in the selection model must be enough to move
                // the display.
                view->selectionModel()->setCurrentIndex(
                    view->model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
            },
            "damson.jpg", 1 },
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.input);
        m.act();
        // Waits, because the display may follow the input only after events have been processed.
        // It stands first so that the plain checks after it read the settled state.
        QTRY_COMPARE(shown(), QString::fromLatin1(m.shown));
        EXPECT_EQ(selectedPhotos().size(), m.selected);
        EXPECT_TRUE(ui().cmdDelete->isEnabled());
    }
    // Deselecting every photo leaves nothing for the photo commands.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, photoAt(3));
    // The last move left damson alone selected, so the Ctrl+click on row 3 empties the selection.
    QTRY_VERIFY(!ui().cmdDelete->isEnabled());
    EXPECT_FALSE(ui().mnuMoveToTemp->isEnabled());
}

TEST_F(MainWindowInputTest, SaveFilesThePhotoOnShow)
{
    for (const char* name : { "apple.jpg", "cherry.jpg", "damson.jpg" })
        photo(QLatin1String(name));
    start("AutoFilterFams=0\r\n");
    // Moves off the first photo, so a save that took the top row instead of the photo on show
    // would file apple and fail.
    QTest::keyClick(photos(), Qt::Key_C);
    ASSERT_EQ(shown(), "cherry.jpg");
    clickFamily("Anna");
    ASSERT_TRUE(ui().cmdSave->isEnabled());
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), QStringList { "Anna/cherry.jpg" });
}

TEST_F(MainWindowInputTest, SaveFollowsTheFamilySelectionWhateverChangedIt)
{
    photo("fri.jpg");
    photo("mon.jpg", 16, 12, QDateTime(QDate(2026, 3, 23), QTime(10, 0)));
    start("AutoFilterFams=0\r\n");
    ASSERT_EQ(shown(), "fri.jpg");
    // Save needs at least one selected family, and each row changes that selection in a different
    // way. The photo fri.jpg stays on show until the last row moves to mon.jpg.
    const struct {
        const char* change;
        std::function<void()> act;
        bool saveable;
    } changes[] = {
        { "Select All", [&] { ui().cmdSelectAll->click(); }, true },
        { "Clear All", [&] { ui().cmdClearAll->click(); }, false },
        { "a key in the family list",
            [&] {
                ui().lstFamilies->setFocus();
                QTest::keyClick(ui().lstFamilies, Qt::Key_Down);
            },
            true },
        { "Show parent rebuilds the list with nothing selected", [&] { ui().chkShowParent->click(); }, false },
        { "Select All again", [&] { ui().cmdSelectAll->click(); }, true },
        { "the day filter loses every selection",
            [&] {
                // Rebuilding the list drops the selection of the row before, which leaves Anna as
                // the one family selected. She comes on Fridays and so stays listed when the
                // filter goes on over fri.jpg; the step to mon.jpg then removes her, and her
                // selection with her.
                ui().chkShowParent->click(); // none selected again
                clickFamily("Anna");
                ui().chkAutoFilterFamsByDay->click();
                QTest::keyClick(photos(), Qt::Key_Down); // Monday: only Ben is listed
            },
            false },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.act();
        QTRY_COMPARE(ui().cmdSave->isEnabled(), c.saveable);
        EXPECT_EQ(ui().mnuSave->isEnabled(), c.saveable);
    }
    // Losing the selection through the filter must also be told to the user.
    EXPECT_TRUE(seams.presenter.texts().last().startsWith("Some of your family selections were lost"));

    // F2 after Select All saves to every family the list shows.
    QTest::keyClick(photos(), Qt::Key_Up);
    // With the filter still on, Select All could reach just the Friday families, Anna and Cara.
    // Turning it off first brings Ben back, hence three copies.
    ui().chkAutoFilterFamsByDay->click();
    ui().cmdSelectAll->click();
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), (QStringList { "Anna/fri.jpg", "Ben/fri.jpg", "Cara/fri.jpg" }));
}

TEST_F(MainWindowInputTest, UndoUnderTheDayFilterSelectsTheLevelsFamiliesAgain)
{
    photo("fri.jpg");
    photo("tue.jpg", 16, 12, QDateTime(QDate(2026, 3, 17), QTime(10, 0)));
    start("AutoFilterFams=1\r\n");
    ASSERT_EQ(shown(), "fri.jpg");
    clickFamily("Anna");
    clickFamily("Cara", Qt::ControlModifier);
    key(Qt::Key_F2);
    // The save moves on to tue.jpg, and under the filter Tuesday lists Cara but not Anna.
    ASSERT_EQ(shown(), "tue.jpg");
    // Drops what the save and the move to Tuesday may have reported, so the last check sees the
    // messages of the undo alone.
    seams.presenter.requests.clear();

    // The undo has to bring back the Friday photo and its family list before it selects the
    // families. In the Tuesday list Anna could not be selected, and a message about lost
    // selections would follow.
    key(Qt::Key_F9);
    EXPECT_EQ(shown(), "fri.jpg");
    EXPECT_EQ(selectedFamilies(), (QStringList { "Anna", "Cara" }));
    EXPECT_TRUE(ui().cmdSave->isEnabled());
    EXPECT_TRUE(seams.presenter.texts().isEmpty()) << seams.presenter.texts().join('\n').toStdString();
}

TEST_F(MainWindowInputTest, LeavingAReviewLeavesNothingToSaveByMistake)
{
    for (const char* name : { "p1.jpg", "p2.jpg", "p3.jpg" })
        photo(QLatin1String(name));
    start("AutoFilterFams=0\r\n");
    // Each save moves on to the next photo, so the two rounds make two undo levels, one with p1
    // and one with p2.
    for (const char* expected : { "p1.jpg", "p2.jpg" }) {
        ASSERT_EQ(shown(), expected);
        clickFamily("Anna");
        key(Qt::Key_F2);
    }
    ASSERT_EQ(shown(), "p3.jpg");
    ASSERT_TRUE(countShowsTheList());

    // The newest save is reviewed first, so this shows p2, with the family it was saved to
    // selected again.
    ui().cmdReviewUndoL1->click();
    EXPECT_EQ(selectedPhotos(), QStringList { "p2.jpg" });
    EXPECT_EQ(selectedFamilies(), QStringList { "Anna" });
    EXPECT_TRUE(countShowsTheList());
    // Leaving the review must also drop Anna's selection. If it stayed, the F2 below would file p3
    // to a family chosen for p2.
    ui().cmdReviewUndoNew->click();
    EXPECT_EQ(shown(), "p3.jpg");
    EXPECT_TRUE(selectedFamilies().isEmpty());
    EXPECT_FALSE(ui().cmdSave->isEnabled());
    EXPECT_TRUE(countShowsTheList());
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), (QStringList { "Anna/p1.jpg", "Anna/p2.jpg" }));

    // Delete while level 1 of 2 is reviewed: afterwards only the reviewed photos are selected.
    ui().cmdReviewUndoL1->click();
    // The first click reviews the newest level, p2, and the second steps back to the one before
    // it, p1.
    ui().cmdReviewUndoL1->click();
    EXPECT_EQ(selectedPhotos(), QStringList { "p1.jpg" });
    EXPECT_TRUE(countShowsTheList());
    seams.presenter.answers = { MsgAnswer::Yes };
    ui().cmdDelete->click();
    // The path has no tag although saving p1 had added one: the level was undone, and the file got
    // its plain name back, before the delete.
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { src + "/p1.jpg" });
    EXPECT_EQ(selectedPhotos(), QStringList { "p2.jpg" }) << "the level now numbered 1 is reviewed";
    // The number in the tag is the family's and not the level's: photos saved to Anna, FamilyID 1,
    // get (#1#), and one saved to Ben, FamilyID 3, gets (#3#).
    EXPECT_TRUE(shown().startsWith("p2(#1#)")) << shown().toStdString();
    EXPECT_TRUE(countShowsTheList());
}

// A click on a photo the reviewed level does not hold is refused and leaves nothing of itself behind:
// the save, the delete and the put-aside that follow act on the reviewed photo alone.
TEST_F(MainWindowInputTest, APhotoTheReviewRefusedIsNeitherSavedDeletedNorPutAside)
{
    for (const char* name : { "p1.jpg", "p2.jpg", "p3.jpg" })
        photo(QLatin1String(name));
    const QString aside = putAsideFolder();
    // Emptied at the start and again at the end, so files put aside by another run cannot enter
    // the comparison below.
    QDir(aside).removeRecursively();
    start("AutoFilterFams=0\r\n");
    const QString refusal
        = QStringLiteral("You cannot view new photos when in Review mode. Click the * button to leave Review mode.");
    const auto saveShownToAnna = [&](const QString& name) {
        clickPhoto(name);
        ASSERT_EQ(shown(), name);
        clickFamily("Anna");
        key(Qt::Key_F2);
    };
    // Reviews the newest level, whose one photo is reviewed, and clicks p3.
    const auto reviewThenClickP3 = [&](const QString& reviewed) {
        QTest::mouseClick(ui().cmdReviewUndoL1, Qt::LeftButton);
        ASSERT_EQ(selectedPhotos(), QStringList { reviewed });
        // The label holds the full path, so comparing it before and after also notices a change of
        // folder or tag.
        const QString before = ui().lblSrcFileDets->text();
        seams.presenter.requests.clear();
        clickPhoto("p3.jpg");
        EXPECT_EQ(seams.presenter.texts(), QStringList { refusal });
        EXPECT_EQ(selectedPhotos(), QStringList { reviewed });
        EXPECT_EQ(currentPhoto(), reviewed);
        EXPECT_EQ(ui().lblSrcFileDets->text(), before);
        // Forgets the refusal, so that what is recorded next belongs to the command that follows.
        seams.presenter.requests.clear();
    };

    saveShownToAnna("p1.jpg");
    ASSERT_EQ(copies(), QStringList { "Anna/p1.jpg" });
    reviewThenClickP3("p1.jpg");
    ASSERT_TRUE(ui().cmdSave->isEnabled());
    // Anna is still selected from the review, so this files p1 to her once more. The list of
    // copies must not grow.
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), QStringList { "Anna/p1.jpg" });
    // Saving adds a tag to the file name in the source folder, so the plain name still being there
    // shows that p3 was not filed.
    EXPECT_TRUE(QFile::exists(src + "/p3.jpg")) << "p3 was never shown, so not saved";

    reviewThenClickP3("p1.jpg");
    // The answer has to be ready before the key, since the delete asks its question while the key
    // is being handled.
    seams.presenter.answers = { MsgAnswer::Yes };
    key(Qt::Key_F12);
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { src + "/p1.jpg" });
    EXPECT_TRUE(copies().isEmpty()) << "the reviewed level was undone first";
    EXPECT_EQ(filesIn(src), (QStringList { "p2.jpg", "p3.jpg" }));

    saveShownToAnna("p2.jpg");
    ASSERT_EQ(copies(), QStringList { "Anna/p2.jpg" });
    reviewThenClickP3("p2.jpg");
    seams.presenter.answers = { MsgAnswer::Yes };
    key(Qt::Key_F11);
    EXPECT_EQ(filesIn(aside), QStringList { "p2.jpg" });
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(filesIn(src), QStringList { "p3.jpg" });
    // Still the one entry from deleting p1: putting p2 aside moves it to its folder and does not
    // go through the recycle bin.
    EXPECT_EQ(seams.recycleBin.trashed.size(), 1);
    QDir(aside).removeRecursively();
}

// Undoing the reviewed level first brings all its photos back selected; the command still acts only
// on the photos that were selected when the user gave it.
TEST_F(MainWindowInputTest, UndoingTheReviewedLevelAddsNoPhotoToTheCommand)
{
    for (const char* name : { "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg" })
        photo(QLatin1String(name));
    start("AutoFilterFams=0\r\n");
    // Saves the two photos to Anna, reviews that level and deselects the second photo.
    const auto reviewPairLeavingOut = [&](const QString& kept, const QString& left) {
        // A plain click replaces the old selection, so the helper works whatever the call before
        // it left selected.
        clickPhoto(kept);
        clickPhoto(left, Qt::ControlModifier);
        clickFamily("Anna");
        key(Qt::Key_F2);
        QTest::mouseClick(ui().cmdReviewUndoL1, Qt::LeftButton);
        ASSERT_EQ(selectedPhotos(), (QStringList { kept, left }));
        // Takes the second photo out of the selection but not out of the level, which still holds
        // both. That difference is what the commands below must respect.
        clickPhoto(left, Qt::ControlModifier);
        ASSERT_EQ(selectedPhotos(), QStringList { kept });
        ASSERT_EQ(shown(), kept.left(2) + "(#1#).jpg");
    };

    reviewPairLeavingOut("p1.jpg", "p2.jpg");
    clickFamily("Ben");
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), QStringList { "Ben/p1.jpg" });
    // The undo removed both copies from Anna and gave both files their plain names back. Then p1
    // alone was saved again, to Ben, whose FamilyID 3 is in the new tag; p2 stays untagged and
    // unsaved.
    EXPECT_EQ(filesIn(src), (QStringList { "p1(#3#).jpg", "p2.jpg", "p3.jpg", "p4.jpg" }));

    reviewPairLeavingOut("p3.jpg", "p4.jpg");
    seams.presenter.answers = { MsgAnswer::Yes };
    key(Qt::Key_F12);
    EXPECT_EQ(seams.recycleBin.trashed, QStringList { src + "/p3.jpg" });
    // Undoing the second level released p3 and p4, and the delete took just p3. p4 is back under
    // its plain name, and the earlier save of p1 to Ben is untouched.
    EXPECT_EQ(filesIn(src), (QStringList { "p1(#3#).jpg", "p2.jpg", "p4.jpg" }));
    EXPECT_EQ(copies(), QStringList { "Ben/p1.jpg" });
}

// Whatever deselects the photo on show, the picture moves to a selected one, and Save files what is
// selected; with nothing selected nothing is on show and nothing can be saved, deleted or turned.
TEST_F(MainWindowInputTest, ThePictureAlwaysShowsASelectedPhoto)
{
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" })
        photo(QLatin1String(name));
    start("AutoFilterFams=0\r\n");
    ASSERT_EQ(shown(), "a.jpg");
    QListView* view = photos();
    // When the photo on show is deselected, the one expected next is neither the nearest nor the
    // first in the list. After c, with a and b left, it is a; after e, with b, c and d left, it is
    // c. In both cases that is the photo that was on show before.
    const struct {
        const char* input;
        std::function<void()> act;
        const char* shown;
        QStringList selected;
    } moves[] = {
        { "Ctrl+click b", [&] { clickPhoto("b.jpg", Qt::ControlModifier); }, "b.jpg", { "a.jpg", "b.jpg" } },
        { "Ctrl+click b again deselects it", [&] { clickPhoto("b.jpg", Qt::ControlModifier); }, "a.jpg", { "a.jpg" } },
        { "Shift+click c", [&] { clickPhoto("c.jpg", Qt::ShiftModifier); }, "c.jpg", { "a.jpg", "b.jpg", "c.jpg" } },
        { "Ctrl+click the shown c", [&] { clickPhoto("c.jpg", Qt::ControlModifier); }, "a.jpg", { "a.jpg", "b.jpg" } },
        { "a drag from d up over c to b",
            [&] {
                // The drag passes over c in a step of its own, so the display has to keep up with
                // a selection that grows upwards. For the Ctrl+Shift+click further down, b is
                // still the start of the range although it was deselected, which gives b to e.
                QTest::mousePress(view->viewport(), Qt::LeftButton, {}, photoAt(rowOf("d.jpg")));
                QTest::mouseMove(view->viewport(), photoAt(rowOf("c.jpg")));
                QTest::mouseMove(view->viewport(), photoAt(rowOf("b.jpg")));
                QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, photoAt(rowOf("b.jpg")));
            },
            "b.jpg", { "b.jpg", "c.jpg", "d.jpg" } },
        { "Ctrl+click the shown b", [&] { clickPhoto("b.jpg", Qt::ControlModifier); }, "c.jpg", { "c.jpg", "d.jpg" } },
        { "Ctrl+Shift+click e from b", [&] { clickPhoto("e.jpg", Qt::ControlModifier | Qt::ShiftModifier); }, "e.jpg",
            { "b.jpg", "c.jpg", "d.jpg", "e.jpg" } },
        { "Ctrl+click the shown e", [&] { clickPhoto("e.jpg", Qt::ControlModifier); }, "c.jpg",
            { "b.jpg", "c.jpg", "d.jpg" } },
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.input);
        m.act();
        QTRY_COMPARE(shown(), QString::fromLatin1(m.shown));
        EXPECT_EQ(selectedPhotos(), m.selected);
        EXPECT_TRUE(ui().cmdDelete->isEnabled());
    }
    clickFamily("Anna");
    ASSERT_TRUE(ui().cmdSave->isEnabled());
    key(Qt::Key_F2);
    EXPECT_EQ(copies(), (QStringList { "Anna/b.jpg", "Anna/c.jpg", "Anna/d.jpg" }));

    // Deselecting the one photo left selected clears the picture and every photo command.
    ASSERT_EQ(selectedPhotos(), QStringList { "e.jpg" });
    // Selects a family first, so that the missing photo is the one reason left for Save to be
    // disabled.
    clickFamily("Ben");
    clickPhoto("e.jpg", Qt::ControlModifier);
    QTRY_VERIFY(nothingShown());
    EXPECT_TRUE(selectedPhotos().isEmpty());
    for (QWidget* command : std::initializer_list<QWidget*> {
             ui().cmdSave, ui().cmdDelete, ui().cmdMoveToTemp, ui().cmdRotateLeft, ui().cmdRotateRight })
        EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
    // With a Yes waiting, a delete that wrongly went ahead would be carried out and show up in the
    // folder check below.
    seams.presenter.answers = { MsgAnswer::Yes };
    // The keys must do nothing by themselves: a disabled button does not prove that its shortcut
    // is dead too.
    for (const int k : { Qt::Key_F2, Qt::Key_F12, Qt::Key_F11, Qt::Key_F5 })
        key(k);
    EXPECT_EQ(copies(), (QStringList { "Anna/b.jpg", "Anna/c.jpg", "Anna/d.jpg" }));
    EXPECT_EQ(filesIn(src), (QStringList { "a.jpg", "b(#1#).jpg", "c(#1#).jpg", "d(#1#).jpg", "e.jpg" }));
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(MainWindowInputTest, RefreshAndEscapeWithTheOptionsWindowOpen)
{
    photo("a.jpg");
    start();
    // Looked up anew on each use, because closing the Options window ends its life and a pointer
    // kept from before would dangle.
    const auto options = [] { return frmSettings::loaded(); };
    const auto box = [&](const char* name) { return options()->findChild<QLineEdit*>(QLatin1String(name)); };

    // Valid edits: the window closes unsaved and the load goes on with the stored settings.
    window->mnuOptions_Click();
    ASSERT_NE(options(), nullptr);
    box("txtPCname")->setText("typed");
    // Refresh has to close the Options window without storing the edit, so the setting read back
    // below is still pcA and not "typed".
    window->mnuRefresh_Click();
    EXPECT_EQ(options(), nullptr);
    EXPECT_FALSE(ui().txtSrcfilesBg->isVisible());
    EXPECT_NE(ui().lblMsg->text(), "Validating settings...");
    EXPECT_TRUE(ui().cmdDelete->isEnabled());
    EXPECT_EQ(setting("PCname"), "pcA");

    // Stored settings that no longer pass stop the load; Escape closes the window as Close does, and
    // the load goes on once they pass again.
    const QString moved = src + "-moved";
    // Renaming the source folder makes the stored SrcDir invalid without touching the settings
    // file.
    ASSERT_TRUE(QDir().rename(src, moved));
    seams.presenter.answers = { MsgAnswer::No };
    window->mnuRefresh_Click();
    ASSERT_NE(options(), nullptr);
    EXPECT_TRUE(options()->isVisible());
    // The cover over the photo list stays visible while a load is held up, and its disappearance
    // below is the sign that the load went on.
    EXPECT_TRUE(ui().txtSrcfilesBg->isVisible());
    // The folder must be back before Escape, because closing the window checks the stored settings
    // again.
    ASSERT_TRUE(QDir().rename(moved, src));
    QTest::keyClick(options(), Qt::Key_Escape);
    EXPECT_EQ(options(), nullptr);
    EXPECT_FALSE(ui().txtSrcfilesBg->isVisible());
    EXPECT_EQ(shown(), "a.jpg");
    EXPECT_EQ(setting("SrcDir"), src);
}

TEST_F(MainWindowInputTest, EscapeAtAFirstStartWithInvalidSettingsShutsDown)
{
    // Written directly, because load() would store valid folders. Here the source folder does not
    // exist and no target folder is given.
    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nThumbnails=0\r\n").arg(tree.path("gone")));
    seams.presenter.answers = { MsgAnswer::No };
    window = std::make_unique<frmMain>();
    window->Form_Load();
    frmSettings* options = frmSettings::loaded();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->isVisible());
    // The shut-down reaches the test as a ProgramEnded exception thrown out of the key press;
    // shutDown() catches it and returns true for exit code 0.
    EXPECT_TRUE(shutDown([&] { QTest::keyClick(options, Qt::Key_Escape); }));
    EXPECT_FALSE(setting("FormRectMn").isEmpty()) << "the main window's shut-down ran";
}

TEST_F(MainWindowInputTest, ASavedRectangleIsRestoredAndFittedToTheScreen)
{
    // The first case reads as left 100, top 50, width 1100 - 100 = 1000 and height 700 - 50 = 650,
    // and it fits. The second asks for 1000 by 900 at left 300 on a screen of 1024 by 740: the
    // height is cut to 740, the top moves to 0 and the left edge to 1024 - 1000 = 24. The third
    // lies wholly on a screen that begins at 1920 and keeps its place.
    const struct {
        const char* name;
        QRect screen;
        const char* saved; // bottom;left;right;top
        QRect placed;
    } cases[] = {
        { "small window on a large screen", QRect(0, 0, 1920, 1040), "700;100;1100;50", QRect(100, 50, 1000, 650) },
        { "larger than a 768-pixel screen", QRect(0, 0, 1024, 740), "950;300;1300;50", QRect(24, 0, 1000, 740) },
        { "on a second screen", QRect(1920, 0, 1280, 1000), "700;2000;3000;50", QRect(2000, 50, 1000, 650) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placement.screens = { c.screen };
        // Rectangles are recorded by window pointer, and a new window may get the address of the
        // deleted one. An entry left from the round before could then pass for the new window's.
        placement.rects.clear();
        load(QStringLiteral("FormRectMn=%1\r\n").arg(QLatin1String(c.saved)));
        EXPECT_EQ(placement.rects.value(window.get()), c.placed);
        // The fake records the rectangle asked for. The real size is checked as well, since a
        // minimum size larger than 740 pixels in height would make the window overrule it.
        EXPECT_EQ(window->size(), c.placed.size()) << "the window's own minimum allows it";
        // The same order as in TearDown(): the windows go first and the database closes after
        // them, so each round loads from a fresh start.
        window.reset();
        closeOtherWindows();
        CloseDatabase();
    }
}

TEST_F(MainWindowInputTest, AltKeysOpenTheMenusAndButtonsSharingAKeyTakeTurns)
{
    photo("a.jpg");
    start();
    key(Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(ui().mnuAction->isVisible());
    EXPECT_FALSE(ui().cmdClearAll->hasFocus());
    // An open menu takes the keyboard, so it must be gone before the next Alt key is sent.
    ui().mnuAction->close();
    QTRY_VERIFY(!ui().mnuAction->isVisible());

    // "Put &Aside" and "Select &All": each Alt+A moves the focus to the other, and clicks neither.
    key(Qt::Key_A, Qt::AltModifier);
    // Which of the two buttons gets the focus first is left open. What counts is that the second
    // press moves to the other one.
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first == ui().cmdMoveToTemp || first == ui().cmdSelectAll);
    key(Qt::Key_A, Qt::AltModifier);
    QWidget* second = QApplication::focusWidget();
    EXPECT_TRUE(second == ui().cmdMoveToTemp || second == ui().cmdSelectAll);
    EXPECT_NE(first, second);
    // A click on Select All would have left families selected, so an empty selection shows that
    // Alt+A moved the focus and nothing more.
    EXPECT_TRUE(selectedFamilies().isEmpty());
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(MainWindowInputTest, APhotoChangeMovesNoControl)
{
    photo("a_wide.jpg", 40, 20);
    photo("b_tall.jpg", 20, 40);
    tree.write(QStringLiteral("photos/c_broken.jpg"), "not a picture");
    tree.write(QStringLiteral("photos/d_clip.mov"), "not a movie either");
    start();
    // Maps the name of each visible control to its place. The picture and its message are left
    // out, since they may differ from photo to photo. Positions are taken relative to the window,
    // so a control inside a frame that moved is noticed too.
    const auto controls = [&] {
        QMap<QString, QRect> at;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (w->isVisible() && w != ui().imgPic && w != ui().lblPictureMsg
                && QRegularExpression("^(cmd|chk|lbl|lvw|lst|fra|Label)").match(name).hasMatch())
                at[name] = QRect(w->mapTo(window.get(), QPoint()), w->size());
        }
        return at;
    };
    const QMap<QString, QRect> first = controls();
    // Stays null until a message first appears; that place then becomes the one later messages
    // must match.
    QRect message;
    // Rows 1 to 3 are the tall photo, the broken JPEG and the movie, each compared with the wide
    // photo of row 0.
    for (int row = 1; row < 4; ++row) {
        QTest::keyClick(photos(), Qt::Key_Down);
        SCOPED_TRACE(shown().toStdString());
        EXPECT_EQ(controls(), first);
        EXPECT_TRUE(ui().fraPicArea->rect().contains(ui().imgPic->geometry()));
        if (ui().lblPictureMsg->isVisible()) {
            if (message.isNull())
                message = ui().lblPictureMsg->geometry();
            EXPECT_EQ(ui().lblPictureMsg->geometry(), message);
        }
    }
    // Without this check the loop would pass even if no message had ever appeared.
    EXPECT_FALSE(message.isNull()) << "the broken file and the movie show their message";

    // The lists have the width the picture column does not need, and get what the window gains.
    EXPECT_GE(3 * (ui().lvwSrcFiles->width() + ui().lstFamilies->width()), 2 * window->centralWidget()->width());
    // Measured before the resize, to show below how the 300 added pixels are shared out.
    const int sourceWidth = ui().lvwSrcFiles->width(), familyWidth = ui().lstFamilies->width();
    const QRect picture = ui().fraPicArea->geometry();
    window->resize(window->width() + 300, window->height());
    QApplication::sendPostedEvents();
    // Qt puts off layout work until events are processed, so it is forced here; otherwise the old
    // widths could be read.
    window->centralWidget()->layout()->activate();
    EXPECT_GT(ui().lvwSrcFiles->width(), sourceWidth);
    EXPECT_GT(ui().lstFamilies->width(), familyWidth);
    // The two lists together gain exactly 300, so none of the new width goes to the picture column
    // or the gaps. How they share it is left open.
    EXPECT_EQ(ui().lvwSrcFiles->width() + ui().lstFamilies->width(), sourceWidth + familyWidth + 300);
    // Compares the size alone, because the picture area may move sideways as the lists grow.
    EXPECT_EQ(ui().fraPicArea->size(), picture.size());
}

TEST_F(MainWindowInputTest, TheLargePictureWindowFirstOpensBesideTheMainWindow)
{
    photo("a.jpg");
    // The rectangles are bottom;left;right;top. The first window covers 0 to 1000 of 1920, leaving
    // 920 pixels on the right; the second covers 900 to 1900, leaving 900 on the left; the third
    // fills its screen.
    const struct {
        const char* name;
        QRect screen;
        const char* mainRect;
        bool beside;
    } cases[] = {
        { "room on the right", QRect(0, 0, 1920, 1040), "700;0;1000;50", true },
        { "room on the left", QRect(0, 0, 1920, 1040), "700;900;1900;50", true },
        { "no room: over the picture", QRect(0, 0, 1024, 740), "740;0;1024;0", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placement.screens = { c.screen };
        placement.rects.clear();
        // FormRectEP1 is written empty so that the large window has no stored place and must work
        // one out. A rectangle kept from the round before would otherwise decide it.
        start(QStringLiteral("FormRectMn=%1\r\nFormRectEP1=\r\n").arg(QLatin1String(c.mainRect)));
        window->lvwSrcFiles_DblClick();
        ASSERT_TRUE(window->m_LargePic);
        const QRect large = placement.rects.value(window->m_LargePic.data());
        const QRect main = placement.rects.value(window.get());
        EXPECT_TRUE(c.screen.contains(large));
        if (c.beside) {
            EXPECT_FALSE(large.intersects(main));
        } else {
            // With no free side, the large window has to cover at least the centre of the picture
            // area. The point is mapped to screen coordinates because the recorded rectangles use
            // them.
            const QPoint picture = ui().fraPicArea->mapToGlobal(ui().fraPicArea->rect().center());
            EXPECT_TRUE(large.contains(picture));
        }
        // Its rectangle is kept and wins from now on.
        EXPECT_FALSE(setting("FormRectEP1").isEmpty());
        window.reset();
        closeOtherWindows();
        CloseDatabase();
    }
}

} // namespace
} // namespace qv
