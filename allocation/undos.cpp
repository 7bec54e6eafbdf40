/*
 * Keeps a table of undo levels, each a run of rows naming the copies of one save, and mirrors it
 * in a text file. A save calls CreateUndoInit, then CreateUndoFill for its rows and CreateUndoFin
 * to write them; LoadFromFile brings the levels back. The review methods move m_UndoLevelCurr
 * through the levels and drive the UndoView, while deletions renumber the rest. SaveToFile writes
 * the table out, and m_ReadPath, m_KeptUnread and m_FileBehind tell it and the load which side is
 * current and whether the file on disk may be replaced. Folder renames are applied to the target
 * paths, in memory or in the file alone.
 */
#include "allocation/undos.h"

#include "allocation/globals.h"
#include "allocation/recovery_journal.h"
#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/recycle_bin.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "platform/variant.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

const QString kVersion = QStringLiteral("v1");
const QString kCrLf = QStringLiteral("\r\n");
// The five lines are level, name, source path, target path and family, in that order. undoFileText
// writes them and readFile picks them by offset from the row's first line, so a change here has to
// be made in both.
constexpr int kLinesPerRow = 5;
const QString kPhotosLine = QStringLiteral("Photos of the copies");
// A full table cannot reach this: per row three paths of at most PATH_MAX bytes, a name, two
// numbers and five line ends; so a larger file is not one this program wrote.
constexpr qint64 kMaxUndoFileBytes = 16LL * 1024 * 1024;
// With 1000 rows the left side is 64 + 1000 * 12601 = 12,601,064 against a limit of 16,777,216.
// The build stops once kUndoCapacity passes 1331, so the limit has to grow along with the table.
static_assert(64 + qint64(kUndoCapacity) * (3 * 4096 + 255 + 2 * 24 + kLinesPerRow * 2) < kMaxUndoFileBytes);

[[noreturn]] void raiseNoLevel(const char* routine)
{
    throw AppError(kErrLibGeneral, QStringLiteral("clsUndos.") + QLatin1String(routine),
        QStringLiteral("Internal err - Attempt to delete non-existent undo level"));
}

// Puts a blank, or the minus sign, in front and a blank behind: 5 becomes " 5 " and -999 becomes
// "-999 ". readNumber trims the blanks again.
QString numberText(qint64 value)
{
    return value < 0 ? QString::number(value) + ' ' : ' ' + QString::number(value) + ' ';
}

bool settingOn(const char* key)
{
    return lib_Val(Variant(GetIniSetting(QLatin1String(key)))).isTrue();
}

// A whole number written by numberText (blanks around it allowed); nothing for anything else.
std::optional<qint64> readNumber(const QString& line)
{
    bool ok = false;
    const qint64 v = line.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// The first line of an undo file's text, without its line end.
QString versionLine(const QByteArray& data)
{
    // Accepts both LF and CRLF line ends, and a text with no line end at all counts as one line.
    // Empty data gives an empty string, which does not match kVersion.
    qsizetype end = data.indexOf('\n');
    if (end < 0)
        end = data.size();
    while (end > 0 && data[end - 1] == '\r')
        --end;
    return QString::fromUtf8(data.left(end));
}

} // namespace

QByteArray undoFileText(qint16 levelMax, const std::vector<UndoItem>& rows)
{
    QString text = kVersion + kCrLf + numberText(levelMax) + kCrLf + numberText(qint64(rows.size())) + kCrLf;
    for (const UndoItem& r : rows) {
        text += numberText(r.UndoLevel) + kCrLf + r.Filename + kCrLf + r.SrcPathfile + kCrLf + r.TgtPathfile + kCrLf
            + numberText(r.FamilyID) + kCrLf;
    }
    // After the rows, where older builds read no further: the photo each copy was made from.
    if (std::any_of(rows.begin(), rows.end(), [](const UndoItem& r) { return !r.Photo.isEmpty(); })) {
        text += kPhotosLine + kCrLf;
        for (const UndoItem& r : rows)
            text += r.Photo + kCrLf;
    }
    return text.toUtf8();
}

// The vector gets its full size here, one more than the capacity, so that rows can be addressed
// from 1 to kUndoCapacity. m_UndoTop alone says how many are in use; rows above it may hold
// leftovers of deleted levels.
clsUndos::clsUndos(UndoView* view, QString filePath)
    : m_View(view)
    , m_FilePath(std::move(filePath))
    , m_UndoItems(kUndoCapacity + 1)
{
}

void clsUndos::adoptView(std::unique_ptr<UndoView> view)
{
    m_OwnedView = std::move(view);
    m_View = m_OwnedView.get();
}

QString clsUndos::filePath() const
{
    return m_FilePath.isEmpty() ? GetUndoFilePath() : m_FilePath;
}

