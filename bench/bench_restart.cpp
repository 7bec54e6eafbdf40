// The start of the program itself, in thumbnail view over 20,000 camera photos: each start is a new
// process of the built program with its real window, on a home folder of this run whose settings
// point at the corpus, timed from its start to the trace line the source list load writes when it
// ends. A cold start (the desktop's thumbnail cache emptied before) against a second start (the
// cache the last cold start wrote), interleaved round by round; the progress window's half-second
// pause counts on both sides. Each start must end normally when asked to (SIGTERM); after a cold
// start the cache must hold a thumbnail of every photo showing that photo, and a second start must
// leave every entry as it found it (it used them, it made none). After every start the list it
// showed (written by the program on QV_SOURCE_LIST_DUMP) must hold every photo once, each with a
// thumbnail showing that photo. Also the peak memory of each start, and, in the same rounds,
// vipsthumbnail over the same files on the same cores against the cold start.
// Given the program of another build (today's, say), its second start runs in the same rounds on the
// same cache, and the fixed costs of the two second starts (their time beyond the pause) are compared.
// The names are hard links to a few dozen distinct 4000 x 3000 JPEGs with EXIF blocks.
// Usage: bench_restart [count = 20000] [distinct = 40] [folder = <temp>/qv-bench-restart] [rounds = 3]
//        [program of the other build]
// QV_BENCH_PROGRAM names the program to start instead of the one built beside the benchmark.
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "bench/vips_anchor.h"
#include "platform/thumbnail_store.h"
#include "storage/families/database.h"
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
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::bench;

namespace {

// A message box (an error, a question) waits for an answer that never comes: the start then times out
// (late enough for a cold start on a machine busy with other work).
constexpr int kStartTimeoutMs = 30 * 60 * 1000;
// The progress window's pause before it shows, part of every start.
constexpr double kPauseSeconds = 0.5;

struct Setup {
    QString program;
    QString home;
    QString cacheRoot; // the thumbnails folder of the run's home
    QStringList photos;
    int distinct = 1;
    QProcessEnvironment env;
    QString dump; // where the program writes its list, empty for a build that cannot
};

struct Start {
    double seconds = 0;
    double peakMb = 0;
    double uiCpuSeconds = 0; // the interface thread's processor time, which a busy machine does not inflate
    double uiFaults = 0; // its page faults (minor and major)
};

// The interface thread's (the process's first thread's) processor seconds and page faults so far.
void mainThreadCosts(qint64 pid, Start* r)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = stat.readAll();
    // The fields after the command name in brackets, from the state (field 3) on.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return;
    const double tick = double(sysconf(_SC_CLK_TCK));
    r->uiFaults = f[7].toDouble() + f[9].toDouble();
    r->uiCpuSeconds = (f[11].toDouble() + f[12].toDouble()) / tick;
}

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
    QProcessEnvironment env = s.env;
    if (!s.dump.isEmpty()) {
        QFile::remove(s.dump + ".txt");
        QFile::remove(s.dump + ".raw");
        env.insert("QV_SOURCE_LIST_DUMP", s.dump);
    }
    p.setProcessEnvironment(env);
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
    // With a list to write, the program is ended only once it has written it, after its time was taken.
    bool listDone = s.dump.isEmpty();
    static const QRegularExpression listEnd(QStringLiteral("^(source list written to|cannot write the source list to) "));
    while (r.seconds == 0 || !listDone) {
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
            if (r.seconds == 0 && loadEnd.match(line).hasMatch()) {
                r.seconds = t.nsecsElapsed() / 1e9;
                r.peakMb = peakMbOf(p.processId());
                mainThreadCosts(p.processId(), &r);
            }
            if (r.seconds > 0 && listEnd.match(line).hasMatch())
                listDone = true;
        }
    }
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

