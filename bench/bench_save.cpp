// Saving camera-sized photos to two families each, as the main window's Save does (undo file
// and batch file included), in a process of its own: resized to 1024 pixels against one
// vipsthumbnail --size 1024 process over the same files, and plain against two cp processes of
// the same files to two folders. Start-up counts on neither side: our process times its save,
// and each tool's start-up, measured in the same round on a trivial input, is taken off its time. Interleaved rounds;
// every copy of every side is checked in every round: plain copies byte for byte in both families, resized ones 1024
// pixels long showing their own photo. Usage: bench_save [photos = 100] [rounds = 3] [corpus folder]
#include "allocation/save_plan.h"
#include "allocation/undos.h"
#include "bench/harness.h"
#include "bench/jpeg_corpus.h"
#include "storage/globals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;
using namespace qv::bench;

namespace {

const QStringList kFamilies { "Family One", "Family Two" };

// The child side: the save of every photo in root/src to both families under root/tgt.
int saveAll(const QString& root, bool resize)
{
    std::vector<SavePhoto> photos;
    const QStringList names = QDir(root + "/src").entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < names.size(); ++i) {
        SavePhoto p;
        p.row = qint16(i + 1);
        p.name = names[i];
        p.path = root + "/src/" + p.name;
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
    SavePlan plan(s, photos, { { 1, kFamilies[0] }, { 2, kFamilies[1] } });
    QElapsedTimer t;
    t.start();
    const auto out = plan.execute(&undos, {});
    reportSeconds(t.nsecsElapsed() / 1e9);
    return out.started && !out.stopped && out.saved == int(photos.size()) ? 0 : 1;
}

// A fresh source folder with the corpus in it (the save renames what it saves).
void prepare(const QStringList& corpus, const QString& root)
{
    QDir(root).removeRecursively();
    emptyFolder(root + "/src");
    emptyFolder(root + "/tgt");
    for (const QString& p : corpus) {
        if (!QFile::copy(p, root + "/src/" + QFileInfo(p).fileName()))
            fail("cannot copy the corpus");
    }
}

void checkResized(const QString& path, int index, const QString& who)
{
    const QImage image(path);
    if (image.isNull() || std::max(image.width(), image.height()) != 1024 || indexShownIn(image) != index)
        fail(who + ": a resized copy is missing, not 1024 pixels long or not its photo: " + path);
}

void checkPlain(const QString& copy, const QString& source, const QString& who)
{
    if (!sameBytes(copy, source))
        fail(who + ": a plain copy differs from its photo: " + copy);
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    quietQtMessages();
    const QStringList a = app.arguments();
    if (a.size() == 4 && a.at(1) == "--save")
        return saveAll(a.at(2), a.at(3) == "resized");

    const int count = intArgument(a, 1, 100);
    const int rounds = intArgument(a, 2, 3);
    const QString folder = a.size() > 3 ? a.at(3) : defaultCorpusFolder();
    const QStringList corpus = makeJpegCorpus(folder, count);
    QTemporaryDir work(QDir(folder).filePath("save-XXXXXX"));
    const QString root = work.filePath("run");
    const QString tool = work.filePath("tool");
    const QString self = QCoreApplication::applicationFilePath();

    auto save = [&](bool resize) {
        prepare(corpus, root);
        const double secs = reportedSeconds(self, { "--save", root, resize ? "resized" : "plain" });
        for (const QString& family : kFamilies) {
            for (int i = 0; i < corpus.size(); ++i) {
                const QString copy = root + "/tgt/" + family + "/" + QFileInfo(corpus[i]).fileName();
                if (resize)
                    checkResized(copy, i, "save");
                else
                    checkPlain(copy, corpus[i], "save");
            }
        }
        return secs;
    };
    const QString empty = work.filePath("empty.jpg");
    QFile(empty).open(QIODevice::WriteOnly);
    const QString tiny = work.filePath("tiny.jpg");
    QImage(16, 16, QImage::Format_RGB32).save(tiny, "JPEG");
    Series vipsStartUp, cpStartUp;
    auto freshTool = [&] {
        QDir(tool).removeRecursively();
        emptyFolder(tool + "/a");
        emptyFolder(tool + "/b");
    };
    const std::vector<Contender> contenders {
        { "save resized to 1024", [&] { return save(true); } },
        { "vipsthumbnail --size 1024 (one copy each), start-up off",
            [&] {
                freshTool();
                const double startUp
                    = startUpOf("vipsthumbnail", { "--size", "1024", "-o", tool + "/%s-tiny.jpg[Q=75]", tiny });
                vipsStartUp.add(startUp);
                const double secs = timeProcess("vipsthumbnail",
                                        QStringList { "--size", "1024", "-o", tool + "/a/%s.jpg[Q=75]" } + corpus)
                    - startUp;
                for (int i = 0; i < corpus.size(); ++i)
                    checkResized(tool + "/a/" + QFileInfo(corpus[i]).completeBaseName() + ".jpg", i, "vipsthumbnail");
                return secs;
            } },
        { "save plain", [&] { return save(false); } },
        { "cp to two folders, start-up off",
            [&] {
                freshTool();
                const double startUp = startUpOf("cp", { "--", empty, tool + "/empty.jpg" });
                cpStartUp.add(startUp);
                const double secs = timeProcess("cp", QStringList { "--" } + corpus << tool + "/a/")
                    + timeProcess("cp", QStringList { "--" } + corpus << tool + "/b/") - 2 * startUp;
                for (const QString& p : corpus) {
                    checkPlain(tool + "/a/" + QFileInfo(p).fileName(), p, "cp");
                    checkPlain(tool + "/b/" + QFileInfo(p).fileName(), p, "cp");
                }
                return secs;
            } },
    };
    std::printf("%d photos of 4000 x 3000 to two families each:\n", count);
    const auto times = runInterleaved(rounds, contenders);
    printAll(contenders, times);
    printSeconds("vipsthumbnail's start-up, taken off", vipsStartUp);
    printSeconds("cp's start-up, taken off twice", cpStartUp);
    bool met = reportTarget("save resized / vipsthumbnail", ratio(times[0], times[1]), 1.3);
    met &= reportTarget("save plain / cp", ratio(times[2], times[3]), 1.5);
    return exitStatus(met);
}
