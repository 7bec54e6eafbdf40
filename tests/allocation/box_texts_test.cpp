/*
 * Provokes full disks, a write cut short and kills during saves and undos, then compares the
 * message boxes shown with the exact texts expected. Each case pairs a step that arms a fault and
 * drives the save, the undo or the start-up recovery with the pages it must produce. The kills
 * happen in a forked child, so the parent sees only the files left on disk and runs the recovery
 * on them itself. The cases share the settings, the undo levels and the presenter, so each case
 * that saves through the shared settings sets the journal path first, and the loop clears the
 * rest.
 */
#include "allocation/save_journal.h"
#include "allocation/undo_journal.h"
#include "allocation/undo_plan.h"
#include "file_operation_cut.h"
#include "file_size_limit.h"
#include "foundation/message_box.h"
#include "plan_fixture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures for this file's box texts.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv::test {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The boxes of one PC on a full disk and after a kill, each as the user reads it.
class BoxTextsTest : public PlanTest {
protected:
    // The save of photos to Anna; with killAfter, in a child that ends at the file operation after
    // the first on a path ending with it.
    void saveToAnna(const std::vector<SavePhoto>& photos, const QString& killAfter = {})
    {
        const auto run = [&] {
            // The callback notes each photo's new path under its row, which is where undoNewest
            // looks it up. When the save runs in a child, the notes and the undo level die with
            // it, so an undo can only follow a save made in this process.
            SavePlan(s, photos, { kAnna }).execute(&undos, { {}, [&](const SavePhoto& p, const QString& to) {
                                                                paths[p.row] = to;
                                                            } });
        };
        if (killAfter.isEmpty())
            return run();
        inChildKilledAfter(killAfter, run);
    }
    // The undo of the newest level, the same way.
    void undoNewest(const QString& killAfter = {})
    {
        UndoSettings u;
        u.SrcDir = s.SrcDir;
        u.TgtDir = s.TgtDir;
        // This is the same path the test hands to RecoverUnfinishedUndo, so the recovery finds the
        // journal that a killed undo left.
        u.journalPath = tree.path("data/Undo journal.txt");
        const auto run = [&] {
            UndoPlan(u, [this](qint16 row) { return paths.value(row); }).execute(undos, undos.UndoLevelMax(), {});
        };
        if (killAfter.isEmpty())
            return run();
        inChildKilledAfter(killAfter, run);
    }
    // Runs the work in a forked child that must end at the armed file operation with exit status
    // 9. A failed assertion here returns from this helper only; the calling case still goes on.
    static void inChildKilledAfter(const QString& pathEnd, const std::function<void()>& work)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Armed after the fork, so the parent's own file operations, the recovery among them,
            // are not cut off.
            armFileOperationKillAfter(pathEnd);
            // The work returns only if the kill was not met. The child then leaves at once with
            // status 1, which fails the check for 9, and never runs on into the rest of the test
            // as a second copy.
            work();
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the kill was not met";
    }
    // The box the start-up shows for the journals a kill left.
    static void startUpBox(const RecoveryCounts& counts) { lib_Exclamation(recoveryMessage(counts)); }
    QString src(const QString& name) const { return tree.path("src/" + name); }

    // The current path of each saved photo by its row; a row that was never saved gives an empty
    // string.
    QMap<qint16, QString> paths;
};