// An index outside 1 to m_UndoTop gives a shared empty row, so the Item accessors return 0 or ""
// there. The reference to a real row shows other contents once a deletion or a load moves the
// rows.
const UndoItem& clsUndos::item(qint16 pintIndex) const
{
    static const UndoItem none;
    return pintIndex >= 1 && pintIndex <= m_UndoTop ? m_UndoItems[pintIndex] : none;
}

// Takes the first match from the top, which is right because the rows are in ascending level
// order. With row levels 1, 1, 2 the lower index of level 2 is 3 and that of level 3 is 0.
qint16 clsUndos::LevelIndexLower(qint16 pintUndoLevel) const
{
    for (qint16 r = 1; r <= m_UndoTop; ++r)
        if (m_UndoItems[r].UndoLevel >= pintUndoLevel)
            return r;
    return 0;
}

qint16 clsUndos::LevelIndexUpper(qint16 pintUndoLevel) const
{
    const qint16 first = LevelIndexLower(pintUndoLevel);
    if (first == 0)
        return 0;
    qint16 last = first;
    while (last < m_UndoTop && m_UndoItems[last + 1].UndoLevel == m_UndoItems[first].UndoLevel)
        ++last;
    return last;
}

// m_UndoLevelPrev can point past the end: when level 3 of 3 is deleted during its review, it stays
// 3 while the newest level is now 2. The last line turns that case into 0.
qint16 clsUndos::UndoLevelCurrExtPM() const
{
    const qint16 level = m_UndoLevelCurr != 0 ? m_UndoLevelCurr
        : m_UndoLevelPrev != 0                ? m_UndoLevelPrev
                                              : m_UndoLevelMax;
    return level > m_UndoLevelMax ? 0 : level;
}

void clsUndos::Clear()
{
    // A file that cannot be moved away is passed over quietly, so the caller gets no AppError from
    // here.
    try {
        lib_KillFile(filePath(), false);
    } catch (const AppError&) {
    }
}

// Works on the level in m_UndoLevelCurr and leaves that number as it is, so callers have to run it
// before they move on to another level. Outside a review it does nothing, not even clear the
// selections.
void clsUndos::ClearAnyUndoReviews(bool pblnInclFamilies)
{
    if (m_UndoLevelCurr == 0)
        return;
    qint16 last = 0;
    // A photo copied to several families has several neighbouring rows with one SrcFilesIndex;
    // comparing with the last index asks the view to remove it once. As the comparison starts at
    // 0, a row with index 0 is passed over.
    for (qint16 r = m_UndoTop; r >= 1; --r) {
        const UndoItem& row = m_UndoItems[r];
        if (row.UndoLevel != m_UndoLevelCurr || row.SrcFilesIndex == last)
            continue;
        if (m_View)
            m_View->removeSrcItem(row.SrcFilesIndex);
        last = row.SrcFilesIndex;
    }
    if (m_View) {
        m_View->clearSelectedSrcFiles();
        if (pblnInclFamilies)
            m_View->clearSelectedFamilies();
    }
}

void clsUndos::CreateUndoInit()
{
    // The reviewed level is remembered before the review ends, so that ReviewUndoLevelNext can
    // return to it. The number of the new level is not taken yet: a save that records no row then
    // leaves no empty level behind.
    m_UndoLevelPrev = m_UndoLevelCurr;
    m_UndoLevelCurr = 0;
    m_LevelPending = true;
}

bool clsUndos::CreateUndoFill(qint16 pintFileCntToCopy, const QString& pstrFilename, qint16 pintgstrSrcFilesIndex,
    const QString& pstrSrcPathfile, const QString& pstrTgtPathfile, qint32 plngFamilyID,
    const QString& pstrThumbnailImgLstKey, const QString& photo)
{
    if (m_LevelPending) {
        m_LevelPending = false;
        ++m_UndoLevelMax;
    }
    // Room for the rows of the save still to come; the rows it has recorded already count.
    qint16 recorded = 0;
    // Counts the rows at the end of the table that already belong to the level being recorded. A
    // level that has just taken its number has none, so the count is 0.
    while (recorded < m_UndoTop && m_UndoItems[m_UndoTop - recorded].UndoLevel == m_UndoLevelMax)
        ++recorded;
    // Drops the oldest level until the rest of the save fits. With 990 rows in use and 30 to come,
    // 10 free rows are too few, so level 1 goes, then the next one, which has become level 1.
    // deleteLevel lowers m_UndoLevelMax too, so the comparison stays right, and the loop stops
    // when row 1 belongs to the level being recorded.
    while (kUndoCapacity - m_UndoTop < pintFileCntToCopy - recorded && m_UndoTop > 0
        && m_UndoItems[1].UndoLevel < m_UndoLevelMax)
        deleteLevel(m_UndoItems[1].UndoLevel);
    if (m_UndoTop >= kUndoCapacity) {
        // A new level can meet a full table when pintFileCntToCopy is 0 or less, since the loop
        // above then frees nothing. The number is given back and the level stays pending, so that
        // levels without rows do not arise.
        if (m_UndoTop == 0 || m_UndoItems[m_UndoTop].UndoLevel != m_UndoLevelMax) {
            --m_UndoLevelMax; // the level has no row yet: it is not kept
            m_LevelPending = true;
        }
        return false;
    }
    UndoItem& row = m_UndoItems[++m_UndoTop];
    row.UndoLevel = m_UndoLevelMax;
    row.Filename = pstrFilename;
    row.SrcFilesIndex = pintgstrSrcFilesIndex;
    row.TgtPathfile = pstrTgtPathfile;
    row.FamilyID = plngFamilyID;
    row.ThumbnailImgLstKey = pstrThumbnailImgLstKey;
    row.Photo = photo;
    row.SrcPathfile = pstrSrcPathfile;
    return true;
}

