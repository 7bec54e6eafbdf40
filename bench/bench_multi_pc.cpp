// The model of several PCs over many seeds: days of work on two and three data folders through the
// main window and the real replay, each checked after every exchange. Reports the days run and the
// days that broke a rule, with the shortest step list of each.
//
// bench_multi_pc [days] [first seed] [shrink 0/1]. Ends with status 2 when a day broke a rule.

#include "harness.h"
#include "multi_pc_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv;
using namespace qv::test;

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir base;
    setenv("HOME", QFile::encodeName(base.path()).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(base.filePath("share")).constData(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvantelmisk");
    bench::quietQtMessages();
    const QStringList args = app.arguments();
    const int days = bench::intArgument(args, 1, 200);
    const int first = bench::intArgument(args, 2, 1000);
    const bool shrink = bench::intArgument(args, 3, 1) != 0;

    QElapsedTimer clock;
    clock.start();
    int run = 0, broke = 0;
    for (int i = 0; i < days; ++i) {
        const quint32 seed = quint32(first + i / 4);
        const int pcs = i % 2 == 0 ? 2 : 3;
        const ModelAnswers answers = (i / 2) % 2 == 0 ? ModelAnswers::Yes : ModelAnswers::Defaults;
        ModelDay day = generateDay(seed, pcs, answers);
        ModelResult r = runDay(day);
        ++run;
        if (!r.failed())
            continue;
        ++broke;
        if (shrink) {
            day = shortestFailing(day);
            r = runDay(day);
        }
        std::printf("=== day broke a rule\n%s\n--- run ---\n%s\n===\n", qPrintable(day.text()), qPrintable(r.report()));
        std::fflush(stdout);
    }
    std::printf("days run: %d\ndays with violations: %d\nseconds: %.1f\n", run, broke, clock.elapsed() / 1000.0);
    return bench::exitStatus(broke == 0);
}
