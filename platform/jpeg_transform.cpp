#include "platform/jpeg_transform.h"

#include "platform/jpeg_exif_preview.h"
#include "platform/thumbnail_store.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace qv {

namespace {

struct TjHandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
struct TjBufferDeleter {
    void operator()(unsigned char* b) const { tjFree(b); }
};

QByteArray& tempMark()
{
    static QByteArray mark;
    return mark;
}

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
    // The turned pixels stand as the photo is to be seen: a viewer that still followed the
    // camera's orientation tag would turn them once more.
    const JpegOrientationField orientation = findJpegExifOrientation(
        QByteArray::fromRawData(reinterpret_cast<const char*>(rotated.get()), qsizetype(outSize)));
    if (orientation.at >= 0) {
        rotated.get()[orientation.at] = orientation.intel ? 1 : 0;
        rotated.get()[orientation.at + 1] = orientation.intel ? 0 : 1;
    }

    // The new file is written beside the photo under a temporary name of the kind copies use,
    // "<name><mark>.~<digits>", so that one left by a killed run is known and cleared at start-up;
    // it then takes the photo's name in one rename.
    const QByteArray mark = tempMark().isEmpty() ? QByteArray() : tempMark() + QByteArray::number(::getpid());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = native + mark + ".~" + QByteArray::number(QRandomGenerator::global()->bounded(100000, 100000000));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return JpegRotateResult::Failed;
    }
    if (fd < 0)
        return JpegRotateResult::Failed;
    const auto* bytes = reinterpret_cast<const char*>(rotated.get());
    size_t written = 0;
    while (written < outSize) {
        const ssize_t n = ::write(fd, bytes + written, outSize - written);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            written += size_t(n);
    }
    // The new file takes the photo's permissions and last-write time before it replaces it.
    const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    const bool whole = written == outSize && ::fchmod(fd, before.st_mode & 07777) == 0 && ::futimens(fd, times) == 0
        && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!whole || !closed || ::rename(temp.constData(), native.constData()) != 0) {
        ::unlink(temp.constData());
        return JpegRotateResult::Failed;
    }
    // Same last-write time, new picture: the desktop's cached thumbnail would pass as current.
    ThumbnailStore::user().forget(path);
    return JpegRotateResult::Rotated;
}

void setJpegTempMark(const QString& mark)
{
    tempMark() = QFile::encodeName(mark);
}

} // namespace qv
