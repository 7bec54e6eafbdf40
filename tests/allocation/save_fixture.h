/*
 * Builds the photos, the save records and the file failures that save tests run on. A test writes
 * a JPEG, wraps its path in a SavePhoto and can put a FailingSaveFiles in place of the real file
 * work. Its path fields choose which calls fail; the other calls reach SaveFiles.
 */
#pragma once

#include "allocation/save_plan.h"
#include "allocation/undos.h"
#include "platform/seam.h"
#include "storage/globals.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>

namespace qv::test {

// A camera-like JPEG of w x h.
inline QString writeJpeg(const QString& path, int w, int h)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
    RGBQUAD c { 40, 120, 200, 255 };
    // Only each seventh row is painted, so a height of 48 gives 7 stripes (rows 0 to 42) on black.
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; ++x)
            FreeImage_SetPixelColor(bmp, x, y, &c);
    FreeImage_Save(FIF_JPEG, bmp, QFile::encodeName(path).constData(), JPEG_QUALITYGOOD);
    FreeImage_Unload(bmp);
    return path;
}

inline QSize pictureSize(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* bmp = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
    // An unreadable file gives an invalid QSize (-1 x -1), which no real picture has.
    if (!bmp)
        return {};
    const QSize s(int(FreeImage_GetWidth(bmp)), int(FreeImage_GetHeight(bmp)));
    FreeImage_Unload(bmp);
    return s;
}

// The real file work, with chosen steps failing as a full disk or a read-only folder would.
class FailingSaveFiles : public SaveFiles {
public:
    bool makePath(const QString& folder, QString* why) override
    {
        // Every string starts with an empty one, so without the isEmpty test an unset field would
        // fail every call.
        if (!failFolder.isEmpty() && folder.startsWith(failFolder)) {
            *why = QStringLiteral("Read-only file system");
            return false;
        }
        return SaveFiles::makePath(folder, why);
    }
    bool copy(PhotoCopier& copier, const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why) override
    {
        // The match is by plain text prefix: "tgt/Bo" also stops copies into "tgt/Bob". Nothing is
        // written before the failure.
        if (!failCopyInto.isEmpty() && target.startsWith(failCopyInto)) {
            *why = QStringLiteral("No space left on device");
            return false;
        }
        return SaveFiles::copy(copier, target, sizeCode, qualityCode, why);
    }
    bool rename(const QString& from, const QString& to, QString* why) override
    {
        if (!failRenameOf.isEmpty() && from == failRenameOf) {
            *why = QStringLiteral("Permission denied");
            return false;
        }
        return SaveFiles::rename(from, to, why);
    }
    void remove(const QString& path) override
    {
        // With no result to return, a failed removal shows only in the file still being there.
        if (path != failRemoveOf)
            SaveFiles::remove(path);
    }
    QString failFolder, failCopyInto, failRenameOf, failRemoveOf;
};

// The source photo of a save in a tree: tag-free name, current path.
inline SavePhoto savePhoto(qint16 row, const QString& path, const QString& name = {})
{
    SavePhoto p;
    p.row = row;
    p.path = path;
    p.name = name.isEmpty() ? QFileInfo(path).fileName() : name;
    p.thumbKey = QStringLiteral("K%1").arg(row);
    return p;
}

} // namespace qv::test