void clsUndos::CreateUndoFin()
{
    SaveToFile(false);
    SetUndoLevelsCntLbl();
}

// Removes the rows and closes the gap in the numbers, but neither writes the file nor adjusts the
// level under review; that is left to the callers.
void clsUndos::deleteLevel(qint16 level)
{
    // The newest level sits at the end of the table, so shortening the table is enough and no
    // other level changes its number.
    if (level == m_UndoLevelMax) {
        while (m_UndoTop > 0 && m_UndoItems[m_UndoTop].UndoLevel == level)
            --m_UndoTop;
        --m_UndoLevelMax;
        return;
    }
    qint16 first = 0;
    for (qint16 r = 1; r <= m_UndoTop && first == 0; ++r)
        if (m_UndoItems[r].UndoLevel == level)
            first = r;
    if (first == 0)
        raiseNoLevel("DeleteUndoLevel");
    qint16 last = first;
    while (last < m_UndoTop && m_UndoItems[last + 1].UndoLevel == level)
        ++last;
    const qint16 n = last - first + 1;
    // Moves the later rows up by the size of the gap and lowers their level by one. With levels 1,
    // 1, 2, 3 and level 1 deleted, n is 2: row 3 goes to row 1 as level 1 and row 4 to row 2 as
    // level 2. Going upwards means a row is read before it is overwritten.
    for (qint16 r = last + 1; r <= m_UndoTop; ++r) {
        m_UndoItems[r - n] = std::move(m_UndoItems[r]);
        --m_UndoItems[r - n].UndoLevel;
    }
    m_UndoTop -= n;
    --m_UndoLevelMax;
}

void clsUndos::DeleteUndoLevel(qint16 pintUndoLevel)
{
    if (pintUndoLevel > m_UndoLevelMax || pintUndoLevel < 0)
        raiseNoLevel("DeleteUndoLevel");
    const qint16 level = pintUndoLevel == 0 ? m_UndoLevelMax : pintUndoLevel;
    // Level 0 stands for the newest, so with an empty table it is still 0 here and there is
    // nothing to delete.
    if (level == 0)
        raiseNoLevel("DeleteUndoLevel");
    deleteLevel(level);
    // The number is kept as the previous level although its rows are gone, because the next newer
    // level has moved down to it. After deleting level 2 of 3 under review, a step forward shows
    // the former level 3, now level 2.
    if (level == m_UndoLevelCurr) {
        m_UndoLevelPrev = level;
        m_UndoLevelCurr = 0;
    }
    SaveToFile();
    SetUndoLevelsCntLbl();
}

// Stepping back through the levels leaves the photos of the newer ones in the source list. After
// going from level 5 to level 3, the photos of 3, 4 and 5 are listed, so the loop clears from the
// reviewed level up to the newest. m_UndoLevelCurr is set in each round because
// ClearAnyUndoReviews reads its level from there. The family selection is kept.
void clsUndos::JumpToNewUndoLevel()
{
    if (m_UndoLevelMax > 0) {
        qint16 first = m_UndoLevelCurr;
        if (first == 0 && m_UndoLevelPrev != 0 && m_UndoLevelPrev <= m_UndoLevelMax)
            first = m_UndoLevelPrev;
        if (first != 0) {
            for (qint16 level = first; level <= m_UndoLevelMax; ++level) {
                m_UndoLevelCurr = level;
                ClearAnyUndoReviews(false);
            }
        }
    }
    m_UndoLevelCurr = 0;
    SetUndoLevelsCntLbl();
}

