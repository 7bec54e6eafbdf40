/*
 * Fills gstrSrcFiles from a walk of the source folder and puts its rows in the order of the list.
 * The scan appends after the undo rows, which must be in the table first, because they decide
 * which of the files met are already known. The tag-free name and the path of each row then feed
 * two orders: one by name, and one that rebuilds the order of the walk from folder and name. The
 * session, day and colour helpers work on date values and read no table.
 */
#include "allocation/source_scan.h"

#include "allocation/globals.h"
#include "foundation/find_files.h"
#include "foundation/path_helpers.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace qv {

bool isAcceptedSourceName(const QString& fileName)
{
    static const std::array<QLatin1String, 5> endings { QLatin1String(".jpg"), QLatin1String(".gif"),
        QLatin1String(".mov"), QLatin1String(".mp4"), QLatin1String(".avi") };
    const QString last = fileName.right(4).toLower();
    return std::any_of(endings.begin(), endings.end(), [&](QLatin1String e) { return last == e; });
}

bool isCarriableSourceName(const QString& name)
{
    return std::none_of(name.begin(), name.end(),
        [](QChar c) { return c == QLatin1Char('\\') || c.category() == QChar::Other_Control; });
}

qint64 photoDay(OleDate when)
{
    return qint64(std::trunc(when));
}

qint16 photoSession(OleDate when, double morningEnd, double afternoonEnd)
{
    // OLE dates before 1899 carry a negative whole part and a positive time fraction.
    const auto ms = [](double fraction) { return std::llround(std::fabs(fraction) * 86400000.0); };
    // Only the time part is kept: 43831.75 gives 0.75, which is 64800000 ms. Rounding the ends in
    // the same way keeps a time that equals a session's end from missing it by a floating-point
    // error.
    const qint64 time = ms(when - std::trunc(when));
    if (time <= ms(morningEnd))
        return 1;
    if (time <= ms(afternoonEnd))
        return 2;
    return 0;
}

QString ColourGroups::next(OleDate when, qint16 session)
{
    const qint64 day = photoDay(when);
    // m_session starts at -1, which photoSession never returns, so the first photo counts as a
    // change and turns the empty colour into BLACK. Three photos of one day in sessions 1, 1 and 2
    // get BLACK, BLACK and BLKWHT.
    if (day != m_day || session != m_session)
        m_colour = m_colour == QLatin1String("BLACK") ? QStringLiteral("BLKWHT") : QStringLiteral("BLACK");
    m_day = day;
    m_session = session;
    return m_colour;
}

QStringList sourceScanCsvHeader(bool removeAllocated)
{
    return { QStringLiteral("Type Accepted,Path\\File,File No FamIDs,Allocated"),
        QStringLiteral(",Remove Allocateds=") + (removeAllocated ? "True" : "False") };
}

