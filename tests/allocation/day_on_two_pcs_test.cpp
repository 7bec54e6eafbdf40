#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/photo_actions.h"
#include "allocation/save_journal.h"
#include "allocation/save_plan.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "allocation/undo_journal.h"
#include "allocation/undo_plan.h"
#include "allocation/undos.h"
#include "exif_jpeg.h"
#include "foundation/globals.h"
#include "kill_invariant.h"
#include "main_window_fixture.h"
#include "platform/jpeg_exif_preview.h"
#include "save_fixture.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/replay/replay.h"
#include "storage/replay/ops.h"
#include "storage/families/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/globals.h"
#include "storage/leftovers.h"
#include "ui_frm_main.h"
#include "workbook_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using test::pictureSize;
using test::TempTree;

// A camera-like JPEG: an EXIF block with the date taken, then a 32 x 16 picture of its own colours.
QByteArray cameraJpeg(const QByteArray& taken, int seed, int orientation = 0)
{
    QImage picture(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb((seed * 37 + x * 8) % 256, (seed * 91 + y * 16) % 256, x < 16 ? 40 : 220));
    return test::exifJpeg(taken, picture, orientation);
}

// The morning's card: Monday morning, Monday afternoon, Tuesday morning, ten photos each.
struct CardPhoto {
    QString name;
    QByteArray taken;
};
std::vector<CardPhoto> theCard()
{
    std::vector<CardPhoto> card;
    for (int i = 1; i <= 30; ++i) {
        const int block = (i - 1) / 10;
        const int minute = (i - 1) % 10;
        const char* day = block == 2 ? "2026:03:17" : "2026:03:16";
        const int hour = block == 1 ? 13 : 9;
        card.push_back({ QStringLiteral("P%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
            QByteArray(day)
                + QStringLiteral(" %1:%2:05")
                      .arg(hour, 2, 10, QLatin1Char('0'))
                      .arg(minute * 3, 2, 10, QLatin1Char('0'))
                      .toLatin1() });
    }
    return card;
}

// Every file below a folder, by its path there, with its content.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = TempTree::read(path);
    }
    return out;
}

QStringList names(const std::map<QString, QByteArray>& files)
{
    QStringList out;
    for (const auto& [name, content] : files)
        out << name;
    return out;
}

// Two PCs, each with its own data folder and home, sharing one transfer folder; one program runs at a
// time, driven through its windows' widgets.
class DayOnTwoPcs : public test::MainWindowTest {
protected:
    struct Pc {
        QString name, home, src, tgt;
    };
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_savedHome = qgetenv("HOME");
        xfr = tree.path(QStringLiteral("transfer"));
        for (Pc* pc : { &a, &b }) {
            pc->home = tree.mkdir(pc->name + QStringLiteral("/home"));
            pc->src = tree.mkdir(pc->name + QStringLiteral("/photos"));
            pc->tgt = tree.mkdir(pc->name + QStringLiteral("/families"));
            switchTo(*pc);
            if (!QFileInfo::exists(dbPath()))
                test::makeSchemaDatabase(dbPath()); // as the installer leaves it
        }
        for (const CardPhoto& p : theCard()) {
            // P07 was taken with the camera on its side; the user turns it upright.
            const QByteArray bytes = cameraJpeg(p.taken, card.size(), p.name == QLatin1String("P07.jpg") ? 6 : 0);
            card[p.name] = bytes;
            // Copied off the card on a Saturday: the file dates name no day the families attend.
            for (const char* pc : { "pcA", "pcB" }) {
                QFile f(tree.write(QLatin1String(pc) + QStringLiteral("/photos/") + p.name, bytes));
                ASSERT_TRUE(f.open(QIODevice::ReadWrite)
                    && f.setFileTime(QDateTime(QDate(2026, 3, 21), QTime(12, 0)), QFileDevice::FileModificationTime));
            }
        }
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        qputenv("HOME", m_savedHome);
    }
    void switchTo(const Pc& pc)
    {
        usePc(pc.name);
        qputenv("HOME", pc.home.toUtf8());
    }

    // A program start on the PC: a fresh process's globals, then the start-up.
    void start(const Pc& pc)
    {
        switchTo(pc);
        resetStorageGlobals();
        resetAdminGlobals();
        resetAllocationGlobals();
        gblnHourglass = false;
        window = std::make_unique<frmMain>();
        window->Form_Load();
        QApplication::setActiveWindow(window.get());
    }
    // The close box; true when the program ended normally.
    bool closeBox()
    {
        const bool ended = shutDown([&] { window->close(); });
        window.reset();
        closeOtherWindows();
        CloseDatabase();
        return ended;
    }

    static void closeAllBut(QWidget* keep)
    {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (w != keep && w->isVisible())
                w->close();
    }
    Ui::frmMain& ui() { return *window->ui; }
    template <class W> W* in(QWidget* parent, const char* name)
    {
        W* w = parent->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void click(QAbstractButton* button)
    {
        // A check box takes clicks on its box and caption only, not on the rest of its width.
        const bool box = qobject_cast<QCheckBox*>(button);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
            box ? QPoint(std::min(8, button->width() / 2), button->height() / 2) : button->rect().center());
    }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }

    // The Options window of a first run: folders, PC name and batch files set, privacy allowed, saved.
    void setUpOptions(const Pc& pc)
    {
        frmSettings* options = frmSettings::loaded();
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(options->isVisible());
        type(in<QLineEdit>(options, "txtSrcDir"), pc.src);
        type(in<QLineEdit>(options, "txtTgtDir"), pc.tgt);
        QCheckBox* batch = in<QCheckBox>(options, "chkCreateBatchfiles");
        if (!batch->isChecked())
            click(batch);
        type(in<QLineEdit>(options, "txtPCname"), pc.name);
        type(in<QLineEdit>(options, "txtBatchXfrDir"), xfr);
        QCheckBox* privacy = in<QCheckBox>(options, "chkWebAllowPrivacy");
        if (!privacy->isChecked())
            click(privacy);
        type(in<QLineEdit>(options, "txtPrivacyText"), QStringLiteral("Not for the web"));
        if (!QFileInfo::exists(xfr))
            seams.presenter.answers = { MsgAnswer::Yes }; // the transfer folder is made
        click(in<QPushButton>(options, "cmdSave"));
        EXPECT_TRUE(seams.presenter.answers.empty());
    }

    // Runs the action while the next modal window is open, then closes that window.
    void whileModal(const std::function<void(QWidget*)>& action)
    {
        QTimer::singleShot(0, [action] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            action(dialog);
            dialog->close();
        });
    }

    // The list row showing the photo (its current name starts with the card's name), -1 if none.
    int photoRow(const QString& cardName)
    {
        const SourceListModel& list = window->srcFilesList();
        const QString stem = QFileInfo(cardName).completeBaseName();
        for (int r = 0; r < list.count(); ++r) {
            const int row = srcFileRowOfKey(list.item(r).key);
            if (row > 0 && QFileInfo(gstrSrcFiles(row, 1)).completeBaseName().startsWith(stem))
                return r;
        }
        return -1;
    }
    void clickPhoto(const QString& cardName, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const int r = photoRow(cardName);
        ASSERT_GE(r, 0) << cardName.toStdString();
        QListView* view = ui().lvwSrcFiles;
        const QModelIndex index = view->model()->index(r, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->visualRect(index).center());
    }
    QStringList familyTexts()
    {
        QStringList out;
        for (int i = 0; i < ui().lstFamilies->count(); ++i)
            out << ui().lstFamilies->item(i)->text();
        return out;
    }
    void clickFamily(const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QListWidget* list = ui().lstFamilies;
        const auto found = list->findItems(text, Qt::MatchStartsWith);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString() << " in " << familyTexts().join('|').toStdString();
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(found.first()).center());
    }
    QStringList srcNames(const Pc& pc) const { return names(filesBelow(pc.src)); }

    Pc a { QStringLiteral("pcA"), {}, {}, {} }, b { QStringLiteral("pcB"), {}, {}, {} };
    QString xfr;
    std::map<QString, QByteArray> card;

