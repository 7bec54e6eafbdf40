#pragma once

#include <QString>

namespace qv {

// What a resized copy came to: made, failed with the user letting the job go on (no copy was
// made), or failed with the user cancelling the job (gblnCancelJob is then set).
enum class CopyResult { Copied, SkippedAfterFailure, Cancelled };

// A photo copied to target at the size and quality codes (MaxDimStop, QualityStop); asks the user
// about a failed step. Never changes the source.
CopyResult CopyFileResized(const QString& sourcePath, const QString& targetPath, qint16 sizeCode, qint16 qualityCode);
// Lossless turn by 90 degrees: clockwise when right. True when the turned photo is in place.
bool RotateJpegFile(const QString& path, bool right);

} // namespace qv
