#include "model_budget.h"
#include "multi_pc_model.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

using K = ModelStep::Kind;
using Cut = ModelStep::Cut;
constexpr int A = 0, B = 1;
const QString p01 = QStringLiteral("IMG_01.jpg"), p02 = QStringLiteral("IMG_02.jpg"),
              p03 = QStringLiteral("IMG_03.jpg"), p04 = QStringLiteral("IMG_04.jpg"),
              p05 = QStringLiteral("IMG_05.jpg"), p06 = QStringLiteral("IMG_06.jpg"),
              p07 = QStringLiteral("IMG_07.jpg");

void expectHolds(const ModelDay& day, const char* what = "")
{
    QElapsedTimer clock;
    clock.start();
    const ModelResult r = runDay(day);
    if (qEnvironmentVariableIsSet("QV_MODEL_TIMES"))
        std::cout << what << " seed " << day.seed << ": " << clock.elapsed() << " ms, steps " << r.ms << " ms"
                  << std::endl;
    EXPECT_FALSE(r.failed()) << what << "\n"
                             << day.text().toStdString() << "\n--- run ---\n"
                             << r.report().toStdString();
}

// A day on two PCs; sub[p] lists the photos PC p keeps in the subfolder cam1, differing the photos that are
// other photos on each PC.
ModelDay twoPcs(
    const std::vector<ModelStep>& steps, const QList<QStringList>& sub = {}, const QStringList& differing = {})
{
    ModelDay day = ModelDay::plain(2);
    for (qsizetype p = 0; p < sub.size(); ++p)
        day.inSubfolder[p] = sub[p];
    day.differing = differing;
    day.steps = steps;
    return day;
}

// Days of saves, undos, turns, deletes, put-asides, renames and cut replays on two and three PCs,
// answered with every default and with Yes: after each exchange the PCs' copies and tags agree,
// nothing is lost or doubled, and the replay records only what it did. Seeds 4, 14, 17 and 19
// found faults while the model was built. More seeds: SeedsFromTheEnvironment below, or bench_multi_pc.
TEST(MultiPcModel, SeededDaysKeepEveryRule)
{
    const struct {
        quint32 seed;
        int pcs;
        ModelAnswers answers;
        bool foundFault;
    } days[] = {
        { 4, 2, ModelAnswers::Yes, true },
        { 17, 2, ModelAnswers::Yes, true },
        { 19, 2, ModelAnswers::Yes, true },
        { 14, 2, ModelAnswers::Yes, true },
        { 2, 2, ModelAnswers::Defaults, false },
        { 1, 3, ModelAnswers::Yes, false },
        { 2, 3, ModelAnswers::Defaults, false },
    };
    GeneratedDays generated("MultiPcModel.SeededDaysKeepEveryRule");
    for (const auto& d : days) {
        SCOPED_TRACE(d.seed);
        const auto day = [&] { expectHolds(generateDay(d.seed, d.pcs, d.answers)); };
        if (d.foundFault)
            day();
        else
            generated.run(day);
    }
}

// Days that also carry unallocated photos between the PCs, imports killed at one of their file operations and
// repeated among them: every photo the import keeps under a free name is followed by the replay.
TEST(MultiPcModel, DaysWithUnallocatedPhotosKeepEveryRule)
{
    int renamed = 0, killed = 0;
    GeneratedDays generated("MultiPcModel.DaysWithUnallocatedPhotosKeepEveryRule");
    for (const quint32 seed : { 20u, 22u, 23u, 26u, 30u, 32u }) {
        SCOPED_TRACE(seed);
        generated.run([&] {
            const ModelDay day = generateDay(seed, 2, ModelAnswers::Yes, 24, true);
            const ModelResult r = runDay(day);
            EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
            renamed += int(r.log.filter(QStringLiteral(" is now ")).size());
            // Killed while photos were still to move, not merely signalled.
            for (const QString& line : r.log.filter(QStringLiteral("ImportUnalloc killed at file operation")))
                killed += line.contains(QLatin1String(" files still to move"))
                    && !line.contains(QLatin1String(", 0 files still to move"));
        });
    }
    // The days do meet photos kept under a free name, and imports killed.
    if (generated.allRan()) {
        EXPECT_GT(renamed, 0);
        EXPECT_GT(killed, 0);
    }
}