private:
    QByteArray m_savedHome;
};

TEST_F(DayOnTwoPcs, ADaysWorkOnOnePcArrivesWholeOnTheOther)
{
    // 1. First run on A: no settings, so the Options window comes up over an empty main window.
    start(a);
    EXPECT_EQ(seams.presenter.requests.size(), 1u); // what is wrong with the settings
    EXPECT_EQ(window->srcFilesList().count(), 0);
    seams.presenter.requests.clear();
    setUpOptions(a);
    EXPECT_EQ(frmSettings::loaded(), nullptr) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_EQ(window->srcFilesList().count(), 30);
    EXPECT_EQ(ui().lblSrcFilesCnt->text(), QStringLiteral("30"));
    EXPECT_EQ(setting("PCname"), a.name);
    EXPECT_EQ(setting("SrcDir"), a.src);

    // 2. Three families through the Families window, then the attendance workbook sets their sessions.
    const QString workbook = test::zipped(tree, QStringLiteral("attendance.xlsx"),
        test::xlsx(test::xlsxRows({
                       { "Anna Smith", "b:1", "b:0", "b:1", "b:0", "b:0", "b:0", "b:0", "b:0", "b:0", "b:0" },
                       { "Bo Lee", "b:1", "b:1", "b:0", "b:0", "b:0", "b:0", "b:0", "b:0", "b:0", "b:0" },
                   }),
            ""));
    seams.dialogs.paths = { workbook };
    whileModal([&](QWidget* families) {
        const struct {
            const char *first, *last, *parent;
            bool current;
        } added[] = { { "Anna", "Smith", "Rose Smith", true }, { "Bo", "Lee", "", true }, { "Cy", "Old", "", false } };
        for (const auto& f : added) {
            click(in<QPushButton>(families, "cmdAdd"));
            QTest::keyClicks(in<QLineEdit>(families, "txtFirstName"), QLatin1String(f.first));
            QTest::keyClicks(in<QLineEdit>(families, "txtLastName"), QLatin1String(f.last));
            QTest::keyClicks(in<QLineEdit>(families, "txtParent"), QLatin1String(f.parent));
            QCheckBox* current = in<QCheckBox>(families, "chkCurrent");
            if (current->isChecked() != f.current)
                click(current);
            click(in<QPushButton>(families, "cmdSave"));
        }
        click(in<QPushButton>(families, "cmdImport"));
    });
    seams.presenter.requests.clear();
    ui().mnuFamilies->trigger();
    EXPECT_TRUE(seams.dialogs.paths.empty());
    closeAllBut(window.get()); // the imported sheet's window
    QApplication::setActiveWindow(window.get());
    EXPECT_EQ(ui().lstFamilies->count(), 4) << familyTexts().join('|').toStdString(); // with the privacy entry
    EXPECT_EQ(seams.presenter.requests.size(), 1u) << seams.presenter.texts().join('\n').toStdString();

    // 3. The card's photos by their EXIF dates; the day filter follows the selected photo.
    click(ui().chkUseEXIFdate);
    ASSERT_TRUE(window->m_UseEXIFdate);
    ASSERT_EQ(window->srcFilesList().count(), 30);
    const QString privacy = QStringLiteral(" (Not for the web)");
    const struct {
        const char* photo;
        QStringList families;
    } filtered[] = {
        { "P01.jpg", { " Anna Smith", " Bo Lee", privacy } }, // Monday morning
        { "P11.jpg", { " Bo Lee", privacy } }, // Monday afternoon
        { "P21.jpg", { " Anna Smith", privacy } }, // Tuesday morning
    };
    for (const auto& f : filtered) {
        clickPhoto(QLatin1String(f.photo));
        EXPECT_EQ(familyTexts(), f.families) << f.photo;
    }

    seams.presenter.requests.clear();
    const auto save = [&](const char* photo, QStringList families, Qt::Key how = Qt::Key_F2) {
        clickPhoto(QLatin1String(photo));
        for (int i = 0; i < families.size(); ++i)
            clickFamily(families[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        key(how);
    };
    save("P01.jpg", { " Anna" });
    save("P02.jpg", { " Anna", " Bo" });
    save("P03.jpg", {}, Qt::Key_F3); // repeat and save: Anna and Bo again
    clickPhoto(QStringLiteral("P04.jpg"));
    clickPhoto(QStringLiteral("P06.jpg"), Qt::ShiftModifier);
    key(Qt::Key_F4); // repeat the selection
    key(Qt::Key_F2);
    save("P11.jpg", { " Bo", privacy });
    save("P21.jpg", { " Anna" });
    clickPhoto(QStringLiteral("P07.jpg"));
    click(ui().cmdRotateRight);
    save("P07.jpg", { " Anna" });
    seams.presenter.answers = { MsgAnswer::Yes };
    clickPhoto(QStringLiteral("P08.jpg"));
    key(Qt::Key_F11);
    seams.presenter.answers = { MsgAnswer::Yes };
    clickPhoto(QStringLiteral("P09.jpg"));
    key(Qt::Key_F12);

    // A save undone with F9; then two more, of which the older is reviewed and undone.
    save("P12.jpg", { " Bo" });
    ASSERT_TRUE(QFile::exists(a.tgt + QStringLiteral("/Bo Lee/photos/P12.jpg")));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("8 undos"));
    key(Qt::Key_F9);
    EXPECT_FALSE(QFile::exists(a.tgt + QStringLiteral("/Bo Lee/photos/P12.jpg")));
    EXPECT_TRUE(QFile::exists(a.src + QStringLiteral("/P12.jpg")));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("7 undos"));
    save("P13.jpg", { " Bo" });
    save("P14.jpg", { " Bo" });
    click(ui().cmdReviewUndoL1);
    click(ui().cmdReviewUndoL1);
    ASSERT_TRUE(window->m_Undos->ReviewingUndo());
    EXPECT_EQ(window->m_Undos->UndoLevelCurr(), 8);
    key(Qt::Key_F9);
    click(ui().cmdReviewUndoNew);
    EXPECT_FALSE(window->m_Undos->ReviewingUndo());
    EXPECT_FALSE(QFile::exists(a.tgt + QStringLiteral("/Bo Lee/photos/P13.jpg")));
    EXPECT_TRUE(QFile::exists(a.src + QStringLiteral("/P13.jpg")));
    EXPECT_TRUE(QFile::exists(a.tgt + QStringLiteral("/Bo Lee/photos/P14.jpg")));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("8 undos"));

    const QStringList asked = seams.presenter.texts();
    EXPECT_TRUE(asked.filter(QStringLiteral("Move selected photos to temp folder")).size() == 1)
        << asked.join('\n').toStdString();
    EXPECT_TRUE(asked.filter(QStringLiteral("Delete selected pictures")).size() == 1);

    // The family folders hold the saved photos (under the source folder's name), untouched but for
    // the one turned before its save; the source names carry the families' tags.
    const auto familiesOfA = filesBelow(a.tgt);
    EXPECT_EQ(names(familiesOfA),
        QStringList({ "Anna Smith/photos/P01.jpg", "Anna Smith/photos/P02.jpg", "Anna Smith/photos/P03.jpg",
            "Anna Smith/photos/P04.jpg", "Anna Smith/photos/P05.jpg", "Anna Smith/photos/P06.jpg",
            "Anna Smith/photos/P07.jpg", "Anna Smith/photos/P21.jpg", "Bo Lee/photos/P02.jpg", "Bo Lee/photos/P03.jpg",
            "Bo Lee/photos/P04.jpg", "Bo Lee/photos/P05.jpg", "Bo Lee/photos/P06.jpg", "Bo Lee/photos/P11.jpg",
            "Bo Lee/photos/P14.jpg" }));
    for (const auto& [path, bytes] : familiesOfA)
        if (!path.endsWith(QLatin1String("P07.jpg"))) {
            EXPECT_EQ(bytes, card[QFileInfo(path).fileName()]) << path.toStdString();
        }
    EXPECT_EQ(pictureSize(a.tgt + QStringLiteral("/Anna Smith/photos/P07.jpg")), QSize(16, 32));
    EXPECT_EQ(jpegExifOrientation(familiesOfA.at(QStringLiteral("Anna Smith/photos/P07.jpg"))), 1);
    const QStringList tagged = srcNames(a).filter(QStringLiteral("(#"));
    EXPECT_EQ(tagged,
        QStringList({ "P01(#1#).jpg", "P02(#1#2#).jpg", "P03(#1#2#).jpg", "P04(#1#2#).jpg", "P05(#1#2#).jpg",
            "P06(#1#2#).jpg", "P07(#1#).jpg", "P11(#2#P#).jpg", "P14(#2#).jpg", "P21(#1#).jpg" }));
    EXPECT_FALSE(srcNames(a).contains(QStringLiteral("P08.jpg")));
    EXPECT_FALSE(srcNames(a).contains(QStringLiteral("P09.jpg")));
    EXPECT_TRUE(QFile::exists(a.home + QStringLiteral("/Temp/QVtemp/P08.jpg")));
    EXPECT_EQ(window->srcFilesList().count(), 30 - 10 - 2);

    // 4. A exports its batch file and the database, and is closed; B's first run sets the same transfer
    // folder, imports both and replays A's day.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes }; // the transfer folder's mailbox is made
    ui().mnuExportBatchfiles->trigger();
    EXPECT_TRUE(seams.presenter.answers.empty());
    EXPECT_TRUE(seams.presenter.texts().contains(QStringLiteral("1 file exported\r\nDatabase exported")))
        << seams.presenter.texts().join('\n').toStdString();
    EXPECT_TRUE(closeBox());

    start(b);
    seams.presenter.requests.clear();
    setUpOptions(b);
    ASSERT_EQ(frmSettings::loaded(), nullptr);
    click(ui().chkUseEXIFdate);
    seams.presenter.requests.clear();
    // B's Options changed its own database (the privacy settings), so the import asks before replacing
    // it; the replay asks before it runs a file based on other folders.
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ui().mnuImportBatchfiles->trigger();
    EXPECT_TRUE(seams.presenter.answers.empty());
    const QStringList imported = seams.presenter.texts();
    EXPECT_TRUE(imported.contains(QStringLiteral("1 file imported\r\nDatabase imported")))
        << imported.join('\n').toStdString();
    EXPECT_EQ(imported.filter(QStringLiteral("Found batchfile from:  pcA")).size(), 1);
    EXPECT_EQ(filesBelow(b.tgt), familiesOfA);
    EXPECT_EQ(srcNames(b), srcNames(a));
    EXPECT_TRUE(QFile::exists(b.home + QStringLiteral("/Temp/QVtemp/P08.jpg")));
    Statement families = DbConn().prepare(QStringLiteral("SELECT COUNT(*) FROM tblFamilies"));
    ASSERT_TRUE(families.next());
    EXPECT_EQ(families.value(0).toDouble(), 3.0);

    // B's own save, then the close box.
    save("P22.jpg", { " Anna" });
    EXPECT_TRUE(QFile::exists(b.tgt + QStringLiteral("/Anna Smith/photos/P22.jpg")));
    EXPECT_TRUE(closeBox());

    // 5. Started again, each PC shows its own undo levels, and B's replay has nothing left to apply.
    start(a);
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("8 undos"));
    EXPECT_TRUE(ui().cmdUndo->isEnabled());
    EXPECT_EQ(filesBelow(a.tgt), familiesOfA);
    EXPECT_TRUE(closeBox());
    start(b);
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("1 undo"));
    auto familiesOfB = familiesOfA;
    familiesOfB[QStringLiteral("Anna Smith/photos/P22.jpg")] = card[QStringLiteral("P22.jpg")];
    EXPECT_EQ(filesBelow(b.tgt), familiesOfB);
    EXPECT_TRUE(closeBox());
}

