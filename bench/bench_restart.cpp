// The start of the program itself, in thumbnail view over 20,000 camera photos: each start is a new
// process of the built program with its real window, on a home folder of this run whose settings
// point at the corpus, timed from its start to the trace line the source list load writes when it
// ends. A cold start (the desktop's thumbnail cache emptied before) against a second start (the
// cache the last cold start wrote), interleaved round by round; the progress window's half-second
// pause counts on both sides. Each start must end normally when asked to (SIGTERM); after a cold
// start the cache must hold a thumbnail of every photo showing that photo, and a second start must
// leave every entry as it found it (it used them, it made none). Also the peak memory of each start.
// The names are hard links to a few dozen distinct 4000 x 3000 JPEGs with EXIF blocks.
// Usage: bench_restart [count = 20000] [distinct = 40] [folder = <temp>/qv-bench-restart] [rounds = 3]
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "platform/thumbnail_store.h"
#include "storage/database.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sys/stat.h>

using namespace qv;
using namespace qv::bench;

namespace {

// A message box (an error, a question) waits for an answer that never comes: the start then times out.
constexpr int kStartTimeoutMs = 300 * 1000;

struct Setup {
    QString program;
    QString home;
    QString cacheRoot; // the thumbnails folder of the run's home
    QStringList photos;
    int distinct = 1;
    QProcessEnvironment env;
};

struct Start {
    double seconds = 0;
    double peakMb = 0;
};

double peakMbOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// One start of the program: the seconds to the end of its load, then the program closed as the
// desktop closes it at a logout.
Start startProgram(const Setup& s, const char* who)
{
    QProcess p;
    p.setProcessEnvironment(s.env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
    // The load ends with a trace line "LoadSource: \t" and its duration.
    static const QRegularExpression loadEnd(QStringLiteral("LoadSource: \\t[0-9:.]+\\s*$"));
    QElapsedTimer t;
    t.start();
    p.start(s.program, {});
    if (!p.waitForStarted())
        fail(QStringLiteral("%1: the program did not start: %2").arg(who, p.errorString()));
    QByteArray pending, trace;
    Start r;
    while (r.seconds == 0) {
        if (!p.waitForReadyRead(int(std::max<qint64>(1, kStartTimeoutMs - t.elapsed())))) {
            p.kill();
            p.waitForFinished();
            fail(QStringLiteral("%1: the program ended or hung before its load ended; its trace:\n%2")
                     .arg(who, QString::fromUtf8(trace)));
        }
        const QByteArray chunk = p.readAllStandardError();
        trace += chunk;
        pending += chunk;
        qsizetype eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(eol));
            pending.remove(0, eol + 1);
            if (r.seconds == 0 && loadEnd.match(line).hasMatch())
                r.seconds = t.nsecsElapsed() / 1e9;
        }
    }
    r.peakMb = peakMbOf(p.processId());
    p.terminate();
    if (!p.waitForFinished(120 * 1000)) {
        p.kill();
        p.waitForFinished();
        fail(QStringLiteral("%1: the program did not end when asked to").arg(who));
    }
    trace += p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1: the program ended with status %2; its trace:\n%3")
                 .arg(who)
                 .arg(p.exitCode())
                 .arg(QString::fromUtf8(trace)));
    return r;
}

// Every entry of the cache, by file name: its inode and last-write time.
QHash<QString, QPair<qint64, qint64>> cacheEntries(const QString& root)
{
    QHash<QString, QPair<qint64, qint64>> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            out.insert(path, { qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec });
    }
    return out;
}

// After a cold start: a valid entry for every photo, showing that photo, and nothing else.
void checkWrittenCache(const Setup& s)
{
    ThumbnailStore store(s.cacheRoot);
    std::atomic_int missing = 0, wrong = 0;
    QList<int> rows(s.photos.size());
    std::iota(rows.begin(), rows.end(), 0);
    QtConcurrent::blockingMap(rows, [&](int i) {
        const QString& path = s.photos.at(i);
        const QImage entry = store.find(path, thumbnailStampOf(path), 128);
        if (entry.isNull())
            ++missing;
        else if (indexShownIn(entry) != i % s.distinct)
            ++wrong;
    });
    // The placeholder's own entry may stand beside the photos'; a failure entry may not.
    const qsizetype failures = cacheEntries(s.cacheRoot + "/fail").size();
    if (missing || wrong || failures)
        fail(QStringLiteral("cold start: %1 photos without a thumbnail in the cache, %2 showing another photo, "
                            "%3 failure entries")
                 .arg(missing.load())
                 .arg(wrong.load())
                 .arg(failures));
}

