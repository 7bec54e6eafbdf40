/*
 * Fills the source list from the undo file and a scan of the source folder. Load runs the steps in
 * order: reset the targets, restore undone photos, scan, choose the rows, start decoding pictures
 * in the background, then list row by row while dates are read in parallel. The steps share the
 * global file table, whose rows count from 1, and the picture list of the targets. LoadSourceList
 * wraps the run and turns failures into a reported error and a false result. The two functions at
 * the end recolour a loaded list and dump it to disk.
 */
#include "allocation/source_load.h"

#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/source_scan.h"
#include "allocation/thumbnail_cache.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "imaging/exif_reader.h"
#include "imaging/thumbnail_generator.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/seam.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QFile>
#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>
#include <new>
#include <vector>

namespace qv {

// Sets the folders, the subfolder switch and the placeholder path; the remaining fields keep their
// defaults until the caller changes them.
SourceLoadOptions SourceLoadOptions::fromSettings()
{
    SourceLoadOptions o;
    o.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    o.inclSubs = lib_Val(Variant(GetIniSetting(QStringLiteral("SrcDirInclSubs")))).isTrue();
    o.portableXfrDir = GetIniSetting(QStringLiteral("PortableCopyXfrDir"));
    o.placeholderPath = lib_CombinePath(programFolder(), QStringLiteral("ThumbnailPlaceholder.gif"));
    return o;
}

namespace {

const QString kProc = QStringLiteral("LoadSource");
// Three bytes a pixel: 20,000 thumbnails stay well inside the memory a desktop can spare.
constexpr QImage::Format kListFormat = QImage::Format_RGB888;

void trace(const QString& text)
{
    lib_DebugPrint(kProc + QStringLiteral(": \t") + text, true, GetDebugFilePath());
}

// The callers in a load ignore the result, so a debug file that cannot be opened does not stop the
// load.
bool writeLines(const QString& path, const QStringList& lines, QIODevice::OpenMode mode)
{
    QFile f(path);
    if (!f.open(mode))
        return false;
    for (const QString& line : lines)
        f.write(line.toUtf8() + "\r\n");
    return f.error() == QFile::NoError;
}

// One load; members live for its length only.
class Load {
public:
    // Host, targets and options are held by reference and must outlive the load. The box is fixed
    // here because cached pictures are looked up and stored by it.
    Load(SourceLoadHost& host, const SourceLoadTargets& t, const SourceLoadOptions& o)
        : m_host(host)
        , m_t(t)
        , m_o(o)
        , m_box(int(t.generator.DesiredWidth()), int(t.generator.DesiredHeight()))
    {
    }
    void run();
    // Public so that LoadSourceList can close the progress window when run is left by an
    // exception.
    bool m_progressShown = false;

private:
    void scan();
    void placeholder();
    void prepareThumbnails(const std::vector<int>& rows);
    QImage thumbnailOf(int row);
    void listRows(const std::vector<int>& rows);

