// Lossless 90-degree rotations of camera-sized JPEGs: jpegRotate90 against jpegtran, whose output
// ours must match byte for byte.
#include "bench/jpeg_corpus.h"
#include "platform/jpeg_transform.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

    // Each photo twice, alternating who goes first, so both see the same warm cache. Every rotation
    // must be byte for byte what jpegtran -trim -copy all makes.
    double tOurs = 0, tTool = 0;
    int failed = 0, differ = 0;
    for (int round = 0; round < 2; ++round) {
        for (const QString& p : files) {
            const QString mine = work.filePath("ours-" + QFileInfo(p).fileName());
            const QString theirs = work.filePath("tool-" + QFileInfo(p).fileName());
            QFile::remove(mine);
            QFile::remove(theirs);
            QFile::copy(p, mine);
            auto ours = [&] {
                QElapsedTimer t;
                t.start();
                failed += jpegRotate90(mine, true) != JpegRotateResult::Rotated;
                tOurs += t.nsecsElapsed() / 1e9;
            };
            auto tool = [&] {
                QElapsedTimer t;
                t.start();
                failed += QProcess::execute(
                              "jpegtran", { "-rotate", "90", "-trim", "-copy", "all", "-outfile", theirs, p })
                    != 0;
                tTool += t.nsecsElapsed() / 1e9;
            };
            if (round == 0) {
                ours();
                tool();
            } else {
                tool();
                ours();
            }
            QFile a(mine), b(theirs);
            differ += !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll();
        }
    }
    std::printf("%d rotations of 4000 x 3000 JPEGs: jpegRotate90 %.3f s, jpegtran -rotate 90 -trim -copy all %.3f s "
                "(%d failed, %d not byte-identical to jpegtran's)\n",
        2 * count, tOurs, tTool, failed, differ);
    std::printf("jpegRotate90 / jpegtran = %.2f (target <= 1.3)\n", tOurs / tTool);
    return failed == 0 && differ == 0 ? 0 : 1;
}
