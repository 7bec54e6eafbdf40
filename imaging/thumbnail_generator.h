#pragma once

#include "imaging/mem_dc.h"
#include "platform/thumbnail_source.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <memory>

namespace qv {

// Errors of GetThumbnail (plain numbers, not on the application base).
inline constexpr long kErrThumbFullPath = 45001;
inline constexpr long kErrThumbLocateFolder = 45002;
inline constexpr long kErrThumbBindFolder = 45003;
inline constexpr long kErrThumbReadFolder = 45004;
inline constexpr long kErrThumbNotSupported = 45005;
inline constexpr long kErrThumbLocation = 45006;
inline constexpr long kErrThumbExtract = 45007;
inline constexpr long kErrThumbNone = 45008;

// Extraction flags, with the values the settings and callers use.
inline constexpr long kThumbFlagAspect = 0x4; // keep the picture's proportions inside the box
inline constexpr long kThumbFlagOffline = 0x8; // accepted, no effect
inline constexpr long kThumbFlagScreen = 0x20; // accepted, no effect
inline constexpr long kThumbFlagNoBorder = 0x100; // accepted, no effect

// The small picture of one photo or clip, as the photo list shows it.
//
// Use from the user-interface thread only. GetThumbnail throws AppError 45001-45008 and never returns
// "nothing": a file that is missing, unreadable or of an unknown kind raises 45005, which callers answer
// with their placeholder picture and go on with the next file.
//
// For a list, call Prefetch with the files in row order first: the work then runs on all cores, a bounded
// number of files ahead, and each GetThumbnail whose FileName is the next prefetched file takes its result.
// A FileName that is not among the files ahead is made on the spot; the prefetch stays in place.
class cThumbnailGenerator {
public:
    cThumbnailGenerator();
    ~cThumbnailGenerator();
    cThumbnailGenerator(const cThumbnailGenerator&) = delete;
    cThumbnailGenerator& operator=(const cThumbnailGenerator&) = delete;

    long Options() const { return m_options; }
    void setOptions(long eOptions) { m_options = eOptions; }
    long DesiredWidth() const { return m_width; }
    void setDesiredWidth(long lWidth) { m_width = lWidth; }
    long DesiredHeight() const { return m_height; }
    void setDesiredHeight(long lHeight) { m_height = lHeight; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& sFileName);

    pcMemDC GetThumbnail();

    // Starts making the thumbnails of paths, at the present size and options; replaces an earlier prefetch.
    // At most lookAhead files are made ahead of the one last taken (0: a few hundred); the look-ahead is
    // topped up each time a quarter of it has been taken. The workers hand their pictures over in
    // `format` (RGB32 or RGB888), so the caller's thread need not convert or copy them.
    void Prefetch(const QStringList& paths, qsizetype lookAhead = 0, QImage::Format format = QImage::Format_RGB32);
    // Drops the prefetch; results not yet taken are thrown away.
    void CancelPrefetch();

    // The text before the last "/" ("/" for a file in the root), empty without a "/".
    static QString GetFolderPath(const QString& path);
    // The text after the last "/", empty without a "/".
    static QString GetFilePart(const QString& path);

private:
    struct Pending {
        QString path;
        QFuture<ThumbnailResult> result;
    };
    struct Prefetched {
        QStringList paths;
        QSize box;
        bool keepAspect = false;
        QImage::Format format = QImage::Format_RGB32;
        ThumbnailSource* source = nullptr;
        qsizetype nextToStart = 0;
        qsizetype lookAhead = 0;
        std::deque<Pending> running;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    QSize box() const { return QSize(int(m_width), int(m_height)); }
    bool keepAspect() const { return (m_options & kThumbFlagAspect) != 0; }
    void startMore();
    bool takePrefetched(ThumbnailResult* result);

    long m_options = 0x128;
    long m_width = 100;
    long m_height = 100;
    QString m_fileName;
    QString m_filePart;
    QThreadPool m_pool;
    std::unique_ptr<Prefetched> m_prefetch;
};

} // namespace qv
