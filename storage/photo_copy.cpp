/*
 * Makes copies of photos, scaled and re-encoded through FreeImage, or copied byte for byte when
 * both codes are 0 or the file is no picture. CopyFileResized and PhotoCopier take a picture down
 * the same path: find the format, load, scale, choose the save format and encode into memory, so
 * that a failed encoding leaves no file. CopyFileResized makes one copy, may replace an old target
 * and puts a failure to the user. PhotoCopier keeps the encoded bytes between calls, refuses a
 * taken target and hands the reason back as text. Quarter turns of a JPEG go to the platform's
 * transform.
 */
#include "storage/photo_copy.h"

#include "foundation/copy_leftovers.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/processes_help.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/jpeg_transform.h"
#include "storage/file_compare.h"

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <memory>

namespace qv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kInvalidPicture = QStringLiteral("Invalid picture");
constexpr int kQuestionCountdown = 5;

// A unique_ptr does not call its deleter for null, so a failed load or conversion can be held in a
// Bitmap and tested like any other.
struct BitmapDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// The FreeImage calls here take 8-bit file names, so the path is put into the encoding the file
// system uses.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Turns the user's answer into the result of the copy. Cancelling also sets the global flag, so a
// job loop that looks at the flag and not at the result stops too.
CopyResult askCancel(const QString& text)
{
    gstrMsg = text;
    if (!lib_Question(gstrMsg, kQuestionCountdown, true))
        return CopyResult::SkippedAfterFailure;
    gblnCancelJob = true;
    return CopyResult::Cancelled;
}

QString failedToCopy(const QString& source, const QString& lastError)
{
    return QStringLiteral("Failed to copy ") + source + '.' + kCrLf + QStringLiteral("Err: ") + lastError + kCrLf
        + QStringLiteral("Do you wish to cancel?");
}

QString failedToLoad(const QString& source, const QString& lastError)
{
    return QStringLiteral("Failed to load/copy ") + source + '.' + kCrLf + QStringLiteral("Err: ") + lastError + kCrLf
        + QStringLiteral("Do you wish to cancel?");
}

// Has no "Err:" line, because CopyFileResized swallows the exceptions of its save step and no
// reason is left to show.
QString failedToSave(const QString& source)
{
    return QStringLiteral("Failed to load/copy ") + source + '.' + kCrLf + QStringLiteral("Do you wish to cancel?");
}

// The picture format of a file: by its contents first, so that a photo with a wrong or missing
// extension still loads, then by its name.
FREE_IMAGE_FORMAT pictureFormat(const QString& path)
{
    const QByteArray name = native(path);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(name.constData());
    return fif;
}

// JPEGs are decoded at the smallest of the codec's 1/2, 1/4 and 1/8 scales that still gives at
// least the wanted longer side, which the bicubic rescale then brings to size.
Bitmap loadPicture(const QString& path, FREE_IMAGE_FORMAT fif, int longerSide)
{
    // The wanted side travels in the upper 16 bits of the flags, hence the 0xFFFF limit. For a
    // side of 1024, a JPEG 4000 pixels wide is decoded at 1/2 (2000), since 1/4 would give 1000,
    // less than is needed. Flags stay 0 for other formats and for a copy at full size.
    int flags = 0;
    if (fif == FIF_JPEG && longerSide > 0 && longerSide <= 0xFFFF)
        flags = (longerSide << 16) | JPEG_ACCURATE;
    Bitmap dib(FreeImage_Load(fif, native(path).constData(), flags));
    // A full load adds no such notes, so its comments are left alone. A null tag deletes the key.
    if (dib && flags != 0) {
        // The reduced load notes the original size as comments, which the save would write out.
        FreeImage_SetMetadata(FIMD_COMMENTS, dib.get(), "OriginalJPEGWidth", nullptr);
        FreeImage_SetMetadata(FIMD_COMMENTS, dib.get(), "OriginalJPEGHeight", nullptr);
    }
    return dib;
}

// Gives a new bitmap and leaves dib as it was; the result is empty for a failed conversion or a
// depth not listed. 16 stands for the 5-6-5 layout and 15 for 5-5-5.
Bitmap convertTo(FIBITMAP* dib, int bpp)
{
    switch (bpp) {
    case 32:
        return Bitmap(FreeImage_ConvertTo32Bits(dib));
    case 24:
        return Bitmap(FreeImage_ConvertTo24Bits(dib));
    case 16:
        return Bitmap(FreeImage_ConvertTo16Bits565(dib));
    case 15:
        return Bitmap(FreeImage_ConvertTo16Bits555(dib));
    case 8: {
        // A colour picture keeps its colours through a palette; ConvertTo8Bits would make it grey.
        if (FreeImage_GetBPP(dib) >= 24 && FreeImage_GetColorType(dib) != FIC_MINISBLACK) {
            // The quantizer is given 24 bits, so a 32-bit picture loses its alpha channel on this
            // way.
            Bitmap rgb(FreeImage_ConvertTo24Bits(dib));
            return rgb ? Bitmap(FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT)) : Bitmap();
        }
        return Bitmap(FreeImage_ConvertTo8Bits(dib));
    }
    case 1:
        // Grey levels below 128 become black, the others white.
        return Bitmap(FreeImage_Threshold(dib, 128));
    default:
        return {};
    }
}

