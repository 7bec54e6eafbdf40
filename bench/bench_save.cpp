// Saving 100 camera-sized photos to two families each, as the main window's Save does (undo file
// and batch file included): resized to 1024 pixels against vipsthumbnail --size 1024 over the same
// files, and plain against cp of the same bytes to two folders.
// Usage: bench_save [corpus folder]
#include "allocation/save_plan.h"
#include "allocation/undos.h"
#include "bench/jpeg_corpus.h"
#include "storage/globals.h"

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

namespace {

constexpr int kPhotos = 100;

int longerSide(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* bmp = FreeImage_Load(FIF_JPEG, name.constData(), JPEG_FAST);
    if (!bmp)
        return 0;
    const int side = int(std::max(FreeImage_GetWidth(bmp), FreeImage_GetHeight(bmp)));
    FreeImage_Unload(bmp);
    return side;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_save: %s\n", what);
    std::exit(1);
}

// Copies the corpus into a fresh source folder (the save renames what it saves); returns the
// time of the save alone, in seconds.
double timeSave(const QStringList& corpus, const QString& root, bool resize)
{
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/src");
    QDir().mkpath(root + "/tgt");
    std::vector<SavePhoto> photos;
    for (int i = 0; i < corpus.size(); ++i) {
        SavePhoto p;
        p.row = qint16(i + 1);
        p.name = QFileInfo(corpus[i]).fileName();
        p.path = root + "/src/" + p.name;
        if (!QFile::copy(corpus[i], p.path))
            fail("cannot copy the corpus");
        photos.push_back(p);
    }
    SaveSettings s;
    s.SrcDir = root + "/src";
    s.TgtDir = root + "/tgt";
    s.CreateBatchs = true;
    s.TargetResize = resize;
    s.TargetResizeMD = 3; // 1024
    s.TargetResizeQ = 4; // good
    gstrBatchfile = root + "/_Batchfile_bench.log";
    clsUndos undos(nullptr, root + "/_Undos_bench.log");
    SavePlan plan(s, photos, { { 1, "Family One" }, { 2, "Family Two" } });
    QElapsedTimer t;
    t.start();
    const auto out = plan.execute(&undos, {});
    const double secs = t.nsecsElapsed() / 1e9;
    if (!out.started || out.stopped || out.saved != corpus.size())
        fail("the save did not finish");
    return secs;
}

double timeProcess(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(program, args) != 0)
        fail(qPrintable(program + " failed"));
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/qv-bench-jpegs";
    const QStringList corpus = bench::makeJpegCorpus(folder, kPhotos);
    QTemporaryDir work(QDir(folder).filePath("save-XXXXXX"));
    const QString root = work.filePath("run");
    const QString tool = work.filePath("tool");

    // A warm-up of each, then one measured round in alternating order.
    double saveResized = 0, vips = 0, savePlain = 0, cp = 0;
    for (int round = 0; round < 2; ++round) {
        QDir(tool).removeRecursively();
        QDir().mkpath(tool + "/a");
        QDir().mkpath(tool + "/b");
        const double v
            = timeProcess("vipsthumbnail", QStringList { "--size", "1024", "-o", tool + "/a/%s.jpg[Q=75]" } + corpus);
        const double r = timeSave(corpus, root, true);
        for (const QString& family : { "Family One", "Family Two" })
            for (const QString& p : corpus)
                if (longerSide(root + "/tgt/" + family + "/" + QFileInfo(p).fileName()) != 1024)
                    fail("a resized copy is not 1024 pixels");
        const double pl = timeSave(corpus, root, false);
        const double c = timeProcess("cp", QStringList(corpus) << tool + "/a")
            + timeProcess("cp", QStringList(corpus) << tool + "/b");
        for (const QString& p : corpus)
            if (QFileInfo(root + "/tgt/Family Two/" + QFileInfo(p).fileName()).size() != QFileInfo(p).size())
                fail("a plain copy differs in size");
        if (round == 1) {
            saveResized = r;
            vips = v;
            savePlain = pl;
            cp = c;
        }
    }
    std::printf("%d photos of 4000 x 3000 to two families each:\n", kPhotos);
    std::printf("  resized to 1024: save %.3f s, vipsthumbnail --size 1024 (one copy each) %.3f s, ratio %.2f (target "
                "<= 1.3)\n",
        saveResized, vips, saveResized / vips);
    std::printf("  plain: save %.3f s, cp of the same bytes to two folders %.3f s, ratio %.2f (target <= 1.5)\n",
        savePlain, cp, savePlain / cp);
    return 0;
}
