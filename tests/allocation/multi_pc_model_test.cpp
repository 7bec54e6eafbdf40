#include "multi_pc_model.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <iostream>

namespace qv::test {
namespace {

struct SeededDay {
    quint32 seed;
    int pcs;
    ModelAnswers answers;
};

void expectDayHolds(const SeededDay& d)
{
    const ModelDay day = generateDay(d.seed, d.pcs, d.answers);
    const ModelResult r = runDay(day);
    EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

// Days of saves, undos, turns, deletes, put-asides, renames and cut replays on two and three PCs,
// answered with every default and with Yes: after each exchange the PCs' copies and tags agree,
// nothing is lost or doubled, and the replay records only what it did.
TEST(MultiPcModel, SeededDaysKeepEveryRule)
{
    const SeededDay days[] = {
        { 1, 2, ModelAnswers::Yes },
        { 2, 2, ModelAnswers::Defaults },
        { 3, 3, ModelAnswers::Yes },
        { 4, 3, ModelAnswers::Defaults },
    };
    for (const SeededDay& d : days) {
        SCOPED_TRACE(d.seed);
        expectDayHolds(d);
    }
}

// Days that also carry unallocated photos between the PCs, imports killed at a random moment and
// repeated among them: every photo the import keeps under a free name is followed by the replay.
TEST(MultiPcModel, DaysWithUnallocatedPhotosKeepEveryRule)
{
    int renamed = 0, killed = 0;
    for (const quint32 seed : { 20u, 22u, 23u, 26u, 30u, 32u }) {
        SCOPED_TRACE(seed);
        const ModelDay day = generateDay(seed, 2, ModelAnswers::Yes, 24, true);
        const ModelResult r = runDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
        renamed += int(r.log.filter(QStringLiteral(" is now ")).size());
        killed += int(r.log.filter(QStringLiteral("ImportUnalloc killed after")).size());
    }
    // The days do meet photos kept under a free name, and imports killed.
    EXPECT_GT(renamed, 0);
    EXPECT_GT(killed, 0);
}

// A main PC and its portable copy: the laptop sorts photos of the card, also some the main PC
// sorted, deleted or turned meanwhile, and Import From Portable Copy brings the work home, among the
// main PC's own steps and its unallocated imports. The portable copy's work reaches the main PC
// only, so the days have one PC besides the laptop.
TEST(MultiPcModel, PortableRoundTripsKeepEveryRule)
{
    int saved = 0, homes = 0;
    QStringList lastLog;
    for (const quint32 seed : { 51u, 53u, 54u, 55u, 56u, 57u }) {
        SCOPED_TRACE(seed);
        const ModelDay day = generateDay(seed, 1, ModelAnswers::Yes, 24, true, true);
        const ModelResult r = runDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
        lastLog = r.log;
        for (const QString& line : r.log) {
            saved += line.contains(QLatin1String(". laptop Save ")) && line.contains(QLatin1String(" copied"));
            homes += line.contains(QLatin1String("box on pcA: "))
                && line.contains(QLatin1String("Found batchfile from:  laptop"));
        }
    }
    // The days do sort photos on the laptop and replay them at home.
    EXPECT_GT(saved, 0) << lastLog.join(u'\n').toStdString();
    EXPECT_GT(homes, 0);
}

// QV_MODEL_SEEDS="from-to" runs those seeds on two and three PCs with both ways of answering and
// prints each failing day's shortest step list (QV_MODEL_SHRINK=0 leaves it whole); QV_MODEL_PHOTOS=1
// adds the unallocated photo steps.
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
    int failed = 0, run = 0;
    for (quint32 seed = from; seed <= to; ++seed)
        for (int pcs : { 2, 3 })
            for (ModelAnswers a : { ModelAnswers::Yes, ModelAnswers::Defaults }) {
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
