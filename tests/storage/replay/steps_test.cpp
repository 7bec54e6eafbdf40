#include "batch_fakes.h"
#include "exif_jpeg.h"
#include "fakes.h"
#include "file_operation_cut.h"
#include "foundation/copy_leftovers.h"
#include "foundation/globals.h"
#include "platform/database.h"
#include "replay_agreement.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "storage/photo_copy.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/replay/steps.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// The other PC's folders, as its blocks name them.
const QString kThereSrc = "/there/photos";
const QString kThereTgt = "/there/families";

// One step of the other PC, written by the block writer its save, undo, turn and delete use.
struct Step {
    std::vector<std::pair<BatchCode, QStringList>> blocks;
    std::optional<QByteArray> photo; // the photo's bytes for the identity lines; none: an older build
    QStringList raw; // lines written as they stand instead
};

QString there(const QString& root, const QString& argument)
{
    return root + '/' + QString(argument).replace('\\', '/');
}

// A save: a copy per family folder, then the rename that tags the photo.
Step save(const QString& photo, const QStringList& copies, const QString& newName, std::optional<QByteArray> bytes)
{
    Step s { {}, std::move(bytes), {} };
    for (const QString& c : copies)
        s.blocks.push_back({ BatchCode::CS, { there(kThereSrc, photo), there(kThereTgt, c) } });
    s.blocks.push_back({ BatchCode::NS, { there(kThereSrc, photo), newName } });
    return s;
}
// An undo of a save: the rename back, then a delete per copy.
Step undo(const QString& tagged, const QString& back, const QStringList& copies, std::optional<QByteArray> bytes)
{
    Step s { { { BatchCode::NS, { there(kThereSrc, tagged), back } } }, std::move(bytes), {} };
    for (const QString& c : copies)
        s.blocks.push_back({ BatchCode::DTF, { there(kThereTgt, c) } });
    return s;
}
Step turn(const QString& photo, std::optional<QByteArray> bytes)
{
    return { { { BatchCode::RSR, { there(kThereSrc, photo) } } }, std::move(bytes), {} };
}
Step deletion(const QString& photo, std::optional<QByteArray> bytes)
{
    return { { { BatchCode::DS, { there(kThereSrc, photo) } } }, std::move(bytes), {} };
}
Step renameFamily(const QString& from, const QString& to)
{
    return { { { BatchCode::NTD, { from, to } } }, std::nullopt, {} };
}
Step raw(const QStringList& lines)
{
    return { {}, std::nullopt, lines };
}
QString idOf(const QByteArray& bytes)
{
    return identityLine(identityOfBytes(bytes));
}

// This PC's families.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& name) override { return ids.value(name, 0); }
    QString familyName(qint32 id) override { return ids.key(id); }
    QString familyIdentity(qint32 id) override { return identities.value(id); }
    QHash<QString, qint32> ids { { "Ann", 1 }, { "Ben", 2 }, { "Cara", 3 }, { "Anna Adams", 5 }, { "Dan Stone", 6 } };
    QHash<qint32, QString> identities;
};

const QString kDan = QStringLiteral("3f2a9c4d-8b1e-4d7a-9e6f-0a1b2c3d4e5f");

struct File {
    QString pc;
    std::vector<Step> steps;
};

struct Case {
    const char* name;
    std::map<QString, QByteArray> before; // src/..., tgt/...
    std::vector<File> files; // replayed in this order
    QStringList results;
    std::map<QString, QByteArray> after; // every file of src and tgt afterwards
    QStringList named = {}; // what the closing messages must name (relative to the tree)
    QStringList strangers = {}; // other children's files: left out of the agreement check
    QHash<qint32, QString> identities = {}; // this PC's families' identities, by ID
};

class ReplayStepsTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tree.path("home/share").toUtf8());
        s = replayFoldersIn(tree);
        s.dataDir = GetAppDataDir(); // where the family rename log is kept
        QDir().mkpath(s.dataDir);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    QString write(const File& file, int n)
    {
        const QString name = QString("_Batchfile_2601100900%1_%2.log").arg(n, 2, 10, QChar('0')).arg(file.pc);
        const QString path = QDir(s.dataDir).filePath(name);
        BatchFileWriter w;
        EXPECT_TRUE(w.open(path, kThereSrc, kThereTgt));
        for (const Step& step : file.steps) {
            if (!step.raw.isEmpty()) {
                w.close();
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::Append));
                for (const QString& line : step.raw)
                    f.write(line.toUtf8() + "\r\n");
                f.close();
                EXPECT_TRUE(w.open(path, kThereSrc, kThereTgt));
                continue;
            }
            std::vector<std::optional<PhotoIdentity>> ids(step.blocks.size());
            if (step.photo)
                ids.assign(step.blocks.size(), identityOfBytes(*step.photo));
            EXPECT_TRUE(w.addAll(step.blocks, ids));
        }
        w.close();
        return name;
    }
    QStringList resultsOf(const QString& name) const
    {
        QStringList out;
        const QString done = QDir(s.dataDir).filePath("Batchfiles Done/2603141000" + name);
        for (const QString& line : QString::fromUtf8(TempTree::read(done)).split("\r\n"))
            if (line.startsWith("Results: "))
                out << line.mid(9);
        return out;
    }

    // The replay in a child of its own, which opens the store itself, cut as asked; the number of file
    // operations it made.
    int replayCut(ReplayFileOps& replayOps, FileCut how, int at)
    {
        LocalStore::closeAll();
        const QString counted = tree.path("counted");
        QFile::remove(counted);
        const pid_t child = ::fork();
        if (child == 0) {
            armFileOperationCut(how, at);
            runBatchReplay(s, replayOps, host);
            const int n = disarmFileOperationCut();
            QFile out(counted);
            const bool told = out.open(QIODevice::WriteOnly) && out.write(QByteArray::number(n)) > 0 && out.flush();
            ::_exit(told ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return TempTree::read(counted).toInt();
    }

    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    FamiliesHost host;
    QByteArray m_savedDataHome;
};

const QString kOther = kOutcomeOtherPhoto;
const QString kUnread = kOutcomeUnreadableIdentity;
const QString kHereToo = kOutcomeFiledHereToo;
const QString kNotFound = "source file not found";

QByteArray colourJpeg(QRgb colour)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colour);
    return exifJpeg("2025:01:02 10:00:00", picture);
}

} // namespace

