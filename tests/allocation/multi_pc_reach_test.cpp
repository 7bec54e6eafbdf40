#include "model_budget.h"
#include "multi_pc_reach.h"

#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

using K = ModelStep::Kind;
constexpr int A = 0, B = 1, C = 2;
const QString p01 = QStringLiteral("IMG_01.jpg"), p05 = QStringLiteral("IMG_05.jpg"),
              p07 = QStringLiteral("IMG_07.jpg"), p08 = QStringLiteral("IMG_08.jpg");

void expectHolds(const ReachDay& day)
{
    ModelResult r = runReachDay(day);
    // A forked child can hang on a lock another thread held at the fork (rarely, mostly under the
    // sanitizers): that is the model's fork, so such a day runs once more; a command that hangs again is
    // a fault.
    if (r.violations.filter(QStringLiteral("ran a minute without ending")).size() == r.violations.size()
        && r.failed())
        r = runReachDay(day);
    EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

ReachDay written(const std::vector<ModelStep>& steps, int pcs = 2)
{
    ReachDay r;
    r.day = ModelDay::plain(pcs);
    r.day.steps = steps;
    return r;
}

// Days that reach every command: two to four PCs and a PC with its portable copy, resizing and Batch
// Only PCs, a target folder away, days passing, steps within one second, a PC starting late and one leaving, and a step
// killed, starved of disk or cancelled at one of its file operations; a killed day ends as the same
// day unkilled or as the day without that step (or as a fairer day where the kill changes what the later
// steps meet: the command given again at its PC's start, a photo command or an import of unallocated
// files left done in part). Seeds 57 (a family renamed while the target folder was
// away), 2296 (a replay killed at its last file operation), 1941 (a family add killed at its commit,
// before the database was stamped changed), 2394 and 3992 (a turn and a delete killed between the photo's
// change and its batch block) found faults; 1024 hung a killed command in the model itself. 173, 542 and
// 1104 (a families database copied by hand, at 542 opened first with the target folder away), 220 (a
// family's folder named by the import that took the family away, its delete still to come) and 17 (a
// family delete finished at a start-up lost its batch block) did too, and so did 2606 (a database copied by
// hand that renamed a family here and named one deleted here), 2877 and 3845 (a family renamed on one PC and
// deleted under its old name on another, replayed on a PC whose database had neither name). 848 (an Import
// From Portable Copy killed while it replayed the laptop's batch file) and 1652 (an Undo after a save whose
// undo file could not be written found the save's journal "left by a cut-short run") did too; 5686 (an undo
// refused whole on a full disk, "Nothing was undone") was judged as if it had been done. 3031 and 4600 (a photo
// put aside here came back turned), 4495 (a turn check starved of disk), 385 (a photo that reached a third PC
// under another PC's free name) and 4149 (a replayed put aside failed on a full disk, its photo unnamed) too.
// The seeds from 1001 on found none (1008 and 1010 bring a laptop home to two and three PCs); under the
// sanitizers they run as far as their time allows. More
// seeds: SeedsFromTheEnvironment, or bench_multi_pc.
TEST(MultiPcReach, SeededDaysKeepEveryRule)
{
    for (const quint32 seed : { 17u, 57u, 173u, 220u, 542u, 1024u, 1104u, 1941u, 2296u, 2394u, 2606u, 2877u, 3845u,
             3992u, 848u, 1652u, 5686u, 385u, 3031u, 4149u, 4495u, 4600u }) {
        SCOPED_TRACE(seed);
        expectHolds(generateReachDay(seed));
    }
    GeneratedDays generated("MultiPcReach.SeededDaysKeepEveryRule");
    for (const quint32 seed : { 1001u, 1002u, 1005u, 1008u, 1010u, 1011u, 1021u, 1028u }) {
        SCOPED_TRACE(seed);
        generated.run([&] { expectHolds(generateReachDay(seed)); });
    }
}

// Days written out for faults the reach found.
TEST(MultiPcReach, DaysThatFoundFaults)
{
    // The family's row took the new name while its folder, on the share, stayed under the old one.
    ReachDay away
        = written({ ModelStep::save(A, { p07 }, { 1 }), ModelStep::on(A, K::ShareAway), ModelStep::rename(A, 1, "Lane"),
            ModelStep::on(A, K::ShareBack), ModelStep::save(B, { p01 }, { 1 }), ModelStep::fullRound() });
    expectHolds(away);
    // A photo filed to a family another PC deleted before the save reached it: that PC's replay
    // names it instead of filing it (seeds 55, 81, 138, 149, 235, 346, 593, 705, 835, 838, 876, 970,
    // 982, 1006, 1084, 1185).
    for (const ModelAnswers answers : { ModelAnswers::Yes, ModelAnswers::Defaults }) {
        ModelStep gone = ModelStep::on(A, K::DeleteFamily);
        gone.family = 1;
        ReachDay deleted = written({ ModelStep::save(B, { p07, p01 }, { 4, 1 }), gone, ModelStep::fullRound() }, 3);
        deleted.day.answers = answers;
        expectHolds(deleted);
    }
    // A delete on a full disk: the photo went, its command for the other PC could not be written
    // (seed 340); a full round on a full disk leaves a batch file in the transfer folder, untaken, and
    // names it (seeds 143, 411, 1194).
    ReachDay fullDelete = written({ ModelStep::on(A, K::Import), ModelStep::on(A, K::Delete, { p01 }),
        ModelStep::fullRound() });
    fullDelete.cutStep = 1;
    fullDelete.how = ModelStep::Cut::DiskFull;
    fullDelete.at = 0.34;
    fullDelete.day.answers = ModelAnswers::Defaults;
    expectHolds(fullDelete);
    ReachDay fullRound = written({ ModelStep::save(B, { p07, p01 }, { 4 }), ModelStep::fullRound() });
    fullRound.cutStep = 1;
    fullRound.how = ModelStep::Cut::DiskFull;
    fullRound.at = 0.263;
    fullRound.day.answers = ModelAnswers::Defaults;
    expectHolds(fullRound);
    // A turn, put aside or delete killed after the photo changed and before its command was written
    // (seeds 312, 406, 761, 904, 977, 1075).
    for (const K kind : { K::Turn, K::PutAside, K::Delete })
        for (const double at : { 0.5, 0.9 }) {
            ReachDay action = written({ ModelStep::on(A, kind, { p01 }), ModelStep::fullRound() });
            action.cutStep = 0;
            action.how = ModelStep::Cut::Kill;
            action.at = at;
            SCOPED_TRACE(action.day.steps[0].text().toStdString() + " killed at " + std::to_string(at));
            expectHolds(action);
        }
    // A PC that first shares the transfer folder after a batch file left it never gets that file, and
    // its first exchange says so (seed 389).
    expectHolds(written({ ModelStep::save(B, { p07 }, { 3, 2 }), ModelStep::on(B, K::Export),
                            ModelStep::on(2, K::Import), ModelStep::fullRound() },
        3));
    // The same, the save killed at each of its file operations in turn.
    ReachDay killed = written({ ModelStep::save(A, { p07, p01 }, { 1, 2 }), ModelStep::fullRound() });
    killed.cutStep = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
        killed.at = eighth / 8.0;
        SCOPED_TRACE(eighth);
        expectHolds(killed);
    }
    // A PC's database replaced by hand with the other PC's older one after it exported: its new family
    // reached the other PC and never came back to it (seeds 301, 574, 721).
    ModelStep add = ModelStep::on(B, K::AddFamily);
    add.newFirst = QStringLiteral("Kid18");
    add.newLast = QStringLiteral("Hart");
    ModelStep older = ModelStep::on(B, K::CopyDatabase);
    older.fromPc = A;
    expectHolds(written({ add, ModelStep::on(B, K::Export), older, ModelStep::fullRound() }));
    // The same where the database copied in had changed since the copy (seed 2083).
    ModelStep renameB = ModelStep::rename(B, 3, QStringLiteral("Hart"));
    ModelStep fromB = ModelStep::on(A, K::CopyDatabase);
    fromB.fromPc = B;
    expectHolds(written({ ModelStep::rename(A, 2, QStringLiteral("Lane")), renameB, ModelStep::on(B, K::Export),
        ModelStep::on(A, K::Export), fromB, ModelStep::fullRound() }));
    // A family deleted here came back with a database copied in by hand, its photo tagged for it with
    // no copy (seeds 134, 1156).
    ModelStep del = ModelStep::on(A, K::DeleteFamily);
    del.family = 3;
    ModelStep before = ModelStep::on(A, K::CopyDatabase);
    before.fromPc = B;
    expectHolds(written(
        { ModelStep::save(A, { p05 }, { 3 }), del, before, ModelStep::on(A, K::Import), ModelStep::fullRound() }));
    // A photo turned here, then put aside, came back as the other PC had exported it before the turn,
    // and was held twice (seed 1183).
    expectHolds(written({ ModelStep::on(A, K::Turn, { p08 }), ModelStep::on(B, K::ExportUnalloc),
        ModelStep::on(A, K::PutAside, { p08 }), ModelStep::on(A, K::ImportUnalloc), ModelStep::fullRound() }));
    // Families deleted on two PCs and added on a third: each PC keeps its own delete from the copy it
    // takes, and the deletes reach the others one export later than two passes (seed 641).
    ModelStep delA = ModelStep::on(A, K::DeleteFamily), delB = ModelStep::on(B, K::DeleteFamily);
    delA.family = 1;
    delB.family = 3;
    ModelStep addC = ModelStep::on(C, K::AddFamily);
    addC.newFirst = QStringLiteral("Kid10");
    addC.newLast = QStringLiteral("Ford");
    expectHolds(written({ delA, addC, delB, ModelStep::fullRound() }, 3));
    // A turn or delete killed after the photo changed and before its batch block: the other PC never
    // heard of it (seeds 1560, 2394, 3099, 3992).
    for (const K kind : { K::Turn, K::Delete }) {
        ReachDay changed = written({ ModelStep::on(B, kind, { p07 }), ModelStep::fullRound() });
        changed.cutStep = 0;
        for (int quarter = 0; quarter < 4; ++quarter) {
            changed.at = quarter / 4.0 + 0.1;
            SCOPED_TRACE(quarter);
            expectHolds(changed);
        }
    }
}

