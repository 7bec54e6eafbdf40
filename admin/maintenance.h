#pragma once

#include <QString>
#include <functional>

namespace qv {

// The list of the loaded source table: a header line, then per row its path, its name without the
// allocation tag and whether it is allocated, CR LF after every line.
QString loadedSourcesCsv(int rowCount, const std::function<QString(int row, int column)>& cell);

struct SyncDatesOutcome {
    qint64 analysed = 0; // files found by the counting pass
    qint64 updated = 0; // files whose modified time really changed
    bool cancelled = false;
};

// Sets the modified time of each .jpg, .gif, .mov, .mp4 and .avi file of the folder (and of its
// sub-folders with includeSubfolders) to its EXIF date taken, both cut to the minute, where the two
// differ. Shows the progress window; stops at the next file once gblnCancelJob is set.
SyncDatesOutcome syncModDatesToExif(const QString& folder, bool includeSubfolders);

// "3 files updated (out of 120 analysed)"
QString syncDatesReport(const SyncDatesOutcome& outcome);

} // namespace qv
