// The source list of 20,000 camera photos in thumbnail view, loaded as the main window loads it (folder
// walk, sort, thumbnails on all cores, the list model in an icon view), against, in the same run and
// interleaved round by round:
// - the decode floor: the same files' reduced-size (1/8) JPEG decodes spread over all cores (turbojpeg);
// - vipsthumbnail --size 96 over the same files with the same cores (xargs -P);
// - the cold load without writing the desktop's thumbnail cache, against the cold load that writes it
//   (the cache emptied before); the second start of the program itself is bench_restart's;
// then a reload and view changes against the cold load, file-name view with EXIF dates against reading
// 64 KB of each file, photos with trustworthy EXIF previews (some stale) against the floor, and peak memory.
// The contenders start with another one each round. Every figure is the median of the rounds, with their
// range; a contender or anchor that fails or makes a wrong output ends the run (status 2). No "first
// screenful" figure: the real window
// covers its list with "Loading..." until the load ends, so the whole load is what the user waits for.
// The names are hard links to a few hundred distinct 4000 x 3000 JPEGs; every thumbnail is checked
// to show its own photo the right way up, and so is every thumbnail vipsthumbnail writes. The file-name
// views must list every photo once under its name, in the colours of its dates: the files' last-write
// times, or in the EXIF-date view the DateTimeOriginal exiftool reads from the same pictures in the same
// round (itself checked against what the corpus wrote), which the program's EXIF reader must give too. The thumbnail
// cache lives in <folder>/cache, never the user's.
// Usage: bench_source_list [count = 20000] [distinct = 300] [folder = <temp>/qv-bench-source] [rounds = 3]
#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/source_list_view.h"
#include "allocation/source_load.h"
#include "allocation/thumbnail_cache.h"
#include "bench/harness.h"
#include "imaging/exif_reader.h"
#include "imaging/thumbnail_generator.h"
#include "allocation/source_scan.h"
#include "platform/ole_date.h"
#include "jpeg_corpus.h"
#include "platform/seam.h"
#include "platform/thumbnail_store.h"
#include "rounds.h"
#include "vips_anchor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <sys/resource.h>
#include <turbojpeg.h>

using namespace qv;

namespace {

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// One 1/8-size decode of a JPEG, as the thumbnail source does it for a camera photo.
bool decodeEighth(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    bool ok = tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &cs) == 0;
    if (ok) {
        const tjscalingfactor eighth { 1, 8 };
        const int sw = TJSCALED(w, eighth), sh = TJSCALED(h, eighth);
        std::vector<unsigned char> out(size_t(sw) * size_t(sh) * 4);
        ok = tjDecompress2(
                 tj, data, bytes.size(), out.data(), sw, sw * 4, sh, TJPF_BGRA, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE)
                == 0
            || tjGetErrorCode(tj) == TJERR_WARNING;
    }
    tjDestroy(tj);
    return ok;
}

double decodeFloor(const QStringList& paths)
{
    QElapsedTimer t;
    t.start();
    std::atomic_int failed = 0;
    QtConcurrent::blockingMap(paths, [&](const QString& p) {
        if (!decodeEighth(p))
            ++failed;
    });
    const double secs = seconds(t);
    if (failed)
        bench::fail(QStringLiteral("decode floor: %1 files failed").arg(failed.load()));
    return secs;
}

// The DateTimeOriginal of each distinct picture (CAM_nnnn.JPG in folder) as exiftool reads it, checked
// against the date the corpus wrote: exiftool is the anchor of the EXIF-date view only when it is right.
std::vector<OleDate> exiftoolDates(const QString& folder, int distinct)
{
    QProcess p;
    p.start("exiftool", { "-q", "-T", "-FileName", "-DateTimeOriginal", "-ext", "JPG", folder });
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        bench::fail(QStringLiteral("exiftool failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    std::vector<OleDate> dates(size_t(distinct), kZeroDate);
    int found = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split('\t');
        if (f.size() != 2 || !f[0].startsWith("CAM_"))
            continue;
        const int i = f[0].mid(4, 4).toInt();
        const QString date = QString::fromLatin1(f[1]);
        if (i < 0 || i >= distinct || date != bench::expectedDate(i))
            bench::fail(QStringLiteral("exiftool read %1 from %2, not %3").arg(date, f[0], bench::expectedDate(i)));
        dates[size_t(i)] = oleFromDateTime(QDateTime::fromString(date, "yyyy:MM:dd HH:mm:ss"));
        ++found;
    }
    if (found != distinct)
        bench::fail(QStringLiteral("exiftool read %1 dates of %2 pictures").arg(found).arg(distinct));
    return dates;
}

double read64k(const QStringList& paths)
{
    QElapsedTimer t;
    t.start();
    qint64 total = 0;
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            total += f.read(64 * 1024).size();
    }
    const double secs = seconds(t);
    if (total < qint64(paths.size()) * 64 * 1024)
        bench::fail("reading 64 KB of each photo: some could not be read");
    return secs;
}