// What a start listed: every photo once, in a row with a 96 x 72 thumbnail showing that photo.
void checkListed(const Setup& s, const char* who)
{
    QFile text(s.dump + ".txt"), raw(s.dump + ".raw");
    if (!text.open(QIODevice::ReadOnly) || !raw.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: the program wrote no list").arg(who));
    const QList<QByteArray> lines = text.readAll().split('\n');
    QHash<QString, int> indexOf;
    for (int i = 0; i < s.photos.size(); ++i)
        indexOf.insert(s.photos.at(i), i);
    struct Row {
        int photo = -1;
        qint64 offset = 0;
        QSize size;
    };
    QList<Row> rows;
    QSet<int> seen;
    qint64 offset = 0;
    int unknown = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        Row r;
        if (f.size() == 4) {
            r.photo = indexOf.value(QString::fromUtf8(f[1]), -1);
            r.size = QSize(f[2].toInt(), f[3].toInt());
        }
        if (r.photo < 0 || seen.contains(r.photo))
            ++unknown;
        seen.insert(r.photo);
        r.offset = offset;
        offset += qint64(r.size.width()) * r.size.height() * 3;
        rows << r;
    }
    if (raw.size() != offset)
        fail(QStringLiteral("%1: the list's pictures take %2 bytes, not %3").arg(who).arg(raw.size()).arg(offset));
    const uchar* pixels = offset > 0 ? raw.map(0, offset) : nullptr;
    if (offset > 0 && !pixels)
        fail(QStringLiteral("%1: cannot read the list's pictures").arg(who));
    std::atomic_int wrong = 0;
    QtConcurrent::blockingMap(rows, [&](const Row& r) {
        if (r.photo < 0 || r.size != QSize(96, 72)) {
            ++wrong;
            return;
        }
        const QImage picture(pixels + r.offset, 96, 72, 96 * 3, QImage::Format_RGB888);
        if (indexShownIn(picture) != r.photo % s.distinct)
            ++wrong;
    });
    const qsizetype missing = s.photos.size() - seen.size() + (seen.contains(-1) ? 1 : 0);
    if (unknown || missing || wrong)
        fail(QStringLiteral("%1: the list has %2 rows, %3 of them not a photo of the folder or a photo again, "
                            "%4 photos missing, %5 rows without a thumbnail showing their photo")
                 .arg(who)
                 .arg(rows.size())
                 .arg(unknown)
                 .arg(missing)
                 .arg(wrong.load()));
}

