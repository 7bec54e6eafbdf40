#include "platform/thumbnail_source.h"

#include "platform/jpeg_exif_preview.h"

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <libffmpegthumbnailer/videothumbnailerc.h>
#include <memory>
#include <turbojpeg.h>

namespace qv {

QSize fitThumbnailSize(QSize picture, QSize box, bool keepAspect)
{
    if (!keepAspect || picture.isEmpty())
        return box;
    if (picture.width() <= box.width() && picture.height() <= box.height())
        return picture;
    const double scale = std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    return QSize(std::max(1, int(std::lround(picture.width() * scale))),
        std::max(1, int(std::lround(picture.height() * scale))));
}

ThumbnailResult fittedThumbnail(const QImage& picture, QSize box, bool keepAspect)
{
    if (picture.isNull())
        return { ThumbnailResult::Status::Ok, {} };
    const QSize target = fitThumbnailSize(picture.size(), box, keepAspect);
    QImage out
        = picture.size() == target ? picture : picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.format() != QImage::Format_RGB32)
        out = out.convertToFormat(QImage::Format_RGB32);
    return { ThumbnailResult::Status::Ok, out };
}

namespace {

using Status = ThumbnailResult::Status;

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

// JPEGs through libturbojpeg's scaled decoding: a 12-megapixel photo is decoded at an eighth of its size,
// which skips most of the inverse DCT and colour conversion. Returns false when the data is not a JPEG
// this decoder can turn into RGB (CMYK, for one), so the caller can try FreeImage.
bool decodeJpegScaled(const uchar* data, qint64 size, QSize box, bool keepAspect, QImage* out)
{
    std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
    if (!tj)
        return false;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &width, &height, &subsamp, &colorspace)
        != 0)
        return false;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK || width <= 0 || height <= 0)
        return false;
    const QSize target = fitThumbnailSize(QSize(width, height), box, keepAspect);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best { 1, 1 };
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (TJSCALED(width, f) >= target.width() && TJSCALED(height, f) >= target.height()
            && f.num * best.denom < best.num * f.denom)
            best = f;
    }
    QImage decoded(TJSCALED(width, best), TJSCALED(height, best), QImage::Format_RGB32);
    if (decoded.isNull())
        return false;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr int pixelFormat = TJPF_BGRA;
#else
    constexpr int pixelFormat = TJPF_ARGB;
#endif
    if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), decoded.bits(), decoded.width(),
            int(decoded.bytesPerLine()), decoded.height(), pixelFormat, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE)
            != 0
        && tjGetErrorCode(tj.get()) != TJERR_WARNING)
        return false;
    *out = decoded;
    return true;
}

// The preview stands for the photo only when it shows the whole frame as it is now: a photo rotated
// since keeps its old preview, whose proportions then no longer match (beyond 1 %). It must also be
// large enough for the box.
bool decodeTrustedPreview(const QByteArray& head, QSize box, bool keepAspect, QImage* out)
{
    const JpegExifPreview found = findJpegExifPreview(head);
    if (found.size <= 0 || found.frame.isEmpty())
        return false;
    const struct {
        const uchar* data;
        qint64 size;
        QSize frame;
    } p { reinterpret_cast<const uchar*>(head.constData()) + found.offset, found.size, found.frame };
    std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (!tj
        || tjDecompressHeader3(
               tj.get(), p.data, static_cast<unsigned long>(p.size), &width, &height, &subsamp, &colorspace)
            != 0
        || width <= 0 || height <= 0)
        return false;
    const double frameAspect = double(p.frame.width()) / p.frame.height();
    if (std::fabs(double(width) / height - frameAspect) > 0.01 * frameAspect)
        return false;
    const QSize target = fitThumbnailSize(p.frame, box, keepAspect);
    if (width < target.width() || height < target.height())
        return false;
    QImage decoded;
    if (!decodeJpegScaled(p.data, p.size, target, false, &decoded))
        return false;
    *out = decoded.size() == target ? decoded : decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return !out->isNull();
}

struct FiDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using FiBitmap = std::unique_ptr<FIBITMAP, FiDeleter>;

