// Lossless 90-degree rotations of camera-sized JPEGs: jpegRotate90 against jpegtran, whose output
// ours must match byte for byte. jpegtran runs once per photo, so its start-up, measured in the
// same round on a 16 x 16 picture, is left out of its time, as ours has none. jpegtran's rotations,
// made once before the rounds, are the reference: every rotation of every round, on both sides, must
// equal it. The corpus's photos carry Orientation 1, which a rotation leaves as it is on both sides.
// Usage: bench_rotate [count = 20] [rounds = 3] [corpus folder]
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "platform/jpeg_transform.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv;
using namespace qv::bench;

namespace {

QStringList jpegtranArgs(const QString& in, const QString& out)
{
    return { "-rotate", "90", "-trim", "-copy", "all", "-outfile", out, in };
}

QString writeTinyJpeg(const QString& path)
{
    FIBITMAP* bmp = FreeImage_Allocate(16, 16, 24);
    FreeImage_Save(FIF_JPEG, bmp, QFile::encodeName(path).constData(), 90);
    FreeImage_Unload(bmp);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise();
    const QStringList a = app.arguments();
    const int count = intArgument(a, 1, 20);
    const int rounds = intArgument(a, 2, 3);
    const QString folder = a.size() > 3 ? a.at(3) : defaultCorpusFolder();
    const QStringList files = makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("rotate-XXXXXX"));
    const QString tiny = writeTinyJpeg(work.filePath("tiny.jpg"));

    auto mine = [&](const QString& p) { return work.filePath("ours-" + QFileInfo(p).fileName()); };
    auto theirs = [&](const QString& p) { return work.filePath("tool-" + QFileInfo(p).fileName()); };
    auto reference = [&](const QString& p) { return work.filePath("reference-" + QFileInfo(p).fileName()); };
    for (const QString& p : files)
        timeProcess("jpegtran", jpegtranArgs(p, reference(p)));
    const std::vector<Contender> contenders {
        { "jpegRotate90",
            [&] {
                double secs = 0;
                for (const QString& p : files) {
                    QFile::remove(mine(p));
                    QFile::copy(p, mine(p));
                    QElapsedTimer t;
                    t.start();
                    if (jpegRotate90(mine(p), true) != JpegRotateResult::Rotated)
                        fail("jpegRotate90 failed on " + p);
                    secs += t.nsecsElapsed() / 1e9;
                    if (!sameBytes(mine(p), reference(p)))
                        fail("jpegRotate90's rotation is not byte for byte jpegtran's: " + p);
                }
                return secs;
            } },
        { "jpegtran, its start-up left out",
            [&] {
                Series startUp;
                for (int i = 0; i < 3; ++i)
                    startUp.add(timeProcess("jpegtran", jpegtranArgs(tiny, work.filePath("tiny-turned.jpg"))));
                double secs = 0;
                for (const QString& p : files) {
                    QFile::remove(theirs(p));
                    secs += timeProcess("jpegtran", jpegtranArgs(p, theirs(p))) - startUp.median();
                    if (!sameBytes(theirs(p), reference(p)))
                        fail("jpegtran's rotation differs from its first one: " + p);
                }
                return secs;
            } },
    };
    std::printf("%d rotations of 4000 x 3000 JPEGs a round:\n", count);
    const auto times = runInterleaved(rounds, contenders);
    printAll(contenders, times);
    return exitStatus(reportTarget("jpegRotate90 / jpegtran", ratio(times[0], times[1]), 1.3));
}
