#include "allocation/save_journal.h"
#include "allocation/save_plan.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "allocation/undos.h"
#include "main_window_fixture.h"
#include "save_fixture.h"
#include "storage/batch/identity.h"
#include "ui_frm_main.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {
namespace {

// Saves made as a user makes them: clicks on photos, families and Save in the loaded main window.
class SaveAsAUserTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        execOnFile(dbPath(),
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES "
                           "(12, 'Anna', 'Smith', -1), (7, 'Bo', 'Lee', -1);"));
    }
    Ui::frmMain& ui() { return *window->ui; }
    int listRow(const QString& path)
    {
        const SourceListModel& list = window->srcFilesList();
        for (int r = 0; r < list.count(); ++r)
            if (gstrSrcFiles(srcFileRowOfKey(list.item(r).key), 2) == path)
                return r;
        return -1;
    }
    void clickPhoto(const QString& path, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const int r = listRow(path);
        ASSERT_GE(r, 0) << path.toStdString();
        QListView* view = ui().lvwSrcFiles;
        const QModelIndex index = view->model()->index(r, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->visualRect(index).center());
    }
    void clickFamily(const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QListWidget* list = ui().lstFamilies;
        const auto found = list->findItems(text, Qt::MatchStartsWith);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(found.first()).center());
    }
    void clickSave()
    {
        ASSERT_TRUE(ui().cmdSave->isEnabled());
        QTest::mouseClick(ui().cmdSave, Qt::LeftButton);
    }
};

// With "Show allocated" ticked, a saved photo stays listed; saved again to its family and one more,
// it keeps the copy it made, gets the new tag and a new undo level, and no box comes up.
TEST_F(SaveAsAUserTest, APhotoSavedAgainWithShowAllocatedKeepsItsOwnCopy)
{
    const QString photo = writeJpeg(src + "/IMG_1.jpg", 320, 240);
    writeJpeg(src + "/IMG_2.jpg", 320, 240);
    load(QStringLiteral("AssnSrcSubToTgt=0\r\nAssnSubToTgt=0\r\n"));
    QTest::mouseClick(ui().chkShowRemovedPhotos, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(ui().chkShowRemovedPhotos->isChecked());

    clickPhoto(photo);
    clickFamily(" Anna Smith");
    clickSave();
    const QString tagged = src + "/IMG_1(#12#).jpg";
    ASSERT_TRUE(QFile::exists(tagged));
    const QByteArray copy = TempTree::read(tgt + "/Anna Smith/IMG_1.jpg");
    ASSERT_FALSE(copy.isEmpty());

    clickPhoto(tagged);
    clickFamily(" Anna Smith");
    clickFamily(" Bo Lee", Qt::ControlModifier);
    clickSave();
    EXPECT_TRUE(seams.presenter.texts().isEmpty()) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(src + "/IMG_1(#12#7#).jpg"));
    EXPECT_EQ(TempTree::read(tgt + "/Anna Smith/IMG_1.jpg"), copy);
    EXPECT_TRUE(QFile::exists(tgt + "/Bo Lee/IMG_1.jpg"));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), "2 undos");
    EXPECT_GE(listRow(src + "/IMG_1(#12#7#).jpg"), 0);

    // A file of another child under the name is never replaced.
    writeJpeg(tgt + "/Anna Smith/IMG_2.jpg", 200, 100);
    const QByteArray other = TempTree::read(tgt + "/Anna Smith/IMG_2.jpg");
    clickPhoto(src + "/IMG_2.jpg");
    clickFamily(" Anna Smith");
    clickSave();
    ASSERT_EQ(seams.presenter.texts().size(), 1);
    EXPECT_TRUE(seams.presenter.texts()[0].contains(tgt + "/Anna Smith/IMG_2.jpg), which is never replaced"))
        << seams.presenter.texts()[0].toStdString();
    EXPECT_EQ(TempTree::read(tgt + "/Anna Smith/IMG_2.jpg"), other);
    EXPECT_TRUE(QFile::exists(src + "/IMG_2.jpg"));
}

