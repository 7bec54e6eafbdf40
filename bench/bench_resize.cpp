// Resized copies (1024 pixels, "Good") of camera-sized JPEGs: CopyFileResized against vipsthumbnail.
#include "bench/jpeg_corpus.h"
#include "storage/photo_copy.h"

#include <FreeImage.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/qv-bench-jpegs";
    const int count = 20;
    const QStringList files = bench::makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("resize-XXXXXX"));

    // Each photo twice, alternating who goes first, so both see the same warm cache.
    double tOurs = 0, tTool = 0;
    int failed = 0;
    for (int round = 0; round < 2; ++round) {
        for (const QString& p : files) {
            const QString name = QFileInfo(p).fileName();
            auto ours = [&] {
                const QString target = work.filePath("ours-" + name);
                QElapsedTimer t;
                t.start();
                failed += CopyFileResized(p, target, 3, 4) != CopyResult::Copied;
                tOurs += t.nsecsElapsed() / 1e9;
                QFile::remove(target);
            };
            auto tool = [&] {
                const QString target = work.filePath("vips-" + name);
                QElapsedTimer t;
                t.start();
                QProcess::execute("vipsthumbnail", { "--size", "1024", "-o", target + "[Q=75]", p });
                tTool += t.nsecsElapsed() / 1e9;
                failed += !QFile::remove(target);
            };
            if (round == 0) {
                ours();
                tool();
            } else {
                tool();
                ours();
            }
        }
    }
    std::printf("%d resized copies of 4000 x 3000 JPEGs to 1024 pixels: CopyFileResized %.3f s, "
                "vipsthumbnail --size 1024 %.3f s (%d failed)\n",
        2 * count, tOurs, tTool, failed);
    std::printf("CopyFileResized / vipsthumbnail = %.2f (target <= 1.3)\n", tOurs / tTool);
    return failed == 0 ? 0 : 1;
}
