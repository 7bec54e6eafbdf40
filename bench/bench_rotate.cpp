// Lossless 90-degree rotations of camera-sized JPEGs: jpegRotate90 against jpegtran.
#include "bench/jpeg_corpus.h"
#include "platform/jpeg_transform.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/qv-bench-jpegs";
    const int count = 20;
    const QStringList files = bench::makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("rotate-XXXXXX"));
    QStringList copies;
    for (const QString& p : files) {
        copies << work.filePath(QFileInfo(p).fileName());
        QFile::copy(p, copies.last());
    }

    // Turn each photo twice, alternating who goes first, so both see the same warm cache.
    double tOurs = 0, tTool = 0;
    int failed = 0;
    for (int round = 0; round < 2; ++round) {
        for (const QString& p : copies) {
            auto ours = [&] {
                QElapsedTimer t;
                t.start();
                failed += jpegRotate90(p, true) != JpegRotateResult::Rotated;
                tOurs += t.nsecsElapsed() / 1e9;
            };
            auto tool = [&] {
                QElapsedTimer t;
                t.start();
                QProcess::execute("jpegtran", { "-rotate", "90", "-outfile", p + ".out.jpg", p });
                tTool += t.nsecsElapsed() / 1e9;
                QFile::remove(p + ".out.jpg");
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
    std::printf("%d rotations of 4000 x 3000 JPEGs: jpegRotate90 %.3f s (%d failed), jpegtran -rotate 90 %.3f s\n",
        2 * count, tOurs, failed, tTool);
    std::printf("jpegRotate90 / jpegtran = %.2f (target <= 1.3)\n", tOurs / tTool);
    return failed == 0 ? 0 : 1;
}
