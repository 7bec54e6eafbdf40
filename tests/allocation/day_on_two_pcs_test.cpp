#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "foundation/globals.h"
#include "main_window_fixture.h"
#include "save_fixture.h"
#include "storage/database.h"
#include "storage/globals.h"
#include "ui_frm_main.h"
#include "workbook_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

namespace qv {
namespace {

using test::pictureSize;
using test::TempTree;

// A camera-like JPEG: an EXIF block with the date taken, then a 32 x 16 picture of its own colours.
QByteArray cameraJpeg(const QByteArray& taken, int seed)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    u16(1); // IFD0: the Exif pointer
    u16(34665), u16(4), u32(1), u32(26);
    u32(0);
    u16(1); // Exif IFD at 26: DateTimeOriginal
    u16(36867), u16(2), u32(20), u32(44);
    u32(0);
    tiff += taken + '\0';
    const QByteArray app1 = "Exif" + QByteArray(2, '\0') + tiff;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF));
    jpeg += app1;
    QImage picture(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb((seed * 37 + x * 8) % 256, (seed * 91 + y * 16) % 256, x < 16 ? 40 : 220));
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return jpeg + body.mid(2);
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
            const QByteArray bytes = cameraJpeg(p.taken, card.size());
            card[p.name] = bytes;
            tree.write(QStringLiteral("pcA/photos/") + p.name, bytes);
            tree.write(QStringLiteral("pcB/photos/") + p.name, bytes);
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

    Pc a { QStringLiteral("pcA") }, b { QStringLiteral("pcB") };
    QString xfr;
    std::map<QString, QByteArray> card;

private:
    QByteArray m_savedHome;
};

TEST_F(DayOnTwoPcs, ADaysWorkOnOnePcArrivesWholeOnTheOther)
{
    // 1. First run on A: no settings, so the Options window comes up over an empty main window.
    start(a);
    ASSERT_FALSE(seams.presenter.requests.empty());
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
            "Bo Lee/photos/P04.jpg", "Bo Lee/photos/P05.jpg", "Bo Lee/photos/P06.jpg", "Bo Lee/photos/P11.jpg" }));
    for (const auto& [path, bytes] : familiesOfA)
        if (!path.endsWith(QLatin1String("P07.jpg")))
            EXPECT_EQ(bytes, card[QFileInfo(path).fileName()]) << path.toStdString();
    EXPECT_EQ(pictureSize(a.tgt + QStringLiteral("/Anna Smith/photos/P07.jpg")), QSize(16, 32));
    const QStringList tagged = srcNames(a).filter(QStringLiteral("(#"));
    EXPECT_EQ(tagged,
        QStringList({ "P01(#1#).jpg", "P02(#1#2#).jpg", "P03(#1#2#).jpg", "P04(#1#2#).jpg", "P05(#1#2#).jpg",
            "P06(#1#2#).jpg", "P07(#1#).jpg", "P11(#2#P#).jpg", "P21(#1#).jpg" }));
    EXPECT_FALSE(srcNames(a).contains(QStringLiteral("P08.jpg")));
    EXPECT_FALSE(srcNames(a).contains(QStringLiteral("P09.jpg")));
    EXPECT_TRUE(QFile::exists(a.home + QStringLiteral("/Temp/QVtemp/P08.jpg")));
    EXPECT_EQ(window->srcFilesList().count(), 30 - 9 - 2);
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("7 undos"));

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
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), QStringLiteral("7 undos"));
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

} // namespace
} // namespace qv
