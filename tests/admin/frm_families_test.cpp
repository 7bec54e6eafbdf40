/*
 * Drives the families window through its widgets, then checks what it shows against the stored
 * rows, the folders and the batch file text. Tests put families and settings in place before
 * calling open(), because the window loads its list and first family as it opens. Message boxes
 * and dialogs go to fakes: answers are queued before the click that needs them, and the recorded
 * texts are read afterwards. Much of the behaviour turns on one editing state, which a change in a
 * box sets and Cancel or a successful save clears. The later tests deal with the last name
 * warning, which can appear in the middle of a mouse click.
 */
#include "admin/family_rules.h"
#include "admin/frm_families.h"
#include "families_fixture.h"
#include "workbook_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

// Adds the window and short ways to reach its widgets to the families fixture. The window is not
// made in the set-up but by open(), so that a test can first write the rows and settings it should
// start from.
class FamiliesWindowTest : public FamiliesTest {
protected:
    void open()
    {
        form = std::make_unique<frmFamilies>();
        form->show();
    }
    // Both the object name and the widget type must match. A wrong name is reported here with the
    // name, which makes a renamed widget easy to trace.
    template <class W> W* w(const char* name)
    {
        W* widget = form->findChild<W*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* edit(const char* name) { return w<QLineEdit>(name); }
    QCheckBox* box(const char* name) { return w<QCheckBox>(name); }
    QPushButton* button(const char* name) { return w<QPushButton>(name); }
    QListWidget* list() { return w<QListWidget>("lvwFamilies"); }
    QStringList listTexts()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    // Changes the current item directly, without a mouse press, so keyboard focus stays where it
    // was and no box is left by it.
    void select(int row)
    {
        QListWidgetItem* item = list()->item(row);
        list()->setCurrentItem(item);
    }
    // "list add viewChoices delete caption", each enabled flag as 1 or 0.
    QString controls()
    {
        auto on = [](QWidget* x) { return x->isEnabled() ? QStringLiteral("1") : QStringLiteral("0"); };
        // Save, Copy list and Import are expected to be enabled in every state, so they are
        // checked here and have no digit in the result.
        EXPECT_TRUE(button("cmdSave")->isEnabled());
        EXPECT_TRUE(button("cmdCopyList")->isEnabled());
        EXPECT_TRUE(button("cmdImport")->isEnabled());
        // The two view choices must agree, which lets one digit stand for both. While a stored
        // family is being edited the result is "0001 &Cancel": list, Add and view choices off,
        // Delete on.
        EXPECT_EQ(box("chkShowParent")->isEnabled(), box("chkShowCurrFamsOnly")->isEnabled());
        return on(list()) + on(button("cmdAdd")) + on(box("chkShowParent")) + on(button("cmdDelete")) + ' '
            + button("cmdCancel")->text();
    }
    // Sends real key events, so the key filter of the box sees them; setText, used elsewhere, goes
    // past that filter.
    void typeFirstName(const QString& text) { QTest::keyClicks(edit("txtFirstName"), text); }
    // Key by key, as a keyboard layout of the language types them; keyClicks knows ASCII keys only.
    static void typeKeys(QWidget* box, const QString& text)
    {
        // Going by whole code points keeps a character that takes two UTF-16 units together as one
        // key press.
        for (const char32_t c : text.toUcs4()) {
            // ASCII characters go through keyClicks so that they arrive with their proper key
            // codes. The others have no such code and carry only their text.
            if (c < 0x80)
                QTest::keyClicks(box, QString(QChar(char16_t(c))));
            else
                QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
        }
    }

    std::unique_ptr<frmFamilies> form;
};

TEST_F(FamiliesWindowTest, EditingStateEnablesTheControls)
{
    addFamily("Ann", "Smith");
    addFamily("Bob", "Jones");
    open();
    // The steps build on each other: each starts from the state the one before left, so neither
    // the order nor a single row can be changed alone. Add gives "1110 &Close", with Delete off
    // because nothing is stored yet, and editing begins only with the first typed letter.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* expected; // list, Add, view choices, Delete enabled; Cancel caption
        bool editing;
    } steps[] = {
        { "opened", [] {}, "1111 &Close", false },
        { "typed a letter", [&] { typeFirstName("x"); }, "0001 &Cancel", true },
        { "cancelled", [&] { button("cmdCancel")->click(); }, "1111 &Close", false },
        { "ticked a day", [&] { box("chkFamDaysWpm")->click(); }, "0001 &Cancel", true },
        { "cancelled again", [&] { button("cmdCancel")->click(); }, "1111 &Close", false },
        { "changed the parent", [&] { edit("txtParent")->setText("Mo"); }, "0001 &Cancel", true },
        { "saved", [&] { button("cmdSave")->click(); }, "1111 &Close", false },
        { "added", [&] { button("cmdAdd")->click(); }, "1110 &Close", false },
        { "typed a name", [&] { typeFirstName("Cy"); }, "0000 &Cancel", true },
        { "cancelled the new family", [&] { button("cmdCancel")->click(); }, "1111 &Close", false },
        { "clicked another family", [&] { select(1); }, "1111 &Close", false },
        { "backspace", [&] { QTest::keyClick(edit("txtFirstName"), Qt::Key_Backspace); }, "0001 &Cancel", true },
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(controls(), QLatin1String(s.expected)) << s.what;
        EXPECT_EQ(form->editing(), s.editing) << s.what;
    }
}

