#pragma once

#include "bench/rounds.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// What every benchmark shares, beside the figures of rounds.h: contenders run in interleaved
// rounds, whole processes timed, outputs checked.
// Exit status of every benchmark: 0 every output right and every target met, 2 otherwise (a
// contender or anchor that failed or made a wrong output stops the run at once with "wrong:").
namespace qv::bench {

inline constexpr int kMinRounds = 3;

struct Contender {
    QString name;
    // Runs once and returns the seconds it measured (positive), leaving out what it set up or
    // checked. It checks its own output and calls fail() when that is wrong or the run failed.
    std::function<double()> run;
};

// One round that is not kept (caches, page cache, lazily loaded libraries), then `rounds`
// measured rounds (at least kMinRounds). In round r the contenders start at contender r modulo
// their count, so that none always goes first or last. One series of seconds per contender.
std::vector<Series> runInterleaved(int rounds, const std::vector<Contender>& contenders);

// The round runInterleaved is in: 0 for the round that is not kept, then 1, 2, ...
int currentRound();
// For the benchmarks' own tests: true in the round QV_BENCH_SPOIL names for this contender
// ("<contender name>@<round>"), where the contender then makes one of its outputs wrong on purpose
// before it checks them, to show that the check of that round holds.
bool spoiledHere(const QString& contender);

// Each contender's median and range.
void printAll(const std::vector<Contender>& contenders, const std::vector<Series>& seconds);

// Whole process, from its start to its end: seconds; fail() unless it ends normally with status 0.
double timeProcess(const QString& program, const QStringList& args);

// A process that times its own work and prints the seconds as its last line of output: those
// seconds, so that its start-up is left out; fail() unless it ends normally with status 0.
double reportedSeconds(const QString& program, const QStringList& args);
// Prints the seconds as a process's last line of output, for reportedSeconds.
void reportSeconds(double seconds);

// The start-up of a tool, to be left out of its time where ours is timed without one: the median
// of three runs of the tool on a trivial input.
double startUpOf(const QString& program, const QStringList& args);

// The folder at path, emptied or made: path.
QString emptyFolder(const QString& path);

// Byte-for-byte equality of two files.
bool sameBytes(const QString& a, const QString& b);

// Prints "wrong: " and what, and ends the benchmark with status 2.
[[noreturn]] void fail(const QString& what);

// Argument n of the command line as a number, or `fallback` when it is not given.
int intArgument(const QStringList& args, int n, int fallback);

// Drops Qt's debug, info and warning messages (the trace log, the offscreen platform's notes), so
// that the figures stand alone.
void quietQtMessages();

// 0 when every target was met, 2 otherwise.
int exitStatus(bool allMet);

} // namespace qv::bench
