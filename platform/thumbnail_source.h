#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace qv {

// What a thumbnail source made of one file.
struct ThumbnailResult {
    enum class Status {
        Ok, // image holds the thumbnail (it may still be null if the decoder gave nothing)
        NotSupported, // not a picture or video this source can read, or no such file
        Failed, // a readable kind of file whose decoding broke off
    };
    Status status = Status::NotSupported;
    QImage image; // Format_RGB32, at most box in each direction
};

// Makes the small picture of a photo or video clip: JPEGs from the camera's EXIF preview when it shows the
// photo's frame as it is now (the same proportions within 1 %, at least the size asked for), else decoded at
// reduced size; other still pictures through FreeImage; .mov/.mp4/.avi clips as a frame at about a tenth of
// their length.
// The picture is fitted into box; with keepAspect its proportions are kept (and it is never enlarged),
// otherwise it is stretched to the box.
// Called from worker threads: implementations must be safe to call concurrently.
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    virtual ThumbnailResult extract(const QString& path, QSize box, bool keepAspect) = 0;
    // The decoders themselves, without the desktop's thumbnail cache.
    static ThumbnailSource& decoder();
    // The decoders behind the user's thumbnail cache (platform/thumbnail_store.h).
    static ThumbnailSource& real();
};

// The size a picture of size `picture` takes inside box (both positive); see ThumbnailSource.
QSize fitThumbnailSize(QSize picture, QSize box, bool keepAspect);
// picture fitted into box, as an Ok result in Format_RGB32 (a null picture stays null).
ThumbnailResult fittedThumbnail(const QImage& picture, QSize box, bool keepAspect);

} // namespace qv
