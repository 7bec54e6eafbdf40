// Dates taken of 1,000 camera-sized JPEGs: the EXIF reader against exiftool and against reading
// the first 64 KB of each file.
#include "bench/jpeg_corpus.h"
#include "imaging/exif_reader.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

double bestOf(int runs, const std::function<void()>& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/qv-bench-jpegs";
    const int count = 1000;
    std::printf("corpus: %d JPEGs of 4000 x 3000 in %s\n", count, qPrintable(folder));
    const QStringList files = bench::makeJpegCorpus(folder, count);

    QByteArray buffer(64 * 1024, 0);
    qint64 sink = 0;
    auto readHeads = [&] {
        for (const QString& p : files) {
            QFile f(p);
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                sink += f.read(buffer.data(), buffer.size());
        }
    };
    readHeads(); // the same warm cache for every contender

    int wrong = 0;
    auto readDates = [&] {
        clsEXIFreader reader;
        wrong = 0;
        for (int i = 0; i < files.size(); ++i) {
            OleDate d;
            if (!exifDateTaken(reader, files[i], &d)
                || dateTimeFromOle(d).toString("yyyy:MM:dd hh:mm:ss") != bench::expectedDate(i))
                ++wrong;
        }
    };
    const double tHead = bestOf(3, readHeads);
    const double tOurs = bestOf(3, readDates);

    QTemporaryFile args;
    args.open();
    for (const QString& p : files)
        args.write(QFile::encodeName(p) + '\n');
    args.flush();
    QProcess exiftool;
    QElapsedTimer t;
    t.start();
    exiftool.start("exiftool", { "-fast2", "-T", "-DateTimeOriginal", "-@", args.fileName() });
    exiftool.waitForFinished(-1);
    const double tTool = t.nsecsElapsed() / 1e9;
    const QList<QByteArray> lines = exiftool.readAllStandardOutput().trimmed().split('\n');
    int agree = 0;
    for (int i = 0; i < std::min<int>(lines.size(), files.size()); ++i)
        agree += QString::fromLatin1(lines[i]) == bench::expectedDate(i);

    std::printf("reader: %.3f s (%d dates wrong), first 64 KB: %.3f s, exiftool -fast2: %.3f s (%d dates agree)\n",
        tOurs, wrong, tHead, tTool, agree);
    std::printf("exiftool / reader = %.1f (target >= 50)\n", tTool / tOurs);
    std::printf("reader / 64 KB reads = %.2f (target <= 3)\n", tOurs / tHead);
    return wrong == 0 && sink > 0 ? 0 : 1;
}