QString programBeside()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Quorvantelmisk");
    if (!QFileInfo(path).isExecutable())
        fail("the program is not built beside the benchmarks: " + path);
    return path;
}

// A home folder for the program: a families database, settings pointing at the corpus (thumbnail
// view, file dates), an empty target folder.
QProcessEnvironment makeHome(const QString& home, const QString& srcDir)
{
    emptyFolder(home);
    const QString data = home + "/.local/share";
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    if (!CreateDatabaseOnFirstStart())
        fail("cannot make the families database in " + GetAppDataDir());
    QDir().mkpath(home + "/families");
    QFile settings(GetSettingsFilePath());
    const QByteArray text = "[Settings]\r\nPCname=BENCH\r\nSrcDir=" + QFile::encodeName(srcDir)
        + "\r\nTgtDir=" + QFile::encodeName(home + "/families") + "\r\nThumbnails=1\r\nUseEXIFdate=0\r\n";
    if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size())
        fail("cannot write " + settings.fileName());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("QT_LOGGING_RULES", "qv.foundation.trace.debug=true");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvantelmisk");
    quietQtMessages();
    const QStringList a = app.arguments();
    const int count = intArgument(a, 1, 20000);
    const int distinct = intArgument(a, 2, 40);
    const QString folder = a.size() > 3 ? a.at(3) : QDir::tempPath() + "/qv-bench-restart";
    const int rounds = intArgument(a, 4, kMinRounds);
    if (count < 1 || distinct < 1)
        fail("count and distinct must be positive");

    Setup s;
    s.program = programBeside();
    s.distinct = distinct;
    QElapsedTimer t;
    t.start();
    s.photos = makeLinkedCorpus(folder + "/corpus", count, distinct, false, 0);
    s.home = folder + "/home";
    s.cacheRoot = s.home + "/.cache/thumbnails";
    s.env = makeHome(s.home, folder + "/corpus/src");
    std::printf("corpus: %d names over %d distinct 4000 x 3000 JPEGs with EXIF, in %s (ready in %.1f s); "
                "%d cores; %d rounds; program %s on the %s platform\n",
        count, distinct, qPrintable(folder), t.nsecsElapsed() / 1e9, QThread::idealThreadCount(),
        std::max(rounds, kMinRounds), qPrintable(s.program), qPrintable(s.env.value("QT_QPA_PLATFORM")));
    std::fflush(stdout);

    Series coldMb, secondMb;
    const std::vector<Contender> starts {
        { "cold start (thumbnail cache emptied)",
            [&] {
                QDir(s.cacheRoot).removeRecursively();
                const Start r = startProgram(s, "cold start");
                checkWrittenCache(s);
                coldMb.add(r.peakMb);
                return r.seconds;
            } },
        { "second start (thumbnails from the cache)",
            [&] {
                const auto before = cacheEntries(s.cacheRoot);
                if (before.size() < count)
                    fail("second start: the cache does not hold the last cold start's entries");
                const Start r = startProgram(s, "second start");
                if (cacheEntries(s.cacheRoot) != before)
                    fail("second start: the cache changed; a thumbnail was made again");
                secondMb.add(r.peakMb);
                return r.seconds;
            } },
    };
    const auto times = runInterleaved(rounds, starts);
    std::printf("\nmedians of %zu rounds (range)\n", times[0].values.size());
    printAll(starts, times);
    // The peaks of the kept rounds only.
    coldMb.values.erase(coldMb.values.begin());
    secondMb.values.erase(secondMb.values.begin());
    std::printf(
        "%-58s %8.1f MB  (%.1f - %.1f)\n", "peak memory, cold start", coldMb.median(), coldMb.low(), coldMb.high());
    std::printf("\n");
    bool met = reportTarget("second start / cold start", ratio(times[1], times[0]), 0.05);
    met &= reportTarget("peak memory of the second start, MB", secondMb, 800);
    return exitStatus(met);
}