class BenchHost final : public SourceLoadHost {
public:
    explicit BenchHost(QListView* view)
        : m_view(view)
    {
    }
    void setStatusText(const QString&) override { }
    void setListView(bool thumbnails) override { setSourceListViewMode(m_view, thumbnails); }
    void jumpToNewUndoLevel() override { }
    void saveUndoFile() override { }
    void loadUndoFile() override { gintSrcFilesUndoCnt = 0; }
    void setUndoLevelsCntLbl() override { }
    void showSrcFilesCnt() override { }

private:
    QListView* m_view;
};

struct Window {
    QListView view;
    SourceListModel list;
    SourceImageList thumbs;
    SourceImageList textIcons;
    cThumbnailGenerator generator;
    ThumbnailCache cache;
    BenchHost host { &view };
    QString placeholder;

    explicit Window(QString placeholderPath)
        : placeholder(std::move(placeholderPath))
    {
        generator.setOptions(kThumbFlagAspect | kThumbFlagScreen);
        generator.setDesiredWidth(96);
        generator.setDesiredHeight(96);
        fillSourceTextIcons(textIcons);
        setupSourceListView(&view, &list);
        view.resize(1000, 700);
        view.show();
    }
};

struct LoadRun {
    double seconds = 0;
    int items = 0;
    int placeholders = 0;
    int wrong = 0;
};

struct Corpus {
    QString srcDir;
    int count = 0;
    int distinct = 1;
    int staleEvery = 0;
    std::vector<OleDate> exifDates; // by picture, exiftool's of this round
};

// The file-name view: each photo once under its own name, each in the colour its date gives (the
// EXIF date exiftool read, or the file's last write), and the program's EXIF reader giving the same
// date as exiftool. The rows not so.
int wrongNameRows(const SourceListModel& list, const Corpus& corpus, bool exifDates, double morning,
    double afternoon)
{
    struct Row {
        QString path;
        QString text;
        QString colour;
        int picture = -1;
    };
    std::vector<Row> rows;
    QSet<QString> seen;
    int wrong = 0;
    for (int i = 0; i < list.count(); ++i) {
        const SourceListItem& item = list.item(i);
        const int row = srcFileRowOfKey(item.key);
        Row r { row > 0 ? gstrSrcFiles(row, 2) : QString(), item.text, item.iconKey };
        const QFileInfo file(r.path);
        bool ok = false;
        const int n = file.completeBaseName().mid(4).toInt(&ok);
        ok = ok && file.dir() == QDir(corpus.srcDir) && r.text == file.fileName() && !seen.contains(r.path);
        r.picture = n % corpus.distinct;
        seen.insert(r.path);
        wrong += ok ? 0 : 1;
        rows.push_back(r);
    }
    std::vector<OleDate> when(rows.size(), kZeroDate);
    std::atomic_int unlike = 0;
    QList<int> order(qsizetype(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    QtConcurrent::blockingMap(order, [&](int i) {
        const Row& r = rows[size_t(i)];
        if (!exifDates) {
            when[size_t(i)] = oleFromDateTime(QFileInfo(r.path).lastModified());
            return;
        }
        when[size_t(i)] = corpus.exifDates.at(size_t(r.picture));
        thread_local clsEXIFreader reader;
        OleDate ours = kZeroDate;
        if (!exifDateTaken(reader, r.path, &ours) || std::abs(ours - when[size_t(i)]) > 0.5 / 86400)
            ++unlike;
    });
    ColourGroups colours;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].colour != colours.next(when[i], photoSession(when[i], morning, afternoon)))
            ++wrong;
    return wrong + unlike;
}