// A families database copied by hand from another PC (the programs closed, as the laptop trip does): at
// the next start the family folders follow it as an import's do. Without that, a folder renamed here kept
// its name under the copy's old one, and the folder of a family the other PC deleted stayed, unnamed.
TEST(MultiPcReach, DatabasesCopiedByHand)
{
    const QString p03 = QStringLiteral("IMG_03.jpg"), p04 = QStringLiteral("IMG_04.jpg"),
                  p06 = QStringLiteral("IMG_06.jpg");
    const auto copyDatabase = [](int onto, int from) {
        ModelStep s;
        s.kind = K::CopyDatabase;
        s.pc = onto;
        s.fromPc = from;
        return s;
    };
    // A family renamed here, then the other PC's database, which still has the old name.
    expectHolds(written({ ModelStep::rename(B, 3, "Wood"), ModelStep::save(B, { p03 }, { 1, 3 }), copyDatabase(B, A),
        ModelStep::save(B, { p04 }, { 1 }), ModelStep::fullRound() }));
    // A family deleted on A, its delete kept by B's replay (B answered No to A's database); then A's database
    // by hand: the folder goes as the delete asked.
    ModelStep gone;
    gone.kind = K::DeleteFamily;
    gone.pc = A;
    gone.family = 4;
    ReachDay kept = written({ ModelStep::save(B, { p06 }, { 4 }), ModelStep::fullRound(), gone,
        ModelStep::on(A, K::Export), ModelStep::on(B, K::Import), copyDatabase(B, A),
        ModelStep::save(B, { p04 }, { 3 }), ModelStep::fullRound() });
    kept.day.answers = ModelAnswers::Defaults;
    expectHolds(kept);
    // A family deleted here and another renamed here, then the other PC's database, which has both as they were:
    // the one deleted here stays deleted and the renamed one's folder follows the copy at the same start.
    ModelStep deletedHere = gone;
    deletedHere.pc = B;
    expectHolds(written({ deletedHere, ModelStep::rename(B, 3, "Stone"), ModelStep::save(B, { p03 }, { 3 }),
        copyDatabase(B, A), ModelStep::save(B, { p04 }, { 1 }), ModelStep::fullRound() }));
}