void clsUndos::DeleteUndoLevelExcept(qint16 pintUndoLevel, const std::vector<qint16>& keptPhotos)
{
    if (keptPhotos.empty()) {
        DeleteUndoLevel(pintUndoLevel);
        return;
    }
    const qint16 level = pintUndoLevel == 0 ? m_UndoLevelMax : pintUndoLevel;
    if (level < 1 || level > m_UndoLevelMax)
        raiseNoLevel("DeleteUndoLevelExcept");
    // Closes up the table in place: r reads each row and to is the next free position, which does
    // not run ahead of r. With rows 4 to 6 in the level and only the photo of row 5 kept, row 5
    // moves to 4 and row 7 to 5. While a row of the level remains, the level keeps its number.
    qint16 to = 1;
    for (qint16 r = 1; r <= m_UndoTop; ++r) {
        const UndoItem& row = m_UndoItems[r];
        const bool kept = row.UndoLevel != level
            || std::find(keptPhotos.begin(), keptPhotos.end(), row.SrcFilesIndex) != keptPhotos.end();
        if (!kept)
            continue;
        if (to != r)
            m_UndoItems[to] = std::move(m_UndoItems[r]);
        ++to;
    }
    m_UndoTop = static_cast<qint16>(to - 1);
    if (!levelHasRows(level)) {
        // Nothing of the level was kept after all: close the gap.
        for (qint16 r = 1; r <= m_UndoTop; ++r)
            if (m_UndoItems[r].UndoLevel > level)
                --m_UndoItems[r].UndoLevel;
        --m_UndoLevelMax;
    }
    if (level == m_UndoLevelCurr) {
        m_UndoLevelPrev = level;
        m_UndoLevelCurr = 0;
    }
    SaveToFile();
    SetUndoLevelsCntLbl();
}

bool clsUndos::levelHasRows(qint16 level) const
{
    for (qint16 r = 1; r <= m_UndoTop; ++r)
        if (m_UndoItems[r].UndoLevel == level)
            return true;
    return false;
}

// Shows the level's photos through the view and makes it the current one. A level number out of
// range raises before the view is touched, and m_UndoLevelCurr is set here only after the photos
// have been shown.
void clsUndos::ReviewUndoLevel(qint16 pintUndoLevel, bool pblnSkippingToEnd)
{
    const auto noLevel = [] {
        throw AppError(kErrLibGeneral, QStringLiteral("clsUndos.ReviewUndoLevel"),
            QStringLiteral("Internal err - Attempt to view non-existent undo level"));
    };
    if (pintUndoLevel > m_UndoLevelMax || pintUndoLevel < 1)
        noLevel();
    if (!pblnSkippingToEnd && m_View) {
        m_View->clearSelectedSrcFiles();
        m_View->clearSelectedFamilies();
    }
    qint16 first = 0;
    for (qint16 r = 1; r <= m_UndoTop && first == 0; ++r)
        if (m_UndoItems[r].UndoLevel == pintUndoLevel)
            first = r;
    if (first == 0)
        noLevel();
    // Starts at -1 so that a first row with index 0 is still shown. Neighbouring rows of one photo
    // mark it once, while each row selects its own family.
    qint16 last = -1;
    for (qint16 r = first; r <= m_UndoTop && m_UndoItems[r].UndoLevel == pintUndoLevel; ++r) {
        const UndoItem& row = m_UndoItems[r];
        if (!m_View)
            continue;
        if (row.SrcFilesIndex != last) {
            m_View->markReviewedPhoto(row, !pblnSkippingToEnd);
            last = row.SrcFilesIndex;
        }
        if (!pblnSkippingToEnd)
            m_View->selectFamily(row.FamilyID);
    }
    if (m_View)
        m_View->reviewLevelShown();
    m_UndoLevelCurr = pintUndoLevel;
}

void clsUndos::ReviewUndoLevelNext(bool pblnGotoToEnd)
{
    // Also covers an empty table, where both numbers are 0.
    if (m_UndoLevelCurr == m_UndoLevelMax)
        return;
    // From level 2 the step goes to 3. Outside a review it goes to the level reviewed last,
    // showing that one again; if there was none, the target is 0 and just the label is refreshed.
    qint16 target = m_UndoLevelCurr != 0 ? m_UndoLevelCurr + 1 : m_UndoLevelPrev;
    while (target >= 1 && target <= m_UndoLevelMax && !levelHasRows(target))
        ++target;
    if (target < 1 || target > m_UndoLevelMax) {
        if (m_UndoLevelCurr == 0)
            SetUndoLevelsCntLbl();
        return;
    }
    if (!pblnGotoToEnd) {
        // The old level's photos have to go before m_UndoLevelCurr changes, since the clearing
        // looks them up by that number.
        ClearAnyUndoReviews(true);
        m_UndoLevelCurr = target;
        ReviewUndoLevel(target, false);
    } else {
        qint16 newest = target;
        for (qint16 level = target; level <= m_UndoLevelMax; ++level) {
            if (!levelHasRows(level))
                continue;
            ClearAnyUndoReviews(true);
            m_UndoLevelCurr = level;
            ReviewUndoLevel(level, true);
            newest = level;
        }
        // The levels on the way were shown with skipping on, which selects nothing. The second
        // call for the last one selects its photos and families.
        m_UndoLevelCurr = newest;
        ReviewUndoLevel(newest, false);
    }
    if (m_View)
        m_View->reviewMoved();
    SetUndoLevelsCntLbl();
}

