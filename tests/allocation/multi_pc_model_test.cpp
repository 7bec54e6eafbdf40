#include "multi_pc_model.h"

#include <QProcessEnvironment>
#include <QSet>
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

// Days with families added and deleted in the Families window and databases copied by hand, on two
// and three PCs, with every default and with Yes: besides every rule above, no photo on any PC is
// tagged with an ID that names there a child no PC filed it to.
TEST(MultiPcModel, FamilyDaysKeepEveryChildsPhotos)
{
    const SeededDay days[] = {
        { 11, 2, ModelAnswers::Yes },
        { 12, 2, ModelAnswers::Defaults },
        { 18, 3, ModelAnswers::Yes },
        { 14, 3, ModelAnswers::Defaults },
    };
    QSet<int> kinds;
    for (const SeededDay& d : days) {
        SCOPED_TRACE(d.seed);
        const ModelDay day = generateDay(d.seed, d.pcs, d.answers, 24, true);
        for (const ModelStep& s : day.steps)
            kinds.insert(int(s.kind));
        const ModelResult r = runDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
    }
    // The days hold every family step.
    for (const ModelStep::Kind k :
        { ModelStep::Kind::AddFamily, ModelStep::Kind::DeleteFamily, ModelStep::Kind::CopyDatabase })
        EXPECT_TRUE(kinds.contains(int(k))) << int(k);
}

// QV_MODEL_SEEDS="from-to" runs those seeds on two and three PCs with both ways of answering
// (QV_MODEL_PCS and QV_MODEL_ANSWERS keep one of them) and prints each failing day's shortest step list
// (QV_MODEL_SHRINK=0 leaves it whole).
TEST(MultiPcModel, SeedsFromTheEnvironment)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString range = env.value(QStringLiteral("QV_MODEL_SEEDS"));
    if (range.isEmpty())
        GTEST_SKIP() << "QV_MODEL_SEEDS not set";
    const quint32 from = range.section('-', 0, 0).toUInt();
    const quint32 to = range.contains('-') ? range.section('-', 1, 1).toUInt() : from;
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
                ModelDay day = generateDay(seed, pcs, a);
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