// Ten photos of one name from ten day folders, all selected and saved to one family with the source
// folder's name below it: the box names two of them and what avoids the clash; with that ticked,
// the same save goes through.
TEST_F(SaveAsAUserTest, PhotosOfOneNameFromTheDayFoldersAreToldApart)
{
    QStringList photos;
    for (int day = 1; day <= 10; ++day)
        photos << writeJpeg(
            src + QStringLiteral("/2026-03-%1/canon-ixus.jpg").arg(day, 2, 10, QLatin1Char('0')), 64, 48);
    load(QStringLiteral("AssnSrcSubToTgt=1\r\nAssnSubToTgt=0\r\n"));
    ASSERT_EQ(window->srcFilesList().count(), 10);

    clickPhoto(photos[0]);
    QTest::keyClick(ui().lvwSrcFiles, Qt::Key_A, Qt::ControlModifier);
    clickFamily(" Anna Smith");
    clickSave();
    ASSERT_EQ(seams.presenter.texts().size(), 1);
    const QString text = seams.presenter.texts()[0];
    EXPECT_TRUE(text.contains(" of the selection would both be copied to the family folder ")) << text.toStdString();
    int named = 0;
    for (const QString& p : photos)
        named += text.contains(p) ? 1 : 0;
    EXPECT_EQ(named, 2) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Assign file subdir to tgt dir\"")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(tgt + "/Anna Smith"));

    lib_WriteProfileString("Settings", "AssnSubToTgt", "1", GetSettingsFilePath());
    seams.presenter.requests.clear();
    clickPhoto(photos[0]);
    QTest::keyClick(ui().lvwSrcFiles, Qt::Key_A, Qt::ControlModifier);
    clickFamily(" Anna Smith");
    clickSave();
    EXPECT_TRUE(seams.presenter.texts().isEmpty()) << seams.presenter.texts().join('\n').toStdString();
    for (int day = 1; day <= 10; ++day)
        EXPECT_TRUE(QFile::exists(
            tgt + QStringLiteral("/Anna Smith/2026-03-%1/canon-ixus.jpg").arg(day, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(ui().lblMsg->text(), "10 files copied (of 10)");
}

// A family renamed on another PC: its "NTD" line, replayed by Refresh or at the next start, takes
// the undo rows along, so F9 clears the copy in the renamed folder and the "DTF" names that folder.
TEST_F(SaveAsAUserTest, AFamilyRenamedOnAnotherPcTakesTheUndoRowsAlong)
{
    execOnFile(dbPath(),
        QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES "
                       "(15, 'Tom, Jerry and Ben', 'Smith', -1);"));
    const QString layout = QStringLiteral("CreateBatchs=1\r\nAssnSrcSubToTgt=0\r\nAssnSubToTgt=0\r\n");
    writeJpeg(src + "/IMG_0015.jpg", 320, 240);
    writeJpeg(src + "/IMG_0016.jpg", 320, 240);
    load(layout);
    const auto renamedOnA = [&](const QString& from, const QString& to, const QString& first) {
        execOnFile(dbPath(), "UPDATE tblFamilies SET FirstName='" + first + "' WHERE FamilyID=15;");
        tree.write(relative(GetAppDataDir() + "/_Batchfile_260110090000_pcX.log"),
            ("D:\\Pics\r\nD:\\Fams\r\nNumber of times processed: 0\r\nNTD\r\n" + from + "\r\n" + to + "\r\n").toUtf8());
        seams.presenter.answers = { MsgAnswer::Yes };
    };
    const auto undoClears = [&](const QString& photo, const QString& folder) {
        const QString copy = tgt + '/' + folder + '/' + photo;
        ASSERT_TRUE(QFile::exists(copy));
        EXPECT_FALSE(QFile::exists(GetAppDataDir() + "/_Batchfile_260110090000_pcX.log"));
        const QByteArray before = TempTree::read(gstrBatchfile);
        QTest::mouseClick(ui().cmdUndo, Qt::LeftButton);
        EXPECT_EQ(ui().lblMsg->text(), "1 target file cleared/undone");
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(QFile::exists(src + '/' + photo));
        EXPECT_EQ(QString::fromUtf8(withoutIdentityLines(TempTree::read(gstrBatchfile).mid(before.size()))),
            "NS\r\n" + QFileInfo(photo).completeBaseName() + "(#15#).jpg\r\n" + photo + "\r\nDTF\r\n" + folder + '\\'
                + photo + "\r\n");
    };

    // Replayed by Refresh, the levels loaded.
    clickPhoto(src + "/IMG_0015.jpg");
    clickFamily(" Tom, Jerry and Ben Smith");
    clickSave();
    ASSERT_TRUE(QFile::exists(tgt + "/Tom, Jerry and Ben Smith/IMG_0015.jpg"));
    renamedOnA("Tom, Jerry and Ben Smith", "Tom and Ben Smith", "Tom and Ben");
    window->mnuRefresh_Click();
    EXPECT_TRUE(seams.presenter.answers.empty());
    undoClears("IMG_0015.jpg", "Tom and Ben Smith");

    // Replayed at the next start, before the levels are loaded.
    clickPhoto(src + "/IMG_0016.jpg");
    clickFamily(" Tom and Ben Smith");
    clickSave();
    EXPECT_TRUE(shutDown([&] { window->close(); }));
    window.reset();
    CloseDatabase();
    resetStorageGlobals();
    resetAllocationGlobals();
    renamedOnA("Tom and Ben Smith", "Tom Ben Smith", "Tom Ben");
    load(layout);
    EXPECT_TRUE(seams.presenter.answers.empty());
    undoClears("IMG_0016.jpg", "Tom Ben Smith");
}

// The file work of a save, ending the process right after the rename of the photo given: as a kill
// between the rename and the undo rows would.
class EndAfterRename : public SaveFiles {
public:
    explicit EndAfterRename(QString photo)
        : m_Photo(std::move(photo))
    {
    }
    bool rename(const QString& from, const QString& to, QString* why) override
    {
        const bool done = SaveFiles::rename(from, to, why);
        if (from == m_Photo)
            ::_exit(0);
        return done;
    }

private:
    QString m_Photo;
};

// A save killed after a photo's rename, before its undo rows: the next start finishes it, so
// the photo shows as saved, one Undo takes the whole save back, and the trace log says so.
TEST_F(SaveAsAUserTest, ASaveKilledMidwayIsFinishedAtTheNextStartAndUndoesWhole)
{
    const QString p1 = writeJpeg(src + "/IMG_1.jpg", 320, 240);
    const QString p2 = writeJpeg(src + "/IMG_2.jpg", 320, 240);
    settingsWith(QStringLiteral("AssnSrcSubToTgt=0\r\nAssnSubToTgt=0\r\n"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EndAfterRename files(p2);
        ScopedSeam<SaveFiles> seam(&files);
        clsUndos undos(nullptr, GetUndoFilePath());
        SavePlan(readSaveSettings(), { savePhoto(1, p1), savePhoto(2, p2) }, { { 12, "Anna Smith" } })
            .execute(&undos, {});
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(saveJournalPath()));

    load(QStringLiteral("AssnSrcSubToTgt=0\r\nAssnSubToTgt=0\r\n"));
    EXPECT_FALSE(QFile::exists(saveJournalPath()));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), "1 undo");
    EXPECT_TRUE(
        TempTree::read(GetDebugFilePath())
            .contains(("Save recovery: \t" + p2 + " finished as saved whole to " + src + "/IMG_2(#12#).jpg").toUtf8()))
        << TempTree::read(GetDebugFilePath()).toStdString();
    EXPECT_TRUE(QFile::exists(tgt + "/Anna Smith/IMG_2.jpg"));

    QTest::mouseClick(ui().cmdUndo, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(p1));
    EXPECT_TRUE(QFile::exists(p2));
    EXPECT_FALSE(QFile::exists(tgt + "/Anna Smith/IMG_1.jpg"));
    EXPECT_FALSE(QFile::exists(tgt + "/Anna Smith/IMG_2.jpg"));
    EXPECT_EQ(ui().lblUndoLevelsCnt->text(), "0 undos");
}

} // namespace
} // namespace qv::test