TEST_F(FamiliesWindowTest, LoadingShowsTheRowWithoutEditing)
{
    OleDate start = 0;
    ASSERT_TRUE(dateSerial(2024, 9, 2, &start));
    // The extra columns are given as one comma-separated text, and the values must follow in the
    // same order.
    addFamily("Ann", "Smith", true, "Parent, FamDaysTHpm, NoCopyToCd, StartDate",
        { Variant("Mary"), Variant::boolean(true), Variant::boolean(true), Variant::date(start) });
    open();
    EXPECT_EQ(edit("txtFirstName")->text(), "Ann");
    EXPECT_EQ(edit("txtLastName")->text(), "Smith");
    EXPECT_EQ(edit("txtParent")->text(), "Mary");
    EXPECT_TRUE(box("chkCurrent")->isChecked());
    EXPECT_TRUE(box("chkFamDaysTHpm")->isChecked());
    EXPECT_TRUE(box("chkNoCopyToCd")->isChecked());
    // A neighbouring day that was not stored must stay unticked, which would catch a tick box tied
    // to the wrong column.
    EXPECT_FALSE(box("chkFamDaysTHam")->isChecked());
    // 2 September is a date that would read differently with day and month swapped.
    EXPECT_EQ(edit("txtStartDate")->text(), "02/09/2024");
    EXPECT_EQ(edit("txtEndDate")->text(), "");
    EXPECT_FALSE(form->editing());
}

