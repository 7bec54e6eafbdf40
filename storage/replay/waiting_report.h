#pragma once

#include <QString>

namespace qv {

// What a replay will tell at its end, kept in the data folder while it runs: a replay cut short
// after its last command (killed while it deleted the batch file, or before its boxes showed) says
// at the next replay what it did. Written to a temporary name and renamed into place.
QString waitingReportPath(const QString& dataDir);
// The report a replay cut short left, "" when none (or none readable: it is only ever a message).
QString readWaitingReport(const QString& dataDir);
// False when it could not be written; the replay goes on (the report is then only shown at its end).
bool writeWaitingReport(const QString& dataDir, const QString& text);
void removeWaitingReport(const QString& dataDir);
// The box that shows a report left by a replay cut short.
QString waitingReportText(const QString& report);

} // namespace qv
