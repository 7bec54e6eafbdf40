#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// What every benchmark shares: contenders run in interleaved rounds, each figure printed as its
// median and range, each ratio taken round by round against the anchor measured in the same
// round, and "MISSED" printed beside a target the median does not meet.
// Exit status of a benchmark: 0 every output right and every target met, 1 an output wrong (the
// run stops at once), 2 a target missed.
namespace qv::bench {

inline constexpr int kMinRounds = 3;

struct Contender {
    QString name;
    // Runs once and returns the seconds it measured, leaving out what it set up or checked. It
    // checks its own output and calls fail() when that is wrong.
    std::function<double()> run;
};

struct Samples {
    QString name;
    std::vector<double> seconds; // one per measured round
};

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(std::vector<double> values);

// One round that is not kept (caches, page cache, lazily loaded libraries), then `rounds`
// measured rounds (at least kMinRounds). In round r the contenders start at contender r modulo
// their count, so that none always goes first or last.
std::vector<Samples> runInterleaved(int rounds, const std::vector<Contender>& contenders);

// "  name: median 1.234 s (1.200 - 1.300)"; with `per` the times are divided by it first and
// shown with `unit` (for example 1e-3 and "ms per copy").
void printSamples(const Samples& s, double per = 1, const char* unit = "s");

enum class Aim { AtMost, AtLeast };

// The ratio numerator / denominator of each round, its median and range, and the target:
// "  label: 1.23 (1.20 - 1.30 over 5 rounds), target <= 1.2" and "  MISSED" when the median
// misses it. Returns whether it was met.
bool reportRatio(const QString& label, const std::vector<double>& numerator, const std::vector<double>& denominator,
    Aim aim, double target);
bool reportRatio(const QString& label, const Samples& numerator, const Samples& denominator, Aim aim, double target);

// Whole process, from its start to its end: seconds; fail() unless it ends normally with status 0.
double timeProcess(const QString& program, const QStringList& args);

// Byte-for-byte equality of two files.
bool sameBytes(const QString& a, const QString& b);

[[noreturn]] void fail(const QString& what);

// Argument n of the command line as a number, or `fallback` when it is not given.
int intArgument(const QStringList& args, int n, int fallback);

// Drops Qt's debug, info and warning messages (the trace log, the offscreen platform's notes), so
// that the figures stand alone.
void quietQtMessages();

// 0 when every target was met, 2 otherwise.
int exitStatus(bool allMet);

} // namespace qv::bench