// Outside a review it starts at the newest level. Unlike the step forward, it does not take the
// photos of the level it leaves out of the list, so they add up until JumpToNewUndoLevel or steps
// forward remove them.
void clsUndos::ReviewUndoLevelPrev(bool pblnGotoToEnd)
{
    if (m_UndoLevelCurr == 1)
        return;
    qint16 target = m_UndoLevelCurr != 0 ? m_UndoLevelCurr - 1 : m_UndoLevelMax;
    while (target >= 1 && !levelHasRows(target))
        --target;
    if (target < 1) {
        SetUndoLevelsCntLbl();
        return;
    }
    if (!pblnGotoToEnd) {
        ReviewUndoLevel(target, false);
        m_UndoLevelCurr = target;
    } else {
        qint16 oldest = target;
        for (qint16 level = target; level >= 1; --level) {
            if (!levelHasRows(level))
                continue;
            ReviewUndoLevel(level, true);
            oldest = level;
        }
        m_UndoLevelCurr = oldest;
        ReviewUndoLevel(oldest, false);
    }
    if (m_View)
        m_View->reviewMoved();
    SetUndoLevelsCntLbl();
}

// Rows as written by SaveToFile. A file whose counts, numbers or level order do not hold is
// damaged; levels the file skips (an empty level of an older program) are closed up.
bool clsUndos::readFile(const QByteArray& data, std::vector<UndoItem>& rows, qint16& levelMax, QString& why) const
{
    const QStringList lines = splitBatchLines(data);
    const auto fileMax = lines.size() > 1 ? readNumber(lines[1]) : std::nullopt;
    const auto top = lines.size() > 2 ? readNumber(lines[2]) : std::nullopt;
    if (!fileMax || !top || *top < 0 || *top > kUndoCapacity || *fileMax < 0 || *fileMax > kUndoCapacity) {
        why = QStringLiteral("its counts cannot be read");
        return false;
    }
    // With 2 rows at least 3 + 2 * 5 = 13 lines are needed; this check lets the loop below index
    // the lines freely.
    if (lines.size() < 3 + *top * kLinesPerRow) {
        why = QStringLiteral("it is cut short");
        return false;
    }
    rows.clear();
    qint64 prevFileLevel = 0;
    qint16 level = 0;
    for (qint64 i = 0; i < *top; ++i) {
        const qsizetype at = 3 + i * kLinesPerRow;
        const auto fileLevel = readNumber(lines[at]);
        const auto family = readNumber(lines[at + 4]);
        if (!fileLevel || *fileLevel < prevFileLevel || *fileLevel < 1 || *fileLevel > *fileMax || !family
            || *family < INT32_MIN || *family > INT32_MAX || lines[at + 2].isEmpty()) {
            why = QStringLiteral("row %1 is not valid").arg(i + 1);
            return false;
        }
        // Numbers the levels anew by counting changes: file levels 1, 1, 3 become 1, 1, 2.
        // levelMax is then 2, whatever higher number the header gives.
        if (*fileLevel != prevFileLevel)
            ++level;
        prevFileLevel = *fileLevel;
        UndoItem row;
        row.UndoLevel = level;
        row.Filename = lines[at + 1];
        row.SrcPathfile = lines[at + 2];
        row.TgtPathfile = lines[at + 3];
        row.FamilyID = static_cast<qint32>(*family);
        rows.push_back(std::move(row));
    }
    // The photo lines are optional. A missing section, a section cut short or a line that
    // identityFromLine does not accept leaves Photo empty and does not make the file invalid.
    const qsizetype photos = 3 + *top * kLinesPerRow;
    if (lines.size() > photos && lines[photos] == kPhotosLine)
        for (qint64 i = 0; i < *top && photos + 1 + i < lines.size(); ++i)
            if (identityFromLine(lines[photos + 1 + i]))
                rows[size_t(i)].Photo = lines[photos + 1 + i];
    levelMax = level;
    return true;
}