// Two cameras that number alike: B holds other photos than A under some of A's names. B's replay of A's
// day leaves those alone, whatever A did with its own (saved, turned and saved, put aside, deleted), and
// names them; the photos that are the same on both replay as before, a turned one to the same bytes.
TEST_F(DayOnTwoPcs, PhotosOfTheSameNameThatDifferOnTheOtherPcAreLeftAlone)
{
    std::map<QString, QByteArray> onB;
    for (const char* name : { "P05.jpg", "P06.jpg", "P08.jpg", "P09.jpg" }) {
        onB[QLatin1String(name)] = cameraJpeg("2026:03:18 10:00:00", 100 + int(onB.size()));
        tree.write(QStringLiteral("pcB/photos/") + QLatin1String(name), onB[QLatin1String(name)]);
    }
    // A different photo already in B's family folder under the name of a copy A makes and takes back.
    const QString decoy = QStringLiteral("pcB/families/Anna Smith/photos/P10.jpg");
    tree.write(decoy, "another child's photo");

    start(a);
    seams.presenter.requests.clear();
    setUpOptions(a);
    whileModal([&](QWidget* families) {
        click(in<QPushButton>(families, "cmdAdd"));
        QTest::keyClicks(in<QLineEdit>(families, "txtFirstName"), QStringLiteral("Anna"));
        QTest::keyClicks(in<QLineEdit>(families, "txtLastName"), QStringLiteral("Smith"));
        click(in<QPushButton>(families, "cmdSave"));
    });
    ui().mnuFamilies->trigger();
    closeAllBut(window.get());
    QApplication::setActiveWindow(window.get());
    const auto save = [&](const char* photo) {
        clickPhoto(QLatin1String(photo));
        clickFamily(QStringLiteral(" Anna"));
        key(Qt::Key_F2);
    };
    const auto turnAndSave = [&](const char* photo) {
        clickPhoto(QLatin1String(photo));
        click(ui().cmdRotateRight);
        save(photo);
    };
    const auto removeWith = [&](const char* photo, Qt::Key how) {
        seams.presenter.answers = { MsgAnswer::Yes };
        clickPhoto(QLatin1String(photo));
        key(how);
    };
    save("P01.jpg");
    turnAndSave("P02.jpg");
    removeWith("P03.jpg", Qt::Key_F12);
    removeWith("P04.jpg", Qt::Key_F11);
    save("P05.jpg");
    turnAndSave("P06.jpg");
    removeWith("P08.jpg", Qt::Key_F11);
    removeWith("P09.jpg", Qt::Key_F12);
    save("P10.jpg");
    key(Qt::Key_F9);
    ASSERT_EQ(names(filesBelow(a.tgt)),
        QStringList({ "Anna Smith/photos/P01.jpg", "Anna Smith/photos/P02.jpg", "Anna Smith/photos/P05.jpg",
            "Anna Smith/photos/P06.jpg" }));
    const auto familiesOfA = filesBelow(a.tgt);
    seams.presenter.answers = { MsgAnswer::Yes };
    ui().mnuExportBatchfiles->trigger();
    EXPECT_TRUE(closeBox());

    start(b);
    setUpOptions(b);
    ASSERT_EQ(frmSettings::loaded(), nullptr);
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ui().mnuImportBatchfiles->trigger();
    EXPECT_TRUE(seams.presenter.answers.empty());

    const auto familiesOfB = filesBelow(b.tgt);
    EXPECT_EQ(names(familiesOfB),
        QStringList({ "Anna Smith/photos/P01.jpg", "Anna Smith/photos/P02.jpg", "Anna Smith/photos/P10.jpg" }));
    for (const char* copy : { "Anna Smith/photos/P01.jpg", "Anna Smith/photos/P02.jpg" })
        EXPECT_EQ(familiesOfB.at(QLatin1String(copy)), familiesOfA.at(QLatin1String(copy))) << copy;
    EXPECT_EQ(TempTree::read(tree.path(decoy)), "another child's photo");
    auto photosOfB = filesBelow(b.src);
    photosOfB.erase(QStringLiteral("_FamilyIDs.csv"));
    EXPECT_EQ(names(photosOfB),
        QStringList({ "P01(#1#).jpg", "P02(#1#).jpg", "P05.jpg", "P06.jpg", "P07.jpg", "P08.jpg", "P09.jpg", "P10.jpg",
            "P11.jpg", "P12.jpg", "P13.jpg", "P14.jpg", "P15.jpg", "P16.jpg", "P17.jpg", "P18.jpg", "P19.jpg",
            "P20.jpg", "P21.jpg", "P22.jpg", "P23.jpg", "P24.jpg", "P25.jpg", "P26.jpg", "P27.jpg", "P28.jpg",
            "P29.jpg", "P30.jpg" }));
    for (const auto& [name, bytes] : onB)
        EXPECT_EQ(photosOfB.at(name), bytes) << name.toStdString();
    EXPECT_EQ(photosOfB.at(QStringLiteral("P10.jpg")), card[QStringLiteral("P10.jpg")]);
    EXPECT_TRUE(QFile::exists(b.home + QStringLiteral("/Temp/QVtemp/P04.jpg")));
    EXPECT_FALSE(QFile::exists(b.home + QStringLiteral("/Temp/QVtemp/P08.jpg")));

    EXPECT_EQ(seams.presenter.texts().filter(QStringLiteral("There were errors")).size(), 1);
    const QStringList closing = seams.presenter.texts().filter(QStringLiteral("left undone"));
    ASSERT_EQ(closing.size(), 1) << seams.presenter.texts().join('\n').toStdString();
    for (const char* name : { "P05.jpg", "P06.jpg", "P08.jpg", "P09.jpg" })
        EXPECT_TRUE(closing[0].contains(b.src + '/' + QLatin1String(name))) << name;
    EXPECT_TRUE(closing[0].contains(tree.path(decoy)));
    EXPECT_TRUE(closing[0].contains(
        QStringLiteral("not renamed because a copy of them failed here:\n") + b.src + QStringLiteral("/P10.jpg")));
    EXPECT_TRUE(closeBox());
}