// A main PC and its portable copy: the laptop sorts photos of the card, also some the main PC
// sorted, deleted or turned meanwhile, and Import From Portable Copy brings the work home, among the
// main PC's own steps and its unallocated imports. The main PC passes the laptop's batch files on, so
// on the days with more PCs the others replay them too.
TEST(MultiPcModel, PortableRoundTripsKeepEveryRule)
{
    int saved = 0, homes = 0, passedOn = 0;
    QStringList lastLog;
    GeneratedDays generated("MultiPcModel.PortableRoundTripsKeepEveryRule");
    const struct {
        quint32 seed;
        int pcs;
    } days[] = { { 51, 1 }, { 53, 1 }, { 54, 1 }, { 55, 1 }, { 56, 1 }, { 57, 1 }, { 52, 2 }, { 58, 3 } };
    for (const auto& d : days) {
        SCOPED_TRACE(d.seed);
        generated.run([&] {
            const ModelDay day = generateDay(d.seed, d.pcs, ModelAnswers::Yes, 24, true, true);
            const ModelResult r = runDay(day);
            EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
            lastLog = r.log;
            for (const QString& line : r.log) {
                saved += line.contains(QLatin1String(". laptop Save ")) && line.contains(QLatin1String(" copied"));
                const bool laptopFile = line.contains(QLatin1String("Found batchfile from:  laptop"));
                homes += laptopFile && line.contains(QLatin1String("box on pcA: "));
                passedOn += laptopFile && !line.contains(QLatin1String("box on pcA: "));
            }
        });
    }
    // The days do sort photos on the laptop and replay them at home, and on the other PCs.
    if (generated.allRan()) {
        EXPECT_GT(saved, 0) << lastLog.join(u'\n').toStdString();
        EXPECT_GT(homes, 0);
        EXPECT_GT(passedOn, 0);
    }
}

// Days with families added and deleted in the Families window and databases copied by hand, on two
// and three PCs, with every default and with Yes: besides every rule above, no photo on any PC is
// tagged with an ID that names there a child no PC filed it to.
TEST(MultiPcModel, FamilyDaysKeepEveryChildsPhotos)
{
    const struct {
        quint32 seed;
        int pcs;
        ModelAnswers answers;
    } days[] = {
        { 11, 2, ModelAnswers::Yes },
        { 12, 2, ModelAnswers::Defaults },
        { 18, 3, ModelAnswers::Yes },
        { 14, 3, ModelAnswers::Defaults },
    };
    int added = 0, deleted = 0, copied = 0;
    GeneratedDays generated("MultiPcModel.FamilyDaysKeepEveryChildsPhotos");
    for (const auto& d : days) {
        SCOPED_TRACE(d.seed);
        generated.run([&] {
            const ModelDay day = generateDay(d.seed, d.pcs, d.answers, 24, false, false, true);
            const ModelResult r = runDay(day);
            EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
            // What the family steps did, as each step found it in the database afterwards.
            for (const QString& line : r.log) {
                added += line.contains(QLatin1String(" AddFamily ")) && line.endsWith(QLatin1String(" added"));
                deleted += line.contains(QLatin1String(" DeleteFamily ")) && line.endsWith(QLatin1String(" deleted"));
                copied
                    += line.contains(QLatin1String(" CopyDatabase ")) && line.contains(QLatin1String(": copied from"));
            }
        });
    }
    // The days did add, delete and copy families.
    if (generated.allRan()) {
        EXPECT_GT(added, 0);
        EXPECT_GT(deleted, 0);
        EXPECT_GT(copied, 0);
    }
}