QString programBeside()
{
    const QString chosen = qEnvironmentVariable("QV_BENCH_PROGRAM");
    if (!chosen.isEmpty())
        return chosen;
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

    const QString other = a.size() > 5 ? a.at(5) : QString();
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    if (vips.isEmpty())
        fail("vipsthumbnail not found: run scripts/install-deps.sh bench");

    Setup s;
    s.program = programBeside();
    s.distinct = distinct;
    QElapsedTimer t;
    t.start();
    s.photos = makeLinkedCorpus(folder + "/corpus", count, distinct, false, 0);
    s.home = folder + "/home";
    s.cacheRoot = s.home + "/.cache/thumbnails";
    s.env = makeHome(s.home, folder + "/corpus/src");
    s.dump = folder + "/listed";
    Setup today = s;
    today.program = other;
    today.dump.clear();
    std::printf("corpus: %d names over %d distinct 4000 x 3000 JPEGs with EXIF, in %s (ready in %.1f s); "
                "%d cores; %d rounds; program %s on the %s platform\n",
        count, distinct, qPrintable(folder), t.nsecsElapsed() / 1e9, QThread::idealThreadCount(),
        std::max(rounds, kMinRounds), qPrintable(s.program), qPrintable(s.env.value("QT_QPA_PLATFORM")));
    if (!other.isEmpty())
        std::printf("the other build: %s\n", qPrintable(other));
    std::fflush(stdout);

    Series coldMb, secondMb, todayMb, secondCpu, todayCpu, secondFaults, todayFaults;
    const auto secondStart = [&](const Setup& who, const char* name, Series& mb, Series& cpu, Series& faults) {
        // Each build has a placeholder picture of its own, beside its program, whose entry its first start
        // makes; the photos' entries are what must not change.
        const QString placeholderEntry = ThumbnailStore(who.cacheRoot)
                                             .entryPath(QStringLiteral("normal"),
                                                 QFileInfo(who.program).absolutePath() + "/ThumbnailPlaceholder.gif");
        auto before = cacheEntries(who.cacheRoot);
        before.remove(placeholderEntry);
        if (before.size() < count)
            fail(QStringLiteral("%1: the cache does not hold the last cold start's entries").arg(name));
        const Start r = startProgram(who, name);
        auto after = cacheEntries(who.cacheRoot);
        after.remove(placeholderEntry);
        if (after != before)
            fail(QStringLiteral("%1: the cache changed; a thumbnail was made again").arg(name));
        if (!who.dump.isEmpty())
            checkListed(who, name);
        mb.add(r.peakMb);
        cpu.add(r.uiCpuSeconds);
        faults.add(r.uiFaults);
        return r.seconds;
    };
    std::vector<Contender> starts {
        { "cold start (thumbnail cache emptied)",
            [&] {
                QDir(s.cacheRoot).removeRecursively();
                const Start r = startProgram(s, "cold start");
                checkWrittenCache(s);
                checkListed(s, "cold start");
                coldMb.add(r.peakMb);
                return r.seconds;
            } },
        { "second start (thumbnails from the cache)", [&] { return secondStart(s, "second start", secondMb, secondCpu, secondFaults); } },
        { "vipsthumbnail --size 96, xargs -P (all cores)",
            [&] { return vipsWithCores(vips, s.photos, distinct, folder + "/vips"); } },
    };
    if (!other.isEmpty())
        starts.push_back({ "second start, the other build",
            [&] { return secondStart(today, "second start of the other build", todayMb, todayCpu, todayFaults); } });
    const auto times = runInterleaved(rounds, starts);
    std::printf("\nmedians of %zu rounds (range)\n", times[0].values.size());
    printAll(starts, times);
    // The peaks of the kept rounds only.
    for (Series* mb : { &coldMb, &secondMb, &todayMb, &secondCpu, &todayCpu, &secondFaults, &todayFaults })
        if (!mb->values.empty())
            mb->values.erase(mb->values.begin());
    std::printf(
        "%-58s %8.1f MB  (%.1f - %.1f)\n", "peak memory, cold start", coldMb.median(), coldMb.low(), coldMb.high());
    if (!other.isEmpty())
        std::printf("%-58s %8.1f MB  (%.1f - %.1f)\n", "peak memory, second start of the other build",
            todayMb.median(), todayMb.low(), todayMb.high());
    printSeconds("interface thread's processor time, second start", secondCpu);
    printRatio("interface thread's page faults, second start", secondFaults);
    if (!other.isEmpty()) {
        printSeconds("interface thread's processor time, the other build's", todayCpu);
        printRatio("interface thread's page faults, the other build's", todayFaults);
    }
    std::printf("\n");
    printRatio("cold start / vipsthumbnail (same files and cores)", ratio(times[0], times[2]));
    bool met = reportTarget("second start / cold start", ratio(times[1], times[0]), 0.05);
    met &= reportTarget("peak memory of the second start, MB", secondMb, 800);
    if (!other.isEmpty()) {
        // The second starts' own time, beyond the pause both wait for.
        Series mine, theirs;
        for (size_t r = 0; r < times[1].values.size(); ++r) {
            mine.add(times[1].values[r] - kPauseSeconds);
            theirs.add(times[3].values[r] - kPauseSeconds);
        }
        printSeconds("second start beyond the pause", mine);
        printSeconds("second start of the other build beyond the pause", theirs);
        met &= reportTarget("second start beyond the pause / the other build's", ratio(mine, theirs), 2.0 / 3);
        printRatio("interface thread's processor time / the other build's", ratio(secondCpu, todayCpu));
    }
    return exitStatus(met);
}
