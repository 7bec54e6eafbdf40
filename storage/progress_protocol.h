#pragma once

#include <QString>

namespace qv {

// The progress window of a long job: count items with that caption. The main window is disabled
// until ProgressBarHide.
void ProgressBarShow(qint16 count, const QString& caption);
// timingCount: the items that took time, or 0 when it equals current.
void ProgressBarStep(qint16 current, qint16 timingCount);
void ProgressBarHide();
// Shows the text, or the file at path when path is not empty, in the text viewer.
void ShowTextFile(const QString& text, const QString& path);
// A photo's file name without its allocation tag.
QString RemoveFamIDs(const QString& fileName);

} // namespace qv