// The rules beyond reading what SaveToFile wrote: a file of another version goes to the Trash
// with a trace line; a damaged file is reported and goes to the Trash, so that the next write
// cannot replace it; while the file lags behind (a write failed), or when it is missing or cannot
// be read, the levels in memory are kept. In every case the photos are renumbered, so that the
// caller's rebuilt gstrSrcFiles and the rows agree.
std::vector<UndoPhoto> clsUndos::LoadFromFile(const UndoThumbMaker& makeThumb)
{
    const bool thumbs = settingOn("Thumbnails") && settingOn("ReloadUndoThumbs");
    const QString path = filePath();
    if (!m_FileBehind) {
        QByteArray data;
        const ReadResult read = readRegularFile(path, kMaxUndoFileBytes, &data);
        // Noting a missing file as read lets SaveToFile create it later, and write over it if it
        // appears in the meantime.
        if (read == ReadResult::Missing) {
            m_ReadPath = path;
        } else if (read != ReadResult::Ok) {
            // Not taken apart at all (a pipe, a device, far too large): it goes aside unread, and
            // while it cannot, nothing is written over it.
            data = {};
            QString error;
            // The move counts only when the path is really free afterwards. Otherwise the path
            // goes into m_KeptUnread, which bars SaveToFile from it and keeps a later load from
            // reporting the same path again.
            const bool trashed = seam<RecycleBin>().moveToTrash(path, &error) && fs::kindOf(path) == fs::Kind::Missing;
            const bool told = path == m_KeptUnread;
            if (trashed)
                m_ReadPath = path;
            else
                m_KeptUnread = path;
            if (!told)
                lib_Exclamation(QStringLiteral("The undo file ") + path + QStringLiteral(" could not be read (")
                    + readResultText(read, kMaxUndoFileBytes)
                    + (trashed ? QStringLiteral("). It was moved to the Trash.")
                               : QStringLiteral("). It could not be moved to the Trash and is left as it is."))
                    + QStringLiteral(" No undo levels were loaded from it."));
        } else if (versionLine(data) != kVersion) {
            m_ReadPath = path;
            try {
                lib_KillFile(path, false);
            } catch (const AppError&) {
            }
            lib_DebugPrint(QStringLiteral("clsUndo.LoadFromFile: \tundos file deleted as version different"), true,
                GetDebugFilePath());
        } else {
            m_ReadPath = path;
            // Parsed into a local table first, so that a damaged file leaves the levels in memory
            // as they were.
            std::vector<UndoItem> rows;
            qint16 levelMax = 0;
            QString why;
            const bool valid = readFile(data, rows, levelMax, why);
            data = {};
            if (valid) {
                m_UndoTop = static_cast<qint16>(rows.size());
                for (qint16 r = 1; r <= m_UndoTop; ++r)
                    m_UndoItems[r] = std::move(rows[r - 1]);
                m_UndoLevelMax = levelMax;
                m_LevelPending = false;
            } else {
                bool trashed = false;
                try {
                    trashed = lib_KillFile(path, false);
                } catch (const AppError&) {
                }
                lib_Exclamation(QStringLiteral("The undo file ") + path + QStringLiteral(" could not be read (") + why
                    + (trashed ? QStringLiteral("). It was moved to the Trash.") : QStringLiteral(")."))
                    + QStringLiteral(" No undo levels were loaded from it."));
            }
        }
    }
    const std::vector<UndoPhoto> photos = renumber(thumbs);
    gintSrcFilesUndoCnt = static_cast<qint16>(photos.size());
    for (int i = 0; i < gintSrcFilesUndoCnt; ++i) {
        gstrSrcFiles(i + 1, 1) = photos[i].Filename;
        gstrSrcFiles(i + 1, 2) = photos[i].SrcPathfile;
        gstrSrcFiles(i + 1, 3) = QStringLiteral("-1");
    }
    // A maker passed by the caller goes before the view's own. The view is told at the end in
    // either case.
    if (thumbs && (makeThumb || m_View)) {
        UndoView* view = m_View;
        reloadThumbnails(makeThumb ? makeThumb : UndoThumbMaker([view](qint16 row, const QString& path) {
            return view->addUndoThumbnail(row, path);
        }),
            gintSrcFilesUndoCnt);
        if (m_View)
            m_View->undoThumbnailsLoaded();
    }
    return photos;
}

// A photo is a run of neighbouring rows with the same source path: paths a, a, b, a give the
// indexes 1, 1, 2, 3. The keys set here are provisional, as reloadThumbnails clears those for
// which no thumbnail was made.
std::vector<UndoPhoto> clsUndos::renumber(bool thumbKeys)
{
    std::vector<UndoPhoto> photos;
    for (qint16 r = 1; r <= m_UndoTop; ++r) {
        UndoItem& row = m_UndoItems[r];
        if (r == 1 || row.SrcPathfile != m_UndoItems[r - 1].SrcPathfile)
            photos.push_back({ row.Filename, row.SrcPathfile });
        row.SrcFilesIndex = static_cast<qint16>(photos.size());
        row.ThumbnailImgLstKey = thumbKeys ? QStringLiteral("K%1").arg(row.SrcFilesIndex) : QString();
    }
    return photos;
}