LoadRun load(Window& w, const Corpus& corpus, bool thumbnails, bool exifDates)
{
    SourceLoadOptions o;
    o.srcDir = corpus.srcDir;
    o.thumbnails = thumbnails;
    o.useExifDate = exifDates;
    o.morningSessEnd = 0.5;
    o.afternoonSessEnd = 17.0 / 24;
    o.placeholderPath = w.placeholder;
    LoadRun r;
    QElapsedTimer t;
    t.start();
    LoadSourceList(w.host, { w.list, w.thumbs, w.textIcons, w.generator, &w.cache }, o);
    r.seconds = seconds(t);
    r.items = w.list.count();
    if (!thumbnails)
        r.wrong = wrongNameRows(w.list, corpus, exifDates, o.morningSessEnd, o.afternoonSessEnd);
    if (thumbnails) {
        // Each thumbnail must show its own picture, the right way up.
        const QImage placeholder = w.thumbs.image("TNPH");
        for (int i = 0; i < r.items; ++i) {
            const SourceListItem& item = w.list.item(i);
            const QImage im = w.thumbs.image(item.iconKey);
            const QString name = QFileInfo(gstrSrcFiles(srcFileRowOfKey(item.key), 2)).completeBaseName();
            const int index = name.mid(4).toInt() % corpus.distinct;
            const bool turned = bench::isStaleInLinkedCorpus(index, corpus.staleEvery);
            if (im == placeholder)
                ++r.placeholders;
            else if (im.size() != (turned ? QSize(72, 96) : QSize(96, 72))
                || (!turned && bench::indexShownIn(im) != index))
                ++r.wrong;
        }
    }
    return r;
}