    SourceLoadHost& m_host;
    const SourceLoadTargets& m_t;
    const SourceLoadOptions& m_o;
    const QSize m_box;
    QString m_debugPath;
    std::vector<FileIdentity> m_identity; // by row, thumbnail view only
};

void Load::run()
{
    if (m_o.debug) {
        m_debugPath = GetDebug1FilePath();
        writeLines(m_debugPath, sourceScanCsvHeader(m_o.removeAllocated), QIODevice::WriteOnly | QIODevice::Truncate);
        trace(QStringLiteral("Debug list file created = ") + m_debugPath);
    }
    m_host.jumpToNewUndoLevel();
    m_t.list.clear();
    m_host.setListView(m_o.thumbnails);
    // In thumbnail view no pictures are bound yet; placeholder binds them if the list is still
    // empty, otherwise listRows does at its first row.
    m_t.list.setImageList(m_o.thumbnails ? nullptr : &m_t.textIcons);
    m_t.thumbs.clear();
    if (m_o.formLoaded)
        m_host.saveUndoFile();
    m_host.loadUndoFile();
    // The picture list was emptied above, so this counts just what loading the undo file put
    // there.
    const int preloaded = m_t.thumbs.count();
    m_host.setUndoLevelsCntLbl();

    // Counting restarts behind the undone photos, which keep the first rows.
    gintSrcFilesCnt = gintSrcFilesUndoCnt;
    scan();
    // With 3 undone photos and 10 rows in all, rows 4 to 10 are sorted and 1 to 3 stay put.
    if (m_o.thumbnails)
        sortSourceRows(gintSrcFilesUndoCnt + 1, gintSrcFilesCnt);

    // A "-1" in column 3 marks an allocated photo; such rows are left out when removeAllocated is
    // set.
    std::vector<int> listed;
    listed.reserve(size_t(gintSrcFilesCnt));
    for (int row = 1; row <= gintSrcFilesCnt; ++row)
        if (!m_o.removeAllocated || gstrSrcFiles(row, 3) != QLatin1String("-1"))
            listed.push_back(row);
    const int total = int(listed.size()) - preloaded;

    if (m_o.thumbnails) {
        placeholder();
        prepareThumbnails(listed);
    }
    // File names without EXIF dates are listed with no progress window, and the rows then reach
    // views together at the end of the batch.
    if (m_o.thumbnails || m_o.useExifDate) {
        const QString caption = m_o.thumbnails && m_o.useExifDate
            ? QStringLiteral("Loading thumbnails and EXIF dates...")
            : m_o.thumbnails ? QStringLiteral("Loading thumbnails...")
                             : QStringLiteral("Loading EXIF dates...");
        ProgressBarShow(qint16(std::max(0, total)), caption);
        m_progressShown = true;
    }
    listRows(listed);
    if (m_progressShown) {
        // Cleared first, so an exception while hiding does not make the failure path hide the
        // window again.
        m_progressShown = false;
        ProgressBarHide();
    }
    m_host.showSrcFilesCnt();
    if (m_o.debug)
        ShowTextFile(QString(), m_debugPath);
}

void Load::scan()
{
    QStringList lines;
    try {
        scanSourceFolder(m_o.srcDir, m_o.inclSubs, m_o.debug ? &lines : nullptr, m_o.portableXfrDir);
    } catch (...) {
        // The lines gathered before the failure are still written, then the exception goes on to
        // LoadSourceList.
        if (m_o.debug)
            writeLines(m_debugPath, lines, QIODevice::WriteOnly | QIODevice::Append);
        throw;
    }
    if (m_o.debug)
        writeLines(m_debugPath, lines, QIODevice::WriteOnly | QIODevice::Append);
}

void Load::placeholder()
{
    m_t.generator.setFileName(m_o.placeholderPath);
    const QString path = m_t.generator.FileName();
    if (!lib_FileExists(path)) {
        lib_Exclamation(QStringLiteral("Error: file ") + path + QStringLiteral(" not found"));
        seam<ProgramEnd>().endNow(1);
    }
    // This has to be in place before thumbnailOf runs, which falls back on this key and would
    // otherwise get a null image.
    m_t.thumbs.add(QStringLiteral("TNPH"), m_t.generator.GetThumbnail().Picture());
    // Bound now, while the list is empty: photos an undo brings back into a list that got no items
    // show their placeholder instead of nothing.
    if (m_t.list.count() == 0)
        m_t.list.setImageList(&m_t.thumbs);
}

// Pictures the run already made go straight in; the others are decoded on all cores ahead of the listing.
void Load::prepareThumbnails(const std::vector<int>& rows)
{
    // Indexed by the 1-based row, so slot 0 stays unused. Rows that already have a picture, and
    // loads without a cache, keep an empty identity.
    m_identity.assign(size_t(gintSrcFilesCnt) + 1, FileIdentity());
    if (m_t.cache)
        m_t.cache->beginLookups();
    QStringList toMake;
    for (int row : rows) {
        const QString key = srcFileKey(row);
        if (m_t.thumbs.contains(key))
            continue;
        const QString& path = gstrSrcFiles(row, 2);
        if (m_t.cache) {
            // Kept for thumbnailOf, which stores the decoded picture under the identity that was
            // looked up here.
            m_identity[size_t(row)] = fileIdentity(path);
            const QImage cached = m_t.cache->find(path, m_identity[size_t(row)], m_box);
            if (!cached.isNull()) {
                m_t.thumbs.add(key, cached);
                continue;
            }
        }
        toMake << path;
    }
    // This has to follow the loop, once the lookups of this load are done.
    if (m_t.cache)
        m_t.cache->dropUnlooked();
    // Every picture is asked for at once, so the workers run on through the progress window's pause
    // (a second start reads most of the list from the desktop's cache in it). Each picture goes into
    // the list as it is, shared, so reading them all ahead takes no memory the list would not take.
    // The workers hand them over in the list's own format, and their pages are touched there, not on
    // this thread.
    const qsizetype lookAhead = std::max<qsizetype>(1, toMake.size());
    m_t.generator.Prefetch(toMake, lookAhead, kListFormat);
}

QImage Load::thumbnailOf(int row)
{
    const QString& path = gstrSrcFiles(row, 2);
    try {
        // listRows asks in row order and skips pictures it already has, so requests come in the
        // order of the prefetch list.
        m_t.generator.setFileName(path);
        QImage image = m_t.generator.GetThumbnail().Picture();
        // Returning here keeps the placeholder out of the cache, so a later load tries the photo
        // again.
        if (image.isNull())
            return m_t.thumbs.image(QStringLiteral("TNPH"));
        image.convertTo(kListFormat);
        // Relies on prepareThumbnails having sized m_identity. The conversion comes first, so the
        // cache gets the list's own format.
        if (m_t.cache)
            m_t.cache->store(path, m_identity[size_t(row)], m_box, image);
        return image;
    } catch (const AppError&) {
        // Any photo the generator cannot read (cut short, not a picture) shows the placeholder.
        return m_t.thumbs.image(QStringLiteral("TNPH"));
    }
}

// The date-times of the unallocated rows, read on all cores ahead of the listing, in row order.
QFuture<OleDate> readDates(const std::vector<int>& rows, bool useExifDate)
{
    // Allocated rows are skipped, so results count unallocated photos, not rows. If rows 5 and 7
    // are unallocated and 6 is allocated, result 0 is for row 5 and result 1 for row 7. The paths
    // are gathered here, so the workers never read the global table.
    QStringList paths;
    for (int row : rows)
        if (gstrSrcFiles(row, 3) != QLatin1String("-1"))
            paths << gstrSrcFiles(row, 2);
    return QtConcurrent::mapped(paths, [useExifDate](const QString& path) {
        // One reader per worker thread, reused from photo to photo and not shared between threads.
        thread_local clsEXIFreader reader;
        OleDate when = kZeroDate;
        // The file's own date stands in when EXIF dates are not wanted or the photo has none.
        if (!useExifDate || !exifDateTaken(reader, path, &when))
            when = lib_FileDate(path, QStringLiteral("M"));
        return when;
    });
}

void Load::listRows(const std::vector<int>& rows)
{
    QFuture<OleDate> dates = readDates(rows, m_o.useExifDate);
    int dated = 0;
    // Runs on every way out, whether the end of the rows, a cancelled job or an exception: dates
    // not yet started are dropped and running ones waited for. It is declared after the future it
    // refers to, so it is destroyed first.
    struct Stop {
        QFuture<OleDate>& f;
        ~Stop()
        {
            f.cancel();
            f.waitForFinished();
        }
    } stop { dates };
    // Carries its state from photo to photo, so the dates have to be fed to it in list order.
    ColourGroups colours;
    int step = 0;
    Clock& clock = seam<Clock>();
    qint64 lastStep = clock.monotonicMs();
    m_t.list.beginBatch();
    for (int row : rows) {
        // Rows listed so far stay, and the endBatch after the loop still shows them.
        if (gblnCancelJob)
            break;
        const QString key = srcFileKey(row);
        const bool allocated = gstrSrcFiles(row, 3) == QLatin1String("-1");
        SourceListItem item;
        item.key = key;
        if (m_o.thumbnails) {
            // Pictures from the undo file or the cache are already there and are not made again.
            if (!m_t.thumbs.contains(key))
                m_t.thumbs.add(key, thumbnailOf(row));
            if (m_t.list.imageList() == nullptr)
                m_t.list.setImageList(&m_t.thumbs);
            item.iconKey = key;
        } else {
            item.text = gstrSrcFiles(row, 1);
        }
        if (allocated) {
            // Allocated photos get no date and take no part in the colour grouping.
            item.tag = QStringLiteral("BLUE");
            if (!m_o.thumbnails)
                item.iconKey = QStringLiteral("BLUE");
        } else {
            // Waits if the worker has not reached this photo yet. The counter moves on for
            // unallocated rows alone, matching the order of readDates.
            const OleDate when = dates.resultAt(dated++);
            const QString colour = colours.next(when, photoSession(when, m_o.morningSessEnd, m_o.afternoonSessEnd));
            if (!m_o.thumbnails)
                item.iconKey = colour;
            // The tag is the same whatever the icon colour; recolourSourceList finds its rows by
            // it.
            item.tag = QStringLiteral("BLACK");
            item.when = when;
            item.dated = true;
        }
        m_t.list.append(std::move(item));
        if (m_progressShown) {
            ++step;
            // The bar and the list are brought up to date a few dozen times a second, not once per
            // photo: each step repaints the progress window and lets the list lay itself out.
            if (clock.monotonicMs() - lastStep >= 40 || row == rows.back()) {
                m_t.list.flush();
                // The count is capped to fit 16 bits: step 40000 is sent as 32767.
                ProgressBarStep(qint16(std::min(step, 32767)), 0);
                // Read again after the repaint, so time spent painting does not count towards the
                // next interval.
                lastStep = clock.monotonicMs();
            }
        }
    }
    m_t.list.endBatch();
}

} // namespace

bool LoadSourceList(SourceLoadHost& host, const SourceLoadTargets& targets, const SourceLoadOptions& options)
{
    lib_EventTimer(1);
    host.setStatusText(QStringLiteral("Loading source files..."));
    // A cancel left over from an earlier job would otherwise stop listRows at its first row.
    gblnCancelJob = false;
    bool ok = true;
    Load load(host, targets, options);
    // Background decoding is stopped, the rows listed so far are shown and the progress window is
    // closed before the error is reported. Closing the batch also matters for later use: a list
    // left batching would hold back further appends.
    const auto fail = [&](long number, const QString& description) {
        ok = false;
        targets.generator.CancelPrefetch();
        targets.list.endBatch();
        if (load.m_progressShown)
            ProgressBarHide();
        lib_ErrorHandler(QStringLiteral("LoadSource()"), number, description, true);
    };
    // Other exception types are not caught and pass through to the caller.
    try {
        load.run();
    } catch (const AppError& e) {
        fail(e.number(), e.description());
    } catch (const std::bad_alloc&) {
        fail(kErrOutOfMemory, QString::fromLatin1(kOutOfMemoryText));
    }
    // Needed without an error too: a cancelled job leaves pictures asked for that nobody will
    // collect.
    targets.generator.CancelPrefetch();
    host.setStatusText(QString());
    trace(lib_FormatValue(9, Variant(0), Variant(lib_EventTimer(5))));
    return ok;
}

// Regroups the unallocated photos after the session ends have changed. It writes colour names into
// iconKey, so the list has to be showing the text icons; a thumbnail item would lose the key of
// its picture.
void recolourSourceList(
    SourceListModel& list, double morningEnd, double afternoonEnd, const std::function<double(int row)>& dateOf)
{
    ColourGroups colours;
    for (int r = 0; r < list.count(); ++r) {
        const SourceListItem& item = list.item(r);
        if (item.tag != QLatin1String("BLACK"))
            continue;
        // A date is asked for once and kept in the item, so a second recolouring calls dateOf for
        // none of these rows.
        if (!item.dated)
            list.setDate(r, dateOf(srcFileRowOfKey(item.key)));
        // The date is set in place and no rows move, so row r is still the same item.
        const OleDate when = list.item(r).when;
        const QString colour = colours.next(when, photoSession(when, morningEnd, afternoonEnd));
        // Unchanged icons send no notice, which spares the view the repaint.
        if (list.item(r).iconKey != colour)
            list.setIconKey(r, colour);
    }
}

// Writes one text line per item (key, path, width, height) and the pixels of the pictures one
// after another in the raw file. A reader finds each picture by adding up sizes: 96 x 64 takes 96
// * 64 * 3 = 18432 bytes.
bool writeSourceListDump(const SourceListModel& list, const QString& path)
{
    QFile text(path + QStringLiteral(".txt")), raw(path + QStringLiteral(".raw"));
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) || !raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const SourceImageList* images = list.imageList();
    for (int i = 0; i < list.count(); ++i) {
        const SourceListItem& item = list.item(i);
        const int row = srcFileRowOfKey(item.key);
        // Without a picture the size is written as 0 by 0 and the raw file gets no bytes for the
        // item.
        QImage picture = images ? images->image(item.iconKey) : QImage();
        picture.convertTo(QImage::Format_RGB888);
        text.write((item.key + u'\t' + (row > 0 ? gstrSrcFiles(row, 2) : QString()) + u'\t'
            + QString::number(picture.width()) + u'\t' + QString::number(picture.height()) + u'\n')
                       .toUtf8());
        // QImage pads each line to a multiple of 4 bytes, so lines are written one by one without
        // the padding: at width 50, 150 bytes of the 152 stored.
        for (int y = 0; y < picture.height(); ++y)
            raw.write(reinterpret_cast<const char*>(picture.constScanLine(y)), qint64(picture.width()) * 3);
    }
    // Flushing first brings out write errors that buffering would hide until the files close.
    return text.flush() && raw.flush() && text.error() == QFile::NoError && raw.error() == QFile::NoError;
}

} // namespace qv