void clsUndos::reloadThumbnails(const UndoThumbMaker& makeThumb, qint16 photoCount)
{
    qint64 wanted
        = static_cast<qint64>(lib_Val(Variant(GetIniSetting(QStringLiteral("MaxReloadUndoThumbs")))).toDouble());
    // Clamped to the number of photos, so that a negative setting means none and a large one does
    // not leave the progress bar short of its end.
    const qint16 limit = static_cast<qint16>(std::clamp<qint64>(wanted, 0, photoCount));
    if (limit > 0)
        ProgressBarShow(limit, QStringLiteral("Loading thumbnails for undos..."));
    qint16 k = 0;
    bool got = false;
    // Runs from the last row so that the newest photos get their thumbnails first: with 5 photos
    // and a limit of 2 these are photos 5 and 4. The result in got holds for the remaining rows of
    // the same photo, and rows without a thumbnail lose their key.
    for (qint16 r = m_UndoTop; r >= 1; --r) {
        UndoItem& row = m_UndoItems[r];
        if (r == m_UndoTop || row.SrcPathfile != m_UndoItems[r + 1].SrcPathfile) {
            ++k;
            got = false;
            if (k <= limit) {
                ProgressBarStep(k, 0);
                if (lib_FileExists(row.SrcPathfile))
                    got = makeThumb(row.SrcFilesIndex, row.SrcPathfile);
            }
        }
        if (!got)
            row.ThumbnailImgLstKey.clear();
    }
    if (limit > 0)
        ProgressBarHide();
}

bool clsUndos::SaveToFile(bool durable)
{
    std::vector<UndoItem> rows(m_UndoItems.begin() + 1, m_UndoItems.begin() + 1 + m_UndoTop);
    const QString path = filePath();
    const QByteArray text = undoFileText(m_UndoLevelMax, rows);
    bool written = false;
    QString why;
    if (path != m_ReadPath && fs::kindOf(path) != fs::Kind::Missing) {
        // A file this object never read: with no levels there is nothing to write over it, and a
        // file that could not be read is never replaced.
        if (m_UndoTop == 0 && m_UndoLevelMax == 0)
            return true;
        if (path == m_KeptUnread) {
            if (!m_FileBehind) {
                m_FileBehind = true;
                lib_Exclamation(QStringLiteral("The undo file ") + path
                    + QStringLiteral(" could not be read and is not written over. The undo levels are kept while "
                                     "the program runs."));
            }
            return false;
        }
    }
    // Qt reports a write cut short by a full disk as an unknown error: the bytes go through the
    // descriptor, so that the reason is errno's.
    const auto writeText = [&](QFileDevice& file, bool opened) {
        // Saved first, because later calls may change errno.
        const int openErr = errno;
        int err = 0;
        if (!opened)
            why = openErr == ENOSPC || openErr == EDQUOT ? fs::writeErrorText(openErr) : file.errorString();
        else if (!fs::writeAll(file.handle(), text.constData(), text.size(), &err))
            why = fs::writeErrorText(err);
        return opened && err == 0;
    };
    if (durable) {
        QSaveFile file(path); // synced to the disk before the rename
        written = writeText(file, file.open(QIODevice::WriteOnly));
        if (written && !file.commit()) {
            why = file.errorString();
            written = false;
        }
        if (!written)
            file.cancelWriting();
    } else {
        // A swap outlasts a crash of the program; the save syncs once at its end. Swapping, unlike a
        // rename over the old file, does not make ext4 write the new file out at once.
        QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
        // The name is dealt with by hand below: after a swap it belongs to the old file, and after
        // a rename it is gone.
        file.setAutoRemove(false);
        written = writeText(file, file.open());
        const QString temp = file.fileName();
        file.close();
        if (written) {
            int err = 0;
            // When the two files cannot be swapped, a plain rename follows, which also works if
            // there is no file at path yet.
            if (fs::exchange(temp, path, &err)) {
                fs::removeFile(temp); // now the old file
            } else if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
                why = fs::writeErrorText(errno);
                written = false;
            }
        }
        if (!written && !temp.isEmpty())
            QFile::remove(temp);
    }
    if (written) {
        m_FileBehind = false;
        m_ReadPath = path;
        journal::releaseHeld(QFileInfo(path).absolutePath());
        return true;
    }
    // Reported at the first failure of a series; a successful write resets the flag, so a later
    // failure is reported again. While it is set, LoadFromFile does not read the older file over
    // the levels in memory.
    if (!m_FileBehind) {
        m_FileBehind = true;
        lib_Exclamation(QStringLiteral("The undo file ") + path + QStringLiteral(" could not be written (") + why
            + QStringLiteral("). The undo levels are kept while the program runs and will be written again at the "
                             "next change."));
    }
    return false;
}

