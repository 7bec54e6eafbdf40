#include "platform/jpeg_transform.h"

#include <QFile>
#include <QSaveFile>
#include <memory>
#include <sys/stat.h>
#include <turbojpeg.h>

namespace qv {

namespace {

struct TjHandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
struct TjBufferDeleter {
    void operator()(unsigned char* b) const { tjFree(b); }
};

} // namespace

JpegRotateResult jpegRotate90(const QString& path, bool right)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before { };
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return JpegRotateResult::Failed;

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return JpegRotateResult::Failed;
    const QByteArray source = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return JpegRotateResult::Failed;
    in.close();
    if (source.size() < 3 || uchar(source[0]) != 0xFF || uchar(source[1]) != 0xD8 || uchar(source[2]) != 0xFF)
        return JpegRotateResult::NotJpeg;

    std::unique_ptr<void, TjHandleDeleter> handle(tjInitTransform());
    if (!handle)
        return JpegRotateResult::Failed;
    tjtransform xform {};
    xform.op = right ? TJXOP_ROT90 : TJXOP_ROT270;
    // Without trimming, the partial edge blocks would stay where they were: a strip of unturned
    // picture along one side.
    xform.options = TJXOPT_TRIM;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(source.constData()),
        static_cast<unsigned long>(source.size()), 1, &out, &outSize, &xform, 0);
    std::unique_ptr<unsigned char, TjBufferDeleter> rotated(out);
    if (rc != 0 || !rotated || outSize == 0)
        return JpegRotateResult::Failed;

    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly))
        return JpegRotateResult::Failed;
    if (save.write(reinterpret_cast<const char*>(rotated.get()), qint64(outSize)) != qint64(outSize) || !save.flush()) {
        save.cancelWriting();
        return JpegRotateResult::Failed;
    }
    // The new file takes the photo's permissions and last-write time before it replaces it.
    const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    if (::fchmod(save.handle(), before.st_mode & 07777) != 0 || ::futimens(save.handle(), times) != 0) {
        save.cancelWriting();
        return JpegRotateResult::Failed;
    }
    return save.commit() ? JpegRotateResult::Rotated : JpegRotateResult::Failed;
}

} // namespace qv