// Each box names what is true: a full disk as such, a photo by the name it has now and by its
// copy (never a temporary name), the photos a killed save had finished; and a box too long for
// one page breaks between lines.
TEST_F(BoxTextsTest, EachBoxSaysWhatIsTrueAndWhole)
{
    const QString undoFile = tree.path("data/_Undos_pcA.log");
    const QString saveJournal = tree.path("data/Save journal.txt");
    const QString undoJournal = tree.path("data/Undo journal.txt");
    const QString undoKept = QStringLiteral(
        " The undo levels are kept while the program runs and will be written again at the next change.");
    const QString lastRun
        = QStringLiteral("The last run of the program was cut short while it saved or undid photos.") + kCrLf + kCrLf;
    // Fills a level with one photo but does not finish it, so that each case chooses the call
    // whose write fails: CreateUndoFin or SaveToFile.
    const auto addLevel = [](clsUndos& u) {
        u.CreateUndoInit();
        u.CreateUndoFill(1, QStringLiteral("a.jpg"), 1, QStringLiteral("/s/a.jpg"), QStringLiteral("/t/a.jpg"), 12, {});
    };
    // Photos with long names, so that the start-up box takes two pages.
    const auto manyName = [](int i) { return QStringLiteral("photo %1 of the day").arg(i, 2, 10, QChar('0')); };
    std::vector<SavePhoto> many;
    for (int i = 1; i <= 16; ++i)
        many.push_back(savePhoto(qint16(i), tree.write("src/" + manyName(i) + ".jpg", "bytes")));

    const struct {
        const char* state;
        std::function<void()> run; // brings the state about, which shows the box
        std::function<QStringList()> boxes; // the pages the user reads now
    } cases[] = {
        { "the undo file written on a disk with no room for a new file",
            [&] {
                clsUndos u(nullptr, undoFile);
                addLevel(u);
                // Armed once the level is filled, so that the full disk is met by the write
                // CreateUndoFin starts.
                armFileOperationCut(FileCut::DiskFull, 0);
                u.CreateUndoFin();
            },
            [&] {
                return QStringList { QStringLiteral("The undo file ") + undoFile
                    + QStringLiteral(" could not be written (the disk is full).") + undoKept };
            } },
        { "the undo file cut short by the room left (a write that stops part-way)",
            [&] {
                clsUndos u(nullptr, undoFile);
                addLevel(u);
                // The limit lasts to the end of this scope and so covers SaveToFile. The reason in
                // the box is then the system's own text for a file over its limit, not the full
                // disk wording.
                const ScopedFileSizeLimit room(8);
                u.SaveToFile(true);
            },
            [&] {
                return QStringList { QStringLiteral("The undo file ") + undoFile
                    + QStringLiteral(" could not be written (File too large).") + undoKept };
            } },
        { "a save whose journal finds the disk full",
            [&] {
                s.journalPath = saveJournal;
                const SavePhoto j = savePhoto(1, tree.write("src/j.jpg", "j"));
                armFileOperationCut(FileCut::DiskFull, 0);
                saveToAnna({ j });
            },
            [&] {
                return QStringList { QStringLiteral("Nothing was saved: the save journal ") + saveJournal
                    + QStringLiteral(" cannot be written (the disk is full).") };
            } },
        { "an undo whose journal finds the disk full",
            [&] {
                // The preparing save runs without a journal and before the disk is full. It has to
                // succeed, because it supplies the level and the path that the undo needs before
                // its own journal fails.
                s.journalPath.clear();
                saveToAnna({ savePhoto(1, tree.write("src/u.jpg", "u")) });
                armFileOperationCut(FileCut::DiskFull, 0);
                undoNewest();
            },
            [&] {
                return QStringList { QStringLiteral("Nothing was undone: the undo journal ") + undoJournal
                    + QStringLiteral(" cannot be written (the disk is full).") };
            } },
        { "a save into a full target folder",
            [&] {
                s.journalPath.clear();
                // With the family folder already there and no save journal, the copy itself is
                // what meets the full disk, and the box names its source and target.
                ASSERT_TRUE(QDir().mkpath(tree.path("tgt/Anna Smith")));
                tree.write("src/f.jpg", "f");
                armFileOperationCut(FileCut::DiskFull, 0);
                SavePlan(s, { savePhoto(1, src("f.jpg")) }, { kAnna }).execute(nullptr, {});
            },
            [&] {
                const QString copy = tree.path("tgt/Anna Smith/f.jpg");
                return QStringList { QStringLiteral("Failed to copy ") + src("f.jpg") + QStringLiteral(" to ") + copy
                    + '.' + kCrLf + QStringLiteral("Err: Failed to copy file") + kCrLf
                    + QStringLiteral("No space left on device") + kCrLf + QStringLiteral("Src=") + src("f.jpg") + kCrLf
                    + QStringLiteral("Tgt=") + copy + kCrLf + QStringLiteral("The photo was saved to no family.")
                    + kCrLf + QStringLiteral("Do you wish to cancel?") };
            } },
        { "the start-up after a save of 16 photos killed after the rename of the third",
            [&] {
                s.journalPath = saveJournal;
                // A save renames from the untagged name, so that is the path to kill on. The third
                // photo already has its tag by then, but the save has not gone on to the fourth.
                saveToAnna(many, "src/" + manyName(3) + ".jpg");
                startUpBox(RecoverUnfinishedSave(saveJournal, undoFile));
            },
            [&] {
                // The 16 photos add up as 1 finished by the start-up (the third), 13 not reached
                // (4 to 16) and 2 the save had finished itself (1 and 2). Only the first 14 get a
                // line each; the last two are just counted at the end.
                QStringList lines { QStringLiteral("Start-up finished 1 photo and took back 0 photos. 13 photos the "
                                                   "cut-short work had not reached were left as they were."),
                    src(manyName(3) + "(#12#).jpg: saved, as the cut-short save was heading for") };
                for (int i = 4; i <= 16; ++i)
                    lines << src(
                        manyName(i) + ".jpg: not saved, left as it was (the cut-short save had not reached it)");
                const QString text = lastRun + lines.join(kCrLf) + kCrLf + kCrLf
                    + QStringLiteral("2 photos the cut-short save had finished stay saved and can be undone.");
                // Two pages, the first ending after the last whole line within its first 990 characters.
                const qsizetype cut = text.lastIndexOf(kCrLf, 988) + 2;
                // The search starts no later than position 988, and the line break found there
                // adds 2, so the first page holds at most 990 characters of the text before its
                // continuation mark. The break stays on the first page and the second begins with
                // a whole line.
                return QStringList { text.left(cut) + QStringLiteral("...(contd)"), text.mid(cut) };
            } },
        { "the start-up after an undo killed once the photo had its name back",
            [&] {
                s.journalPath.clear();
                saveToAnna({ savePhoto(1, tree.write("src/back.jpg", "b")) });
                // The undo renames from the tagged name back to the plain one, so here the kill
                // waits on the tagged path, the reverse of the save above.
                undoNewest("src/back(#12#).jpg");
                startUpBox(RecoverUnfinishedUndo(undoJournal));
            },
            [&] {
                return QStringList { lastRun + QStringLiteral("Start-up finished 1 photo and took back 0 photos.")
                    + kCrLf + src("back.jpg") + QStringLiteral(": undone, as the cut-short undo was heading for") };
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        seams.presenter.requests.clear();
        // The undo file goes before the reload, so that a level written by one case does not turn
        // up in the next.
        QFile::remove(undoFile);
        undos.LoadFromFile();
        c.run();
        // Disarmed before the comparison, so that a fault the case did not use up cannot strike a
        // later one.
        disarmFileOperationCut();
        EXPECT_EQ(seams.presenter.texts(), c.boxes());
    }
}

} // namespace
} // namespace qv::test