// The shortest days of the seeds that found faults, written out.
TEST(MultiPcModel, DaysThatFoundFaults)
{
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "an undo from the other PC keeps this PC's own copies of a photo in another subfolder here",
            twoPcs({ ModelStep::save(B, { p01 }, { 1, 2 }), ModelStep::save(A, { p01 }, { 2 }),
                       ModelStep::on(B, K::Undo), ModelStep::fullRound() },
                { { p01 } }) },
        { "the same, the other way, with another photo of one name on each PC",
            twoPcs({ ModelStep::save(B, { p01, p04 }, { 1, 3 }), ModelStep::save(A, { p01, p04 }, { 1, 3 }),
                       ModelStep::on(A, K::Undo), ModelStep::fullRound() },
                { {}, { p01 } }, { p04 }) },
        { "a replay cancelled inside a save leaves no copy without its tag",
            twoPcs({ ModelStep::save(A, { p06 }, { 4, 1 }), ModelStep::on(A, K::Export),
                ModelStep::cutReplay(B, Cut::Cancel, 4) }) },
        { "a replay cancelled inside the second photo of a save",
            twoPcs({ ModelStep::save(A, { p02, p06 }, { 3, 2 }), ModelStep::on(A, K::Export),
                       ModelStep::cutReplay(B, Cut::Cancel, 4) },
                { { p02 } }) },
        { "a replay killed and started again records nothing it did not do",
            twoPcs({ ModelStep::save(B, { p07 }, { 1, 4 }), ModelStep::on(B, K::Undo), ModelStep::rename(A, 4, "Hart"),
                ModelStep::on(B, K::Export), ModelStep::cutReplay(A, Cut::Kill, 5) }) },
        { "a delete of a photo that lies in a subfolder here keeps it and names it",
            twoPcs({ ModelStep::on(A, K::Delete, { p01 }), ModelStep::fullRound() }, { {}, { p01 } }) },
        { "a delete naming a subfolder, of a photo at the top here",
            twoPcs({ ModelStep::on(A, K::Delete, { p06 }), ModelStep::fullRound() }, { { p06 } }) },
        { "a delete of another photo of that name here keeps it and names it",
            twoPcs({ ModelStep::on(A, K::Delete, { p06 }), ModelStep::fullRound() }, { { p06 } }, { p06 }) },
        { "a delete of another photo of that name filed here",
            twoPcs(
                { ModelStep::save(A, { p05 }, { 3, 4 }), ModelStep::on(B, K::Delete, { p05 }), ModelStep::fullRound() },
                {}, { p05 }) },
        { "a delete of a photo turned here",
            twoPcs({ ModelStep::on(B, K::Turn, { p06 }), ModelStep::on(A, K::Delete, { p06 }), ModelStep::fullRound() },
                { { p06 } }) },
        { "a save of a photo the other PC turned before it came, then that PC's own save of it undone",
            twoPcs({ ModelStep::on(B, K::Turn, { p02 }), ModelStep::save(A, { p02 }, { 2 }),
                ModelStep::save(B, { p02 }, { 2 }), ModelStep::fullRound(), ModelStep::on(B, K::Undo),
                ModelStep::fullRound() }) },
        { "a delete of a photo put aside here",
            twoPcs({ ModelStep::on(A, K::Delete, { p01 }), ModelStep::on(B, K::PutAside, { p01 }),
                ModelStep::fullRound() }) },
        { "a save to a family the other PC renamed, while this PC holds copies in its old folder",
            twoPcs({ ModelStep::save(A, { p06, p05 }, { 2, 4 }), ModelStep::save(B, { p05, p02 }, { 2 }),
                ModelStep::rename(B, 2, "Stone"), ModelStep::fullRound() }) },
        { "the same, the family renamed after the save there",
            twoPcs({ ModelStep::save(A, { p07 }, { 2, 4 }), ModelStep::rename(A, 4, "Hart"),
                ModelStep::save(B, { p03 }, { 1, 4 }), ModelStep::fullRound() }) },
        { "an undo, then its family renamed, replayed where the copies were made by an earlier replay",
            twoPcs({ ModelStep::save(B, { p06 }, { 4, 1 }), ModelStep::fullRound(), ModelStep::on(B, K::Undo),
                ModelStep::rename(B, 1, "Wood"), ModelStep::fullRound() }) },
        { "a save, its undo and its family's rename in one file",
            twoPcs({ ModelStep::save(A, { p07 }, { 2, 4 }), ModelStep::on(A, K::Undo), ModelStep::rename(A, 4, "Hart"),
                ModelStep::fullRound() }) },
        { "a save undone, then the family renamed, on the other PC",
            twoPcs({ ModelStep::save(B, { p05, p02 }, { 2 }), ModelStep::on(B, K::Undo),
                ModelStep::rename(B, 2, "Stone"), ModelStep::fullRound() }) },
    };
    for (const auto& c : cases)
        expectHolds(c.day, c.what);
}

// A replay killed after its last file operation tells at the next replay what it left.
TEST(MultiPcModel, ReplayKilledBeforeItsClosingBox)
{
    expectHolds(twoPcs({ ModelStep::on(A, K::Delete, { p07 }), ModelStep::on(A, K::Export),
                           ModelStep::cutReplay(B, Cut::Kill, 1), ModelStep::fullRound() },
        { {}, { p07 } }));
}