TEST_F(FamiliesWindowTest, FirstNameKeysAreFiltered)
{
    addFamily("Ann", "Smith");
    open();
    QLineEdit* first = edit("txtFirstName");
    // Moves the cursor behind "Ann" without selecting, so typed keys are added to the name and do
    // not replace it.
    first->end(false);
    QTest::keyClicks(first, "\\:/*?");
    EXPECT_EQ(first->text(), "Ann");
    EXPECT_FALSE(form->editing());
    // A key with Ctrl held types nothing, so it must not start editing either.
    QTest::keyClick(first, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(first->text(), "Ann");
    EXPECT_FALSE(form->editing());
    // Spaces, digits and brackets pass the filter, and the first accepted key is what starts
    // editing.
    QTest::keyClicks(first, "e (2)");
    EXPECT_EQ(first->text(), "Anne (2)");
    EXPECT_TRUE(form->editing());
}

TEST_F(FamiliesWindowTest, ListOrderTextsCountsAndViewChoices)
{
    addFamily("(Staff)", "");
    addFamily("Zed", "Adams", true, "Parent", { Variant("Carol") });
    addFamily("Ann & Bob", "Brown", false, "Parent", { Variant("Alice") });
    addFamily("Cy", "Abbot");
    open();
    // Sorted by the shown text, with bracketed names moved to the end. The count leaves out
    // "(Staff)": two children in "Ann & Bob" and one each for Cy and Zed make 4 in 3 families.
    EXPECT_EQ(listTexts(), (QStringList { "Ann & Bob Brown", "Cy Abbot", "Zed Adams", "(Staff)" }));
    EXPECT_EQ(w<QLabel>("lblSrcCnt")->text(), "3 families, 4 children");
    EXPECT_EQ(edit("txtFirstName")->text(), "Ann & Bob");

    box("chkShowParent")->click();
    // The parent is now the start of the text and so decides the order. Cy has no parent, and the
    // entry beginning with " - " comes first.
    EXPECT_EQ(listTexts(), (QStringList { " - Cy Abbot", "Alice - Ann & Bob Brown", "Carol - Zed Adams", "(Staff)" }));
    // The choice is written to the settings on the click itself, without a save.
    EXPECT_EQ(GetIniSetting("ShowParent"), "1");
    button("cmdCopyList")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\tCy Abbot\r\nAlice\tAnn & Bob Brown\r\nCarol\tZed Adams\r\n");

    box("chkShowCurrFamsOnly")->click();
    // "Ann & Bob" was added as not current and drops out. The bracketed entry is current and stays
    // in the list, though the copied text leaves it out.
    EXPECT_EQ(listTexts(), (QStringList { " - Cy Abbot", "Carol - Zed Adams", "(Staff)" }));
    EXPECT_EQ(GetIniSetting("CurrFamsOnly1"), "1");
    box("chkShowParent")->click();
    button("cmdCopyList")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Cy Abbot\r\nZed Adams\r\n");
}

TEST_F(FamiliesWindowTest, AccentedNamesSortAmongTheirLetterBeforeTheBracketedOnes)
{
    addFamily("(Staff)", "");
    addFamily("Zoë", "Müller");
    addFamily("Émile", "Roux");
    addFamily("Fay", "Ross");
    addFamily("Eve", "Adams");
    open();
    // "É" sorts as an "E", so Émile comes before Eve by the second letter. Sorting by character
    // codes would put Émile after Zoë and "(Staff)" first.
    EXPECT_EQ(listTexts(), (QStringList { "Émile Roux", "Eve Adams", "Fay Ross", "Zoë Müller", "(Staff)" }));
}

// Typed names keep the letters of any language; the keys that cannot stand in a folder name are
// refused in the status line, not dropped unseen.
TEST_F(FamiliesWindowTest, TypedNamesKeepTheirLettersRefusedKeysAreSaid)
{
    addFamily("Ann", "Lee");
    open();
    // Each row is typed into a new family and must come back unchanged from the box, the list and
    // the database. An empty parent types nothing.
    const struct {
        const char* first;
        const char* last;
        const char* parent;
        const char* folder;
    } cases[] = {
        { "Zoé", "Martin", "Élodie", "Zoé Martin" },
        { "Jürgen", "Müller", "", "Jürgen Müller" },
        { "Ōta", "Øre-Åberg", "", "Ōta Øre-Åberg" },
        { "Ольга", "Иванова", "", "Ольга Иванова" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        button("cmdAdd")->click();
        typeKeys(edit("txtFirstName"), QString::fromUtf8(c.first));
        typeKeys(edit("txtLastName"), QString::fromUtf8(c.last));
        typeKeys(edit("txtParent"), QString::fromUtf8(c.parent));
        EXPECT_EQ(edit("txtFirstName")->text(), QString::fromUtf8(c.first));
        button("cmdSave")->click();
        // Joining the texts makes a failure print the message that appeared, not just a count.
        EXPECT_EQ(seams.presenter.texts().join('|').toStdString(), "");
        EXPECT_EQ(w<QLabel>("lblMsg")->text(), "Saved");
        EXPECT_EQ(list()->currentItem()->text(), QString::fromUtf8(c.folder));
        const auto stored = ReadFamily(edit("txtFamilyID")->text().toInt());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->FirstName, QString::fromUtf8(c.first));
        EXPECT_EQ(stored->LastName.displayText(), QString::fromUtf8(c.last));
    }
    EXPECT_EQ(batchBlocks(), "") << "new families rename nothing";

    // A key no folder name may hold is refused where the user sees it, and the next good key clears that.
    button("cmdAdd")->click();
    // The refused slash leaves "Ma" in the box, so typing can go on from there to "Maxine".
    QTest::keyClicks(edit("txtFirstName"), "Ma/");
    EXPECT_EQ(edit("txtFirstName")->text(), "Ma");
    EXPECT_EQ(w<QLabel>("lblMsg")->text(), "'/' is not a valid character (as names are used to create file dir)");
    QTest::keyClicks(edit("txtFirstName"), "xine");
    EXPECT_EQ(edit("txtFirstName")->text(), "Maxine");
    EXPECT_EQ(w<QLabel>("lblMsg")->text(), "");
    // A last name, which has no key filter, is refused by the save, with its message.
    QTest::keyClicks(edit("txtLastName"), "A:B");
    button("cmdSave")->click();
    EXPECT_EQ(
        seams.presenter.texts(), QStringList { "':' is not a valid character (as names are used to create file dir)" });
    // Ann and the four families of the table; the refused Maxine was not stored.
    EXPECT_EQ(rows().size(), 5);
}

// A family stored with characters a typed name may not hold (from a database made elsewhere) still has
// its days saved; changing its name is typing one, and the character is refused then.
TEST_F(FamiliesWindowTest, StoredNamesWithOtherCharactersSaveTheirDays)
{
    const int32_t odd = addFamily(QString::fromUtf8("Émile?"), QString::fromUtf8("Åberg"));
    // The family's folder must exist beforehand, or an unwanted rename would leave nothing to
    // notice.
    QDir().mkpath(tgt + QString::fromUtf8("/Émile? Åberg"));
    open();
    const QString refused = QString::fromUtf8("'?' is not a valid character (as names are used to create file dir)");
    box("chkFamDaysTam")->click();
    button("cmdSave")->click();
    EXPECT_EQ(seams.presenter.texts().join('|').toStdString(), "");
    EXPECT_EQ(w<QLabel>("lblMsg")->text(), "Saved");
    // The flags follow the order of kFamilyFlagColumns, so the same index prints the column's name
    // when this fails.
    EXPECT_TRUE(ReadFamily(odd)->flags[4]) << kFamilyFlagColumns[4];
    EXPECT_EQ(folders(), (QStringList { QString::fromUtf8("Émile? Åberg") }));
    EXPECT_EQ(batchBlocks(), "") << "no rename";

    // Still holds the "?", but the name now differs from the stored one, so the stored name's
    // exemption no longer applies and the row must stay as it was.
    edit("txtFirstName")->setText(QString::fromUtf8("Émilie?"));
    button("cmdSave")->click();
    EXPECT_EQ(seams.presenter.texts(), QStringList { refused });
    EXPECT_EQ(rows(), (QStringList { QString::fromUtf8("Émile?|Åberg|1") }));
}

TEST_F(FamiliesWindowTest, EmptyCurrentListLeavesNothingToSaveOver)
{
    const int32_t id = addFamily("Old", "Family", false);
    // Must be written before open(), since the window takes its view choice from the settings when
    // it opens. The only family is not current, so the list starts empty.
    writeSettings(QStringLiteral("[Settings]\r\nCurrFamsOnly1=1\r\nTgtDir=") + tgt + QStringLiteral("\r\n"));
    open();
    EXPECT_EQ(list()->count(), 0);
    // An empty ID shows that no family is loaded. Unticking the choice brings the family back into
    // the list and loads it without a further click.
    EXPECT_EQ(edit("txtFamilyID")->text(), "");
    EXPECT_FALSE(button("cmdDelete")->isEnabled());
    box("chkShowCurrFamsOnly")->click();
    EXPECT_EQ(edit("txtFamilyID")->text(), QString::number(id));
}

TEST_F(FamiliesWindowTest, SaveOutcomesSetTheStateAndDBupdated)
{
    addFamily("John", "Smith");
    open();
    // The namesake row shows that names are compared without regard to case: "john smith" meets
    // the stored "John Smith". It leaves the window editing, while the refused name does not. Only
    // the successful save sets DBupdated, which is why that row comes last.
    struct Step {
        const char* what;
        QString first, last;
        std::deque<MsgAnswer> answers;
        bool editingAfter;
        bool updatedAfter;
        const char* label;
    } steps[] = {
        { "a refused name", "Jo/hn", "Smith", {}, false, false, "" },
        { "a current namesake", "john", "smith", {}, true, false, "" },
        { "a new family", "Ann", "Lee", {}, false, true, "Saved" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        button("cmdAdd")->click();
        edit("txtFirstName")->setText(s.first); // as pasted: the key filter never sees it
        edit("txtLastName")->setText(s.last);
        ASSERT_TRUE(form->editing());
        seams.presenter.answers = s.answers;
        button("cmdSave")->click();
        EXPECT_EQ(form->editing(), s.editingAfter);
        EXPECT_EQ(form->DBupdated(), s.updatedAfter);
        EXPECT_EQ(w<QLabel>("lblMsg")->text(), QLatin1String(s.label));
        // Add is disabled while editing, so the next row could not start without this Cancel.
        if (s.editingAfter)
            button("cmdCancel")->click();
    }
    // The saved family is the one selected and loaded.
    EXPECT_EQ(list()->currentItem()->text(), "Ann Lee");
    EXPECT_EQ(edit("txtFirstName")->text(), "Ann");
    EXPECT_TRUE(button("cmdDelete")->isEnabled());
    EXPECT_EQ(rows(), (QStringList { "John|Smith|1", "Ann|Lee|1" }));

    // A first name beginning with "(" gets its note after the save.
    seams.presenter.requests.clear();
    button("cmdAdd")->click();
    typeFirstName("(Staff)");
    button("cmdSave")->click();
    EXPECT_EQ(seams.presenter.texts(),
        QStringList { "Note: first names starting with ( are treated in a number of sprecial ways eg. sorted last." });
    EXPECT_EQ(listTexts().last(), "(Staff)");
}

TEST_F(FamiliesWindowTest, AddThenCancelReloadsTheFamilyShownBefore)
{
    // 45000 counts days from 30 December 1899 and is 15 March 2023.
    addFamily("Ann", "Lee", true, "StartDate", { Variant::date(45000) });
    open();
    button("cmdAdd")->click();
    // The empty ID marks a family not yet stored. Add empties it and ticks Current, but leaves the
    // start date standing.
    EXPECT_EQ(edit("txtFamilyID")->text(), "");
    EXPECT_TRUE(box("chkCurrent")->isChecked());
    EXPECT_EQ(edit("txtStartDate")->text(), familyDateText(Variant::date(45000))); // kept from the family before
    typeFirstName("Bo");
    button("cmdCancel")->click();
    EXPECT_FALSE(form->editing());
    EXPECT_EQ(edit("txtFirstName")->text(), "Ann");
    // The list must end with one selected row, matching the family shown again.
    EXPECT_EQ(list()->selectedItems().size(), 1);
}

TEST_F(FamiliesWindowTest, DeleteAsksForYes)
{
    addFamily("Ann", "Lee");
    addFamily("Bob", "Ray");
    // Gives the delete a folder to remove along with the row.
    tree.mkdir("families/Ann Lee");
    open();
    // One answer for each of the three clicks below, in order. "Y" is not enough, an empty
    // optional stands for a dismissed box, and "yes" is accepted in small letters.
    seams.dialogs.inputs = { QStringLiteral("Y"), std::nullopt, QStringLiteral("yes") };
    button("cmdDelete")->click();
    button("cmdDelete")->click();
    EXPECT_EQ(rows().size(), 2);
    // A delete that was not confirmed must not report a changed database.
    EXPECT_FALSE(form->DBupdated());
    button("cmdDelete")->click();
    EXPECT_EQ(rows(), QStringList { "Bob|Ray|1" });
    EXPECT_TRUE(form->DBupdated());
    EXPECT_EQ(folders(), QStringList {});
    ASSERT_EQ(seams.dialogs.calls.size(), 3u);
    EXPECT_EQ(seams.dialogs.calls[0].title, "Quorvantelmisk");
    EXPECT_EQ(listTexts(), QStringList { "Bob Ray" });
    // After the delete the next family is loaded, so the boxes never go on showing the deleted
    // one.
    EXPECT_EQ(edit("txtFirstName")->text(), "Bob");
    EXPECT_TRUE(button("cmdDelete")->isEnabled());
}

TEST_F(FamiliesWindowTest, DatesShowAndAreReadInTheOptionsWindowsForm)
{
    OleDate start = 0;
    ASSERT_TRUE(dateSerial(2026, 12, 31, &start));
    addFamily("Ann", "Lee", true, "StartDate", { Variant::date(start) });
    open();
    EXPECT_EQ(edit("txtStartDate")->text(), "31/12/2026");
    // Chosen because both readings are valid dates: it must be stored as 1 February, not 2
    // January.
    edit("txtStartDate")->setText("01/02/2026");
    button("cmdSave")->click();
    EXPECT_EQ(w<QLabel>("lblMsg")->text(), "Saved");
    EXPECT_EQ(ReadFamily(1)->StartDate.displayText(), "2026-02-01");
    EXPECT_EQ(edit("txtStartDate")->text(), "01/02/2026");
}

TEST_F(FamiliesWindowTest, LabelsKeepClearOfTheirBoxes)
{
    open();
    const std::pair<const char*, const char*> rows[]
        = { { "lblFamilyID", "txtFamilyID" }, { "lblFirstName", "txtFirstName" }, { "lblLastName", "txtLastName" },
              { "lblParent", "txtParent" }, { "lblStartDate", "txtStartDate" }, { "lblEndDate", "txtEndDate" } };
    for (const auto& [labelName, boxName] : rows) {
        SCOPED_TRACE(labelName);
        QLabel* label = w<QLabel>(labelName);
        // Measured to the end of the text, not of the label, since a label may be wider than what
        // it shows.
        const int textEnd = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        // The text must fit inside its own label, or its end would be cut off; the next check then
        // asks for at least 8 pixels before the box.
        EXPECT_LE(textEnd, label->geometry().right());
        EXPECT_GE(edit(boxName)->x() - textEnd, 8) << "the text runs up to its box";
    }
}

TEST_F(FamiliesWindowTest, DeleteOnAPcThatOnlyWritesBatchFiles)
{
    addFamily("Ann", "Lee");
    // The target folder is left empty, so this PC has no family folder to work on and the delete
    // can only be passed on through the batch file.
    writeSettings(QStringLiteral("[Settings]\r\nCreateBatchs=1\r\nBatchOnly=1\r\nPCname=pcA\r\nSrcDir=") + src
        + QStringLiteral("\r\nTgtDir=\r\n"));
    open();
    seams.dialogs.inputs = { QStringLiteral("YES") };
    button("cmdDelete")->click();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(form->DBupdated());
    // The row is deleted here at once, while the folder is named in a single batch line for use
    // elsewhere.
    EXPECT_EQ(batchBlocks(), "DTD|Ann Lee");
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(FamiliesWindowTest, LastNameWarningOnlyForAStoredLastName)
{
    addFamily("Ann", "Lee");
    addFamily("Bob", "");
    open();
    // Sends the focus event straight to the box, so these checks do not depend on the window being
    // active. No mouse button is involved, unlike in the click tests below.
    auto leaveLastName = [&] {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit("txtLastName"), &out);
    };
    // Setting the same name again is no change, so leaving the box must stay silent.
    edit("txtLastName")->setText("Lee");
    leaveLastName();
    EXPECT_TRUE(seams.presenter.requests.empty());
    edit("txtLastName")->setText("Leigh");
    leaveLastName();
    EXPECT_EQ(seams.presenter.texts(),
        QStringList { "Warning: if you are trying to add a NEW family, do not simply rename an old one. Start a new "
                      "entry instead." });
    button("cmdCancel")->click();
    // Bob has no stored last name, so giving him one is not a rename. The count stays at the 1
    // message that Ann's change caused.
    select(1);
    edit("txtLastName")->setText("Ray");
    leaveLastName();
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
}

// Stands in for the real, modal box: one that opens between a mouse press and its release takes
// the release, so the pressed button sees no click.
class ModalBoxPresenter : public QObject, public FakePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        // Only a box that opens while the button is held down takes the release; one opened by the
        // click's own action comes later and takes nothing.
        m_eatRelease = m_eatRelease || m_pressing;
        return FakePresenter::present(request);
    }
    // Presses and releases as two steps, because pressing moves the focus and so can open the
    // warning in between. The filter sits on the application to see the release before the target
    // does, and both flags are reset for the next click.
    void click(QWidget* target, QPoint at = {})
    {
        qApp->installEventFilter(this);
        m_pressing = true;
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        qApp->removeEventFilter(this);
        m_pressing = m_eatRelease = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // Cleared before the release is delivered, so a box opened by the button's action does not
        // count as opened during the press.
        m_pressing = false;
        // Returning true stops the event from reaching the button. The exchange also clears the
        // flag, so one box swallows one release.
        return std::exchange(m_eatRelease, false);
    }

private:
    bool m_pressing = false;
    bool m_eatRelease = false;
};

