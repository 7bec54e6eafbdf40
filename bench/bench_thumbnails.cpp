// Thumbnails (96 x 96) of camera-sized JPEGs: the generator as the photo list uses it (prefetch, then one
// GetThumbnail per row on this thread) against vipsthumbnail over the same files in one process.
// Usage: bench_thumbnails [count = 1000] [corpus folder = <temp>/qv-bench-jpegs]
#include "jpeg_corpus.h"
#include "imaging/thumbnail_generator.h"
#include "platform/app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv;

namespace {

struct Run {
    double seconds = 0;
    qint64 heldBytes = 0;
    int made = 0;
};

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
        }
    }
    Run r;
    r.seconds = t.nsecsElapsed() / 1e9;
    r.made = int(list.size());
    for (const QImage& im : list)
        r.heldBytes += im.sizeInBytes();
    return r;
}

double vips(const QString& tool, const QStringList& files, const QString& outDir)
{
    QStringList args { "--size", "96", "-o", outDir + "/tn_%s.jpg" };
    args += files;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "vipsthumbnail failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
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
    const double vipsSeconds = vips(tool, files, out.path());
    const Run single = generator(files, false);
    const Run parallel = generator(files, true);
    if (vipsSeconds <= 0)
        return 1;

    std::printf("vipsthumbnail --size 96, one process : %7.3f s\n", vipsSeconds);
    std::printf(
        "generator, one file at a time        : %7.3f s  ratio %.3f\n", single.seconds, single.seconds / vipsSeconds);
    std::printf("generator with prefetch (%2d threads) : %7.3f s  ratio %.3f  (target <= 0.25)\n",
        QThread::idealThreadCount(), parallel.seconds, parallel.seconds / vipsSeconds);
    std::printf("held per thumbnail                   : %7.1f KB (target <= 40 KB), %d of %d made\n",
        parallel.made ? parallel.heldBytes / 1024.0 / parallel.made : 0.0, parallel.made, count);
    return parallel.made == count && parallel.seconds / vipsSeconds <= 0.25 ? 0 : 1;
}
