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

// The EXIF orientation (1 to 8) of the JPEG whose first bytes are head: 1 when it has none, or
// none that lies within head. The EXIF block may run on past head.
int jpegExifOrientation(const QByteArray& head);

// Where that orientation is stored: the position in head of its two-byte value (-1 when there is
// no such tag of the type SHORT within head) and the block's byte order.
struct JpegOrientationField {
    qint64 at = -1;
    bool intel = false;
};
JpegOrientationField findJpegExifOrientation(const QByteArray& head);

} // namespace qv