// Other still pictures (and JPEGs turbojpeg refused) through FreeImage; the first frame of a GIF.
bool decodeFreeImage(const QString& path, QSize box, QImage* out)
{
    const QByteArray name = QFile::encodeName(path);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(name.constData());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return false;
    int flags = 0;
    if (fif == FIF_JPEG) {
        // FreeImage's reduced-size load: the upper 16 bits ask for at least that many pixels on the longer side.
        flags = JPEG_FAST | (std::max(box.width(), box.height()) << 16);
    }
    FiBitmap dib(FreeImage_Load(fif, name.constData(), flags));
    if (!dib || !FreeImage_HasPixels(dib.get()))
        return false;
    if (FreeImage_GetImageType(dib.get()) != FIT_BITMAP) {
        dib.reset(FreeImage_ConvertToStandardType(dib.get(), TRUE));
        if (!dib)
            return false;
    }
    const bool transparent = FreeImage_IsTransparent(dib.get());
    FiBitmap rgba(FreeImage_ConvertTo32Bits(dib.get()));
    if (!rgba)
        return false;
    dib.reset();
    const int w = int(FreeImage_GetWidth(rgba.get()));
    const int h = int(FreeImage_GetHeight(rgba.get()));
    QImage image(w, h, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // FreeImage keeps rows bottom-up, in BGRA byte order on little-endian machines, as QImage's 32-bit formats do.
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const quint32*>(FreeImage_GetScanLine(rgba.get(), h - 1 - y));
        auto* dst = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = transparent ? src[x] : (src[x] | 0xff000000u);
    }
    if (transparent) {
        QImage flat(w, h, QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        image = flat;
    }
    *out = image;
    return true;
}

bool isVideo(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mov") || suffix == QLatin1String("mp4") || suffix == QLatin1String("avi");
}

// A frame at about a tenth of the clip.
bool decodeVideo(const QString& path, QSize box, QImage* out)
{
    std::unique_ptr<video_thumbnailer, decltype(&video_thumbnailer_destroy)> vt(
        video_thumbnailer_create(), &video_thumbnailer_destroy);
    std::unique_ptr<image_data, decltype(&video_thumbnailer_destroy_image_data)> data(
        video_thumbnailer_create_image_data(), &video_thumbnailer_destroy_image_data);
    if (!vt || !data)
        return false;
    vt->seek_percentage = 10;
    vt->thumbnail_image_type = Rgb;
    vt->maintain_aspect_ratio = 1;
    // Twice the box, so that a portrait clip still has enough pixels after fitting.
    video_thumbnailer_set_size(vt.get(), 2 * std::max(box.width(), box.height()), 0);
    const QByteArray name = QFile::encodeName(path);
    if (video_thumbnailer_generate_thumbnail_to_buffer(vt.get(), name.constData(), data.get()) != 0)
        return false;
    const int w = data->image_data_width;
    const int h = data->image_data_height;
    if (w <= 0 || h <= 0 || !data->image_data_ptr || data->image_data_size < w * h * 3)
        return false;
    *out = QImage(data->image_data_ptr, w, h, w * 3, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
    return !out->isNull();
}

constexpr qint64 kPreviewHead = 128 * 1024;

class RealThumbnailSource final : public ThumbnailSource {
public:
    ThumbnailResult extract(const QString& path, QSize box, bool keepAspect) override
    {
        if (box.isEmpty())
            return { Status::Failed, {} };
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return { Status::NotSupported, {} };
        QImage picture;
        if (isVideo(path))
            return decodeVideo(path, box, &picture) ? fittedThumbnail(picture, box, keepAspect)
                                                    : ThumbnailResult { Status::NotSupported, {} };
        const qint64 size = file.size();
        if (size >= 3) {
            // Read, not mapped: a photo cut short by another program while we decode it would
            // otherwise end the whole program with a bus error.
            const QByteArray head = file.peek(3);
            const bool jpeg
                = head.size() == 3 && uchar(head[0]) == 0xff && uchar(head[1]) == 0xd8 && uchar(head[2]) == 0xff;
            if (jpeg) {
                // The EXIF block and the frame header sit in the first few dozen kilobytes.
                const QByteArray head = file.peek(kPreviewHead);
                if (decodeTrustedPreview(head, box, keepAspect, &picture))
                    return fittedThumbnail(picture, box, keepAspect);
                const QByteArray bytes = file.readAll();
                if (decodeJpegScaled(
                        reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), box, keepAspect, &picture))
                    return fittedThumbnail(picture, box, keepAspect);
            }
        }
        file.close();
        if (decodeFreeImage(path, box, &picture))
            return fittedThumbnail(picture, box, keepAspect);
        return { Status::NotSupported, {} };
    }
};

} // namespace

ThumbnailSource& ThumbnailSource::decoder()
{
    static RealThumbnailSource source;
    return source;
}

} // namespace qv