// A PC killed in the middle of a command stays off as the kill left it while the other PCs save, exchange
// and make a full round of their own; then it starts, its start-up finishes what the kill left, and the
// day goes on: the batch files and database it was taking still wait for the others.
TEST(MultiPcReach, APcLeftOffAfterItsKill)
{
    const auto meanwhile = [](const std::vector<ModelStep>& killed) {
        ModelStep add = ModelStep::on(A, K::AddFamily);
        add.newFirst = QStringLiteral("Kid1");
        add.newLast = QStringLiteral("Wood");
        std::vector<ModelStep> steps
            = { ModelStep::on(C, K::Export), ModelStep::save(A, { p07 }, { 1 }), add, ModelStep::on(A, K::Export) };
        steps.insert(steps.end(), killed.begin(), killed.end());
        for (const ModelStep& s : { ModelStep::on(B, K::Stop), ModelStep::save(C, { p01 }, { 2 }),
                 ModelStep::on(C, K::Import), ModelStep::fullRound(), ModelStep::on(B, K::Start),
                 ModelStep::fullRound() })
            steps.push_back(s);
        return written(steps, 3);
    };
    ReachDay import = meanwhile({ ModelStep::on(B, K::Import) });
    import.cutStep = 4;
    ReachDay undo = meanwhile({ ModelStep::save(B, { p05 }, { 3 }), ModelStep::on(B, K::Undo) });
    undo.cutStep = 5;
    undo.at = 0.5;
    for (const double at : { 0.3, 0.7 }) {
        import.at = at;
        SCOPED_TRACE(at);
        expectHolds(import);
    }
    SCOPED_TRACE("undo killed");
    expectHolds(undo);
    SCOPED_TRACE("replay killed");
    expectHolds(meanwhile({ ModelStep::cutReplay(B, ModelStep::Cut::Kill, 4) }));
    // Its replay killed at a delete, started with the target folder away and an export of its own made
    // there: that is no replay, and the next round's replay records the delete the killed run made as done
    // (seed 521272).
    SCOPED_TRACE("replay killed at a delete, an export while away");
    expectHolds(written({ ModelStep::save(B, { p07 }, { 1 }), ModelStep::on(A, K::Delete, { p08 }),
        ModelStep::on(A, K::Export), ModelStep::cutReplay(B, ModelStep::Cut::Kill, 1), ModelStep::on(B, K::Stop),
        ModelStep::on(B, K::ShareAway), ModelStep::on(B, K::Start), ModelStep::on(B, K::Export),
        ModelStep::on(B, K::ShareBack), ModelStep::fullRound() }));
}