namespace {

QString folderOf(const QString& path)
{
    // Without a slash lastIndexOf gives -1, which the max turns into an empty folder.
    return QDir::cleanPath(path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/')))));
}

QString undoMatchKey(const QString& folder, const QString& tagFreeName)
{
    // Only the name is folded; the folder keeps its case, so folders that differ in case alone
    // stay apart.
    return folder + QLatin1Char('/') + tagFreeName.toCaseFolded();
}

// The start of the cleaned paths, as the walker names them below srcDir, of the files of leftOut
// when it lies strictly inside srcDir (links resolved); "" otherwise.
QString leftOutPrefixIn(const QString& srcDir, const QString& leftOut)
{
    // When both are the same folder, each lies inside the other and nothing is left out.
    if (leftOut.isEmpty() || !isSameOrInsideFolder(leftOut, srcDir) || isSameOrInsideFolder(srcDir, leftOut))
        return {};
    const QString resolvedSrc = QFileInfo(srcDir).canonicalFilePath();
    const QString resolvedLeftOut = QFileInfo(leftOut).canonicalFilePath();
    if (resolvedSrc.isEmpty() || resolvedLeftOut.isEmpty())
        return {};
    // The relative part comes from the resolved paths but goes behind srcDir as given, since the
    // walker's paths begin that way. The closing slash protects neighbours: with /p/xfr left out,
    // /p/xfr2/a.jpg is still scanned.
    return QDir::cleanPath(srcDir) + u'/' + QDir(resolvedSrc).relativeFilePath(resolvedLeftOut) + u'/';
}

} // namespace

void scanSourceFolder(const QString& srcDir, bool inclSubs, QStringList* debugLines, const QString& leftOut)
{
    const QString leftOutPrefix = leftOutPrefixIn(srcDir, leftOut);
    // Undo rows by folder and name: two folders' IMG_0001.jpg are two photos.
    QHash<QString, int> undoRows;
    for (int row = 1; row <= gintSrcFilesUndoCnt; ++row)
        undoRows.insert(undoMatchKey(folderOf(gstrSrcFiles(row, 2)), gstrSrcFiles(row, 1)), row);

    lib_clsFindFiles walker;
    bool found = walker.FindFirstFile(QStringLiteral("*.*"), srcDir, inclSubs);
    while (found) {
        const QString name = walker.File();
        const QString path = walker.FullFile();
        if (!isAcceptedSourceName(name) || (!leftOutPrefix.isEmpty() && QDir::cleanPath(path).startsWith(leftOutPrefix))) {
            if (debugLines)
                *debugLines << QStringLiteral("false,") + path;
        } else if (!isCarriableSourceName(name) || !isCarriableSourceName(walker.RecursedDir())) {
            lib_DebugPrint(QStringLiteral("LoadSource: \tLeft out, a batch file cannot carry its name = ") + path, true,
                GetDebugFilePath());
            if (debugLines)
                *debugLines << QStringLiteral("false,") + path;
        } else {
            const QString tagFree = RemoveFamIDs(name);
            // A saved photo's name carries its tag on disk, so the match is made without it. Its
            // undo row already stands for the photo; a second row would list it twice.
            if (undoRows.contains(undoMatchKey(folderOf(path), tagFree))) {
                if (debugLines)
                    *debugLines << QStringLiteral("true,") + path + QLatin1Char(',') + tagFree;
            } else {
                if (gintSrcFilesCnt >= kSrcFilesMaxRow)
                    throw AppError(9, QStringLiteral("LoadSource"), QStringLiteral("Subscript out of range"));
                const int row = ++gintSrcFilesCnt;
                const bool allocated = name.compare(tagFree, Qt::CaseInsensitive) != 0;
                gstrSrcFiles(row, 1) = tagFree;
                gstrSrcFiles(row, 2) = path;
                gstrSrcFiles(row, 3) = allocated ? QStringLiteral("-1") : QStringLiteral("0");
                if (debugLines)
                    *debugLines << QStringLiteral("true,") + path + QLatin1Char(',') + tagFree
                            + (allocated ? QLatin1String(",true") : QLatin1String(",false"));
            }
        }
        found = walker.FindNextFile();
    }
}

void sortSourceRows(int first, int last)
{
    if (last <= first)
        return;
    // Row numbers are sorted first, and the rows are then copied out before any is written back,
    // as writing in place would overwrite rows still to be read.
    std::vector<int> order(size_t(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(),
        [](int a, int b) { return gstrSrcFiles(a, 1).compare(gstrSrcFiles(b, 1), Qt::CaseInsensitive) < 0; });
    std::vector<std::array<QString, 3>> rows;
    rows.reserve(order.size());
    for (int r : order)
        rows.push_back({ gstrSrcFiles(r, 1), gstrSrcFiles(r, 2), gstrSrcFiles(r, 3) });
    for (size_t i = 0; i < rows.size(); ++i)
        for (int c = 1; c <= 3; ++c)
            gstrSrcFiles(first + int(i), c) = std::move(rows[i][size_t(c - 1)]);
}

namespace {

bool walkerNameLess(const QString& a, const QString& b)
{
    // Names that differ only in case fall back to an exact comparison, so two different names
    // never count as equal.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// The parts of a photo's place as the scan met it before it was tagged.
QStringList scanParts(int row)
{
    // Splitting makes the comparison go folder by folder. As whole strings, /p/a-b/x would come
    // before /p/a/x, because "-" sorts below "/".
    QStringList parts = folderOf(gstrSrcFiles(row, 2)).split(QLatin1Char('/'));
    parts << gstrSrcFiles(row, 1);
    return parts;
}

bool scanOrderLess(int a, int b)
{
    const QStringList pa = scanParts(a);
    const QStringList pb = scanParts(b);
    for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i)
        if (pa[i] != pb[i])
            return walkerNameLess(pa[i], pb[i]);
    return pa.size() < pb.size();
}

} // namespace

bool sourceListOrderLess(int a, int b, bool thumbnails)
{
    if (thumbnails) {
        const int c = gstrSrcFiles(a, 1).compare(gstrSrcFiles(b, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
    }
    return scanOrderLess(a, b);
}

int sourceListPlace(int count, const std::function<int(int)>& rowAt, int row, bool thumbnails)
{
    // A binary search, so the items must already stand in this order. Items before low stand
    // before row, and those from high on do not. With 4 items the first look is at position 2, the
    // next at 1 or 3.
    int low = 0;
    int high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int other = rowAt(mid);
        // An item that names no row counts as standing before the new one, which also keeps the
        // comparison from reading outside the table.
        if (other < 1 || other > kSrcFilesMaxRow || sourceListOrderLess(other, row, thumbnails))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace qv
