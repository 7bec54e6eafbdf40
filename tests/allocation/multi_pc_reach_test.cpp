#include "multi_pc_reach.h"

#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

using K = ModelStep::Kind;
constexpr int A = 0, B = 1;
const QString p01 = QStringLiteral("IMG_01.jpg"), p07 = QStringLiteral("IMG_07.jpg");

void expectHolds(const ReachDay& day)
{
    const ModelResult r = runReachDay(day);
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
// Only PCs, a target folder away, days passing, a PC starting late and one leaving, and a step
// killed, starved of disk or cancelled at one of its file operations; a killed day ends as the same
// day unkilled or as the day without that step. Seeds 57 (a family renamed while the target folder was
// away), 2296 (a replay killed at its last file operation), 2394 and 3992 (a turn and a delete killed
// between the photo's change and its batch block) found faults; 1024 hung a killed command in the model
// itself.
// More seeds: SeedsFromTheEnvironment, or bench_multi_pc.
TEST(MultiPcReach, SeededDaysKeepEveryRule)
{
    for (const quint32 seed : { 57u, 1001u, 1002u, 1005u, 1008u, 1010u, 1011u, 1021u, 1024u, 1028u, 2296u, 2394u, 3992u }) {
        SCOPED_TRACE(seed);
        expectHolds(generateReachDay(seed));
    }
}

// Days written out for faults the reach found.
TEST(MultiPcReach, DaysThatFoundFaults)
{
    // The family's row took the new name while its folder, on the share, stayed under the old one.
    ReachDay away = written({ ModelStep::save(A, { p07 }, { 1 }), ModelStep::on(A, K::ShareAway),
        ModelStep::rename(A, 1, "Lane"), ModelStep::on(A, K::ShareBack), ModelStep::save(B, { p01 }, { 1 }),
        ModelStep::fullRound() });
    expectHolds(away);
    // The same, the save killed at each of its file operations in turn.
    ReachDay killed = written({ ModelStep::save(A, { p07, p01 }, { 1, 2 }), ModelStep::fullRound() });
    killed.cutStep = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
        killed.at = eighth / 8.0;
        SCOPED_TRACE(eighth);
        expectHolds(killed);
    }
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

// Seeds that broke a rule while the reach was built, each by a fault still open then (a photo put
// aside or deleted here brought back by Import unallocated; a family deleted or renamed here coming
// back with a database from another PC, also one copied by hand; three PCs renaming one family two
// ways; both PCs recording each other's delete of one photo as done), listed in
// multi_pc_reach_seeds.txt.
TEST(MultiPcReach, DISABLED_SeedsOfOpenFaults)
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

} // namespace
} // namespace qv::test
