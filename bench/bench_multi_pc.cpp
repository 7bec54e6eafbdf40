// The model of several PCs over many seeds: days that reach every command (two to four PCs or a PC
// and its portable copy, unallocated photos, family steps, resizing and Batch Only PCs, a target
// folder away, days passing, steps within one second, a PC starting late and one leaving, steps killed, cancelled or
// starved of disk at any file operation), each checked after every exchange. Prints the days run,
// days per minute and the days that broke a rule, with the shortest step list of each.
//
// bench_multi_pc [days] [first seed] [shrink 0/1] [processes]. Ends with status 2 when a day broke a rule.

#include "harness.h"
#include "multi_pc_reach.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// The days of one process: every `step`-th from `from`; what broke is written to out.
// cuts: the steps cut, cancelled, disk full and killed; then the kills that left their PC off a while.
int runDays(int days, int first, int from, int step, bool shrink, FILE* out, int* cuts)
{
    int broke = 0;
    for (int i = from; i < days; i += step) {
        if (qEnvironmentVariableIsSet("QV_BENCH_TRACE"))
            std::fprintf(stderr, "day %d\n", first + i);
        ReachDay day = generateReachDay(quint32(first + i));
        ModelResult r = runReachDay(day);
        static const char* const how[] = { ": cancelled at file operation", ": disk full at file operation",
            ": killed at file operation" };
        for (int c = 0; c < 3; ++c)
            cuts[c] += int(r.log.filter(QLatin1String(how[c])).size());
        cuts[3] += int(r.log.filter(QLatin1String(" left down")).size());
        if (!r.failed())
            continue;
        ++broke;
        bool compared = false;
        for (const QString& v : r.violations)
            compared = compared || v.startsWith(QLatin1String("the day killed at step"));
        if (shrink && !compared) {
            const ReachDay given = day;
            const ModelResult broken = r;
            if (day.cutStep >= 0) {
                // The cut as it was made, fixed, so that the shorter days cut the same operation.
                const ModelResult whole = runDay(day.day);
                ModelStep& s = day.day.steps[size_t(day.cutStep)];
                const int ops = size_t(day.cutStep) < whole.opsPerStep.size() ? whole.opsPerStep[size_t(day.cutStep)] : 0;
                if (!whole.failed() && ops > 0) {
                    s.cutStep = true;
                    s.cut = day.how;
                    s.cutAt = qMin(ops - 1, int(day.at * ops));
                }
                day.cutStep = -1;
            }
            day.day = shortestFailing(day.day);
            r = runDay(day.day);
            if (!r.failed()) { // it held run again (a cut timed in microseconds): the day as it broke
                day = given;
                r = broken;
            }
        }
        std::fprintf(out, "=== day %d broke a rule\n%s\n--- run ---\n%s\n===\n", first + i, qPrintable(day.text()),
            qPrintable(r.report()));
        std::fflush(out);
    }
    return broke;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_NO_GLIB", "1", 1); // the days fork while threads run; see the tests' main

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
    const int processes = qMax(1, bench::intArgument(args, 4, 1));

    QElapsedTimer clock;
    clock.start();
    int broke = 0;
    int cuts[4] = {};
    if (processes == 1) {
        broke = runDays(days, first, 0, 1, shrink, stdout, cuts);
    } else {
        std::vector<pid_t> children;
        for (int w = 0; w < processes; ++w) {
            const pid_t child = ::fork();
            if (child == 0) {
                FILE* out = std::fopen(QFile::encodeName(base.filePath(QStringLiteral("out%1").arg(w))).constData(), "w");
                const int b = runDays(days, first, w, processes, shrink, out, cuts);
                std::fclose(out);
                if (FILE* c = std::fopen(
                        QFile::encodeName(base.filePath(QStringLiteral("cuts%1").arg(w))).constData(), "w")) {
                    std::fprintf(c, "%d %d %d %d", cuts[0], cuts[1], cuts[2], cuts[3]);
                    std::fclose(c);
                }
                ::_exit(qMin(b, 100));
            }
            children.push_back(child);
        }
        for (size_t w = 0; w < children.size(); ++w) {
            int status = 0;
            ::waitpid(children[w], &status, 0);
            broke += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            QFile out(base.filePath(QStringLiteral("out%1").arg(w)));
            if (out.open(QIODevice::ReadOnly))
                std::fputs(out.readAll().constData(), stdout);
            QFile counted(base.filePath(QStringLiteral("cuts%1").arg(w)));
            if (counted.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> n = counted.readAll().split(' ');
                for (int c = 0; c < 4 && c < n.size(); ++c)
                    cuts[c] += n[c].toInt();
            }
            if (!WIFEXITED(status))
                std::printf("=== process %zu ended by signal %d\n", w, WTERMSIG(status));
        }
    }
    const double minutes = clock.elapsed() / 60000.0;
    std::printf("days run: %d\nsteps cancelled, starved of disk, killed at a file operation: %d, %d, %d\n"
                "kills that left their PC off while the others went on: %d\n"
                "days with violations: %d\nprocesses: %d\nminutes: %.1f\ndays per minute: %.1f\n",
        days, cuts[0], cuts[1], cuts[2], cuts[3], broke, processes, minutes, days / qMax(minutes, 1e-6));
    return bench::exitStatus(broke == 0);
}