// --- Loss trials: the day's file work killed with SIGKILL at random points, then checked ---

constexpr int kTrialPhotos = 6;
constexpr int kTrialsEach = 40; // 200 in all
const QString kTag = QStringLiteral("(#1#2#)");

QString trialName(int i)
{
    return QStringLiteral("P%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
}

class QuietReplayHost : public ReplayHost {
public:
    void progressShow(int, const QString&) override { }
    void progressStep(int) override { }
    void progressHide() override { }
    void trace(const QString&) override { }
};

// Runs work in a forked child. killAfterNs < 0 lets it finish and returns how long it took; otherwise
// the child is killed that long after it started its work. *killed tells whether it was killed before
// its end.
qint64 runChild(const std::function<void()>& work, qint64 killAfterNs, bool* killed)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        char c = 'r';
        [[maybe_unused]] auto n = ::write(fds[1], &c, 1);
        try {
            work();
        } catch (...) {
        }
        c = 'd';
        n = ::write(fds[1], &c, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd ready { fds[0], POLLIN, 0 };
    char c = 0;
    // A child that hangs fails the test instead of stopping the run.
    EXPECT_EQ(::poll(&ready, 1, 60000), 1);
    [[maybe_unused]] auto n = ::read(fds[0], &c, 1);
    const auto started = std::chrono::steady_clock::now();
    qint64 took = 0;
    if (killAfterNs >= 0) {
        while (std::chrono::steady_clock::now() - started < std::chrono::nanoseconds(killAfterNs)) { }
    } else {
        EXPECT_EQ(::poll(&ready, 1, 60000), 1);
        n = ::read(fds[0], &c, 1);
        took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    if (killed)
        *killed = WIFSIGNALED(status);
    return took;
}

// One PC's folders for one trial: photos, families, data folder (with settings), home, transfer folder.
struct TrialPc {
    TempTree t;
    QString src = t.path(QStringLiteral("photos"));
    QString tgt = t.path(QStringLiteral("families"));
    QString data = t.path(QStringLiteral("share/Quorvantelmisk"));
    QString home = t.path(QStringLiteral("home"));
    QString xfr = t.path(QStringLiteral("transfer"));
    QString batch = data + QStringLiteral("/") + batchCurrentFileName(QStringLiteral("pcB"));
    QString incoming = data + QStringLiteral("/")
        + batchClosedFileName(QStringLiteral("pcA"), QDateTime(QDate(2026, 3, 16), QTime(12, 0)));
    QString undo = data + QStringLiteral("/_Undos_pcB.log");
    QString journal = data + QStringLiteral("/Save journal.txt");
    QString db = data + QStringLiteral("/QuorvantelmiskData.mdb");
};

class DayLossTrials : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        m_savedData = qgetenv("XDG_DATA_HOME");
        resetAllocationGlobals();
        resetStorageGlobals();
        for (int i = 1; i <= kTrialPhotos; ++i)
            original[trialName(i)] = cameraJpeg("2026:03:16 09:0" + QByteArray::number(i) + ":00", i);
    }
    void TearDown() override
    {
        CloseDatabase();
        gstrBatchfile.clear();
        resetStorageGlobals();
        resetAllocationGlobals();
        qputenv("HOME", m_savedHome);
        qputenv("XDG_DATA_HOME", m_savedData);
    }
    // A PC with the card's photos and a database, its settings and folders made the program's own.
    void prepare(TrialPc& pc, const QString& dbSql = {})
    {
        for (const auto& [name, bytes] : original)
            pc.t.write(QStringLiteral("photos/") + name, bytes);
        QDir().mkpath(pc.tgt);
        QDir().mkpath(pc.home);
        test::makeSchemaDatabase(pc.db, dbSql);
        pc.t.write(QStringLiteral("share/Quorvantelmisk/Quorvantelmisk.ini"),
            QStringLiteral("[Settings]\r\nPCname=pcB\r\nCreateBatchs=1\r\nSrcDir=%1\r\nTgtDir=%2\r\nBatchXfrDir=%3\r\n")
                .arg(pc.src, pc.tgt, pc.xfr)
                .toUtf8());
        startUp(pc);
    }
    void use(const TrialPc& pc)
    {
        CloseDatabase(); // no connection crosses a fork
        resetStorageGlobals();
        qputenv("XDG_DATA_HOME", pc.t.path(QStringLiteral("share")).toUtf8());
        qputenv("HOME", pc.home.toUtf8());
        gstrBatchfile = pc.batch;
    }
    // What start-up does first: the leftovers of a killed run cleared (whatever their age), a
    // save it cut short finished or taken back; from then on the folders of copies are noted.
    void startUp(const TrialPc& pc)
    {
        use(pc);
        RemoveLeftoverFiles((QDateTime::currentMSecsSinceEpoch() + 60 * 1000) * int64_t(1000000));
        RecoverUnfinishedSave(pc.journal, pc.undo);
        RecoverUnfinishedUndo(pc.data + QStringLiteral("/Undo journal.txt"));
    }
    // The rules every trial ends with, after a start-up and whatever finishes the job.
    void invariantHolds(const TrialPc& pc, int trial, const QString& batch, const QString& undo, bool saved,
        const QStringList& gone = {})
    {
        test::KillWorld world { pc.src, pc.tgt, { pc.data }, batch, undo,
            { { 1, QStringLiteral("Anna Smith") }, { 2, QStringLiteral("Bo Lee") } }, {}, saved };
        for (const auto& [name, bytes] : original)
            if (!gone.contains(name))
                world.photos << name;
        const QStringList faults = test::killInvariantFaults(world);
        EXPECT_TRUE(faults.isEmpty()) << trial << ": " << faults.join(QStringLiteral("; ")).toStdString();
    }
    // Every file below the PC's photo, family and put-aside folders, with its content.
    static std::map<QString, QByteArray> state(const TrialPc& pc)
    {
        std::map<QString, QByteArray> out;
        for (const QString& folder : { pc.src, pc.tgt, pc.home })
            for (const auto& [path, bytes] : filesBelow(folder))
                out[QDir(pc.t.path()).relativeFilePath(folder) + '/' + path] = bytes;
        return out;
    }
    // Kills the work at random points; check runs after each trial. Returns the trials killed mid-way.
    int trials(const char* what, const std::function<void(TrialPc&)>& setUp, const std::function<void()>& work,
        const std::function<void(TrialPc&, int)>& check)
    {
        qint64 took = 0;
        {
            TrialPc whole;
            setUp(whole);
            took = runChild(work, -1, nullptr);
            TrialPc again; // the first run pays for what is not cached yet
            setUp(again);
            took = std::min(took, runChild(work, -1, nullptr));
            reference = state(whole);
        }
        int killedMidway = 0;
        for (int trial = 0; trial < kTrialsEach; ++trial) {
            TrialPc pc;
            setUp(pc);
            bool killed = false;
            runChild(work, qint64(rng.bounded(took * 11 / 10 + 1)), &killed);
            killedMidway += killed ? 1 : 0;
            check(pc, trial);
            if (HasFatalFailure())
                break;
        }
        std::cout << "loss trials, " << what << ": " << kTrialsEach << " killed, " << killedMidway
                  << " of them mid-way (a whole run takes " << took / 1000 << " us)" << std::endl;
        EXPECT_GT(killedMidway, kTrialsEach / 4) << what;
        return kTrialsEach;
    }
    // Every photo of the card at its old or its tagged name (not both, not neither), with one of its
    // whole versions; the family folders hold whole copies only.
    void photosWhole(const TrialPc& pc, int trial, const std::map<QString, QByteArray>& turned = {})
    {
        for (const auto& [name, bytes] : original) {
            const QString old = pc.src + '/' + name;
            const QString tagged = pc.src + '/' + taggedName(name, kTag);
            const QString put = pc.home + QStringLiteral("/Temp/QVtemp/") + name;
            const int places = int(QFile::exists(old)) + int(QFile::exists(tagged)) + int(QFile::exists(put));
            EXPECT_LE(places, 1) << trial << " " << name.toStdString();
            if (places == 0)
                continue; // deleted
            const QByteArray now = TempTree::read(QFile::exists(old) ? old : QFile::exists(tagged) ? tagged : put);
            EXPECT_TRUE(now == bytes || (turned.count(name) && now == turned.at(name)))
                << trial << " " << name.toStdString();
        }
        for (const auto& [path, bytes] : filesBelow(pc.tgt)) {
            if (path.contains(QLatin1String(".~")))
                continue; // a temporary name, never a copy's
            const QString name = QFileInfo(path).fileName();
            EXPECT_TRUE(bytes == original[name] || (turned.count(name) && bytes == turned.at(name)))
                << trial << " " << path.toStdString();
        }
    }

    std::map<QString, QByteArray> original, reference;
    test::FakeSeams seams;
    test::ScopedFakeProgramEnd programEnd;
    QRandomGenerator rng { 20260316 };

private:
    QByteArray m_savedHome, m_savedData;
};

