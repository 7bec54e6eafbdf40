/*
 * Holds the steps the exchange commands share: boxes and questions, folder and drive checks, the
 * flag file passed between PCs, file listings, and placing files beside others of the same name.
 * The folder checks show their own messages, so a caller can simply stop on false. placeFor
 * compares contents and picks a path, and moveKeepingBoth builds on it to move a file or drop a
 * duplicate. turnApart uses scratch copies to tell whether two JPEGs differ only by a turn. The
 * reported functions turn a raised AppError into a message and false, so a loop over many files
 * can go on.
 */
#include "storage/exchange/common.h"

#include "foundation/copy_leftovers.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/find_files.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/value_format.h"
#include "platform/app_error.h"
#include "platform/jpeg_transform.h"
#include "platform/message_presenter.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "storage/batch/read.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qv::exchange {

namespace {

MsgAnswer systemBox(MsgIcon icon, MsgButtons buttons, MsgAnswer defaultAnswer, const QString& text)
{
    return lib_SystemBox(icon, text, buttons, defaultAnswer, QLatin1String(kExeName));
}

// A path without a drive counts as there, which leaves the decision to the folder check.
// drivePrefix has to end in an open bracket, because the message closes it after the drive.
bool driveThere(const QString& folder, const QString& drivePrefix)
{
    const QString drive = lib_DriveFromPath(folder);
    if (drive.isEmpty() || lib_DirExists(drive))
        return true;
    systemExclamation(drivePrefix + drive + QStringLiteral(") does not exist"));
    return false;
}

// Gives exactly two entries, blank where the file is short or cannot be opened, so the caller can
// index both without a check.
QStringList readTwoLines(const QString& path)
{
    QFile f;
    QStringList lines;
    if (openRegularFile(path, f) == ReadResult::Ok) {
        // At most 65536 bytes are read, however large the file is.
        const QString text = QString::fromUtf8(f.read(64 * 1024));
        // The two-character line end must come first in the pattern; otherwise "A\r\nB" would
        // split into "A", an empty line and "B", and the second line would be lost.
        lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    }
    while (lines.size() < 2)
        lines << QString();
    return lines.mid(0, 2);
}

} // namespace

void systemExclamation(const QString& text)
{
    systemBox(MsgIcon::Exclamation, MsgButtons::Ok, MsgAnswer::Ok, text);
}

bool systemQuestion(const QString& text, bool defaultYes)
{
    return systemBox(MsgIcon::Question, MsgButtons::YesNo, defaultYes ? MsgAnswer::Yes : MsgAnswer::No, text)
        == MsgAnswer::Yes;
}

bool offerToCreate(const QString& folder, const QString& drivePrefix, const QString& createQuestion)
{
    if (lib_DirExists(folder))
        return true;
    // Tested before the question, so nobody is asked to create a folder on a drive that is
    // missing.
    if (!driveThere(folder, drivePrefix))
        return false;
    if (!systemQuestion(createQuestion, true))
        return false;
    reportedMakePath("offerToCreate", folder);
    return true;
}

bool offerToCreateShared(const QString& folder, const QString& xfrDir, const QString& drivePrefix)
{
    if (lib_DirExists(folder))
        return true;
    // With the transfer folder in reach, a missing folder below it is simply not made yet, so the
    // plain question with Yes as its default is enough.
    if (lib_DirExists(xfrDir))
        return offerToCreate(folder, drivePrefix,
            QStringLiteral("Batch Transfer Dir (") + folder + QStringLiteral(") not found. Do you want to create it?"));
    if (!driveThere(folder, drivePrefix))
        return false;
    const QString question = QStringLiteral("Batch Transfer Dir (") + folder
        + QStringLiteral(
            ") not found. Do you want to create it?\r\n\r\nThe settings already name this folder, so it may "
            "be on a share that is not connected now: then choose No (the default), connect the share "
            "and export again. A folder made here on this computer reaches no other computer, and "
            "nothing exported into it would be seen there.");
    if (!systemQuestion(question, false))
        return false;
    // Looks again after creating, so the export goes on only into a folder that is really there.
    return reportedMakePath("offerToCreateShared", folder) && lib_DirExists(folder);
}

bool folderThere(const QString& folder, const QString& drivePrefix, const QString& missingText)
{
    if (lib_DirExists(folder))
        return true;
    // Exactly one message appears: driveThere has already shown its own when the drive is missing.
    if (driveThere(folder, drivePrefix))
        systemExclamation(missingText);
    return false;
}

void takeFlagFile(const QString& folder)
{
    const QString flag = lib_CombinePath(folder, QLatin1String(kFlagFileName));
    if (!isRegularFile(flag))
        return;
    // Read first, since the warning quotes both lines after the file is gone. Removing it before
    // the box opens means the flag is already taken while the user reads.
    const QStringList lines = readTwoLines(flag);
    reportedKill("takeFlagFile", flag);
    systemExclamation(
        QStringLiteral("** WARNING **\r\nIt appears the Source Dir was changed on the other computer.\r\n")
        + cutForDisplay(lines.at(0)) + QStringLiteral(" --> ") + cutForDisplay(lines.at(1))
        + QStringLiteral("\r\nPlease check the following dialogs carefully in case you need to change your Source "
                         "Dir before continuing."));
}