// Brings the picture to a bit depth the format can save; false when there is none.
bool makeExportable(Bitmap& dib, FREE_IMAGE_FORMAT fif)
{
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return false;
    const int bpp = static_cast<int>(FreeImage_GetBPP(dib.get()));
    if (!FreeImage_FIFSupportsExportBPP(fif, bpp)) {
        Bitmap converted;
        // Runs from the deepest down and takes the first depth that the format saves and the
        // conversion manages, to lose as little as possible. A 32-bit picture bound for JPEG skips
        // 32, as it is not lower, and becomes 24-bit. The depth is not raised.
        for (const int lower : { 32, 24, 16, 15, 8, 1 }) {
            if (lower >= bpp || !FreeImage_FIFSupportsExportBPP(fif, lower))
                continue;
            converted = convertTo(dib.get(), lower);
            if (converted)
                break;
        }
        if (!converted)
            return false;
        // Replaced only after a conversion worked, so on false the caller still has its picture.
        dib = std::move(converted);
    }
    return true;
}

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};

// The saved file's bytes; empty when the picture cannot be saved in that format.
QByteArray encodePicture(Bitmap& dib, FREE_IMAGE_FORMAT fif, int flags)
{
    // This may swap the caller's picture for one of a lower depth.
    if (!makeExportable(dib, fif))
        return {};
    std::unique_ptr<FIMEMORY, MemoryDeleter> memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(fif, dib.get(), memory.get(), flags))
        return {};
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size))
        return {};
    // The acquired pointer leads into the memory stream's own buffer, which goes with the stream
    // at the return, so the bytes are copied out here.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Writes bytes as a new file at path, every write and the close checked, and the size read back:
// FreeImage's own file writer does not check its writes, so a full disk would give a short photo.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    // Empty bytes are how encodePicture reports failure; they must not become an empty photo.
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    // NewOnly fails on an existing name. Returning here, before the removal below, keeps a file
    // that this call did not make.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // The error is read after the close, so a failure in closing counts as well.
    ok = ok && file.error() == QFileDevice::NoError && fs::fileSize(path) == bytes.size();
    if (!ok)
        QFile::remove(path);
    return ok;
}

// A false result and an AppError both lead to the question; after a plain false the "Err:" part is
// empty.
CopyResult plainCopy(const QString& source, const QString& target)
{
    QString lastError;
    bool copied = false;
    try {
        copied = lib_CopyFile(source, target, true, false);
    } catch (const AppError& e) {
        lastError = e.description();
    }
    return copied ? CopyResult::Copied : askCancel(failedToCopy(source, lastError));
}

// Scales the picture so that its longer side is longerSide (0: as it is); a failed scale keeps it.
void resizeTo(Bitmap& dib, int longerSide)
{
    if (longerSide <= 0)
        return;
    // Measures the bitmap as loaded, which for a JPEG may already be a half, a quarter or an
    // eighth of the photo.
    const QSize size = scaledSize(
        static_cast<int>(FreeImage_GetWidth(dib.get())), static_cast<int>(FreeImage_GetHeight(dib.get())), longerSide);
    Bitmap scaled(FreeImage_Rescale(dib.get(), size.width(), size.height(), FILTER_BICUBIC));
    if (scaled) {
        // The copy keeps the photo's EXIF block and its other markers.
        FreeImage_CloneMetadata(scaled.get(), dib.get());
        // Comes after the metadata is cloned, since the assignment frees the old bitmap.
        dib = std::move(scaled);
    }
}

// The copy keeps the format its name gives, as the source's own extension says.
FREE_IMAGE_FORMAT saveFormat(const QString& sourcePath, FREE_IMAGE_FORMAT loaded)
{
    // The name decides here, while loading goes by contents first: a PNG named x.jpg is read as
    // PNG and saved as JPEG. With an unknown extension the loaded format is kept.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(native(sourcePath).constData());
    return fif == FIF_UNKNOWN ? loaded : fif;
}

// Comparing the text alone would miss one file reached by two different paths.
bool sameFileOrName(const QString& a, const QString& b)
{
    return a == b || fs::sameFile(a, b);
}

} // namespace

