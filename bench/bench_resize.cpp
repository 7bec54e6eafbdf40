// Resized copies (1024 pixels, "Good") of camera-sized JPEGs: CopyFileResized over all files in a
// process of its own against vipsthumbnail over the same files in one process, so that each pays
// its start-up once. Interleaved rounds; every copy of both is checked: 1024 pixels on its long
// side, showing its own file's picture.
// Usage: bench_resize [count = 40] [rounds = 3] [corpus folder]
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "storage/photo_copy.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;
using namespace qv::bench;

namespace {

int resizeInto(const QString& folder, const QStringList& files)
{
    for (const QString& p : files) {
        if (CopyFileResized(p, QDir(folder).filePath(QFileInfo(p).fileName()), 3, 4) != CopyResult::Copied)
            return 1;
    }
    return 0;
}

void checkCopies(const QStringList& files, const QString& folder, const QString& who)
{
    for (int i = 0; i < files.size(); ++i) {
        const QString copy = QDir(folder).filePath(QFileInfo(files[i]).fileName());
        const QImage image(copy);
        if (image.isNull() || std::max(image.width(), image.height()) != 1024 || indexShownIn(image) != i)
            fail(who + ": a copy is missing, not 1024 pixels long or not its photo: " + copy);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    quietQtMessages();
    const QStringList a = app.arguments();
    if (a.size() > 2 && a.at(1) == "--resize-into")
        return resizeInto(a.at(2), a.mid(3));

    const int count = intArgument(a, 1, 40);
    const int rounds = intArgument(a, 2, 3);
    const QString folder = a.size() > 3 ? a.at(3) : defaultCorpusFolder();
    const QStringList files = makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("resize-XXXXXX"));
    const QString self = QCoreApplication::applicationFilePath();

    const std::vector<Contender> contenders {
        { "CopyFileResized",
            [&] {
                const QString out = emptyFolder(work.filePath("ours"));
                const double secs = timeProcess(self, QStringList { "--resize-into", out } + files);
                checkCopies(files, out, "CopyFileResized");
                return secs;
            } },
        { "vipsthumbnail --size 1024",
            [&] {
                const QString out = emptyFolder(work.filePath("vips"));
                const double secs = timeProcess(
                    "vipsthumbnail", QStringList { "--size", "1024", "-o", out + "/%s.JPG[Q=75]" } + files);
                checkCopies(files, out, "vipsthumbnail");
                return secs;
            } },
    };
    std::printf("%d resized copies of 4000 x 3000 JPEGs to 1024 pixels, one process per side and round:\n", count);
    const auto times = runInterleaved(rounds, contenders);
    printAll(contenders, times);
    return exitStatus(reportTarget("CopyFileResized / vipsthumbnail", ratio(times[0], times[1]), 1.3));
}
