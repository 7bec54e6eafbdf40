#pragma once

#include <QString>

namespace qv {

enum class JpegRotateResult {
    Rotated, // the turned photo is in place under its own name
    NotJpeg, // the file does not start like a JPEG; left as it was
    Failed, // the file could not be read, turned or written; left as it was
};

// Turns a JPEG photo by 90 degrees without re-encoding it: clockwise when `right`, anticlockwise
// otherwise. The turned photo is written to a new file beside it and renamed over it, so the
// original survives any failure; its last-write time and permissions are kept, and its markers
// (EXIF included) are copied, the EXIF orientation tag, where there is one, set to 1 (normal). A
// side that is not a whole number of MCU blocks loses its partial edge blocks (at most 15 pixels),
// which could not be turned in place.
JpegRotateResult jpegRotate90(const QString& path, bool right);

// The mark the new file's temporary name carries before its number, the process added
// (".qv-<PC>-<machine>-"), so that a start-up clean-up knows one a killed run left as this
// machine's at once; unmarked while none is set.
void setJpegTempMark(const QString& mark);

} // namespace qv
