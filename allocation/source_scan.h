#pragma once

#include "platform/ole_date.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qv {

// The rules of a source folder scan over gstrSrcFiles. User-interface thread only.

// A camera file the list takes: the last four characters of its name, lower-cased, are ".jpg",
// ".gif", ".mov", ".mp4" or ".avi" (so "a.jpeg" is not taken).
bool isAcceptedSourceName(const QString& fileName);
// False for a name (or relative folder) holding a control character or "\": such a path cannot be
// written into a batch file, so the scan leaves the photo out.
bool isCarriableSourceName(const QString& name);

// 1 when the time of day is not later than morningEnd, else 2 when not later than afternoonEnd,
// else 0. The ends are fractions of a day; times are compared to the millisecond.
qint16 photoSession(OleDate when, double morningEnd, double afternoonEnd);
// The calendar day of a date-time (its whole part).
qint64 photoDay(OleDate when);

// The colour icon of unallocated photos, in list order: it toggles between "BLACK" and "BLKWHT"
// whenever the day or the session differs from the previous photo's; the first photo gets "BLACK".
class ColourGroups {
public:
    QString next(OleDate when, qint16 session);

private:
    qint64 m_day = 0;
    qint16 m_session = -1;
    QString m_colour;
};

// The first two lines of the debug list of a scan.
QStringList sourceScanCsvHeader(bool removeAllocated);

// Walks srcDir (and its subfolders with inclSubs) in name order ignoring case and adds a row to
// gstrSrcFiles for every accepted file that is not already an undo row (rows 1 to
// gintSrcFilesUndoCnt) of the same folder and name (name ignoring case). gintSrcFilesCnt counts the
// rows. Every file met gets a line in *debugLines when it is given. A file whose name cannot be
// carried by a batch file is left out with a trace line, and so is every file of leftOut (a
// portable copy's folder inside the source folder, which holds the portable copy's files).
// Raises AppError 9 ("Subscript out of range") when a row beyond the table is needed; the rows
// added so far stay and gintSrcFilesCnt stays within the table. The walker's errors pass through.
void scanSourceFolder(
    const QString& srcDir, bool inclSubs, QStringList* debugLines = nullptr, const QString& leftOut = QString());

// Sorts rows first to last of gstrSrcFiles by column 1, ignoring case; equal names keep their order.
void sortSourceRows(int first, int last);

// Whether row a of gstrSrcFiles stands before row b in a loaded list: in the thumbnail view by the
// tag-free name ignoring case, then as the scan met them; in the file-name view as the scan met them
// (folder by folder, names ignoring case first). Each photo counts under its tag-free name, where it
// stood before it was saved.
bool sourceListOrderLess(int a, int b, bool thumbnails);
// Where row takes its place among count items in that order; rowAt gives the row of gstrSrcFiles
// behind the item at a position (0-based), or 0 for an item that names none.
int sourceListPlace(int count, const std::function<int(int)>& rowAt, int row, bool thumbnails);

} // namespace qv