QString placeholderFile(const QString& folder)
{
    const QString beside = QCoreApplication::applicationDirPath() + "/../ThumbnailPlaceholder.gif";
    if (QFile::exists(beside))
        return QDir::cleanPath(beside);
    // Outside the build tree: any picture under that name will do.
    const QString path = folder + "/ThumbnailPlaceholder.gif";
    QImage grey(96, 96, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    grey.save(path, "PNG");
    return path;
}

void resetPeakResident()
{
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak memory; it includes the corpus writer's\n");
}

double peakResidentMb()
{
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int failures = 0;
constexpr int kStaleEvery = 20;
constexpr int kContenders = 5;

void seconds(const char* what, const bench::Series& s)
{
    bench::printSeconds(what, s);
}

void report(const char* what, const bench::Series& s, double target)
{
    failures += bench::reportTarget(what, s, target) ? 0 : 1;
}

using bench::ratio;
using bench::Series;

// One load into w, its output checked, its time added to into.
void measure(Window& w, const Corpus& corpus, bool thumbnails, bool exifDates, const char* what, Series& into)
{
    const LoadRun r = load(w, corpus, thumbnails, exifDates);
    into.add(r.seconds);
    if (r.items == corpus.count && r.placeholders == 0 && r.wrong == 0)
        return;
    bench::fail(QStringLiteral("wrong list (%1): %2 items of %3, %4 placeholders, %5 thumbnails not showing their "
                               "photo or rows not of their name and date")
            .arg(QLatin1String(what))
            .arg(r.items)
            .arg(corpus.count)
            .arg(r.placeholders)
            .arg(r.wrong));
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvantelmisk");
    const QStringList a = app.arguments();
    const int count = a.size() > 1 ? a.at(1).toInt() : 20000;
    const int distinct = a.size() > 2 ? a.at(2).toInt() : 300;
    const QString folder = a.size() > 3 ? a.at(3) : QDir::tempPath() + "/qv-bench-source";
    const int rounds = std::max(3, a.size() > 4 ? a.at(4).toInt() : 3);
    const QString tool = QStandardPaths::findExecutable("vipsthumbnail");
    if (tool.isEmpty()) {
        std::fprintf(stderr, "vipsthumbnail not found: run scripts/install-deps.sh bench\n");
        return 2;
    }
    // The desktop's thumbnail cache of this run, not the user's.
    const QString cacheHome = folder + "/cache";
    setenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome).constData(), 1);
    ThumbnailStore& store = ThumbnailStore::user();
    const auto emptyCache = [&] {
        store.flush();
        QDir(store.root()).removeRecursively();
    };

    QElapsedTimer t;
    t.start();
    const QStringList plain = bench::makeLinkedCorpus(folder + "/plain", count, distinct, false, 0);
    const QStringList previews = bench::makeLinkedCorpus(folder + "/previews", count, distinct, true, kStaleEvery);
    std::printf("corpus: %d names over %d distinct 4000 x 3000 JPEGs, once without and once with EXIF previews "
                "(1 in 20 stale), in %s (ready in %.1f s); %d cores; %d rounds\n",
        count, distinct, qPrintable(folder), seconds(t), QThread::idealThreadCount(), rounds);
    read64k(plain);
    decodeFloor(plain); // warms the page cache

    QTemporaryDir out;
    const QString placeholder = placeholderFile(out.path());
    Corpus plainCorpus { folder + "/plain/src", count, distinct, 0, {} };
    const Corpus previewCorpus { folder + "/previews/src", count, distinct, kStaleEvery, {} };
    Series floor, vips, cold, coldWriting, refresh, names, back, head, dates, viaPreviews;

    // The peak from here on: the corpus writer's pictures are not the list's.
    resetPeakResident();
    for (int round = 0; round < rounds; ++round) {
        const auto decodes = [&] { floor.add(decodeFloor(plain)); };
        const auto anchor = [&] { vips.add(bench::vipsWithCores(tool, plain, distinct, out.filePath("vips"))); };
        const auto withoutCache = [&] {
            // The same load with the decoders alone: nothing read from or written to the cache.
            ScopedSeam<ThumbnailSource> decodersOnly(&ThumbnailSource::decoder());
            Window w(placeholder);
            measure(w, plainCorpus, true, false, "cold load without the cache", cold);
        };
        const auto writingCache = [&] {
            emptyCache();
            Window w(placeholder);
            measure(w, plainCorpus, true, false, "cold load writing the cache", coldWriting);
            // The writes handed over at the end belong to this load.
            QElapsedTimer rest;
            rest.start();
            store.flush();
            coldWriting.values.back() += seconds(rest);
            measure(w, plainCorpus, true, false, "reload", refresh);
            measure(w, plainCorpus, false, false, "file-name view", names);
            measure(w, plainCorpus, true, false, "thumbnail view again", back);
            head.add(read64k(plain));
            plainCorpus.exifDates = exiftoolDates(folder + "/plain/distinct", distinct);
            measure(w, plainCorpus, false, true, "file-name view with EXIF dates", dates);
        };
        const auto withPreviews = [&] {
            emptyCache();
            Window w(placeholder);
            measure(w, previewCorpus, true, false, "photos with EXIF previews", viaPreviews);
        };
        const std::function<void()> contenders[kContenders]
            = { decodes, anchor, withoutCache, writingCache, withPreviews };
        // Each round starts with the next contender, so none always meets the warmest caches.
        for (int k = 0; k < kContenders; ++k)
            contenders[(round + k) % kContenders]();
        std::printf("round %d: floor %.3f s, vips %.3f s, cold %.3f s, writing the cache %.3f s\n", round + 1,
            floor.values.back(), vips.values.back(), cold.values.back(), coldWriting.values.back());
        std::fflush(stdout);
    }
    const double peakMb = peakResidentMb();
    emptyCache();

    std::printf("\nmedians of %d rounds (range)\n", rounds);
    seconds("decode floor (1/8-size decodes, all cores)", floor);
    seconds("vipsthumbnail --size 96, xargs -P (all cores)", vips);
    seconds("cold load, thumbnail view, no thumbnail cache", cold);
    seconds("cold load writing the thumbnail cache", coldWriting);
    seconds("reload", refresh);
    seconds("file-name view", names);
    seconds("thumbnail view again", back);
    seconds("file-name view with EXIF dates", dates);
    seconds("reading 64 KB of each photo", head);
    seconds("cold load of photos with EXIF previews", viaPreviews);
    std::printf("\n");

    report("cold load / decode floor", ratio(cold, floor), 1.3);
    report("cold load / vipsthumbnail (same cores)", ratio(cold, vips), 1.0);
    report("cold load writing the cache / cold load without", ratio(coldWriting, cold), 1.1);
    report("photos with EXIF previews: cold load / decode floor", ratio(viaPreviews, floor), 0.2);
    report("reload / cold load", ratio(refresh, cold), 0.1);
    report("file-name view / cold load", ratio(names, cold), 0.1);
    report("thumbnail view again / cold load", ratio(back, cold), 0.1);
    report("file-name view with EXIF dates / reading 64 KB of each", ratio(dates, head), 3.0);
    const bool memoryOk = peakMb <= 800;
    failures += memoryOk ? 0 : 1;
    std::printf("%-56s %8.1f  (target <= 800)%s\n", "peak memory of the loads, MB", peakMb, memoryOk ? "" : "  MISSED");
    return bench::exitStatus(failures == 0);
}