void handOnFlagFile(const QString& folder)
{
    const QString flag = lib_CombinePath(GetAppDataDir(), QLatin1String(kFlagFileName));
    // Overwrites on purpose: a flag still lying in the folder is older than this one.
    if (QFileInfo(flag).isFile())
        reportedMove("handOnFlagFile", flag, lib_CombinePath(folder, QLatin1String(kFlagFileName)), true);
}

// The length check fixes the middle part at twelve characters. For "PC1" the name has 11 + 12 + 8
// = 31; a file of a PC called "X_PC1" also ends in "_PC1.log" but has 33, so it is not taken for
// this PC's own.
bool isOwnBatchFileName(const QString& fileName, const QString& pcName)
{
    static const QString prefix = QStringLiteral("_Batchfile_");
    const QString tail = QLatin1Char('_') + pcName + QStringLiteral(".log");
    return fileName.size() == prefix.size() + 12 + tail.size() && fileName.startsWith(prefix, Qt::CaseInsensitive)
        && fileName.endsWith(tail, Qt::CaseInsensitive);
}

// An AppError raised by the search passes on to the caller here, unlike in filesBelow.
QStringList filesIn(const QString& folder, const QString& pattern)
{
    QStringList out;
    lib_clsFindFiles finder;
    if (finder.FindFirstFile(pattern, folder, false)) {
        do {
            if (!finder.IsDir() && !isUnfinishedCopyName(QFileInfo(finder.FullFile()).fileName())
                && isRegularFile(finder.FullFile()))
                out << finder.FullFile();
        } while (finder.FindNextFile());
    }
    return out;
}

QStringList filesBelow(const QString& folder)
{
    QStringList out;
    lib_clsFindFiles finder;
    // A search that fails partway is reported, and the files found up to then are still returned.
    try {
        if (finder.FindFirstFile(QStringLiteral("*.*"), folder, true)) {
            do {
                if (!finder.IsDir() && !isUnfinishedCopyName(QFileInfo(finder.FullFile()).fileName())
                    && isRegularFile(finder.FullFile()))
                    out << finder.FullFile();
            } while (finder.FindNextFile());
        }
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("filesBelow"), e.number(), e.description(), true);
    }
    return out;
}

bool isUnfinishedCopyName(const QString& fileName)
{
    if (isCopyTempName(fileName))
        return true;
    // The leading dot is required, so an ordinary photo called "my.part-1.jpg" is not mistaken for
    // a half-written copy.
    return fileName.startsWith(u'.')
        && (fileName.contains(QLatin1String(".part-")) || fileName.contains(QLatin1String(".new-")));
}

QString countText(int count, const QString& verb)
{
    return QString::number(count) + lib_FormatValue(2, Variant(count), Variant(QStringLiteral(" file"))) + u' ' + verb;
}

bool isPhotoFileName(const QString& fileName)
{
    static const QStringList kinds = { QStringLiteral(".jpg"), QStringLiteral(".gif"), QStringLiteral(".mov"),
        QStringLiteral(".mp4"), QStringLiteral(".avi") };
    // Compares exactly four characters including the dot: "A.JPG" matches, while "a.jpeg" gives
    // "jpeg" and does not.
    return kinds.contains(fileName.right(4).toLower());
}

namespace {

bool startsLikeJpeg(const QString& path)
{
    QFile f;
    return openRegularFile(path, f) == ReadResult::Ok && f.read(2) == QByteArray("\xFF\xD8", 2);
}

// Whether a turn of from gives to's bytes; work is a scratch folder.
TurnApart turnGives(const QString& from, const QString& to, const QTemporaryDir& work)
{
    // One right turn, two right turns, one left turn: the sign gives the direction and the size
    // the number of quarter turns.
    for (const int turns : { 1, 2, -1 }) {
        const QString copy = work.filePath(QStringLiteral("turned.jpg"));
        // Each try begins with a fresh copy, because jpegRotate90 works on the file in place. The
        // old one must go first, as QFile::copy does not replace an existing file.
        QFile::remove(copy);
        if (!QFile::copy(from, copy))
            return TurnApart::CannotTell;
        JpegRotateResult r = JpegRotateResult::Rotated;
        for (int t = 0; t < std::abs(turns) && r == JpegRotateResult::Rotated; ++t)
            r = jpegRotate90(copy, turns > 0);
        if (r == JpegRotateResult::Rotated && sameContent(copy, to))
            return TurnApart::Yes;
        if (r == JpegRotateResult::Failed) {
            // A photo that cannot be turned is none a turn made, unless the turn had no room to write.
            const QString probe = work.filePath(QStringLiteral("room.jpg"));
            // Copying the same photo again tells the two causes apart: if it fits, the photo
            // itself was the trouble and the answer is No; if not, the question stays open.
            const bool room = QFile::copy(from, probe);
            QFile::remove(probe);
            return room ? TurnApart::No : TurnApart::CannotTell;
        }
    }
    return TurnApart::No;
}

} // namespace