TEST_F(FamiliesWindowTest, LastNameWarningLetsTheSaveThatTriggeredItGoOn)
{
    addFamily("Ann", "Lee");
    ModalBoxPresenter boxes;
    // Puts this presenter in place of the fixture's for the length of the scope. It is declared
    // after the object it points to and is therefore removed before that object is destroyed.
    ScopedSeam<MessagePresenter> useBoxes { &boxes };
    open();
    // A widget only has keyboard focus in an active window, and without focus there would be no
    // leaving of the box and no warning.
    QApplication::setActiveWindow(form.get());
    edit("txtLastName")->setFocus();
    ASSERT_TRUE(edit("txtLastName")->hasFocus());
    edit("txtLastName")->setText("Leigh");
    // The press takes the focus from the last name and opens the warning, which swallows the
    // release. The save must happen all the same, as the checks of the row and the label show.
    boxes.click(button("cmdSave"));
    EXPECT_EQ(boxes.texts(),
        QStringList { "Warning: if you are trying to add a NEW family, do not simply rename an old one. Start a new "
                      "entry instead." });
    EXPECT_EQ(rows(), QStringList { "Ann|Leigh|1" });
    EXPECT_EQ(w<QLabel>("lblMsg")->text(), "Saved");

    // Once per edit: leaving the box again after the warning asks nothing more.
    edit("txtLastName")->setFocus();
    edit("txtLastName")->setText("Lea");
    edit("txtFirstName")->setFocus();
    edit("txtLastName")->setFocus();
    edit("txtLastName")->setText("Lee");
    edit("txtFirstName")->setFocus();
    // One warning from the first save and one for "Lea". Changing to "Lee" belongs to the same
    // edit and adds none, and neither does the save that follows.
    EXPECT_EQ(boxes.requests.size(), 2u);
    boxes.click(button("cmdSave"));
    EXPECT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(rows(), QStringList { "Ann|Lee|1" });
}

