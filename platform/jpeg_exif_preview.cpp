#include "platform/jpeg_exif_preview.h"

#include <cstring>

namespace qv {

JpegExifPreview findJpegExifPreview(const QByteArray& head)
{
    JpegExifPreview out;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const qint64 n = head.size();
    qint64 pos = 2; // after SOI
    while (pos + 4 <= n && b[pos] == 0xff) {
        const uchar marker = b[pos + 1];
        if (marker == 0xff) {
            ++pos;
            continue;
        }
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            break;
        const qint64 length = (qint64(b[pos + 2]) << 8) | b[pos + 3];
        if (length < 2)
            break;
        const qint64 body = pos + 4, bodyEnd = pos + 2 + length;
        const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (sof) {
            if (body + 5 <= n && bodyEnd <= n)
                out.frame = QSize((b[body + 3] << 8) | b[body + 4], (b[body + 1] << 8) | b[body + 2]);
            break;
        }
        if (marker == 0xe1 && out.size == 0 && bodyEnd <= n && length >= 2 + 6 + 8
            && std::memcmp(b + body, "Exif\0\0", 6) == 0) {
            const uchar* t = b + body + 6;
            const qint64 tn = bodyEnd - (body + 6);
            const bool intel = t[0] == 'I' && t[1] == 'I';
            if (intel || (t[0] == 'M' && t[1] == 'M')) {
                const auto u16 = [&](qint64 at) -> qint64 {
                    return at < 0 || at + 2 > tn ? -1 : intel ? (t[at] | (t[at + 1] << 8)) : ((t[at] << 8) | t[at + 1]);
                };
                const auto u32 = [&](qint64 at) -> qint64 {
                    if (at < 0 || at + 4 > tn)
                        return -1;
                    const quint32 v = intel ? (quint32(t[at]) | quint32(t[at + 1]) << 8 | quint32(t[at + 2]) << 16
                                          | quint32(t[at + 3]) << 24)
                                            : (quint32(t[at]) << 24 | quint32(t[at + 1]) << 16 | quint32(t[at + 2]) << 8
                                                | quint32(t[at + 3]));
                    return qint64(v);
                };
                const qint64 ifd0 = u32(4);
                const qint64 count0 = u16(ifd0);
                const qint64 ifd1 = count0 < 0 ? -1 : u32(ifd0 + 2 + 12 * count0);
                const qint64 count1 = ifd1 <= 0 ? -1 : u16(ifd1);
                qint64 offset = -1, size = -1;
                for (qint64 i = 0; i < count1; ++i) {
                    const qint64 e = ifd1 + 2 + 12 * i;
                    const qint64 tag = u16(e), type = u16(e + 2);
                    if (tag < 0 || type < 0)
                        break;
                    const qint64 value = type == 3 ? u16(e + 8) : u32(e + 8);
                    if (tag == 513)
                        offset = value;
                    else if (tag == 514)
                        size = value;
                }
                if (offset > 0 && size > 0 && offset + size <= tn) {
                    out.offset = body + 6 + offset;
                    out.size = size;
                }
            }
        }
        pos = bodyEnd;
    }
    return out;
}

} // namespace qv