namespace {

// rows[0] is row 1.
std::vector<UndoTargetEdit> targetEdits(
    const std::vector<const UndoItem*>& rows, const std::vector<FolderRename>& folders)
{
    std::vector<UndoTargetEdit> edits;
    for (qint16 r = 1; r <= qint16(rows.size()); ++r) {
        const QString& target = rows[size_t(r) - 1]->TgtPathfile;
        if (target.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(target);
        for (const FolderRename& f : folders) {
            // The closing slash keeps the match to whole folder names: "/p/Smith" takes in
            // "/p/Smith/1.jpg" but not "/p/Smithers/1.jpg". The edit stores the target as it was,
            // not its cleaned form, because applyEdits compares it exactly.
            const QString from = QDir::cleanPath(f.from) + QLatin1Char('/');
            if (clean.startsWith(from)) {
                edits.push_back({ r, target, QDir::cleanPath(f.to) + QLatin1Char('/') + clean.mid(from.size()) });
                break;
            }
        }
    }
    return edits;
}

// The rows changed, by their index into rows (0-based for row 1).
std::vector<size_t> applyEdits(std::vector<UndoItem*> rows, const std::vector<UndoTargetEdit>& edits, bool back)
{
    std::vector<size_t> changed;
    for (const UndoTargetEdit& e : edits) {
        if (e.row < 1 || size_t(e.row) > rows.size())
            continue;
        QString& target = rows[size_t(e.row) - 1]->TgtPathfile;
        // A row changes only if it still holds the path the edit expects, so applying the same
        // edits twice does nothing the second time. Edits for rows that do not exist are skipped.
        if (target == (back ? e.to : e.from)) {
            target = back ? e.from : e.to;
            changed.push_back(size_t(e.row) - 1);
        }
    }
    return changed;
}

} // namespace

std::vector<UndoTargetEdit> clsUndos::TargetEdits(const std::vector<FolderRename>& folders) const
{
    std::vector<const UndoItem*> rows;
    for (qint16 r = 1; r <= m_UndoTop; ++r)
        rows.push_back(&m_UndoItems[r]);
    return targetEdits(rows, folders);
}

bool clsUndos::ApplyTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back)
{
    std::vector<UndoItem*> rows;
    for (qint16 r = 1; r <= m_UndoTop; ++r)
        rows.push_back(&m_UndoItems[r]);
    const std::vector<size_t> changed = applyEdits(rows, edits, back);
    // Without a changed row there is nothing to write, and that counts as success. If the write
    // fails, the edits are run the other way.
    if (changed.empty() || SaveToFile())
        return true;
    applyEdits(rows, edits, !back);
    return false;
}

bool clsUndos::retargetFile(const QString& path, const std::vector<FolderRename>& folders)
{
    return applyTargetEditsToFile(path, {}, false, &folders);
}

bool clsUndos::applyTargetEditsToFile(
    const QString& path, std::vector<UndoTargetEdit> edits, bool back, const std::vector<FolderRename>* folders)
{
    if ((edits.empty() && !folders) || !lib_FileExists(path))
        return true;
    QByteArray data;
    if (readRegularFile(path, kMaxUndoFileBytes, &data) != ReadResult::Ok || versionLine(data) != kVersion)
        return false; // the load deals with it
    // Serves only to call readFile; constructing it neither reads nor writes the file.
    const clsUndos reader(nullptr, path);
    std::vector<UndoItem> rows;
    qint16 levelMax = 0;
    QString why;
    if (!reader.readFile(data, rows, levelMax, why))
        return false;
    std::vector<UndoItem*> pointers;
    for (UndoItem& r : rows)
        pointers.push_back(&r);
    // The edits are worked out from the rows just read, so any passed in are replaced.
    if (folders)
        edits = targetEdits({ pointers.cbegin(), pointers.cend() }, *folders);
    if (applyEdits(pointers, edits, back).empty())
        return true;
    // levelMax and the levels come from readFile, so gaps in the old file's numbering are closed
    // in the new one.
    const QByteArray text = undoFileText(levelMax, rows);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    file.cancelWriting();
    return false;
}

// Gives captions such as "Reviewing 2 of 5", "1 undo" or "0 undos". During a review the undo
// commands stay enabled; otherwise they need at least one level.
UndoLabelState clsUndos::UndoLabel() const
{
    UndoLabelState s;
    if (m_UndoLevelCurr != 0) {
        s.caption = QStringLiteral("Reviewing %1 of %2").arg(m_UndoLevelCurr).arg(m_UndoLevelMax);
        s.reviewing = true;
        s.undoEnabled = true;
    } else {
        s.caption = QString::number(m_UndoLevelMax) + QStringLiteral(" undo")
            + (m_UndoLevelMax == 1 ? QString() : QStringLiteral("s"));
        s.undoEnabled = m_UndoLevelMax > 0;
    }
    return s;
}

void clsUndos::SetUndoLevelsCntLbl()
{
    if (m_View)
        m_View->showUndoLevels(UndoLabel());
}

} // namespace qv
