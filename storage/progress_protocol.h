#pragma once

#include <QString>

namespace qv {

// The progress window of a long job: count items with that caption. Clears gblnCancelJob and
// disables the main window until ProgressBarHide; the progress window and the boxes shown during
// the job are windows of their own, so they stay usable. Errors inside are ignored.
// User-interface thread only; one job at a time.
void ProgressBarShow(qint16 count, const QString& caption);
// timingCount: the items that took time, or 0 when it equals current. Lets pending events run,
// so the progress window's close button (which sets gblnCancelJob) is served here.
void ProgressBarStep(qint16 current, qint16 timingCount);
// Enables the main window, closes the progress window (which sets gblnCancelJob) and turns the
// hourglass off; also without a preceding ProgressBarShow.
void ProgressBarHide();

// Shows the text, or the file at path when path is not empty, in a read-only text window of the
// program. A file once shown goes to the Trash; one that cannot be read is reported and stays.
void ShowTextFile(const QString& text, const QString& path);

// A photo's file name (or path) without its allocation tag: "(#", one or more tokens each a
// family ID in decimal or "P" and each followed by "#", then ")", directly before the extension
// of the last path element. Anything else, a folder's name included, comes back unchanged.
QString RemoveFamIDs(const QString& fileName);

} // namespace qv
