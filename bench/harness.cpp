/*
 * Runs timed contenders in rotating order and collects one Series for each, with helpers that time
 * child processes, compare files and read arguments. A contender is a callback that returns its
 * own seconds; runInterleaved publishes the round in g_round, which currentRound and spoiledHere
 * read while the callback runs. Errors do not travel back as return values in the timing helpers:
 * they end in fail(), which exits the process.
 */
#include "bench/harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv::bench {

namespace {
// Set by runInterleaved alone and not locked; after a run it keeps the number of the last round.
int g_round = 0;
}

int currentRound()
{
    return g_round;
}

bool spoiledHere(const QString& contender)
{
    // Read once, at the first call; later changes to the environment have no effect.
    static const QString spoil = qEnvironmentVariable("QV_BENCH_SPOIL");
    return !spoil.isEmpty() && spoil == contender + QLatin1Char('@') + QString::number(g_round);
}

std::vector<Series> runInterleaved(int rounds, const std::vector<Contender>& contenders)
{
    if (rounds < kMinRounds) {
        std::printf("(%d rounds asked, %d run: fewer tell nothing about the spread)\n", rounds, kMinRounds);
        rounds = kMinRounds;
    }
    std::vector<Series> out(contenders.size());
    const size_t n = contenders.size();
    for (int round = 0; round <= rounds; ++round) {
        g_round = round;
        for (size_t k = 0; k < n; ++k) {
            // With three contenders round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. Results go to
            // out[i], so the series keep the order of the contenders.
            const size_t i = (size_t(round) + k) % n;
            const double secs = contenders[i].run();
            // Written as a negation so that NaN fails too.
            if (!(secs > 0))
                fail(contenders[i].name + QStringLiteral(": no time measured"));
            if (round > 0)
                out[i].add(secs);
        }
    }
    return out;
}

void printAll(const std::vector<Contender>& contenders, const std::vector<Series>& seconds)
{
    for (size_t i = 0; i < contenders.size() && i < seconds.size(); ++i)
        printSeconds(qPrintable(contenders[i].name), seconds[i]);
}

double timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output is discarded by the system, so no time goes into reading a pipe.
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + p.errorString());
    return t.nsecsElapsed() / 1e9;
}

double reportedSeconds(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + p.errorString());
    // Trimming drops the final newline, which would otherwise make the last item empty. Empty
    // output still splits into one item, so last() is valid and the conversion fails.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    bool ok = false;
    const double secs = lines.last().toDouble(&ok);
    if (!ok)
        fail(program + QStringLiteral(" reported no time"));
    return secs;
}

void reportSeconds(double seconds)
{
    std::printf("%.9f\n", seconds);
}

double startUpOf(const QString& program, const QStringList& args)
{
    Series s;
    for (int i = 0; i < 3; ++i)
        s.add(timeProcess(program, args));
    return s.median();
}

QString emptyFolder(const QString& path)
{
    // Deletes everything below path, so pass only a folder that may be lost.
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot make ") + path);
    return path;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(kChunk);
        // An empty read before the end means a read error. Two empty files never enter the loop
        // and count as equal.
        if (ca.isEmpty() || ca != fb.read(kChunk))
            return false;
    }
    return true;
}

void fail(const QString& what)
{
    std::fprintf(stderr, "wrong: %s\n", qPrintable(what));
    std::fflush(stdout);
    std::exit(2);
}

int intArgument(const QStringList& args, int n, int fallback)
{
    if (args.size() <= n)
        return fallback;
    bool ok = false;
    const int v = args.at(n).toInt(&ok);
    if (!ok)
        fail(QStringLiteral("not a number: ") + args.at(n));
    return v;
}

void quietQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // A fatal message still ends the program after this handler returns.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

int exitStatus(bool allMet)
{
    return allMet ? 0 : 2;
}

} // namespace qv::bench
