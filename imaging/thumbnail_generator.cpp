#include "imaging/thumbnail_generator.h"

#include "platform/app_error.h"
#include "platform/seam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

using Status = ThumbnailResult::Status;

ThumbnailResult safeExtract(ThumbnailSource& source, const QString& path, QSize box, bool keepAspect)
{
    try {
        return source.extract(path, box, keepAspect);
    } catch (...) {
        // Out of memory in a decoder, or a fake that throws: this file only.
        return { Status::Failed, {} };
    }
}

[[noreturn]] void raise(long number, const char* classSuffix, const QString& description)
{
    throw AppError(number, QCoreApplication::applicationName() + QLatin1String(classSuffix), description);
}

} // namespace

cThumbnailGenerator::cThumbnailGenerator()
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

cThumbnailGenerator::~cThumbnailGenerator()
{
    CancelPrefetch();
}

void cThumbnailGenerator::setFileName(const QString& sFileName)
{
    m_fileName = sFileName;
    m_filePart = GetFilePart(sFileName);
}

QString cThumbnailGenerator::GetFolderPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString cThumbnailGenerator::GetFilePart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.mid(slash + 1);
}

pcMemDC cThumbnailGenerator::GetThumbnail()
{
    // Taken first, so that an error below still moves the prefetch on to the next row.
    ThumbnailResult result;
    const bool prefetched = takePrefetched(&result);
    // A worker has just read this very file, so its folder was there: only whether the file still is
    // is asked again (one look-up of the path a row on this thread, not three).
    if (prefetched && result.status == Status::Ok && !result.image.isNull() && !m_filePart.isEmpty()) {
        if (!QFileInfo(m_fileName).isFile())
            raise(kErrThumbNotSupported, ".cThumbnailGenerator",
                "The object " + m_fileName + " does not support thumbnails");
        pcMemDC dc;
        dc.CreateFromHBitmap(result.image);
        return dc;
    }

    const QString folder = GetFolderPath(m_fileName);
    if (folder.isEmpty())
        raise(kErrThumbFullPath, ".cThumbnailImage", QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QFileInfo folderInfo(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
    if (!folderInfo.exists())
        raise(kErrThumbLocateFolder, ".cThumbnailGenerator", "Unable to locate the folder '" + folder + "'");
    if (!folderInfo.isDir())
        raise(kErrThumbBindFolder, ".cThumbnailGenerator", "Unable to bind to the folder '" + folder + "'");
    if (!folderInfo.isReadable() || !folderInfo.isExecutable())
        raise(
            kErrThumbReadFolder, ".cThumbnailGenerator", "Unable to read the contents of the folder '" + folder + "'");

    const QString notSupported = "The object " + m_fileName + " does not support thumbnails";
    // A file gone since the list was read gets the placeholder like any other file without a thumbnail.
    const QFileInfo fileInfo(folderInfo.absoluteFilePath() + QLatin1Char('/') + m_filePart);
    if (m_filePart.isEmpty() || !fileInfo.isFile())
        raise(kErrThumbNotSupported, ".cThumbnailGenerator", notSupported);
    if (m_width <= 0 || m_height <= 0 || m_width > 0xffff || m_height > 0xffff)
        raise(kErrThumbLocation, ".cThumbnailGenerator", "ExtractImage on " + m_fileName + " failed.");

    if (!prefetched)
        result = safeExtract(seam<ThumbnailSource>(), fileInfo.absoluteFilePath(), box(), keepAspect());
    switch (result.status) {
    case Status::NotSupported:
        raise(kErrThumbNotSupported, ".cThumbnailGenerator", notSupported);
    case Status::Failed:
        raise(kErrThumbExtract, ".cThumbnailGenerator", "ExtractImage on " + m_fileName + " failed.");
    case Status::Ok:
        break;
    }
    if (result.image.isNull())
        raise(kErrThumbNone, ".cThumbnailGenerator", "No Thumbnail was provided.");
    pcMemDC dc;
    dc.CreateFromHBitmap(result.image);
    return dc;
}

void cThumbnailGenerator::Prefetch(const QStringList& paths, qsizetype lookAhead, QImage::Format format)
{
    CancelPrefetch();
    if (m_width <= 0 || m_height <= 0 || m_width > 0xffff || m_height > 0xffff)
        return;
    m_prefetch = std::make_unique<Prefetched>();
    m_prefetch->paths = paths;
    m_prefetch->box = box();
    m_prefetch->keepAspect = keepAspect();
    m_prefetch->format = format;
    m_prefetch->source = &seam<ThumbnailSource>();
    m_prefetch->cancelled = std::make_shared<std::atomic_bool>(false);
    // A bounded look-ahead keeps memory at a few hundred thumbnails (about 30 KB each) however long the
    // list is, yet lets the workers run on through the half-second pause of the progress window.
    m_prefetch->lookAhead = lookAhead > 0 ? lookAhead : std::max(64, 32 * m_pool.maxThreadCount());
    startMore();
}

void cThumbnailGenerator::CancelPrefetch()
{
    if (!m_prefetch)
        return;
    m_prefetch->cancelled->store(true);
    m_prefetch.reset();
    // The tasks use the source the prefetch started with; none may outlive this call.
    m_pool.waitForDone();
}

void cThumbnailGenerator::startMore()
{
    Prefetched& p = *m_prefetch;
    while (qsizetype(p.running.size()) < p.lookAhead && p.nextToStart < p.paths.size()) {
        const QString path = p.paths.at(p.nextToStart++);
        ThumbnailSource* source = p.source;
        const QSize size = p.box;
        const bool aspect = p.keepAspect;
        const QImage::Format format = p.format;
        const auto cancelled = p.cancelled;
        p.running.push_back({ path, QtConcurrent::run(&m_pool, [source, path, size, aspect, format, cancelled] {
                                 if (cancelled->load())
                                     return ThumbnailResult {};
                                 ThumbnailResult r
                                     = safeExtract(*source, QFileInfo(path).absoluteFilePath(), size, aspect);
                                 if (!r.image.isNull() && r.image.format() != format)
                                     r.image.convertTo(format);
                                 return r;
                             }) });
    }
}

bool cThumbnailGenerator::takePrefetched(ThumbnailResult* result)
{
    if (!m_prefetch || m_prefetch->box != box() || m_prefetch->keepAspect != keepAspect())
        return false;
    auto& running = m_prefetch->running;
    auto hit = std::find_if(running.begin(), running.end(), [&](const Pending& p) { return p.path == m_fileName; });
    if (hit == running.end())
        return false;
    // Files the caller skipped are dropped; their tasks finish in the pool and their results go with them.
    *result = hit->result.result();
    running.erase(running.begin(), hit + 1);
    // Topped up a quarter of the look-ahead at a time: a task handed over one by one wakes an idle
    // worker for every row, and the waking costs this thread more than the rest of the row.
    if (qsizetype(running.size()) <= m_prefetch->lookAhead - std::max<qsizetype>(1, m_prefetch->lookAhead / 4))
        startMore();
    return true;
}

} // namespace qv
