// Dates taken of camera-sized JPEGs, whole process against whole process over the same files:
// the EXIF reader in a process of its own against one exiftool process, and against a process
// that only reads the first 64 KB of each file. Interleaved rounds; the reader's process checks
// every date, and exiftool's dates are checked too.
// Usage: bench_exif [count = 1000] [rounds = 3] [corpus folder]
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "imaging/exif_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>

using namespace qv;
using namespace qv::bench;

namespace {

QStringList readList(const QString& listFile)
{
    QFile f(listFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            out << QFile::decodeName(line);
    }
    return out;
}

// The child sides. The files are the corpus in its order, so file i has expectedDate(i).
int readDates(const QStringList& files)
{
    clsEXIFreader reader;
    for (int i = 0; i < files.size(); ++i) {
        OleDate d;
        if (!exifDateTaken(reader, files[i], &d)
            || dateTimeFromOle(d).toString("yyyy:MM:dd hh:mm:ss") != expectedDate(i)) {
            std::fprintf(stderr, "wrong date: %s\n", qPrintable(files[i]));
            return 1;
        }
    }
    return 0;
}

int readHeads(const QStringList& files)
{
    QByteArray buffer(64 * 1024, 0);
    for (const QString& p : files) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || f.read(buffer.data(), buffer.size()) <= 0)
            return 1;
    }
    return 0;
}

double exiftool(const QString& listFile, const QStringList& files)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start("exiftool", { "-fast2", "-T", "-DateTimeOriginal", "-@", listFile });
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail("exiftool failed: " + p.errorString());
    const double secs = t.nsecsElapsed() / 1e9;
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() != files.size())
        fail("exiftool gave a date for some files only");
    for (int i = 0; i < files.size(); ++i) {
        if (QString::fromLatin1(lines[i]) != expectedDate(i))
            fail("exiftool read a date that is not the file's: " + files[i]);
    }
    return secs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 3 && a.at(1) == "--dates")
        return readDates(readList(a.at(2)));
    if (a.size() == 3 && a.at(1) == "--heads")
        return readHeads(readList(a.at(2)));

    const int count = intArgument(a, 1, 1000);
    const int rounds = intArgument(a, 2, 3);
    const QString folder = a.size() > 3 ? a.at(3) : defaultCorpusFolder();
    const QStringList files = makeJpegCorpus(folder, count);
    QTemporaryFile list;
    if (!list.open())
        fail("cannot write the file list");
    for (const QString& p : files)
        list.write(QFile::encodeName(p) + '\n');
    list.flush();

    const QString self = QCoreApplication::applicationFilePath();
    const std::vector<Contender> contenders {
        { "reader",
            [&] {
                return timeProcess(self, { "--dates", list.fileName() });
            } },
        { "exiftool -fast2", [&] { return exiftool(list.fileName(), files); } },
        { "first 64 KB of each file",
            [&] {
                return timeProcess(self, { "--heads", list.fileName() });
            } },
    };
    std::printf("dates taken of %d JPEGs of 4000 x 3000 in %s, one process each:\n", count, qPrintable(folder));
    const auto times = runInterleaved(rounds, contenders);
    printAll(contenders, times);
    bool met = reportTarget("exiftool / reader", ratio(times[1], times[0]), 50, false);
    met &= reportTarget("reader / 64 KB reads", ratio(times[0], times[2]), 3);
    return exitStatus(met);
}