TEST(MultiPcModel, BothPcsDeleteOnePhoto) // each records the other PC's delete as done nowhere here
{
    expectHolds(
        twoPcs({ ModelStep::on(B, K::Delete, { p05 }), ModelStep::on(A, K::Delete, { p05 }), ModelStep::fullRound() },
            { { p05 } }));
}

TEST(MultiPcModel, BothPcsRenameOneFamily) // F7: the import takes the folder to the name the database gives
{
    expectHolds(twoPcs({ ModelStep::rename(B, 2, "Lane"), ModelStep::rename(A, 2, "Wood"),
        ModelStep::save(A, { p02 }, { 2 }), ModelStep::fullRound() }));
}

// Exports within one second: the second close finds the name of the first still taken here (its file could not
// leave, the transfer folder holding the first), so the current file goes out under its own name, and a second
// one of that name arrives while the first still waits for its replay on the other PC. Every save reaches it.
TEST(MultiPcModel, CurrentFilesSentUnderTheirOwnName)
{
    const auto quick = [](ModelStep s) {
        s.sameSecond = true;
        return s;
    };
    expectHolds(twoPcs({ ModelStep::save(B, { p01 }, { 1 }), ModelStep::on(A, K::ShareAway),
        ModelStep::on(B, K::Export), quick(ModelStep::save(B, { p02 }, { 2 })), quick(ModelStep::on(B, K::Export)),
        quick(ModelStep::save(B, { p03 }, { 3 })), quick(ModelStep::on(B, K::Export)),
        quick(ModelStep::on(A, K::Import)), quick(ModelStep::save(B, { p04 }, { 4 })),
        quick(ModelStep::on(B, K::Export)), quick(ModelStep::on(A, K::Import)), ModelStep::on(A, K::ShareBack),
        ModelStep::fullRound() }));
}

// QV_MODEL_SEEDS="from-to" runs those seeds on two and three PCs with both ways of answering
// (QV_MODEL_PCS and QV_MODEL_ANSWERS keep one of them; QV_MODEL_PHOTOS=1 adds the unallocated photo
// steps) and prints each failing day's shortest step list (QV_MODEL_SHRINK=0 leaves it whole).
TEST(MultiPcModel, SeedsFromTheEnvironment)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString range = env.value(QStringLiteral("QV_MODEL_SEEDS"));
    if (range.isEmpty())
        GTEST_SKIP() << "QV_MODEL_SEEDS not set";
    const quint32 from = range.section('-', 0, 0).toUInt();
    const quint32 to = range.contains('-') ? range.section('-', 1, 1).toUInt() : from;
    const bool photos = env.value(QStringLiteral("QV_MODEL_PHOTOS")) == QLatin1String("1");
    const bool shrink = env.value(QStringLiteral("QV_MODEL_SHRINK"), QStringLiteral("1")) != QLatin1String("0");
    const QString onlyPcs = env.value(QStringLiteral("QV_MODEL_PCS")); // "2" or "3"
    const QString onlyAnswers = env.value(QStringLiteral("QV_MODEL_ANSWERS")); // "yes" or "defaults"
    int failed = 0, run = 0;
    for (quint32 seed = from; seed <= to; ++seed)
        for (int pcs : { 2, 3 })
            for (ModelAnswers a : { ModelAnswers::Yes, ModelAnswers::Defaults }) {
                if ((!onlyPcs.isEmpty() && onlyPcs.toInt() != pcs)
                    || (!onlyAnswers.isEmpty() && (onlyAnswers == QLatin1String("yes")) != (a == ModelAnswers::Yes)))
                    continue;
                ModelDay day = generateDay(seed, pcs, a, 24, photos);
                ModelResult r = runDay(day);
                ++run;
                if (!r.failed())
                    continue;
                ++failed;
                if (shrink) {
                    day = shortestFailing(day);
                    r = runDay(day);
                }
                std::cout << "=== FAILING " << day.text().toStdString() << "\n--- run ---\n"
                          << r.report().toStdString() << "\n===" << std::endl;
            }
    std::cout << run << " days run, " << failed << " broke a rule" << std::endl;
}

} // namespace
} // namespace qv::test
