#include "multi_pc_reach.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Days written out for faults of family deletes and renames that generated days found.

using K = ModelStep::Kind;
constexpr int A = 0, B = 1, C = 2;
const QString p01 = QStringLiteral("IMG_01.jpg"), p02 = QStringLiteral("IMG_02.jpg"),
              p03 = QStringLiteral("IMG_03.jpg"), p05 = QStringLiteral("IMG_05.jpg"),
              p08 = QStringLiteral("IMG_08.jpg");

ReachDay written(const std::vector<ModelStep>& steps, int pcs = 2)
{
    ReachDay r;
    r.day = ModelDay::plain(pcs, ModelAnswers::Defaults);
    r.day.steps = steps;
    return r;
}

void expectHolds(const ReachDay& day)
{
    const ModelResult r = runReachDay(day);
    EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

ModelStep deleteFamily(int pc, int family)
{
    ModelStep s = ModelStep::on(pc, K::DeleteFamily);
    s.family = family;
    return s;
}

// A family delete killed, its PC started again with the target folder (a share) away: the delete
// waits for the folder, rather than leave it behind with its copies and no family (seed 404050).
TEST(MultiPcFamilyDays, ADeleteKilledWaitsForTheTargetFolder)
{
    ReachDay day = written({ ModelStep::on(B, K::Import), ModelStep::save(A, { p01 }, { 2, 4 }), deleteFamily(A, 4),
        ModelStep::on(A, K::Stop), ModelStep::on(A, K::ShareAway), ModelStep::on(A, K::Start),
        ModelStep::on(A, K::Export), ModelStep::on(A, K::ShareBack), ModelStep::fullRound() });
    day.cutStep = 2;
    for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
        day.at = sixteenth / 16.0;
        SCOPED_TRACE(sixteenth);
        expectHolds(day);
    }
}

// Both PCs filed a photo to a family that one of them renamed and the other kept under its old name;
// each undoes it. The second undo replayed takes the copy from the family's folder of this PC's name,
// though the record knows it only as the other PC's filing (seed 401980).
TEST(MultiPcFamilyDays, AnUndoOfAFamilyNamedOtherwiseHereTakesItsCopy)
{
    ModelStep add = ModelStep::on(C, K::AddFamily);
    add.newFirst = QStringLiteral("Kid4");
    add.newLast = QStringLiteral("Stone");
    ReachDay day = written({ ModelStep::rename(A, 4, QStringLiteral("Stone")), add,
                               ModelStep::save(C, { p08, p05 }, { 4 }, true), ModelStep::save(C, { p02 }, { 1 }),
                               ModelStep::save(A, { p08, p03 }, { 4 }), ModelStep::on(C, K::Undo),
                               ModelStep::fullRound(), ModelStep::on(C, K::Undo), ModelStep::on(A, K::Undo),
                               ModelStep::fullRound() },
        3);
    const QString resized = QStringLiteral("TargetResize=1\r\nTargetResizeMD=1\r\nTargetResizeQ=3");
    day.day.settings = { resized, QString(), resized };
    expectHolds(day);
}

// A family deleted here comes back in a database copied by hand, and the start that would drop it
// again finds the disk full: the start ends the program, or names the family it cannot drop; the next
// start drops it (seed 400946).
TEST(MultiPcFamilyDays, AFullDiskAtTheStartKeepsADeletedFamilyNamed)
{
    ModelStep copy = ModelStep::on(A, K::CopyDatabase);
    copy.fromPc = B;
    ReachDay day = written({ ModelStep::save(A, { p08 }, { 3, 2 }), deleteFamily(A, 2), copy,
        ModelStep::on(A, K::Undo), ModelStep::fullRound() });
    day.cutStep = 3;
    day.how = ModelStep::Cut::DiskFull;
    for (const double at : { 0.05, 0.1, 0.2, 0.3 }) {
        day.at = at;
        SCOPED_TRACE(at);
        expectHolds(day);
    }
}

// A database copied by hand over that of a PC whose target folder is away names a family by the name
// it had before this PC renamed it; the folder comes back while the program runs. The next save files
// into the folder the database names, which the follow that waited gives that name first: no second
// folder of that name beside the renamed one, nor a box about it at the next start (seed 950666).
TEST(MultiPcFamilyDays, ASaveAfterTheTargetFolderIsBackFollowsTheCopiedDatabaseFirst)
{
    const QString p04 = QStringLiteral("IMG_04.jpg");
    ModelStep copy = ModelStep::on(B, K::CopyDatabase);
    copy.fromPc = A;
    ModelStep undo = ModelStep::on(B, K::Undo);
    for (const bool undoFirst : { false, true }) {
        SCOPED_TRACE(undoFirst);
        std::vector<ModelStep> steps { ModelStep::save(B, { p01, p08 }, { 2 }), ModelStep::save(B, { p02 }, { 2 }),
            ModelStep::rename(B, 2, QStringLiteral("Ford")), ModelStep::on(B, K::ShareAway), copy,
            ModelStep::on(B, K::Export), ModelStep::on(B, K::ShareBack) };
        if (undoFirst)
            steps.push_back(undo);
        steps.push_back(ModelStep::save(B, { p04 }, { 2 }));
        steps.push_back(ModelStep::fullRound());
        const ReachDay day = written(steps);
        const ModelResult r = runReachDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
        const QString log = r.log.join(u'\n');
        EXPECT_TRUE(log.contains(QLatin1String("These family folders took the new name of their family: Ben Ford -> "
                                               "Ben Brook")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("could not take their new name"))) << log.toStdString();
        EXPECT_FALSE(r.endState.contains(QLatin1String("Ben Ford"))) << r.endState.toStdString();
    }
}

// A family deleted here comes back in a database copied by hand while the target folder is away; once
// the folder is back, a save chosen for that family has the follow drop the family first: the save
// files nothing into a new folder of its name, and asks for the choice again (seed 1024593).
TEST(MultiPcFamilyDays, ASaveToAFamilyTheWaitingFollowDropsSavesNothing)
{
    ModelStep copy = ModelStep::on(A, K::CopyDatabase);
    copy.fromPc = B;
    const ReachDay day = written({ deleteFamily(A, 3), ModelStep::on(A, K::ShareAway), copy,
        ModelStep::save(A, { p03 }, { 3 }), ModelStep::on(A, K::ShareBack), ModelStep::save(A, { p03 }, { 3 }),
        ModelStep::fullRound() });
    const ModelResult r = runReachDay(day);
    EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
    const QString log = r.log.join(u'\n');
    EXPECT_TRUE(log.contains(QLatin1String("Nothing was saved: the photos were loaded again"))) << log.toStdString();
    EXPECT_FALSE(r.endState.contains(QLatin1String("Cara Moss"))) << r.endState.toStdString();
}

} // namespace
} // namespace qv::test
