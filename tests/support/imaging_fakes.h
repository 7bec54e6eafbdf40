#pragma once

#include "imaging/large_pic_settings.h"
#include "imaging/window_placement.h"
#include "platform/seam.h"
#include "platform/thumbnail_source.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QWidget>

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

// Windows on made-up screens, without frames: a window's outer rectangle is where it was last put
// (its designed geometry until then).
class FakePlacement : public WindowPlacement {
public:
    QRect outerRect(const QWidget& window) override { return rects.value(&window, window.geometry()); }
    void moveTo(QWidget& window, const QRect& outer) override
    {
        rects[&window] = outer;
        window.resize(outer.size());
    }
    QList<QRect> availableAreas() override { return screens; }
    QHash<const QWidget*, QRect> rects;
    QList<QRect> screens { QRect(0, 0, 1920, 1040) };
};

// Settings in memory; a missing key reads as "".
class FakeLargePicSettings : public LargePicSettings {
public:
    QString read(const QString& key) override { return values.value(key); }
    void save(const QString& key, const QString& value) override
    {
        values[key] = value;
        saves << key + '=' + value;
    }
    QHash<QString, QString> values;
    QStringList saves;
};

} // namespace qv::test
