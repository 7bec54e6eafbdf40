#include "bench/harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv::bench {

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

std::vector<Samples> runInterleaved(int rounds, const std::vector<Contender>& contenders)
{
    if (rounds < kMinRounds) {
        std::printf("(%d rounds asked, %d run: fewer tell nothing about the spread)\n", rounds, kMinRounds);
        rounds = kMinRounds;
    }
    std::vector<Samples> out;
    for (const Contender& c : contenders)
        out.push_back({ c.name, {} });
    const size_t n = contenders.size();
    for (int round = 0; round <= rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (size_t(round) + k) % n;
            const double secs = contenders[i].run();
            if (round > 0)
                out[i].seconds.push_back(secs);
        }
    }
    return out;
}

void printSamples(const Samples& s, double per, const char* unit)
{
    const Spread sp = spreadOf(s.seconds);
    std::printf(
        "  %s: median %.3f %s (%.3f - %.3f)\n", qPrintable(s.name), sp.median / per, unit, sp.low / per, sp.high / per);
}

bool reportRatio(const QString& label, const std::vector<double>& numerator, const std::vector<double>& denominator,
    Aim aim, double target)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(numerator.size(), denominator.size()); ++i)
        ratios.push_back(denominator[i] > 0 ? numerator[i] / denominator[i] : 1e300);
    const Spread sp = spreadOf(ratios);
    const bool met = !ratios.empty() && (aim == Aim::AtMost ? sp.median <= target : sp.median >= target);
    std::printf("  %s: %.2f (%.2f - %.2f over %d rounds), target %s %g%s\n", qPrintable(label), sp.median, sp.low,
        sp.high, int(ratios.size()), aim == Aim::AtMost ? "<=" : ">=", target, met ? "" : "  MISSED");
    std::fflush(stdout);
    return met;
}

bool reportRatio(const QString& label, const Samples& numerator, const Samples& denominator, Aim aim, double target)
{
    return reportRatio(label, numerator.seconds, denominator.seconds, aim, target);
}

double timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + p.errorString());
    return t.nsecsElapsed() / 1e9;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(kChunk);
        if (ca.isEmpty() || ca != fb.read(kChunk))
            return false;
    }
    return true;
}

void fail(const QString& what)
{
    std::fprintf(stderr, "wrong: %s\n", qPrintable(what));
    std::exit(1);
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
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

int exitStatus(bool allMet)
{
    return allMet ? 0 : 2;
}

} // namespace qv::bench
