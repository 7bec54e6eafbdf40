#pragma once

#include "foundation/file_operations.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace qv {

// What a resized copy came to: made, failed with the user letting the job go on (no copy was
// made), or failed with the user cancelling the job (gblnCancelJob is then set).
enum class CopyResult { Copied, SkippedAfterFailure, Cancelled };

// The longer side in pixels of a copy at a size code (MaxDimStop): 1 to 4 give 320, 640, 1024
// and 1536, 0 gives 0 (no scaling), any other value 2048.
int maxDimension(qint16 sizeCode);
// FreeImage's save flags for a quality code (QualityStop): 1 to 4 bad, average, normal and good,
// 0 the default flags, any other value superb.
int qualityFlags(qint16 qualityCode);
// The size of a width x height picture scaled so that its longer side is longerSide; the other
// side is rounded to the nearest whole number, halves to even. A picture smaller than that is
// enlarged. A side may come out 0 for an extreme shape.
QSize scaledSize(int width, int height, int longerSide);

// Puts a copy of the photo at targetPath. Both codes 0: a plain copy with the source's file
// times. Otherwise the picture is loaded, scaled by the size code (0 keeps its size), saved in
// the source's format with the quality code's flags and given the source's last-write time.
// A file FreeImage does not know as a picture (a video) is copied plainly. The copy is made
// under a temporary name in the run's private folder and moved into place, so an old target
// stays whole until the new copy replaces it, and the source is never changed.
// A failed step asks the user whether to cancel (default Yes, 5-second countdown): Yes sets
// gblnCancelJob and gives Cancelled, No gives SkippedAfterFailure. Raises nothing.
// User-interface thread only.
CopyResult CopyFileResized(const QString& sourcePath, const QString& targetPath, qint16 sizeCode, qint16 qualityCode);

// Copies of one photo to several targets: the picture is loaded, scaled and encoded once for a
// size and quality, however many targets take it. A target must be free: a copy is written under
// a temporary name in the target's folder and renamed into place, never replacing a file. Codes 0
// and 0 give a plain copy, as does a file FreeImage does not know as a picture. Copies carry the
// source's last-write time. False with *why set when the copy failed; no partial file is left
// under the target's name. Asks nothing and raises nothing. User-interface thread only.
class PhotoCopier {
public:
    explicit PhotoCopier(QString sourcePath);
    bool copyTo(const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why = nullptr);
    // Whether target is a regular file that holds what copyTo would write there: the photo's bytes
    // for codes 0 and 0 (or a file that is no picture), else its encoding at those codes.
    bool holds(const QString& target, qint16 sizeCode, qint16 qualityCode);

private:
    bool plainCopyTo(const QString& target, QString* why);
    bool encode(qint16 sizeCode, qint16 qualityCode, QString* why);
    bool writeNew(const QString& target, const QByteArray& bytes, QString* why);

    QString m_source;
    bool m_encoded = false;
    bool m_picture = true;
    qint16 m_sizeCode = 0, m_qualityCode = 0;
    QByteArray m_bytes;
    FileTimes m_times;
    bool m_haveTimes = false;
};

// Lossless turn by 90 degrees: clockwise when right. The turned photo is written beside it and
// renamed over it, keeping its last-write time; on any failure the photo is as it was.
// True when the turned photo is in place. Raises nothing.
bool RotateJpegFile(const QString& path, bool right);

} // namespace qv