// A changed last name that the save refuses (a character no folder name takes) gets
// only the refusal, not the warning about renaming an old family; once the name can be saved the
// warning comes as for any other.
TEST_F(FamiliesWindowTest, NoLastNameWarningForASaveThatIsRefused)
{
    addFamily(QString::fromUtf8("Lena"), QString::fromUtf8("Müller"));
    ModalBoxPresenter boxes;
    ScopedSeam<MessagePresenter> useBoxes { &boxes };
    open();
    QApplication::setActiveWindow(form.get());
    edit("txtLastName")->setFocus();
    ASSERT_TRUE(edit("txtLastName")->hasFocus());
    edit("txtLastName")->setText(QString::fromUtf8("Müller:Berg"));
    // The only text may be the refusal: the press leaves the box with a changed last name, yet the
    // warning must hold back because this name cannot be saved.
    boxes.click(button("cmdSave"));
    EXPECT_EQ(boxes.texts(),
        QStringList { QString::fromUtf8("':' is not a valid character (as names are used to create file dir)") });
    EXPECT_EQ(rows(), QStringList { QString::fromUtf8("Lena|Müller|1") });

    edit("txtLastName")->setFocus();
    edit("txtLastName")->setText(QString::fromUtf8("Müller-Berg"));
    boxes.click(button("cmdSave"));
    // Asserted before the last text is read. The two are the refusal from before and now the
    // warning, after which the same click still saves.
    ASSERT_EQ(boxes.texts().size(), 2);
    EXPECT_TRUE(boxes.texts().last().startsWith("Warning: if you are trying to add a NEW family"));
    EXPECT_EQ(rows(), QStringList { QString::fromUtf8("Lena|Müller-Berg|1") });
}