TEST_P(ReplayStepsTest, AStepIsDoneWholeOrNotAtAllAndAnUndoTakesBackOnlyWhatItsSaveMadeHere)
{
    const Case& c = GetParam();
    for (const auto& [path, bytes] : c.before)
        tree.write(path, bytes);
    host.identities = c.identities;
    QStringList names;
    for (size_t f = 0; f < c.files.size(); ++f)
        names << write(c.files[f], int(f));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::No };
    runBatchReplay(s, ops, host);
    QStringList results;
    for (const QString& name : names)
        results << resultsOf(name);
    EXPECT_EQ(results, c.results) << results.join(" | ").toStdString();
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files, c.after);
    EXPECT_EQ(familyMismatches(files, host.ids, c.strangers), QStringList());
    const QString boxes = seams.presenter.texts().join("\n");
    for (const QString& n : c.named)
        EXPECT_TRUE(boxes.contains(tree.path(n))) << n.toStdString() << "\n" << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("Nothing was changed")) << boxes.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplayStepsTest,
    ::testing::Values(
        // Both PCs filed I to Cara; the other PC's save finds this PC's work done, and its undo leaves it.
        Case { "BothFiledThenOneUndoes", { { "src/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } },
            { { "A",
                { save("I.jpg", { "Cara\\I.jpg" }, "I(#3#).jpg", "I"),
                    undo("I(#3#).jpg", "I.jpg", { "Cara\\I.jpg" }, "I") } } },
            { kNotFound, kNotFound, kHereToo, kHereToo }, { { "src/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } },
            { "src/I(#3#).jpg", "tgt/Cara/I.jpg" } },
        // A and B both saved a to Ann, A to Ben too: A's undo leaves Ann to B's save and takes Ben back
        // (B's undo then takes Ann back: TheLastUndoTakesBackWhatNoSaveHoldsAnyMore).
        Case { "AnUndoLeavesWhatAnotherSaveHolds", { { "src/a.jpg", "A" } },
            { { "A", { save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } },
                { "B", { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", "A") } },
                { "A", { undo("a(#1#2#).jpg", "a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "A") } } },
            { "ok", "ok", "ok", kNotFound, kNotFound, "ok", kHereToo, "ok" },
            { { "src/a(#1#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" } }, { "tgt/Ann/a.jpg" } },
        // This PC turned its filed photo: the undo names another photo and does nothing.
        Case { "BothFiledTurnedHere", { { "src/I(#3#).jpg", "IR" }, { "tgt/Cara/I.jpg", "IR" } },
            { { "A", { undo("I(#3#).jpg", "I.jpg", { "Cara\\I.jpg" }, "I") } } }, { kOther, kOther },
            { { "src/I(#3#).jpg", "IR" }, { "tgt/Cara/I.jpg", "IR" } }, { "src/I(#3#).jpg" } },
        // This PC's photo of that name is in a subfolder and filed to Cara: its copy stays.
        Case { "BothFiledInASubfolder", { { "src/sub/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } },
            { { "A", { undo("I(#3#).jpg", "I.jpg", { "Cara\\I.jpg" }, "I") } } }, { kNotFound, kHereToo },
            { { "src/sub/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } }, { "tgt/Cara/I.jpg" } },
        // A file of an older build: no identities, no record of the save's replay.
        Case { "BothFiledFromAnOlderBuild", { { "src/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } },
            { { "A", { undo("I(#3#).jpg", "I.jpg", { "Cara\\I.jpg" }, std::nullopt) } } }, { kHereToo, kHereToo },
            { { "src/I(#3#).jpg", "I" }, { "tgt/Cara/I.jpg", "I" } }, { "src/I(#3#).jpg", "tgt/Cara/I.jpg" } },
        // The undo names the turned photo; what its save made here goes all the same.
        Case { "SaveTurnUndo", { { "src/P4.jpg", "P" } },
            { { "A",
                { save("P4.jpg", { "Ann\\P4.jpg" }, "P4(#1#).jpg", "P"), turn("P4(#1#).jpg", "P"),
                    undo("P4(#1#).jpg", "P4.jpg", { "Ann\\P4.jpg" }, "PR") } } },
            { "ok", "ok", "ok", "ok", "ok" }, { { "src/P4.jpg", "PR" } } },
        // As this build writes the undo: its delete names the photo the copy was made from.
        Case { "SaveTurnUndoWithTheCopiedPhoto", { { "src/P4.jpg", "P" } },
            { { "A",
                { save("P4.jpg", { "Ann\\P4.jpg" }, "P4(#1#).jpg", "P"), turn("P4(#1#).jpg", "P"),
                    raw({ idOf("PR"), "NS", "P4(#1#).jpg", "P4.jpg", idOf("P"), "DTF", "Ann\\P4.jpg" }) } } },
            { "ok", "ok", "ok", "ok", "ok" }, { { "src/P4.jpg", "PR" } } },
        // A line that cannot be read, before the copy or before the rename: nothing of the save.
        Case { "DamagedLineBeforeTheCopy", { { "src/a.jpg", "A" } },
            { { "A",
                { raw({ "Photo\t4\tzzzzzzzzzzzzzzzz", "CS", "a.jpg", "Ann\\a.jpg", idOf("A"), "NS", "a.jpg",
                    "a(#1#).jpg" }) } } },
            { kUnread, kUnread }, { { "src/a.jpg", "A" } }, { "src/a.jpg" } },
        Case { "DamagedLineBeforeTheRename", { { "src/a.jpg", "A" } },
            { { "A",
                { raw({ idOf("A"), "CS", "a.jpg", "Ann\\a.jpg", "Photo\t4\tzzzzzzzzzzzzzzzz", "NS", "a.jpg",
                    "a(#1#).jpg" }) } } },
            { kUnread, kUnread }, { { "src/a.jpg", "A" } }, { "src/a.jpg" } },
        // A line naming another photo, before the copy or before the rename.
        Case { "AnotherPhotosLineBeforeTheCopy", { { "src/a.jpg", "A" } },
            { { "A", { raw({ idOf("X"), "CS", "a.jpg", "Ann\\a.jpg", idOf("A"), "NS", "a.jpg", "a(#1#).jpg" }) } } },
            { kOther, kOther }, { { "src/a.jpg", "A" } }, { "src/a.jpg" } },
        Case { "AnotherPhotosLineBeforeTheRename", { { "src/a.jpg", "A" } },
            { { "A", { raw({ idOf("A"), "CS", "a.jpg", "Ann\\a.jpg", idOf("X"), "NS", "a.jpg", "a(#1#).jpg" }) } } },
            { kOther, kOther }, { { "src/a.jpg", "A" } }, { "src/a.jpg" } },
        // Ben's copy fails: Ann's is taken back and the photo stays untagged; a later save to Ann works.
        Case { "TwoFamiliesOneCopyFails", { { "src/a.jpg", "A" }, { "tgt/Ben/a.jpg", "another child" } },
            { { "A", { save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } },
                { "C", { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", "A") } } },
            { kOutcomeTakenBack, kOutcomeTaken, kOutcomeCopyFailed, "ok", "ok" },
            { { "src/a(#1#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" }, { "tgt/Ben/a.jpg", "another child" } },
            { "src/a.jpg" }, { "tgt/Ben/a.jpg" } },
        // The file ends inside a save; another PC's later save of the photo is done.
        Case { "AFileEndsInsideASave", { { "src/a.jpg", "A" } },
            { { "A", { raw({ idOf("A"), "CS", "a.jpg", "Ann\\a.jpg" }) } },
                { "C", { save("a.jpg", { "Ben\\a.jpg" }, "a(#2#).jpg", "A") } } },
            { kOutcomeSaveCut, "ok", "ok" }, { { "src/a(#2#).jpg", "A" }, { "tgt/Ben/a.jpg", "A" } }, { "src/a.jpg" } },
        // A family renamed and saved to in one file: the save sees the rename (kept waiting here, as this
        // PC's families still name Anna Adams).
        Case { "ARenameAndASaveToItInOneFile", { { "src/a.jpg", "A" }, { "tgt/Anna Adams/x.jpg", "X" } },
            { { "A",
                { renameFamily("Anna Adams", "Anna Smith"),
                    save("a.jpg", { "Anna Smith\\a.jpg" }, "a(#5#).jpg", "A") } } },
            { kOutcomeNameKept, "ok", "ok" },
            { { "src/a(#5#).jpg", "A" }, { "tgt/Anna Adams/a.jpg", "A" }, { "tgt/Anna Adams/x.jpg", "X" } }, {},
            { "tgt/Anna Adams/x.jpg" } },
        // The other PC deleted a photo this PC has filed: it stays, and the message names it.
        Case { "ADeleteOfAPhotoFiledHere", { { "src/a(#1#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" } },
            { { "A", { deletion("a.jpg", "A") } } }, { kOutcomeFiledHere },
            { { "src/a(#1#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" } }, { "src/a(#1#).jpg" } },
        // The other PC deleted a photo that lies in another folder here: it stays, named.
        Case { "ADeleteOfAPhotoInAnotherFolderHere", { { "src/cam1/a.jpg", "A" } },
            { { "A", { deletion("a.jpg", "A") } } }, { kOutcomeElsewhere }, { { "src/cam1/a.jpg", "A" } },
            { "src/cam1/a.jpg" } },
        // This PC filed its photo, in another folder, to Ben itself: the other PC's save and undo of the
        // photo to Ann and Ben leave it filed.
        Case { "AnUndoOfAPhotoThisPcFiledInAnotherFolder", { { "src/cam1/I(#2#).jpg", "I" }, { "tgt/Ben/I.jpg", "I" } },
            { { "A",
                { save("I.jpg", { "Ann\\I.jpg", "Ben\\I.jpg" }, "I(#1#2#).jpg", "I"),
                    undo("I(#1#2#).jpg", "I.jpg", { "Ann\\I.jpg", "Ben\\I.jpg" }, "I") } } },
            { kNotFound, kNotFound, kNotFound, kNotFound, kOutcomeNothingRemoved, kHereToo },
            { { "src/cam1/I(#2#).jpg", "I" }, { "tgt/Ben/I.jpg", "I" } }, { "tgt/Ben/I.jpg" } },
        // The family is Dan Stone here (a database taken since): the save's copy went there, and the undo
        // takes it back from there.
        Case { "AnUndoIntoAFamilyRenamedByTheDatabase", { { "src/a.jpg", "A" } },
            { { "A",
                { save("a.jpg", { "Dan Dale\\a.jpg" }, "a(#6#).jpg", "A"), raw({ familyLine(6, kDan) }),
                    undo("a(#6#).jpg", "a.jpg", { "Dan Dale\\a.jpg" }, "A") } } },
            { "ok", "ok", "ok", "ok" }, { { "src/a.jpg", "A" } }, {}, {}, { { 6, kDan } } },
        // A delete of a photo whose name another photo here has (or the photo turned here: it cannot be
        // told from another), and of a photo put aside here: kept and named, never "ok".
        Case { "ADeleteOfAnotherPhotoOfThatNameHere", { { "src/cam1/a.jpg", "mine" } },
            { { "A", { deletion("a.jpg", "theirs") } } }, { kOther }, { { "src/cam1/a.jpg", "mine" } },
            { "src/cam1/a.jpg" } },
        Case { "ADeleteOfAPhotoPutAsideHere", { { "putaside/a.jpg", "A" } }, { { "A", { deletion("a.jpg", "A") } } },
            { kOutcomePutAsideHere }, {}, { "putaside/a.jpg" } },
        // A delete of a photo not here records that it did nothing, also beside another photo of that name
        // put aside here.
        Case { "ADeleteOfAPhotoNotHere", { { "src/b.jpg", "B" } }, { { "A", { deletion("a.jpg", "A") } } },
            { kOutcomeNotHere }, { { "src/b.jpg", "B" } } },
        Case { "ADeleteOfAPhotoWhereAnotherOfItsNameIsPutAside", { { "putaside/a.jpg", "mine" } },
            { { "A", { deletion("a.jpg", "theirs") } } }, { kOutcomeNotHereOtherAside }, {} },
        // This PC took the other PC's families, where Ben is Dan Stone now: the save goes to Dan Stone, and
        // the file's rename after it joins this PC's old folder to that one.
        Case { "ASaveBeforeItsFamilysRenameInOneFile",
            { { "src/a.jpg", "A" }, { "src/b(#6#).jpg", "B" }, { "tgt/Dan Dale/b.jpg", "B" } },
            { { "A",
                { save("a.jpg", { "Dan Dale\\a.jpg" }, "a(#6#).jpg", "A"), raw({ familyLine(6, kDan) }),
                    renameFamily("Dan Dale", "Dan Stone") } } },
            { "ok", "ok", "ok" },
            { { "src/a(#6#).jpg", "A" }, { "src/b(#6#).jpg", "B" }, { "tgt/Dan Stone/a.jpg", "A" },
                { "tgt/Dan Stone/b.jpg", "B" } },
            {}, {}, { { 6, kDan } } },
        // Save, undo and the family's rename in one file, on a PC that took the other PC's families
        // already: each copy delete reaches the copy its own save made, in the family's folder here, and
        // the rename finds the folder under its new name.
        Case { "ASaveUndoAndRenameInOneFile", { { "src/a.jpg", "A" } },
            { { "A",
                { save("a.jpg", { "Ben\\a.jpg", "Dan Dale\\a.jpg" }, "a(#2#6#).jpg", "A"), raw({ familyLine(6, kDan) }),
                    undo("a(#2#6#).jpg", "a.jpg", { "Ben\\a.jpg", "Dan Dale\\a.jpg" }, "A"),
                    renameFamily("Dan Dale", "Dan Stone") } } },
            { "ok", "ok", "ok", "ok", "ok", "ok", kOutcomeRenamedByDatabase }, { { "src/a.jpg", "A" } }, {}, {},
            { { 6, kDan } } },
        // The folder has its new name here already (the families taken here gave it): nothing to do.
        Case { "ARenameOfAFolderRenamedHereAlready", { { "tgt/Ben/y.jpg", "Y" } },
            { { "A", { renameFamily("Bob", "Ben") } } }, { kOutcomeRenamedByDatabase }, { { "tgt/Ben/y.jpg", "Y" } },
            {}, { "tgt/Ben/y.jpg" } },
        // The new name is another child's folder here: nothing is joined.
        Case { "ARenameOntoAnotherFamilysFolder", { { "tgt/Ann/x.jpg", "X" }, { "tgt/Ben/y.jpg", "Y" } },
            { { "A", { renameFamily("Ann", "Ben") } } }, { "failed to rename dir" },
            { { "tgt/Ann/x.jpg", "X" }, { "tgt/Ben/y.jpg", "Y" } }, {}, { "tgt/Ann/x.jpg", "tgt/Ben/y.jpg" } },
        // An ID that names no family here is said to be so, not another child.
        Case { "AnIdNamingNoFamilyHere", { { "src/a.jpg", "A" } },
            { { "A", { save("a.jpg", { "Zed\\a.jpg" }, "a(#9#).jpg", "A") } } },
            { kOutcomeNoFamilyId, kOutcomeNoFamilyId }, { { "src/a.jpg", "A" } } }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Once A's undo left Ann to B's save, B's undo takes it back here: no save holds it any more.
TEST_F(ReplayStepsTest, TheLastUndoTakesBackWhatNoSaveHoldsAnyMore)
{
    tree.write("src/a.jpg", "A");
    const std::vector<File> files { { "A", { save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } },
        { "B", { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", "A") } },
        { "A", { undo("a(#1#2#).jpg", "a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "A") } },
        { "B", { undo("a(#1#).jpg", "a.jpg", { "Ann\\a.jpg" }, "A") } } };
    QStringList names;
    for (size_t f = 0; f < files.size(); ++f)
        names << write(files[f], int(f));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::No };
    runBatchReplay(s, ops, host);
    EXPECT_EQ(resultsOf(names[3]), QStringList({ "ok", "ok" }));
    auto after = filesBelow(tree.path("src"), "src/");
    after.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(after, (std::map<QString, QByteArray> { { "src/a.jpg", "A" } }));
}

// A photo kept because it is filed here is named with the true reason: filed by this PC, or by the
// replay of a third PC's save, and whose delete or undo left it.
TEST_F(ReplayStepsTest, AKeptPhotoIsNamedWithWhoFiledItHere)
{
    const struct {
        const char* name;
        bool filedByAReplayOfC;
        const char* said;
    } cases[] = {
        { "this PC filed it", false,
            "These photos and copies are filed here by this computer, so the undo or delete "
            "of B left them as they are:\n" },
        { "a replay of C's save filed it", true,
            "These photos and copies are filed here by the replay of the save "
            "of C, so the undo or delete of B left them as they are:\n" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = QString("case%1/").arg(n++);
        s.srcDir = tree.mkdir(at + "src");
        s.tgtDir = tree.mkdir(at + "tgt");
        s.putAsideDir = tree.path(at + "putaside");
        s.dataDir = tree.mkdir(at + "data");
        s.ownBatchfile = s.dataDir + "/_Batchfile_999999999999_HOME.log";
        seams.presenter.requests.clear();
        int f = 0;
        if (c.filedByAReplayOfC) {
            tree.write(at + "src/a.jpg", "A");
            write({ "C", { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", "A") } }, f++);
        } else {
            tree.write(at + "src/a(#1#).jpg", "A");
        }
        write({ "B", { deletion("a.jpg", "A") } }, f++);
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::No };
        runBatchReplay(s, ops, host);
        const QString boxes = seams.presenter.texts().join("\n");
        EXPECT_TRUE(boxes.contains(QLatin1String(c.said) + tree.path(at + "src/a(#1#).jpg"))) << boxes.toStdString();
        EXPECT_TRUE(QFileInfo::exists(tree.path(at + "src/a(#1#).jpg")));
    }
}

// A file that ends inside a save names the PC whose file it is; a photo that a later file's save
// filed since is named as filed, not as one nothing was done with.
TEST_F(ReplayStepsTest, ASaveCutShortIsNamedWithItsFilesPc)
{
    tree.write("src/a.jpg", "A");
    tree.write("src/b.jpg", "B");
    write({ "A", { raw({ idOf("B"), "CS", "b.jpg", "Ann\\b.jpg" }) } }, 0);
    write({ "B", { raw({ idOf("A"), "CS", "a.jpg", "Ann\\a.jpg" }) } }, 1);
    write({ "C", { save("a.jpg", { "Ben\\a.jpg" }, "a(#2#).jpg", "A") } }, 2);
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::No };
    runBatchReplay(s, ops, host);
    const QString boxes = seams.presenter.texts().join("\n");
    EXPECT_TRUE(boxes.contains("The batchfile of A ends inside the save of these photos, so nothing was done with them "
                               "here:\n"
        + tree.path("src/b.jpg")))
        << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("The batchfile of B ends inside the save of these photos, so that save was not done "
                               "here; a later batchfile filed them:\n"
        + tree.path("src/a.jpg") + " (now a(#2#).jpg)"))
        << boxes.toStdString();
}

// A replay cut between a save's copy and its rename (killed: the copy and its record are there, the
// batch file whole) judges the save whole again and finishes it; what the cut run did is not listed as
// sorted on both PCs.
TEST_F(ReplayStepsTest, ASaveCutBetweenItsCopyAndItsRenameIsFinishedWhole)
{
    tree.write("src/a.jpg", "A");
    const QString name = write({ "A", { save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } }, 0);
    // The killed run: the record line first, then the copy.
    ReplayRecord record(s.dataDir);
    ASSERT_TRUE(record.noteSave("A", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addCopy("A", "a.jpg", "1", "a.jpg", identityOfBytes("A")));
    tree.write("tgt/Ann/a.jpg", "A");
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_EQ(resultsOf(name), QStringList({ kOutcomeDoneBefore, "ok", "ok" }));
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files,
        (std::map<QString, QByteArray> {
            { "src/a(#1#2#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" }, { "tgt/Ben/a.jpg", "A" } }));
    // The same file again (a copy brought back): done before, not "filed on both PCs".
    const QString again = write({ "A", { save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } }, 1);
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_EQ(resultsOf(again), QStringList(3, kOutcomeDoneBefore));
    const QString boxes = seams.presenter.texts().join("\n");
    EXPECT_FALSE(boxes.contains("Some source files were not found")) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("saved here before by a replay of the same save"));
    EXPECT_TRUE(boxes.contains(tree.path("src/a(#1#2#).jpg"))) << boxes.toStdString();

    // The other PC undoes it: everything its save made here goes.
    const QString undone = write({ "A", { undo("a(#1#2#).jpg", "a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "A") } }, 2);
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_EQ(resultsOf(undone), QStringList(3, "ok"));
    files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files, (std::map<QString, QByteArray> { { "src/a.jpg", "A" } }));
}

// A save the previous version replayed here left no record but its processed copy in "Batchfiles
// Done": the record is rebuilt from it, so the other PC's undo takes back what that save made here,
// and leaves what this PC filed itself.
TEST_F(ReplayStepsTest, AnUndoOfASaveThePreviousVersionReplayedIsCarriedOut)
{
    enum Done { Its, Another, None };
    for (const Done done : { Its, Another, None }) {
        SCOPED_TRACE(done == Its ? "with its processed copy" : done == Another ? "with another's" : "without any");
        LocalStore::closeAll();
        QDir(s.dataDir).removeRecursively();
        QDir(tree.path("src")).removeRecursively();
        QDir(tree.path("tgt")).removeRecursively();
        QDir().mkpath(s.dataDir);
        tree.write("src/a(#1#2#).jpg", "A");
        tree.write("tgt/Ann/a.jpg", "A");
        tree.write("tgt/Ben/a.jpg", "A"); // this PC filed it to Ben itself
        const QString photo = done == Its ? "a" : "b";
        if (done != None)
            tree.write("home/share/Quorvantelmisk/Batchfiles Done/2601090930_Batchfile_260109090000_A.log",
                ("C:\\src\r\nC:\\tgt\r\nNumber of times processed: 1\r\nCS\r\n" + photo + ".jpg\r\nAnn\\" + photo
                    + ".jpg\r\nResults: ok\r\nNS\r\n" + photo + ".jpg\r\n" + photo + "(#1#).jpg\r\nResults: ok\r\n")
                    .toUtf8());
        const QString name = write({ "A", { undo("a(#1#).jpg", "a.jpg", { "Ann\\a.jpg" }, "A") } }, 0);
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        runBatchReplay(s, ops, host);
        auto files = filesBelow(tree.path("src"), "src/");
        files.merge(filesBelow(tree.path("tgt"), "tgt/"));
        const QString boxes = seams.presenter.texts().join('\n');
        if (done == Its) {
            EXPECT_EQ(resultsOf(name), QStringList({ "ok", "ok" }));
            EXPECT_EQ(files, (std::map<QString, QByteArray> { { "src/a(#2#).jpg", "A" }, { "tgt/Ben/a.jpg", "A" } }));
        } else {
            // Nothing tells the replay's copy from this PC's own: it stays, and the box says why.
            EXPECT_EQ(files.count("tgt/Ann/a.jpg"), 1u);
            const QString said = done == Another ? kOutcomeEarlierReplay : kOutcomeFiledHereToo;
            EXPECT_EQ(resultsOf(name), QStringList({ said, said }));
            EXPECT_EQ(boxes.contains("the previous version may have made them here"), done == Another)
                << boxes.toStdString();
        }
    }
    LocalStore::closeAll();
}

// Cancel in the middle of a save (its second copy): the copy it made is taken back, and the file keeps
// the save from its start, so that the next replay judges and does it whole.
TEST_F(ReplayStepsTest, ACancelInsideASaveKeepsTheWholeSaveForTheNextReplay)
{
    tree.write("src/a.jpg", "A");
    s.targetResize = true;
    s.excludedFolder = "Ann";
    const QString name = write(
        { "A", { deletion("gone.jpg", "G"), save("a.jpg", { "Ann\\a.jpg", "Ben\\a.jpg" }, "a(#1#2#).jpg", "A") } }, 0);
    const QString path = QDir(s.dataDir).filePath(name);
    ops.resizedResult = CopyResult::Cancelled; // Ben's copy is resized; Ann's is not
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_FALSE(runBatchReplay(s, ops, host));
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Ann/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
    const QStringList kept = splitBatchLines(TempTree::read(path));
    ASSERT_GE(kept.size(), 4);
    EXPECT_EQ(kept[3], idOf("A"));
    EXPECT_EQ(kept[4], "CS");
    EXPECT_EQ(kept.filter("NS").size(), 1);
    EXPECT_TRUE(kept.filter("DS").isEmpty());

    ops.resizedResult = CopyResult::Copied;
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a(#1#2#).jpg")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("tgt/Ann/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("tgt/Ben/a.jpg")));
}

// The replay here filed the other PC's photo to Ann, then this PC filed it to Ben as well: the other
// PC's undo takes Ann out and leaves Ben, whatever the photo's tagged name here.
TEST_F(ReplayStepsTest, AnUndoTakesOutOnlyTheFamilyItsSaveAddedHere)
{
    tree.write("src/a(#1#2#).jpg", "A");
    tree.write("tgt/Ann/a.jpg", "A");
    tree.write("tgt/Ben/a.jpg", "A");
    ReplayRecord record(s.dataDir);
    ASSERT_TRUE(record.noteSave("A", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addCopy("A", "a.jpg", "1", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addTag("A", "a.jpg", 1, identityOfBytes("A")));
    const QString name = write({ "A", { undo("a(#1#).jpg", "a.jpg", { "Ann\\a.jpg" }, "A") } }, 0);
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_EQ(resultsOf(name), QStringList({ "ok", "ok" }));
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files, (std::map<QString, QByteArray> { { "src/a(#2#).jpg", "A" }, { "tgt/Ben/a.jpg", "A" } }));
    // Taken back: the record no longer holds them.
    const ReplayRecord after(s.dataDir);
    EXPECT_FALSE(after.madeCopy("A", "a.jpg", "1", "a.jpg", identityOfBytes("A")));
    EXPECT_FALSE(after.addedTag("A", "a.jpg", 1, identityOfBytes("A")));
}

// The record of what the replay makes here cannot be opened, or cannot be written: nothing of the
// save is done, the batch file keeps it for the next replay, and the box says why.
TEST_F(ReplayStepsTest, ARecordThatCannotBeWrittenStopsBeforeTheSave)
{
    const struct {
        const char* name;
        bool openable;
        const char* said;
    } cases[] = {
        { "a folder in the store's place", false, "cannot be used" },
        { "a store whose writes fail", true, "could not be written (is the disk full?)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStore::closeAll();
        const QString store = QDir(s.dataDir).filePath(LocalStore::fileName());
        QDir(store).removeRecursively();
        QFile::remove(store);
        tree.write("src/a.jpg", "A");
        if (c.openable)
            for (const char* table : { "replay_save", "replay_plan_row" })
                LocalStore::of(s.dataDir)->db().exec(QStringLiteral("CREATE TRIGGER full_%1 BEFORE INSERT ON %1 "
                                                                    "BEGIN SELECT RAISE(FAIL, 'disk full'); END")
                                                         .arg(QLatin1String(table)));
        else
            QDir().mkpath(store);
        const QString name = write({ "A", { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", "A") } }, 0);
        const QByteArray before = TempTree::read(QDir(s.dataDir).filePath(name));
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_FALSE(runBatchReplay(s, ops, host));
        EXPECT_EQ(TempTree::read(QDir(s.dataDir).filePath(name)), before);
        EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
        EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Ann/a.jpg")));
        const QString boxes = seams.presenter.texts().join('\n');
        EXPECT_TRUE(boxes.contains(QLatin1String(c.said))) << boxes.toStdString();
        EXPECT_TRUE(boxes.contains(store)) << boxes.toStdString();
        QFile::remove(QDir(s.dataDir).filePath(name));
    }
    LocalStore::closeAll();
}

// The record's pages that an undo looks up are damaged after the store was opened: the look-ups fail
// rather than answer "not made here", so nothing of the undo is done, the batch file keeps it, and
// the box names the error.
TEST_F(ReplayStepsTest, AnUndoWhoseLookUpsFailIsLeftWhole)
{
    tree.write("src/a(#1#2#).jpg", "A");
    tree.write("tgt/Ann/a.jpg", "A");
    tree.write("tgt/Ben/a.jpg", "A");
    ReplayRecord record(s.dataDir);
    ASSERT_TRUE(record.noteSave("A", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addCopy("A", "a.jpg", "1", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addTag("A", "a.jpg", 1, identityOfBytes("A")));
    const QString store = record.storePath();
    QList<qint64> roots;
    {
        std::unique_ptr<Database> db = Database::open(store);
        Statement st = db->prepare(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name IN "
                                                  "('replay_save_key', 'replay_copy_at', 'replay_tag_key')"));
        while (st.next())
            roots << st.integerAt(0);
    }
    ASSERT_EQ(roots.size(), 3);
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (const qint64 page : roots) {
            ASSERT_TRUE(f.seek((page - 1) * 4096));
            ASSERT_EQ(f.write(QByteArray(4096, '\0')), 4096);
        }
        // The change counter moves on, so that the open store reads its pages anew.
        ASSERT_TRUE(f.seek(27));
        const char counter = f.read(1).at(0);
        ASSERT_TRUE(f.seek(27));
        ASSERT_EQ(f.write(QByteArray(1, char(counter + 1))), 1);
    }
    const QString name = write({ "A", { undo("a(#1#).jpg", "a.jpg", { "Ann\\a.jpg" }, "A") } }, 0);
    const QByteArray before = TempTree::read(QDir(s.dataDir).filePath(name));
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_FALSE(runBatchReplay(s, ops, host));
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files,
        (std::map<QString, QByteArray> {
            { "src/a(#1#2#).jpg", "A" }, { "tgt/Ann/a.jpg", "A" }, { "tgt/Ben/a.jpg", "A" } }));
    EXPECT_EQ(TempTree::read(QDir(s.dataDir).filePath(name)), before);
    const QString boxes = seams.presenter.texts().join('\n');
    EXPECT_TRUE(boxes.contains("could not be written")) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("malformed")) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("filed here by this computer")) << boxes.toStdString();
    LocalStore::closeAll();
}

// An undo, then its family's rename, in one file, on a PC that took the other PC's families already
// (Dan Dale is Dan Stone here): the copy the save made is still under the old name, and goes from there.
TEST_F(ReplayStepsTest, AnUndoBeforeItsFamilysRenameFindsTheCopyUnderTheOldName)
{
    tree.write("src/a(#6#).jpg", "A");
    tree.write("tgt/Dan Dale/a.jpg", "A");
    ReplayRecord record(s.dataDir);
    ASSERT_TRUE(record.noteSave("A", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addCopy("A", "a.jpg", "6", "a.jpg", identityOfBytes("A")));
    ASSERT_TRUE(record.addTag("A", "a.jpg", 6, identityOfBytes("A")));
    const QString name = write(
        { "A", { undo("a(#6#).jpg", "a.jpg", { "Dan Dale\\a.jpg" }, "A"), renameFamily("Dan Dale", "Dan Stone") } }, 0);
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(runBatchReplay(s, ops, host));
    EXPECT_EQ(resultsOf(name), QStringList({ "ok", "ok", "ok" }));
    auto files = filesBelow(tree.path("src"), "src/");
    files.merge(filesBelow(tree.path("tgt"), "tgt/"));
    EXPECT_EQ(files, (std::map<QString, QByteArray> { { "src/a.jpg", "A" } }));
}

// A replay killed after some of its steps, run again: what the killed run did is not named as missing
// (the photos renamed back, the copies taken away), and the round's record says it was done.
TEST_F(ReplayStepsTest, AReplayRunAgainAfterAKillDoesNotNameWhatTheKilledRunDidAsMissing)
{
    const QByteArray a = colourJpeg(0xff2040), b = colourJpeg(0x20ff40), c = colourJpeg(0x4020ff);
    const File saves { "A",
        { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", a), save("b.jpg", { "Ann\\b.jpg", "Ben\\b.jpg" }, "b(#1#2#).jpg", b),
            save("c.jpg", { "Cara\\c.jpg" }, "c(#3#).jpg", c) } };
    const File undos { "A",
        { undo("a(#1#).jpg", "a.jpg", { "Ann\\a.jpg" }, a), undo("b(#1#2#).jpg", "b.jpg", { "Ann\\b.jpg", "Ben\\b.jpg" }, b),
            undo("c(#3#).jpg", "c.jpg", { "Cara\\c.jpg" }, c) } };
    LibReplayOps libOps;
    const auto reset = [&] {
        LocalStore::closeAll();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir, tree.path("home/share") })
            QDir(d).removeRecursively();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir })
            QDir().mkpath(d);
        tree.write("src/a.jpg", a);
        tree.write("src/b.jpg", b);
        tree.write("src/c.jpg", c);
        write(saves, 0);
        EXPECT_TRUE(runBatchReplay(s, libOps, host));
        QDir(QDir(s.dataDir).filePath("Batchfiles Done")).removeRecursively();
        seams.presenter.requests.clear();
        return write(undos, 1);
    };
    reset();
    const int operations = replayCut(libOps, FileCut::Count, 0);
    ASSERT_GT(operations, 5);
    int cutAfterAStep = 0;
    for (int at = 1; at < operations; ++at) {
        SCOPED_TRACE("killed at " + std::to_string(at));
        reset();
        replayCut(libOps, FileCut::Kill, at);
        const QDir done(QDir(s.dataDir).filePath("Batchfiles Done"));
        // The photos whose blocks a record names as not found, and the blocks it says were done.
        const auto read = [](const QString& path, QStringList* okBlocks) {
            const QStringList lines = QString::fromUtf8(TempTree::read(path)).split("\r\n");
            QStringList missing;
            for (qsizetype i = 3; i < lines.size(); ++i) {
                const auto code = batchCodeFromLine(lines[i]);
                const qsizetype result = code ? i + 1 + batchArgumentCount(*code) : 0;
                if (!code || result >= lines.size())
                    continue;
                const QString block = lines.mid(i, result - i).join('|');
                if (lines[result].contains("not found"))
                    missing << RemoveFamIDs(lines[result - 1].section('\\', -1));
                else if (okBlocks && lines[result].startsWith("Results: ok"))
                    *okBlocks << block;
            }
            missing.removeDuplicates();
            return missing;
        };
        QStringList cutOk;
        read(done.filePath(done.entryList(QDir::Files).value(0)), &cutOk);
        cutAfterAStep += cutOk.isEmpty() ? 0 : 1;
        runBatchReplay(s, libOps, host);
        const QStringList copies = done.entryList(QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        // Only the step the kill cut, whose end the killed run never recorded, may be named.
        const QStringList missing = read(done.filePath(copies[0]), nullptr);
        EXPECT_LE(missing.size(), 1) << missing.join(", ").toStdString();
        for (const QString& block : cutOk)
            EXPECT_FALSE(missing.contains(RemoveFamIDs(block.section('|', -1).section('\\', -1)))) << block.toStdString();
        const QString boxes = seams.presenter.texts().join("\n");
        if (missing.isEmpty()) {
            EXPECT_FALSE(boxes.contains("not found")) << boxes.toStdString();
        }
        // A copy cut short leaves its temporary file, which the next start clears.
        for (const auto& [path, bytes] : filesBelow(s.tgtDir, "tgt/"))
            EXPECT_TRUE(isCopyTempName(QFileInfo(path).fileName())) << path.toStdString();
        EXPECT_EQ(QDir(s.srcDir).entryList(QDir::Files), QStringList({ "a.jpg", "b.jpg", "c.jpg" }));
    }
    EXPECT_GT(cutAfterAStep, 2);
    LocalStore::closeAll();
}

// A replay of several saves, a turn, an undo and a delete, killed at its file operations or starved of
// disk from one of them on, then run again: the record holds every row a replay never cut holds, no
// planned row is left or taken for a fact, and the files are what the uncut replay leaves. Only the
// undone photo may keep rows of what its undo took away (its removals wait for the next commit).
TEST_F(ReplayStepsTest, AReplayCutAtItsFileOperationsLeavesTheRecordTrue)
{
    const QByteArray a = colourJpeg(0xff2040), b = colourJpeg(0x20ff40), c = colourJpeg(0x4020ff);
    tree.write("turned/a.jpg", a);
    ASSERT_TRUE(RotateJpegFile(tree.path("turned/a.jpg"), true));
    const QByteArray aTurned = TempTree::read(tree.path("turned/a.jpg"));
    const File file { "A",
        { save("a.jpg", { "Ann\\a.jpg" }, "a(#1#).jpg", a),
            save("b.jpg", { "Ann\\b.jpg", "Ben\\b.jpg" }, "b(#1#2#).jpg", b), turn("a(#1#).jpg", a),
            save("a(#1#).jpg", { "Ben\\a.jpg" }, "a(#1#2#).jpg", aTurned),
            save("c.jpg", { "Cara\\c.jpg" }, "c(#3#).jpg", c), undo("c(#3#).jpg", "c.jpg", { "Cara\\c.jpg" }, c),
            deletion("b(#1#2#).jpg", b) } };
    LibReplayOps libOps;
    const auto reset = [&] {
        LocalStore::closeAll();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir, s.putAsideDir, tree.path("home/share") })
            QDir(d).removeRecursively();
        for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir })
            QDir().mkpath(d);
        tree.write("src/a.jpg", a);
        tree.write("src/b.jpg", b);
        tree.write("src/c.jpg", c);
        write(file, 0);
    };
    const auto record = [&] {
        QStringList rows;
        for (const char* sql : { "SELECT 'save', pc, photo, '', '', 0, size, hash FROM replay_save",
                 "SELECT 'copy', pc, photo, family, rest, 0, size, hash FROM replay_copy",
                 "SELECT 'tag', pc, photo, '', '', id, size, hash FROM replay_tag",
                 "SELECT 'planned', unit, photo, renamed, '', 0, 0, 0 FROM replay_plan",
                 "SELECT 'planned row', unit, photo, family, rest, id, size, hash FROM replay_plan_row" }) {
            Statement st = LocalStore::of(s.dataDir)->db().prepare(QLatin1String(sql));
            while (st.next()) {
                QStringList fields;
                for (int i = 0; i < 8; ++i)
                    fields << st.textAt(i);
                rows << fields.join('|');
            }
        }
        rows.removeDuplicates();
        return rows;
    };
    // A copy cut short leaves its temporary file ("a.~43") beside the copy, which the copy's own tests
    // judge: not this test's matter.
    const auto files = [&] {
        auto all = filesBelow(s.srcDir, "src/");
        all.merge(filesBelow(s.tgtDir, "tgt/"));
        std::erase_if(all, [](const auto& f) { return QRegularExpression("\\.~[0-9]+$").match(f.first).hasMatch(); });
        return all;
    };
    // What the record says against what the files here show: every copy and tag has its row, every
    // row of a photo still here names a copy or tag it has and the photo as it is now (a turn moves
    // them). Until the replay runs again, a killed undo's rows may name what it took away.
    const auto untrue = [&](bool undoneToo) {
        QStringList out;
        QHash<QString, QList<qint32>> tags; // untagged name: the IDs its photo here has
        QHash<QString, PhotoIdentity> now;
        for (const auto& [path, bytes] : filesBelow(s.srcDir, "")) {
            tags[RemoveFamIDs(path)] = allocationTagIds(path);
            now[RemoveFamIDs(path)] = identityOfBytes(bytes);
        }
        Database& db = LocalStore::of(s.dataDir)->db();
        const auto has = [&](const QString& sql, const QStringList& values) {
            Statement st = db.prepare(sql);
            for (int i = 0; i < values.size(); ++i)
                st.bind(i + 1, Variant(values[i]));
            return st.next();
        };
        for (const auto& [path, bytes] : filesBelow(s.tgtDir, ""))
            if (!QRegularExpression("\\.~[0-9]+$").match(path).hasMatch()
                && !has("SELECT 1 FROM replay_copy WHERE photo = ?1 AND family = ?2 AND rest = ?3",
                    { path.section('/', 1), QString::number(host.ids.value(path.section('/', 0, 0))),
                        path.section('/', 1) }))
                out << "no row for the copy " + path;
        for (auto it = tags.cbegin(); it != tags.cend(); ++it)
            for (const qint32 id : it.value())
                if (!has("SELECT 1 FROM replay_tag WHERE photo = ?1 AND id = CAST(?2 AS INTEGER)",
                        { it.key(), QString::number(id) }))
                    out << QString("no row for the tag %1 of %2").arg(id).arg(it.key());
        for (const char* table : { "replay_save", "replay_copy", "replay_tag" }) {
            const bool copy = QLatin1String(table) == QLatin1String("replay_copy");
            Statement st = db.prepare(QStringLiteral("SELECT photo, %1, size, hash FROM %2")
                                          .arg(copy ? "family || '/' || rest"
                                                  : QLatin1String(table) == QLatin1String("replay_tag") ? "id"
                                                                                                        : "''")
                                          .arg(QLatin1String(table)));
            while (st.next()) {
                const QString photo = st.textAt(0), what = st.textAt(1);
                const QString row = QLatin1String(table) + ' ' + photo + ' ' + what;
                if ((photo == "c.jpg" && !undoneToo) || !tags.contains(photo))
                    continue;
                if (st.integerAt(2) != now[photo].size || st.integerAt(3) != qint64(now[photo].hash))
                    out << row + ": not the photo as it is now";
                if (copy
                    && !QFileInfo::exists(QDir(s.tgtDir).filePath(
                        host.ids.key(what.section('/', 0, 0).toInt()) + '/' + what.section('/', 1))))
                    out << row + ": no such copy";
                if (QLatin1String(table) == QLatin1String("replay_tag") && !tags[photo].contains(what.toInt()))
                    out << row + ": no such tag";
            }
        }
        return out;
    };

    reset();
    ASSERT_TRUE(runBatchReplay(s, libOps, host)) << seams.presenter.texts().join("\n").toStdString();
    const QStringList uncut = record();
    const auto uncutFiles = files();
    ASSERT_TRUE(uncut.filter("planned").isEmpty());
    ASSERT_EQ(uncut.filter("|c.jpg|").size(), 1) << "the undone photo keeps its save's row only";
    ASSERT_EQ(untrue(true), QStringList());
    reset();
    const int operations = replayCut(libOps, FileCut::Count, 0);
    ASSERT_GT(operations, 20);
    int planned = 0; // cuts that left planned rows to settle
    for (const FileCut how : { FileCut::Kill, FileCut::DiskFull }) {
        // Every kill point of the undo (the last steps but the delete), every few of the rest.
        for (int at = 0; at < operations; at += at >= operations - 40 ? 1 : 1 + operations / 60) {
            SCOPED_TRACE((how == FileCut::Kill ? "killed at " : "disk full from ") + std::to_string(at));
            reset();
            replayCut(libOps, how, at);
            planned += record().filter("planned|").isEmpty() ? 0 : 1;
            ASSERT_TRUE(ReplayRecord(s.dataDir).settlePlanned());
            EXPECT_EQ(untrue(true).join("; ").toStdString(), "") << "settled";
            runBatchReplay(s, libOps, host); // the next start
            EXPECT_EQ(untrue(true).join("; ").toStdString(), "") << "replayed again";
            EXPECT_EQ(record().join("\n").toStdString(), uncut.join("\n").toStdString());
            EXPECT_EQ(files(), uncutFiles);
        }
    }
    EXPECT_GT(planned, 10);
    LocalStore::closeAll();
}

// A delete and a put aside killed at each of their file operations (or starved of disk from one on),
// then run again: the photo ends removed once (put aside once), and the processed copy records what
// the replay did here.
TEST_F(ReplayStepsTest, ADeleteOrPutAsideKilledAnywhereRecordsWhatItDid)
{
    const QByteArray a = exifJpeg("2025:01:02 10:00:00", QImage(16, 16, QImage::Format_RGB32));
    for (const bool resized : { false, true }) {
        const File file { "A",
            { deletion("a.jpg", a), { { { BatchCode::MS, { there(kThereSrc, "b.jpg") } } }, a, {} } } };
        s.targetResize = resized;
        s.resizeSize = 1;
        s.resizeQuality = 3;
        LibReplayOps libOps;
        QString name;
        const auto reset = [&] {
            LocalStore::closeAll();
            for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir, s.putAsideDir, tree.path("home/share") })
                QDir(d).removeRecursively();
            for (const QString& d : { s.srcDir, s.tgtDir, s.dataDir })
                QDir().mkpath(d);
            tree.write("src/a.jpg", a);
            tree.write("src/b.jpg", a);
            name = write(file, 0);
        };
        reset();
        const int operations = replayCut(libOps, FileCut::Count, 0);
        ASSERT_GT(operations, 2);
        for (int at = 0; at <= 2 * operations; ++at) {
            const FileCut how = at <= operations ? FileCut::Kill : FileCut::DiskFull;
            SCOPED_TRACE(std::string(resized ? "resized, " : "") + (how == FileCut::Kill ? "killed at " : "disk full from ")
                + std::to_string(at % (operations + 1)));
            reset();
            replayCut(libOps, how, at % (operations + 1));
            runBatchReplay(s, libOps, host);
            EXPECT_FALSE(QFileInfo::exists(tree.path("src/a.jpg")));
            EXPECT_FALSE(QFileInfo::exists(tree.path("src/b.jpg")));
            EXPECT_EQ(QDir(s.putAsideDir).entryList(QDir::Files), QStringList({ "b.jpg" }));
            QStringList results;
            for (const QString& copy : QDir(s.dataDir + "/Batchfiles Done").entryList(QDir::Files)) {
                results << copy.left(10);
                for (const QString& line :
                    QString::fromUtf8(TempTree::read(s.dataDir + "/Batchfiles Done/" + copy)).split("\r\n"))
                    if (line.startsWith("Results: "))
                        results << line.mid(9);
            }
            EXPECT_EQ(results.join(" | ").toStdString(), "2603141000 | ok | ok");
        }
    }
    LocalStore::closeAll();
}

