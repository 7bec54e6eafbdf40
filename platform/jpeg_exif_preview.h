#pragma once

#include <QByteArray>
#include <QSize>

namespace qv {

// The small JPEG preview a camera stores in the EXIF block (IFD1) of a photo, found in the head of
// the file (its first bytes, up to the frame header), and the size of the photo's own frame.
struct JpegExifPreview {
    QSize frame; // from the frame header; empty when it lies beyond the head
    qint64 offset = 0; // the preview's bytes within the head; size 0 when there is none
    qint64 size = 0;
};

// Every offset is checked against the bytes given; anything malformed gives no preview.
JpegExifPreview findJpegExifPreview(const QByteArray& head);

} // namespace qv