int maxDimension(qint16 sizeCode)
{
    switch (sizeCode) {
    case 0:
        return 0;
    case 1:
        return 320;
    case 2:
        return 640;
    case 3:
        return 1024;
    case 4:
        return 1536;
    // Negative codes land here too, so 0 is the one code that means no scaling.
    default:
        return 2048;
    }
}

int qualityFlags(qint16 qualityCode)
{
    switch (qualityCode) {
    case 0:
        return JPEG_DEFAULT;
    case 1:
        return JPEG_QUALITYBAD;
    case 2:
        return JPEG_QUALITYAVERAGE;
    case 3:
        return JPEG_QUALITYNORMAL;
    case 4:
        return JPEG_QUALITYGOOD;
    default:
        return JPEG_QUALITYSUPERB;
    }
}

// 4000 x 3000 at 1024 has the ratio 1.333 and gives 1024 x 768; 3000 x 4000 has 0.75 and gives 768
// x 1024. A square takes the second branch with both sides equal. A 1 x 128 strip at 320 comes to
// 2.5, rounded to 2. A side of 0 or less gives an invalid QSize, which also avoids dividing by
// zero.
QSize scaledSize(int width, int height, int longerSide)
{
    if (width <= 0 || height <= 0)
        return {};
    const double ratio = static_cast<double>(width) / height;
    // nearbyint rounds halves to even in the default rounding mode.
    if (height > width)
        return QSize(static_cast<int>(std::nearbyint(ratio * longerSide)), longerSide);
    return QSize(longerSide, static_cast<int>(std::nearbyint(longerSide / ratio)));
}

CopyResult CopyFileResized(const QString& sourcePath, const QString& targetPath, qint16 sizeCode, qint16 qualityCode)
{
    // Size code 0 with another quality code does not stop here: the picture is encoded again at
    // its full size.
    if (sizeCode == 0 && qualityCode == 0)
        return plainCopy(sourcePath, targetPath);

    const FREE_IMAGE_FORMAT fif = pictureFormat(sourcePath);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return plainCopy(sourcePath, targetPath); // a video or another file that is no picture

    FileTimes times;
    const bool haveTimes = lib_GetFileTimes(sourcePath, times);

    const int longerSide = maxDimension(sizeCode);
    Bitmap dib = loadPicture(sourcePath, fif, longerSide);
    if (!dib)
        return askCancel(failedToLoad(sourcePath, kInvalidPicture));

    resizeTo(dib, longerSide);
    const FREE_IMAGE_FORMAT saveFif = saveFormat(sourcePath, fif);

    bool done = false;
    // One fixed name inside the run's private folder: no other run can meet it there.
    const QString tempFolder = lib_GetTempFileName();
    // Without a private folder temp stays empty, the save is skipped and the user is asked.
    const QString temp = tempFolder.isEmpty()
        ? QString()
        : lib_CombinePath(tempFolder, QStringLiteral("QVtemp.") + lib_ExtractFileExt(lib_ExtractFileName(sourcePath)));
    // A target that is the source itself is refused, as the move would replace the source.
    if (!temp.isEmpty() && !sameFileOrName(sourcePath, targetPath)) {
        try {
            // The name is the same for each photo of that extension, and writeWhole refuses an
            // existing file, so a leftover has to go first.
            lib_KillFile(temp, true);
            // The move runs only after the whole file is written and checked; until then the old
            // target is untouched.
            if (writeWhole(temp, encodePicture(dib, saveFif, qualityFlags(qualityCode)))
                && lib_MoveFile(temp, targetPath, true, false)) {
                if (haveTimes)
                    lib_SetFileTimes(targetPath, times);
                done = true;
            }
        } catch (...) {
        }
    }
    // Frees the pixels before the question below, which may wait for the user.
    dib.reset();
    if (done)
        return CopyResult::Copied;
    if (!temp.isEmpty())
        QFile::remove(temp);
    return askCancel(failedToSave(sourcePath));
}

PhotoCopier::PhotoCopier(QString sourcePath)
    : m_source(std::move(sourcePath))
{
}

// Expects a why that is not null, which copyTo sees to. A plain false from the copy carries no
// reason, so one is worked out afterwards from whether the target exists.
bool PhotoCopier::plainCopyTo(const QString& target, QString* why)
{
    try {
        if (lib_CopyFile(m_source, target, false, false))
            return true;
        *why = lib_FileExists(target) ? QStringLiteral("A file of that name is already there")
                                      : QStringLiteral("The copy is not in place");
    } catch (const AppError& e) {
        *why = e.description();
    }
    return false;
}

