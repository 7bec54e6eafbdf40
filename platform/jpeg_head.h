#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace qv {

// Where the EXIF block of a JPEG lies in the first bytes of the file.
struct JpegExifLocation {
    enum Kind { None, Found, NeedMore } kind = None;
    qint64 tiffStart = 0; // first byte of the TIFF header; also for NeedMore within the EXIF segment
    qint64 limit = 0; // end of the EXIF segment, or of the bytes there are
    qint64 need = 0; // for NeedMore: the bytes must reach this far
};

// Walks the segments of a JPEG (after its start-of-image marker) to the first APP1 segment whose
// data start "Exif". With `complete` false the bytes are only the start of the file and the walk
// asks for more where it runs past them.
JpegExifLocation locateJpegExif(const uchar* d, qint64 size, bool complete);

// The markers before the EXIF segment are a few small segments; a file whose head goes on longer
// than this without one is taken to have none.
inline constexpr qint64 kMaxJpegHead = 1024 * 1024;

// The head of the JPEG open in file, read from its start: at least its first 16 KB, and on through
// its EXIF segment wherever the segments put it within the first kMaxJpegHead bytes; with
// exifBytes given, through that many bytes of the EXIF block only. False when a read failed.
bool readJpegHead(QIODevice& file, QByteArray* head, qint64 exifBytes = -1);

} // namespace qv
