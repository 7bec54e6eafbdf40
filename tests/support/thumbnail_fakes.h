#pragma once

#include "platform/seam.h"
#include "platform/thumbnail_source.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace qv::test {

// Answers every file with a flat picture of `pictureSize` fitted into the box, unless a result is scripted
// for its file name. Records the paths asked for; safe to call from worker threads.
class FakeThumbnailSource : public ThumbnailSource {
public:
    ThumbnailResult extract(const QString& path, QSize box, bool keepAspect) override
    {
        QMutexLocker lock(&m_mutex);
        m_asked << path;
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        if (scripted.contains(name))
            return scripted.value(name);
        QImage image(fitThumbnailSize(pictureSize, box, keepAspect), QImage::Format_RGB32);
        image.fill(colour);
        return { ThumbnailResult::Status::Ok, image };
    }
    QStringList asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
    QSize pictureSize { 400, 300 };
    QRgb colour = qRgb(10, 20, 30);
    QHash<QString, ThumbnailResult> scripted; // by file name; set before use

private:
    mutable QMutex m_mutex;
    QStringList m_asked;
};

} // namespace qv::test