// Whichever control the click that left the box was on, the warning comes first and then that
// control does what it is for. The window cannot be viewing with an edited last name today; the
// cases that need it set the state directly, so that no future path to it loses a click either.
TEST_F(FamiliesWindowTest, LastNameWarningLetsEveryClickThatTriggeredItGoOn)
{
    const QString warning = QStringLiteral(
        "Warning: if you are trying to add a NEW family, do not simply rename an old one. Start a new entry instead.");
    addFamily("Ann", "Lee");
    addFamily("Bob", "Ray");
    // The rows as they must remain in every case but Delete, which changes them and therefore has
    // to stay last in the table.
    const QStringList stored { "Ann|Lee|1", "Bob|Ray|1" };
    tree.mkdir(QStringLiteral("families/Ann Lee"));
    const struct {
        const char* control;
        // Sets the window to viewing before the click, because Add and the list are disabled while
        // editing and the Cancel button only acts as Close when viewing.
        bool viewing;
        // Runs before the mouse click to prepare for it, here only to queue the answer for Delete.
        // It may be empty.
        std::function<void()> click;
        std::function<void()> check;
    } cases[] = {
        { "Cancel", false, {},
            [&] {
                EXPECT_FALSE(form->editing());
                EXPECT_EQ(edit("txtLastName")->text(), "Lee");
                EXPECT_EQ(rows(), stored);
                EXPECT_TRUE(form->isVisible());
            } },
        { "Add", true, {},
            [&] {
                EXPECT_TRUE(edit("txtFamilyID")->text().isEmpty());
                EXPECT_TRUE(edit("txtLastName")->text().isEmpty());
                EXPECT_TRUE(edit("txtFirstName")->hasFocus());
                EXPECT_EQ(rows(), stored);
            } },
        { "Close", true, {},
            [&] {
                EXPECT_FALSE(form->isVisible());
                // Closing must end the dialog in the normal way and store nothing of the edited
                // name.
                EXPECT_EQ(form->result(), QDialog::Accepted);
                EXPECT_EQ(rows(), stored);
            } },
        { "the list", true, {},
            [&] {
                EXPECT_EQ(edit("txtFirstName")->text(), "Bob");
                EXPECT_EQ(edit("txtLastName")->text(), "Ray");
                EXPECT_EQ(rows(), stored);
            } },
        { "Delete", false, [&] { seams.dialogs.inputs = { QStringLiteral("YES") }; },
            [&] {
                EXPECT_EQ(rows(), QStringList { "Bob|Ray|1" });
                EXPECT_EQ(folders(), QStringList {}) << "the family's folder went to the Trash";
                EXPECT_TRUE(form->DBupdated());
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ModalBoxPresenter boxes;
        ScopedSeam<MessagePresenter> useBoxes { &boxes };
        open();
        QApplication::setActiveWindow(form.get());
        edit("txtLastName")->setFocus();
        ASSERT_TRUE(edit("txtLastName")->hasFocus());
        edit("txtLastName")->setText("Leigh");
        if (c.viewing)
            form->SetEditing(false);
        // Calling an empty std::function would throw, so cases without preparation are skipped.
        if (c.click)
            c.click();
        const QString name = QLatin1String(c.control);
        // A list receives its mouse events on the viewport, so the click goes there, at the middle
        // of the second row, which is Bob.
        if (name == "the list")
            boxes.click(list()->viewport(), list()->visualItemRect(list()->item(1)).center());
        else
            boxes.click(button(name == "Delete" ? "cmdDelete" : name == "Add" ? "cmdAdd" : "cmdCancel"));
        EXPECT_EQ(boxes.texts(), QStringList { warning });
        c.check();
        // The window belongs to the fixture and would outlive this round, so it is destroyed while
        // the presenter it may call still exists.
        form.reset();
    }
}

} // namespace

namespace {

TEST_F(FamiliesWindowTest, ImportKeepsTheSelectedFamilyAndMarksTheDatabaseUpdated)
{
    const int32_t ann = addFamily("Ann", "Jones");
    const int32_t bob = addFamily("Bob", "Brown");
    open();
    // Bob is not merely the only choice: the import changes Ann, so a reload that followed the
    // changed family would show up. Keys are "K" followed by the family's ID.
    ASSERT_TRUE(form->SelectFamily(QStringLiteral("K%1").arg(bob)));
    // Builds a workbook with one row, "Ann Jones" and "1", and queues its path as the file the
    // user picks.
    seams.dialogs.paths.push_back(zipped(tree, "days.xlsx", xlsx(xlsxRows({ { "Ann Jones", "1" } }), "")));
    button("cmdImport")->click();
    EXPECT_TRUE(form->DBupdated());
    EXPECT_EQ(form->selectedKey(), QStringLiteral("K%1").arg(bob));
    // Reads the column from the database itself, so the check does not depend on what the window
    // shows.
    Statement st = gobjDbConn->prepare("SELECT FamDaysMam FROM tblFamilies WHERE FamilyID = ?");
    st.bindAll({ Variant::int32(ann) });
    ASSERT_TRUE(st.next());
    EXPECT_TRUE(st.value(0).isTrue());

    // Unsaved edits are not loaded over.
    typeFirstName("x");
    ASSERT_TRUE(form->editing());
    // The count must not change: the import has to be turned down before the user is asked for a
    // file.
    const auto dialogs = seams.dialogs.calls.size();
    button("cmdImport")->click();
    EXPECT_EQ(seams.dialogs.calls.size(), dialogs);
    EXPECT_TRUE(seams.presenter.texts().last().startsWith("Save or cancel"));
}

} // namespace
