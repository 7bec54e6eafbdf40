/*
 * Writes the source table out as CSV text and brings files' modified times into line with their
 * EXIF dates. The date run walks the folder twice with the same pattern: first to count the files
 * for the progress window, then to read, compare and set the times. Its outcome feeds the one-line
 * report.
 */
#include "admin/maintenance.h"

#include "foundation/file_operations.h"
#include "foundation/find_files.h"
#include "foundation/globals.h"
#include "foundation/value_format.h"
#include "imaging/exif_reader.h"
#include "platform/ole_date.h"
#include "storage/progress_protocol.h"

#include <algorithm>
#include <cmath>

namespace qv {

QString loadedSourcesCsv(int rowCount, const std::function<QString(int row, int column)>& cell)
{
    QString out = QStringLiteral("Path\\File,File No FamIDs,Allocated\r\n");
    // Rows are asked for from 1 up, and only the exact text "-1" in column 3 counts as allocated.
    for (int r = 1; r <= rowCount; ++r)
        out += cell(r, 2) + ',' + cell(r, 1) + ','
            + (cell(r, 3) == QLatin1String("-1") ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral("\r\n");
    return out;
}

namespace {

// The progress window counts in 16 bits; larger runs show their share of it.
qint16 progressCount(qint64 n)
{
    // Clamping before the cast keeps a large count from wrapping to a negative number.
    return static_cast<qint16>(std::clamp<qint64>(n, 0, 32767));
}

OleDate toMinute(OleDate d)
{
    const QDateTime t = dateTimeFromOle(d);
    return oleFromDateTime(QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())));
}

bool isSyncedKind(const QString& name)
{
    // Just the last four characters are compared, without regard to case: "A.JPG" matches,
    // "a.jpeg" does not.
    static const QStringList kinds = { ".jpg", ".gif", ".mov", ".mp4", ".avi" };
    return kinds.contains(name.right(4).toLower());
}

} // namespace

SyncDatesOutcome syncModDatesToExif(const QString& folder, bool includeSubfolders)
{
    SyncDatesOutcome out;
    {
        lib_clsFindFiles counter;
        counter.setSearchType(lib_clsFindFiles::FilesOnly);
        for (bool found = counter.FindFirstFile(QStringLiteral("*.*"), folder, includeSubfolders); found;
             found = counter.FindNextFile())
            ++out.analysed;
    }
    ProgressBarShow(progressCount(out.analysed), QStringLiteral("Syncing dates..."));
    lib_clsFindFiles walker;
    walker.setSearchType(lib_clsFindFiles::FilesOnly);
    clsEXIFreader reader;
    qint64 running = 0;
    for (bool found = walker.FindFirstFile(QStringLiteral("*.*"), folder, includeSubfolders); found;
         found = walker.FindNextFile()) {
        ++running;
        if (gblnCancelJob) {
            out.cancelled = true;
            break;
        }
        // Up to 32767 files the step is the running number itself; above that it is scaled. With
        // 65534 files, number 32768 gives 16384.
        ProgressBarStep(progressCount(running * 32767 / std::max<qint64>(out.analysed, 32767)), 0);
        if (!isSyncedKind(walker.File()))
            continue;
        const QString path = walker.FullFile();
        OleDate taken = 0;
        if (!exifDateTaken(reader, path, &taken))
            continue;
        const OleDate modified = lib_FileDate(path, QStringLiteral("M"));
        if (modified == kZeroDate)
            continue;
        const OleDate target = toMinute(taken);
        // Dates are in days, so equal minutes may differ by a rounding error; 1e-9 of a day is
        // under a tenth of a millisecond.
        if (std::abs(toMinute(modified) - target) < 1e-9)
            continue;
        // Counted only when the time read back is the one set.
        if (std::abs(lib_FileDate(path, QStringLiteral("M"), target) - target) < 1.0 / 86400.0 / 2)
            ++out.updated;
    }
    ProgressBarHide();
    return out;
}

QString syncDatesReport(const SyncDatesOutcome& outcome)
{
    return QString::number(outcome.updated) + ' '
        + lib_FormatValue(2, Variant::number(double(outcome.updated)), Variant("file"))
        + QStringLiteral(" updated (out of ") + QString::number(outcome.analysed) + QStringLiteral(" analysed)");
}

} // namespace qv