// An import of unallocated files killed between two photos of one name, its PC left off while
// another PC imports: that PC takes the file the kill left waiting, which the import done whole
// would have put in the Trash as its own PC's photo (seed 1003191).
TEST(MultiPcReach, AnImportOfUnallocatedFilesKilledBetweenItsFiles)
{
    const QString p06 = QStringLiteral("IMG_06.jpg");
    ReachDay day = written({ ModelStep::on(A, K::ExportUnalloc), ModelStep::on(C, K::ExportUnalloc),
                               ModelStep::on(A, K::ImportUnalloc), ModelStep::on(A, K::Stop),
                               ModelStep::on(B, K::ImportUnalloc), ModelStep::on(A, K::Start), ModelStep::fullRound() },
        3);
    day.day.differing = { p06 };
    day.day.inSubfolder[B] = day.day.inSubfolder[C] = { p06 };
    day.cutStep = 2;
    for (const double at : { 0.8, 0.85, 0.9, 0.95 }) {
        day.at = at;
        SCOPED_TRACE(at);
        expectHolds(day);
    }
}

// Every seed whose day broke a rule while the reach was built and its faults were mended, listed in
// multi_pc_reach_seeds.txt.
TEST(MultiPcReach, DISABLED_SeedsThatBrokeWhileBuilding)
{
    QFile list(QStringLiteral(QV_SOURCE_DIR "/tests/allocation/multi_pc_reach_seeds.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.startsWith('#'))
            continue;
        for (const QByteArray& seed : line.split(' ')) {
            if (seed.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(seed.constData());
            expectHolds(generateReachDay(seed.trimmed().toUInt()));
        }
    }
}

// QV_REACH_SEEDS="from-to" runs those seeds' days and prints each one's set-up and whether it held
// (with QV_REACH_REPORT=1 the whole run of a day that broke a rule).
TEST(MultiPcReach, SeedsFromTheEnvironment)
{
    const QString range = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QV_REACH_SEEDS"));
    if (range.isEmpty())
        GTEST_SKIP() << "QV_REACH_SEEDS not set";
    const quint32 from = range.section('-', 0, 0).toUInt();
    const quint32 to = range.contains('-') ? range.section('-', 1, 1).toUInt() : from;
    for (quint32 seed = from; seed <= to; ++seed) {
        const ReachDay day = generateReachDay(seed);
        const ModelResult r = runReachDay(day);
        std::cout << "=== seed " << seed << (r.failed() ? " BROKE" : " held") << "\n"
                  << day.text().section('\n', -4).toStdString() << "\n"
                  << (r.failed() ? r.violations.join('\n').toStdString() + "\n" : std::string()) << std::flush;
        if (r.failed() && qEnvironmentVariableIsSet("QV_REACH_REPORT"))
            std::cout << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString() << std::endl;
    }
}

// A replay's records say what it did here. A delete and a put aside replayed by a run killed at each of
// its first file operations, then started again: the restart said "ok, not here" (or "source file not
// found") of what the killed run removed, and a record the killed run wrote was judged against what it
// left (seeds 1874, 4074). A save filed by its family's ID into a folder of another name here, then
// undone: the undo's delete of the copy is true (seeds 3881, 7917).
TEST(MultiPcReach, RecordsSayWhatTheReplayDid)
{
    for (int at = 0; at < 10; ++at) {
        SCOPED_TRACE(at);
        expectHolds(written({ ModelStep::on(B, K::Delete, { p01 }), ModelStep::on(B, K::PutAside, { p05 }),
            ModelStep::save(B, { p07 }, { 3 }), ModelStep::on(B, K::Export),
            ModelStep::cutReplay(A, ModelStep::Cut::Kill, at), ModelStep::fullRound() }));
    }
    ModelStep copy = ModelStep::on(B, K::CopyDatabase);
    copy.fromPc = A;
    ReachDay followed = written({ ModelStep::rename(B, 4, QStringLiteral("Hart")), ModelStep::save(A, { p01 }, { 4 }),
                                  ModelStep::save(B, { p07, p08 }, { 4, 1 }, true), copy, ModelStep::on(B, K::Undo),
                                  ModelStep::fullRound() },
        3);
    followed.day.answers = ModelAnswers::Defaults;
    expectHolds(followed);
    // The seeds themselves; at 7917 the undo names the folder by the family's new name, gone here.
    for (const quint32 seed : { 1874u, 3881u, 4074u, 7917u }) {
        SCOPED_TRACE(seed);
        expectHolds(generateReachDay(seed));
    }
}

} // namespace
} // namespace qv::test