TEST_F(DayLossTrials, KilledAnywhereTheDayLosesNothingAndReplaysOnce)
{
    int total = 0;

    // The save of every photo to two families, with its undo file and batch file.
    const auto savePrepare = [&](TrialPc& pc) { prepare(pc); };
    TrialPc* current = nullptr;
    const auto saveWork = [&] {
        SaveSettings s;
        s.SrcDir = current->src;
        s.TgtDir = current->tgt;
        s.CreateBatchs = true;
        s.journalPath = current->journal;
        clsUndos undos(nullptr, current->undo);
        std::vector<SavePhoto> photos;
        for (int i = 1; i <= kTrialPhotos; ++i)
            photos.push_back(test::savePhoto(qint16(i), current->src + '/' + trialName(i)));
        SavePlan(s, photos, { { 1, QStringLiteral("Anna Smith") }, { 2, QStringLiteral("Bo Lee") } })
            .execute(&undos, {});
    };
    total += trials(
        "save",
        [&](TrialPc& pc) {
            savePrepare(pc);
            current = &pc;
        },
        saveWork,
        [&](TrialPc& pc, int trial) {
            startUp(pc);
            photosWhole(pc, trial);
            invariantHolds(pc, trial, pc.batch, pc.undo, true);
            clsUndos undos(nullptr, pc.undo);
            undos.LoadFromFile();
            for (qint16 r = 1; r <= undos.UndoTop(); ++r)
                EXPECT_TRUE(QFile::exists(undos.ItemSrcPathfile(r))) << trial;
            QStringList lines;
            const BatchRead read = readBatchLines(pc.batch, &lines);
            EXPECT_TRUE(read.result == BatchRead::Result::Ok || read.result == BatchRead::Result::Missing) << trial;
            EXPECT_TRUE(seams.presenter.requests.empty()) << trial << seams.presenter.texts().join('\n').toStdString();
        });

    // The undo of that save, as after a restart: the level read back from the undo file.
    const auto undoFromFile = [&](const TrialPc& pc) {
        clsUndos undos(nullptr, pc.undo);
        undos.LoadFromFile();
        if (undos.UndoLevelMax() == 0)
            return true;
        QMap<qint16, QString> paths;
        for (qint16 r = 1; r <= undos.UndoTop(); ++r)
            paths[undos.ItemSrcFilesIndex(r)] = undos.ItemSrcPathfile(r);
        UndoSettings s;
        s.SrcDir = pc.src;
        s.TgtDir = pc.tgt;
        s.CreateBatchs = true;
        s.journalPath = pc.data + QStringLiteral("/Undo journal.txt");
        return UndoPlan(s, [&](qint16 row) { return paths.value(row); }).execute(undos, 1, {}).keptPhotos.empty();
    };
    total += trials(
        "undo",
        [&](TrialPc& pc) {
            prepare(pc);
            current = &pc;
            saveWork();
        },
        [&] { undoFromFile(*current); },
        [&](TrialPc& pc, int trial) {
            startUp(pc);
            photosWhole(pc, trial);
            // Right after the start-up, before anything finishes the job.
            invariantHolds(pc, trial, pc.batch, pc.undo, false);
            EXPECT_TRUE(undoFromFile(pc)) << trial;
            invariantHolds(pc, trial, pc.batch, pc.undo, false);
            for (const auto& [name, bytes] : original)
                EXPECT_EQ(TempTree::read(pc.src + '/' + name), bytes) << trial << " " << name.toStdString();
            for (const auto& [path, bytes] : filesBelow(pc.tgt))
                EXPECT_TRUE(path.contains(QLatin1String(".~"))) << trial << " " << path.toStdString();
            EXPECT_TRUE(seams.presenter.requests.empty()) << trial << seams.presenter.texts().join('\n').toStdString();
        });

    // The rotation of every photo.
    std::map<QString, QByteArray> turned;
    total += trials(
        "rotation",
        [&](TrialPc& pc) {
            prepare(pc);
            current = &pc;
        },
        [&] {
            for (int i = 1; i <= kTrialPhotos; ++i)
                rotateSourcePhoto(current->src + '/' + trialName(i), true);
        },
        [&](TrialPc& pc, int trial) {
            if (turned.empty())
                for (const auto& [path, bytes] : reference)
                    turned[QFileInfo(path).fileName()] = bytes;
            photosWhole(pc, trial, turned);
            startUp(pc);
            invariantHolds(pc, trial, {}, {}, false);
            EXPECT_TRUE(seams.presenter.requests.empty()) << trial;
        });

    // The replay of another PC's day: a turn, copies to two families, the tags, a delete, a put-aside.
    const auto replayPrepare = [&](TrialPc& pc) {
        prepare(pc);
        current = &pc;
        QByteArray file = batchHeader(pc.src, pc.tgt);
        const auto block = [&](BatchCode code, const QStringList& given) {
            const auto args = batchArguments(code, given, pc.src, pc.tgt);
            ASSERT_TRUE(args.has_value());
            file += *formatBatchBlock(code, *args);
        };
        block(BatchCode::RSR, { pc.src + QStringLiteral("/P03.jpg") });
        for (int i = 1; i <= 4; ++i) {
            const QString photo = pc.src + '/' + trialName(i);
            for (const char* family : { "Anna Smith", "Bo Lee" })
                block(BatchCode::CS,
                    { photo, pc.tgt + '/' + QLatin1String(family) + QStringLiteral("/photos/") + trialName(i) });
            block(BatchCode::NS, { photo, taggedName(trialName(i), kTag) });
        }
        block(BatchCode::DS, { pc.src + QStringLiteral("/P05.jpg") });
        block(BatchCode::MS, { pc.src + QStringLiteral("/P06.jpg") });
        pc.t.write(QDir(pc.t.path()).relativeFilePath(pc.incoming), file);
        seams.presenter.answers = { MsgAnswer::Yes }; // "Process it now?"
    };
    const auto replay = [&] {
        ReplaySettings s;
        s.dataDir = current->data;
        s.srcDir = current->src;
        s.tgtDir = current->tgt;
        s.putAsideDir = putAsideFolder();
        s.pcName = QStringLiteral("pcB");
        s.ownBatchfile = current->batch;
        LibReplayOps ops;
        QuietReplayHost host;
        runBatchReplay(s, ops, host);
    };
    total += trials("replay", replayPrepare, replay, [&](TrialPc& pc, int trial) {
        photosWhole(
            pc, trial, { { QStringLiteral("P03.jpg"), reference.at(QStringLiteral("photos/P03(#1#2#).jpg")) } });
        // Started again and run to its end, the replay leaves what a single whole run leaves: no
        // command twice, no copy but of a photo tagged with its family, and no temporary.
        startUp(pc);
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
        replay();
        invariantHolds(pc, trial, {}, {}, false, { QStringLiteral("P05.jpg"), QStringLiteral("P06.jpg") });
        seams.presenter.answers.clear();
        const auto after = state(pc);
        QStringList differ;
        for (const auto& [path, bytes] : after)
            if (!reference.count(path) || reference.at(path) != bytes)
                differ << path
                        + (reference.count(path) ? QStringLiteral(" (other content)") : QStringLiteral(" (extra)"));
        for (const auto& [path, bytes] : reference)
            if (!after.count(path))
                differ << path + QStringLiteral(" (missing)");
        EXPECT_TRUE(differ.isEmpty()) << trial << ": " << differ.join(", ").toStdString();
    });

    // The database import of another PC's families.
    const auto importPrepare = [&](TrialPc& pc) {
        prepare(pc);
        current = &pc;
        test::makeSchemaDatabase(pc.xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb"),
            QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES ('Anna', 'Smith', -1), "
                           "('Bo', 'Lee', -1), ('Cy', 'Old', 0); UPDATE _tblParams SET LastExportFromPC = 'pcA';"));
        seams.presenter.answers = { MsgAnswer::Yes };
    };
    const auto import = [&] {
        OpenDatabase();
        ImportDatabase();
    };
    const auto families = [](const QString& db) {
        sqlite3* conn = nullptr;
        int count = -1;
        if (sqlite3_open_v2(db.toUtf8().constData(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK
                && sqlite3_step(st) == SQLITE_ROW
                && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok") {
                sqlite3_finalize(st);
                st = nullptr;
                if (sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM tblFamilies", -1, &st, nullptr) == SQLITE_OK
                    && sqlite3_step(st) == SQLITE_ROW)
                    count = sqlite3_column_int(st, 0);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(conn);
        return count;
    };
    total += trials("database import", importPrepare, import, [&](TrialPc& pc, int trial) {
        const int count = families(pc.db);
        EXPECT_TRUE(count == 0 || count == 3) << trial << " " << count;
        use(pc);
        seams.presenter.answers = { MsgAnswer::Yes };
        import();
        seams.presenter.answers.clear();
        CloseDatabase();
        EXPECT_EQ(families(pc.db), 3) << trial << seams.presenter.texts().join('\n').toStdString();
        seams.presenter.requests.clear();
    });

    std::cout << "loss trials in all: " << total << std::endl;
}

} // namespace
} // namespace qv
