// Resized copies (1024 pixels, "Good") of camera-sized JPEGs: CopyFileResized over all files
// against vipsthumbnail over the same files in one process, so that neither pays a start-up per
// file. Every copy made is checked: 1024 pixels on its long side, showing its own file's picture.
// Usage: bench_resize [corpus folder = <temp>/qv-bench-jpegs] [count = 40]
#include "bench/jpeg_corpus.h"
#include "storage/photo_copy.h"

#include <FreeImage.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;

namespace {

// The copies in folder named prefix + the photo's name that are wrong or missing.
int wrongCopies(const QStringList& files, const QString& folder, const QString& prefix)
{
    int wrong = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QImage image(QDir(folder).filePath(prefix + QFileInfo(files[i]).fileName()));
        wrong += image.isNull() || std::max(image.width(), image.height()) != 1024 || bench::indexShownIn(image) != i;
    }
    return wrong;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/qv-bench-jpegs";
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    const QStringList files = bench::makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("resize-XXXXXX"));

    // Two rounds, alternating who goes first, so both see the same warm cache.
    double tOurs = 0, tTool = 0;
    int failed = 0, wrongOurs = 0, wrongTool = 0;
    for (int round = 0; round < 2; ++round) {
        const QString out = work.filePath(QString::number(round));
        QDir().mkpath(out);
        auto ours = [&] {
            QElapsedTimer t;
            t.start();
            for (const QString& p : files)
                failed += CopyFileResized(p, QDir(out).filePath("ours-" + QFileInfo(p).fileName()), 3, 4)
                    != CopyResult::Copied;
            tOurs += t.nsecsElapsed() / 1e9;
        };
        auto tool = [&] {
            QStringList args { "--size", "1024", "-o", out + "/vips-%s.JPG[Q=75]" };
            args += files;
            QElapsedTimer t;
            t.start();
            failed += QProcess::execute("vipsthumbnail", args) != 0;
            tTool += t.nsecsElapsed() / 1e9;
        };
        if (round == 0) {
            ours();
            tool();
        } else {
            tool();
            ours();
        }
        wrongOurs += wrongCopies(files, out, "ours-");
        wrongTool += wrongCopies(files, out, "vips-");
    }
    std::printf("%d resized copies of 4000 x 3000 JPEGs to 1024 pixels: CopyFileResized %.3f s (%d wrong), "
                "vipsthumbnail --size 1024 in one process %.3f s (%d wrong), %d failed\n",
        2 * count, tOurs, wrongOurs, tTool, wrongTool, failed);
    std::printf("CopyFileResized / vipsthumbnail = %.2f (target <= 1.3)\n", tOurs / tTool);
    return failed == 0 && wrongOurs == 0 && wrongTool == 0 ? 0 : 1;
}
