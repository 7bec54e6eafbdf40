// Thumbnails (96 x 96) of camera-sized JPEGs: the generator as the photo list uses it (prefetch on
// every core, then one GetThumbnail per row on this thread) against vipsthumbnail over the same
// files on the same number of cores (xargs -P, the files split evenly between the processes),
// and, for reference, vipsthumbnail in one process, all four in every round, starting with another each round. The
// decoders are timed alone: the desktop's thumbnail cache would serve every round after the first (bench_source_list
// times the load with it). Every thumbnail made is checked: its size, and that it shows the picture of
// its own file. Figures are medians of the rounds, with their range.
// Usage: bench_thumbnails [count = 1000] [corpus folder = <temp>/qv-bench-jpegs] [rounds = 3]
#include "bench/harness.h"
#include "imaging/thumbnail_generator.h"
#include "jpeg_corpus.h"
#include "platform/app_error.h"
#include "platform/seam.h"
#include "rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

struct Run {
    double seconds = 0;
    qint64 heldBytes = 0;
    int made = 0;
    int wrong = 0; // of the wrong size or showing another file's picture
};

bool rightThumbnail(const QImage& image, int index)
{
    return !image.isNull() && image.width() <= 96 && image.height() <= 96
        && std::max(image.width(), image.height()) >= 90 && qv::bench::indexShownIn(image) == index;
}

Run generator(const QStringList& files, bool prefetch)
{
    cThumbnailGenerator gen;
    gen.setOptions(0x24);
    gen.setDesiredWidth(96);
    gen.setDesiredHeight(96);
    QList<QImage> list; // what the photo list's image list would keep
    list.reserve(files.size());
    QElapsedTimer t;
    t.start();
    if (prefetch)
        gen.Prefetch(files);
    for (const QString& f : files) {
        gen.setFileName(f);
        try {
            list << gen.GetThumbnail().Picture(0, 0, -1, -1);
        } catch (const AppError& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(f), qPrintable(e.description()));
            list << QImage();
        }
    }
    Run r;
    r.seconds = t.nsecsElapsed() / 1e9;
    for (int i = 0; i < list.size(); ++i) {
        r.made += !list[i].isNull();
        r.wrong += !rightThumbnail(list[i], i);
        r.heldBytes += list[i].sizeInBytes();
    }
    return r;
}

// vipsthumbnail over all files in `processes` processes at once, each given an equal share.
Run vips(const QString& tool, const QStringList& files, const QString& outDir, int processes)
{
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    const int share = int((files.size() + processes - 1) / processes);
    QByteArray list;
    for (const QString& f : files)
        list += QFile::encodeName(f) + '\0';
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("xargs",
        { "-0", "-P", QString::number(processes), "-n", QString::number(share), tool, "--size", "96", "-o",
            outDir + "/tn_%s.jpg" });
    p.write(list);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        bench::fail(QStringLiteral("vipsthumbnail failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    for (int i = 0; i < files.size(); ++i) {
        const QImage image(outDir + "/tn_" + QFileInfo(files[i]).completeBaseName() + ".jpg");
        r.made += !image.isNull();
        r.wrong += !rightThumbnail(image, i);
    }
    return r;
}

void warm(const QStringList& files)
{
    for (const QString& f : files) {
        QFile in(f);
        if (in.open(QIODevice::ReadOnly))
            while (!in.read(1 << 20).isEmpty()) { }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvantelmisk");
    const QStringList a = app.arguments();
    const int count = a.size() > 1 ? a.at(1).toInt() : 1000;
    const QString folder = a.size() > 2 ? a.at(2) : QDir::tempPath() + "/qv-bench-jpegs";
    const QString tool = QStandardPaths::findExecutable("vipsthumbnail");
    if (tool.isEmpty()) {
        std::fprintf(stderr, "vipsthumbnail not found: run scripts/install-deps.sh bench\n");
        return 2;
    }

    QElapsedTimer t;
    t.start();
    const QStringList files = qv::bench::makeJpegCorpus(folder, count);
    qint64 corpusBytes = 0;
    for (const QString& f : files)
        corpusBytes += QFileInfo(f).size();
    std::printf("corpus: %d JPEGs of 4000 x 3000, %.1f MB each on average, in %s (ready in %.1f s)\n", count,
        corpusBytes / 1e6 / count, qPrintable(folder), t.nsecsElapsed() / 1e9);
    warm(files);

    QTemporaryDir out;
    const int cores = QThread::idealThreadCount();
    const int rounds = bench::intArgument(a, 3, bench::kMinRounds);
    ScopedSeam<ThumbnailSource> decodersOnly(&ThumbnailSource::decoder());
    bench::Series held;
    // A contender that failed or made a wrong thumbnail stops the run: its time is no figure.
    const auto checked = [&](const char* who, const Run& r) {
        if (r.wrong != 0 || r.made != files.size() || !(r.seconds > 0))
            bench::fail(QStringLiteral("%1: %2 thumbnails missing, of the wrong size or of another file")
                            .arg(QLatin1String(who))
                            .arg(std::max<qsizetype>(r.wrong, files.size() - r.made)));
        return r.seconds;
    };
    const std::vector<bench::Contender> contenders {
        { "vipsthumbnail --size 96, one process",
            [&] { return checked("vipsthumbnail", vips(tool, files, out.filePath("one"), 1)); } },
        { "vipsthumbnail --size 96, xargs -P (all cores)",
            [&] { return checked("vipsthumbnail -P", vips(tool, files, out.filePath("all"), cores)); } },
        { "generator, one file at a time", [&] { return checked("generator", generator(files, false)); } },
        { "generator with prefetch (all cores)",
            [&] {
                const Run r = generator(files, true);
                held.add(r.made ? r.heldBytes / 1024.0 / r.made : 0.0);
                return checked("generator with prefetch", r);
            } },
    };
    // In round r the contenders start at contender r modulo four: none always meets the warmest cache.
    const auto times = bench::runInterleaved(rounds, contenders);
    held.values.erase(held.values.begin()); // the unkept first round's

    std::printf("medians of %zu rounds (range); %d cores\n", times[0].values.size(), cores);
    bench::printAll(contenders, times);
    std::printf("\n");
    bench::printRatio("generator one at a time / one vips process", bench::ratio(times[2], times[0]));
    bool ok = bench::reportTarget("generator with prefetch / vips xargs -P", bench::ratio(times[3], times[1]), 1.0);
    ok = bench::reportTarget("held per thumbnail, KB", held, 40) && ok;
    return bench::exitStatus(ok);
}
