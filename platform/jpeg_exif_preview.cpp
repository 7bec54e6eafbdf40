/*
 * Finds the EXIF preview, the frame size and the orientation field in the first bytes of a JPEG,
 * without decoding an image. forEachSegment walks the segments and hands each to a lambda,
 * exifTiff recognises an EXIF block, and Tiff reads numbers from it with bounds checks. The
 * positions handed back count from the start of head.
 */
#include "platform/jpeg_exif_preview.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qv {

namespace {

// The TIFF structure inside an EXIF block; every read outside it gives -1.
struct Tiff {
    // Borrowed from the caller's bytes. Offsets stored in the block count from here, not from the
    // start of the JPEG.
    const uchar* t;
    qint64 tn;
    bool intel;

    qint64 u16(qint64 at) const
    {
        // Real values are never negative, so -1 cannot be mistaken for one. The bytes 01 02 read
        // as 513 in Intel order and as 258 otherwise.
        return at < 0 || at + 2 > tn ? -1 : intel ? (t[at] | (t[at + 1] << 8)) : ((t[at] << 8) | t[at + 1]);
    }
    qint64 u32(qint64 at) const
    {
        if (at < 0 || at + 4 > tn)
            return -1;
        // The casts matter: a byte of 0x80 or more shifted by 24 would not fit an int.
        const quint32 v = intel
            ? (quint32(t[at]) | quint32(t[at + 1]) << 8 | quint32(t[at + 2]) << 16 | quint32(t[at + 3]) << 24)
            : (quint32(t[at]) << 24 | quint32(t[at + 1]) << 16 | quint32(t[at + 2]) << 8 | quint32(t[at + 3]));
        return qint64(v);
    }
    // The value of an entry of type SHORT or LONG.
    qint64 value(qint64 entry) const { return u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8); }
};

// The TIFF structure of an EXIF block whose bytes are body[0, size), if it is one.
std::optional<Tiff> exifTiff(const uchar* body, qint64 size)
{
    // Six bytes of signature and the eight-byte TIFF header are the least that can be read
    // further.
    if (size < 6 + 8 || std::memcmp(body, "Exif\0\0", 6) != 0)
        return std::nullopt;
    const uchar* t = body + 6;
    const bool intel = t[0] == 'I' && t[1] == 'I';
    if (!intel && !(t[0] == 'M' && t[1] == 'M'))
        return std::nullopt;
    return Tiff { t, size - 6, intel };
}

// Each segment of the JPEG in head up to the frame header or the scan: its marker, where its body
// starts and where it ends (which may lie past head). f returns false to stop.
template <typename F> void forEachSegment(const QByteArray& head, F f)
{
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const qint64 n = head.size();
    qint64 pos = 2; // after SOI
    while (pos + 4 <= n && b[pos] == 0xff) {
        const uchar marker = b[pos + 1];
        // A second 0xff is padding before the marker, so only one byte is skipped.
        if (marker == 0xff) {
            ++pos;
            continue;
        }
        // These markers stand alone, with no length after them.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            break;
        // The length counts its own two bytes. At pos 2 a length of 16 puts the body at 6 to 20,
        // and the next marker at 20.
        const qint64 length = (qint64(b[pos + 2]) << 8) | b[pos + 3];
        if (length < 2)
            break;
        if (!f(marker, pos + 4, pos + 2 + length))
            break;
        pos += 2 + length;
    }
}

bool isFrameHeader(uchar marker)
{
    // The three excluded codes lie in the same range but do not start a frame.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

} // namespace

JpegExifPreview findJpegExifPreview(const QByteArray& head)
{
    JpegExifPreview out;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const qint64 n = head.size();
    forEachSegment(head, [&](uchar marker, qint64 body, qint64 bodyEnd) {
        if (isFrameHeader(marker)) {
            // After one byte of precision come the height and then the width, while QSize takes
            // the width first.
            if (body + 5 <= n && bodyEnd <= n)
                out.frame = QSize((b[body + 3] << 8) | b[body + 4], (b[body + 1] << 8) | b[body + 2]);
            return false;
        }
        // The first preview found wins, and a block that runs past head is skipped.
        if (marker != 0xe1 || out.size != 0 || bodyEnd > n)
            return true;
        const std::optional<Tiff> tiff = exifTiff(b + body, bodyEnd - body);
        if (!tiff)
            return true;
        const qint64 ifd0 = tiff->u32(4);
        const qint64 count0 = tiff->u16(ifd0);
        // The link to the second directory follows the 12-byte entries: with ifd0 at 8 and 2
        // entries it is at 34. A failed read yields -1, which carries through to count1, so the
        // loop below does not run.
        const qint64 ifd1 = count0 < 0 ? -1 : tiff->u32(ifd0 + 2 + 12 * count0);
        const qint64 count1 = ifd1 <= 0 ? -1 : tiff->u16(ifd1);
        qint64 offset = -1, size = -1;
        for (qint64 i = 0; i < count1; ++i) {
            const qint64 e = ifd1 + 2 + 12 * i;
            const qint64 tag = tiff->u16(e);
            if (tag < 0 || tiff->u16(e + 2) < 0)
                break;
            if (tag == 513)
                offset = tiff->value(e);
            else if (tag == 514)
                size = tiff->value(e);
        }
        // The whole preview must lie inside this block, and so inside head.
        if (offset > 0 && size > 0 && offset + size <= tiff->tn) {
            out.offset = body + 6 + offset;
            out.size = size;
        }
        return true;
    });
    return out;
}

JpegOrientationField findJpegExifOrientation(const QByteArray& head)
{
    JpegOrientationField field;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    forEachSegment(head, [&](uchar marker, qint64 body, qint64 bodyEnd) {
        if (marker != 0xe1)
            return !isFrameHeader(marker); // no EXIF block after the frame header
        // Unlike the preview search, this accepts a block cut off by the end of head and reads the
        // part that is there.
        const std::optional<Tiff> tiff = exifTiff(b + body, std::min<qint64>(bodyEnd, head.size()) - body);
        if (!tiff)
            return true;
        const qint64 ifd0 = tiff->u32(4);
        const qint64 count = tiff->u16(ifd0);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 e = ifd0 + 2 + 12 * i;
            if (tiff->u16(e) == 0x0112) {
                if (tiff->u16(e + 2) == 3 && tiff->u16(e + 8) >= 0) {
                    // The value sits 8 bytes into its entry: with body at 6 and e at 10, field.at
                    // is 30.
                    field.at = body + 6 + e + 8;
                    field.intel = tiff->intel;
                }
                break;
            }
        }
        // The first EXIF block settles it, even when it has no orientation entry.
        return false;
    });
    return field;
}

int jpegExifOrientation(const QByteArray& head)
{
    const JpegOrientationField field = findJpegExifOrientation(head);
    if (field.at < 0)
        return 1;
    const auto* v = reinterpret_cast<const uchar*>(head.constData()) + field.at;
    // Both bytes are within head, because the field is set only after a checked read of them.
    const int orientation = field.intel ? v[0] | (v[1] << 8) : (v[0] << 8) | v[1];
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

} // namespace qv
