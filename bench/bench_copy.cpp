// Plain copies of camera-sized photos: lib_CopyFile against cp, each in a process of its own that
// copies every file once, over interleaved rounds. Start-up counts on neither side: our process
// times its copies, and cp's start-up, measured in the same round on an empty file, is taken off
// its time (our process loads the whole program's libraries, which the running program has
// loaded long before it copies). Every copy of both is checked byte for byte against its source.
// Usage: bench_copy [files = 60] [rounds = 3] [corpus folder] [folder on the disk to measure]
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv::bench;

namespace {

// The child side: lib_CopyFile of every file into the folder.
int copyInto(const QString& folder, const QStringList& files)
{
    // A process without windows has no cursor to turn into an hourglass: it counts as on already.
    qv::gblnHourglass = true;
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) {
        if (!qv::lib_CopyFile(f, folder + '/', false))
            return 1;
    }
    reportSeconds(t.nsecsElapsed() / 1e9);
    return 0;
}

void checkCopies(const QStringList& sources, const QString& folder, const QString& who)
{
    for (const QString& s : sources) {
        if (!sameBytes(s, QDir(folder).filePath(QFileInfo(s).fileName())))
            fail(who + QStringLiteral(": a copy differs from its source: ") + s);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() > 2 && a.at(1) == "--copy-into")
        return copyInto(a.at(2), a.mid(3));

    const int count = intArgument(a, 1, 60);
    const int rounds = intArgument(a, 2, 3);
    const QString corpus = a.size() > 3 ? a.at(3) : defaultCorpusFolder();
    const QString disk = a.size() > 4 ? a.at(4) : corpus;
    const QStringList sources = makeJpegCorpus(corpus, count);
    QTemporaryDir dir(disk + "/qv-bench-copy-XXXXXX");
    if (!dir.isValid())
        fail("cannot make a folder in " + disk);
    qint64 bytes = 0;
    for (const QString& s : sources)
        bytes += QFileInfo(s).size();

    const QString self = QCoreApplication::applicationFilePath();
    const QString empty = dir.filePath("empty.jpg");
    QFile(empty).open(QIODevice::WriteOnly);
    Series cpStartUp;
    const std::vector<Contender> contenders {
        { "lib_CopyFile",
            [&] {
                const QString out = emptyFolder(dir.filePath("ours"));
                const double secs = reportedSeconds(self, QStringList { "--copy-into", out } + sources);
                checkCopies(sources, out, "lib_CopyFile");
                return secs;
            } },
        { "cp, start-up off",
            [&] {
                const QString out = emptyFolder(dir.filePath("cp"));
                const double startUp = startUpOf("cp", { "--", empty, out + "/empty.jpg" });
                cpStartUp.add(startUp);
                const double secs = timeProcess("cp", QStringList { "--" } + sources + QStringList { out + '/' });
                checkCopies(sources, out, "cp");
                return secs - startUp;
            } },
    };
    std::printf("plain copies of %d photos (%.1f MB each on average) into %s, one process per side and round:\n", count,
        bytes / 1e6 / count, qPrintable(dir.path()));
    const auto times = runInterleaved(rounds, contenders);
    printAll(contenders, times);
    printSeconds("cp's start-up, taken off", cpStartUp);
    std::printf("per copy: lib_CopyFile %.2f ms, cp %.2f ms\n", times[0].median() / count * 1e3,
        times[1].median() / count * 1e3);
    return exitStatus(reportTarget("lib_CopyFile / cp", ratio(times[0], times[1]), 1.2));
}