// Fills m_bytes for these codes, or clears m_picture for a file that is no picture. One result is
// kept: three targets at codes 3 and 3 cost one load, and a call at 2 and 3 then replaces it. On a
// hit the source is not read again, so later changes to it do not show.
bool PhotoCopier::encode(qint16 sizeCode, qint16 qualityCode, QString* why)
{
    if (m_encoded && m_sizeCode == sizeCode && m_qualityCode == qualityCode)
        return true;
    // Cleared before the work, so after a failure the next call tries again and does not take
    // half-made state for a result.
    m_encoded = false;
    m_bytes.clear();
    m_sizeCode = sizeCode;
    m_qualityCode = qualityCode;
    m_picture = true;
    const FREE_IMAGE_FORMAT fif = pictureFormat(m_source);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        m_picture = false; // a video or another file that is no picture: copied plainly
        // Counts as encoded although m_bytes is empty, so the next target skips the format check;
        // callers must look at m_picture before using the bytes.
        m_encoded = true;
        return true;
    }
    m_haveTimes = lib_GetFileTimes(m_source, m_times);
    const int longerSide = maxDimension(sizeCode);
    Bitmap dib = loadPicture(m_source, fif, longerSide);
    if (!dib) {
        *why = kInvalidPicture;
        return false;
    }
    resizeTo(dib, longerSide);
    const FREE_IMAGE_FORMAT saveFif = saveFormat(m_source, fif);
    m_bytes = encodePicture(dib, saveFif, qualityFlags(qualityCode));
    if (m_bytes.isEmpty()) {
        *why = QStringLiteral("The picture cannot be saved in its format");
        return false;
    }
    m_encoded = true;
    return true;
}

bool PhotoCopier::writeNew(const QString& target, const QByteArray& bytes, QString* why)
{
    noteCopyFolder(QFileInfo(target).absolutePath());
    // Only a taken temporary name leads to another draw. Other failures to open, such as a missing
    // folder, end the copy at once, as a new name would not help.
    for (int draw = 0; draw < 200; ++draw) {
        const QString temp = copyTempName(target, copyTempNumber(draw));
        if (temp == target)
            continue;
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (fs::kindOf(temp) != fs::Kind::Missing)
                continue;
            *why = file.errorString();
            return false;
        }
        // Through the descriptor: Qt gives a write cut short by a full disk no reason.
        int err = 0;
        bool written = fs::writeAll(file.handle(), bytes.constData(), bytes.size(), &err);
        file.close();
        written = written && fs::fileSize(temp) == bytes.size();
        if (!written)
            *why = err != 0 ? fs::errorText(err) : QStringLiteral("The copy is not whole");
        // Set before the rename, so the copy appears under its final name with its time already in
        // place.
        if (written && m_haveTimes)
            lib_SetFileTimes(temp, m_times);
        if (written) {
            // The target may have appeared since copyTo looked, so the rename itself must refuse
            // to replace it.
            const fs::RenameResult r = fs::renameNoReplace(temp, target, &err);
            if (r == fs::RenameResult::Done)
                return true;
            *why = r == fs::RenameResult::TargetExists ? QStringLiteral("A file of that name is already there")
                                                       : fs::errorText(err);
        }
        fs::removeFile(temp);
        return false;
    }
    *why = QStringLiteral("No free temporary name");
    return false;
}

bool PhotoCopier::copyTo(const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why)
{
    QString ignored;
    // Lets the helpers write *why without testing it.
    if (!why)
        why = &ignored;
    if (sizeCode == 0 && qualityCode == 0)
        return plainCopyTo(target, why);
    // An early look that saves the encoding when the target is taken; the rename in writeNew is
    // what finally decides.
    if (fs::kindOf(target) != fs::Kind::Missing) {
        *why = QStringLiteral("A file of that name is already there");
        return false;
    }
    if (!encode(sizeCode, qualityCode, why))
        return false;
    return m_picture ? writeNew(target, m_bytes, why) : plainCopyTo(target, why);
}

bool PhotoCopier::holds(const QString& target, qint16 sizeCode, qint16 qualityCode)
{
    if (!fs::isPlainFile(target))
        return false;
    QString ignored;
    // encode has to run before m_picture is read, because it sets it; the order of the conditions
    // sees to that.
    if ((sizeCode == 0 && qualityCode == 0) || !encode(sizeCode, qualityCode, &ignored) || !m_picture)
        return sameContent(m_source, target);
    // The size is compared first, so a file of another length is not read.
    if (fs::fileSize(target) != m_bytes.size())
        return false;
    QFile file(target);
    return file.open(QIODevice::ReadOnly) && file.readAll() == m_bytes;
}

// Any result but Rotated, and any exception, comes back as false, so the caller learns no reason.
bool RotateJpegFile(const QString& path, bool right)
{
    try {
        noteCopyFolder(QFileInfo(path).absolutePath());
        return jpegRotate90(path, right) == JpegRotateResult::Rotated;
    } catch (...) {
        return false;
    }
}

} // namespace qv