TurnApart turnApart(const QString& a, const QString& b)
{
    // Two bytes of each file settle the matter for other formats before a scratch folder is made.
    if (!startsLikeJpeg(a) || !startsLikeJpeg(b))
        return TurnApart::No;
    QTemporaryDir work;
    if (!work.isValid())
        return TurnApart::CannotTell;
    const TurnApart there = turnGives(a, b, work);
    if (there == TurnApart::Yes)
        return there;
    // Tried in the other direction too, as a turn that fails or gives different bytes one way may
    // still match the other way.
    const TurnApart back = turnGives(b, a, work);
    // A doubt in either direction survives: CannotTell with No gives CannotTell whichever came
    // first, and only No twice gives No. A Yes on the way back wins over both.
    return back == TurnApart::No ? there : back;
}

// Only picks a path and creates nothing. A source that already lies in folder under name matches
// itself and is reported as already there.
QString placeFor(const QString& source, const QString& folder, const QString& name, bool* alreadyThere)
{
    *alreadyThere = false;
    const int dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension, so ".hidden" becomes ".hidden (2)", while
    // "a.jpg" becomes "a (2).jpg" and then "a (3).jpg".
    const QString title = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate = lib_CombinePath(folder, name);
    for (int n = 2;; ++n) {
        const QFileInfo info(candidate);
        // A link whose target is gone does not count as existing, so links are asked about
        // separately; otherwise their name would be taken as free.
        if (!info.exists() && !info.isSymLink())
            return candidate;
        if (info.isFile() && !info.isSymLink() && sameContent(source, candidate)) {
            *alreadyThere = true;
            return candidate;
        }
        candidate = lib_CombinePath(folder, title + QStringLiteral(" (%1)").arg(n) + ext);
    }
}

Placed moveKeepingBoth(const QString& source, const QString& folder, const QString& name, QString* finalPath,
    const std::function<bool(const QString& target)>& beforeMove)
{
    bool alreadyThere = false;
    const QString target = placeFor(source, folder, name, &alreadyThere);
    // Set before anything is moved, so it holds a path even when the result is Discarded or
    // Failed.
    if (finalPath)
        *finalPath = target;
    if (alreadyThere) {
        // A source folder that holds the incoming folder: the photo is already in its place.
        if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            return Placed::Discarded;
        return reportedKill("moveKeepingBoth", source) ? Placed::Discarded : Placed::Failed;
    }
    // Not reached for duplicates, so beforeMove hears only of targets that a move is about to be
    // tried on.
    if (beforeMove && !beforeMove(target))
        return Placed::Failed;
    return reportedMove("moveKeepingBoth", source, target, false) ? Placed::Moved : Placed::Failed;
}

// False covers two cases: the library returned false, which adds no message here, or it raised an
// AppError, which is reported. Other exceptions pass through. The three functions below follow the
// same pattern.
bool reportedMove(const char* caller, const QString& source, const QString& target, bool overwrite)
{
    try {
        return lib_MoveFile(source, target, overwrite);
    } catch (const AppError& e) {
        lib_ErrorHandler(QLatin1String(caller), e.number(), e.description(), true);
    }
    return false;
}

bool reportedCopy(const char* caller, const QString& source, const QString& target, bool overwrite)
{
    try {
        return lib_CopyFile(source, target, overwrite);
    } catch (const AppError& e) {
        lib_ErrorHandler(QLatin1String(caller), e.number(), e.description(), true);
    }
    return false;
}

bool reportedKill(const char* caller, const QString& path)
{
    try {
        return lib_KillFile(path, false);
    } catch (const AppError& e) {
        lib_ErrorHandler(QLatin1String(caller), e.number(), e.description(), true);
    }
    return false;
}

bool reportedMakePath(const char* caller, const QString& folder)
{
    try {
        return lib_MakePath(folder);
    } catch (const AppError& e) {
        lib_ErrorHandler(QLatin1String(caller), e.number(), e.description(), true);
    }
    return false;
}

bool liesInside(const QString& path, const QString& folder)
{
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString f = QFileInfo(folder).canonicalFilePath();
    // A path that does not exist has an empty canonical form, and an empty folder would otherwise
    // turn into the root.
    if (p.isEmpty() || f.isEmpty())
        return false;
    // The added slash keeps "/data/photos2" from counting as inside "/data/photos". The root
    // already ends in one, and a second would match nothing; there the last test is what keeps the
    // root from lying inside itself.
    return p.startsWith(f == QStringLiteral("/") ? f : f + u'/') && p != f;
}

} // namespace qv::exchange
