#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace qv::test {

// A JPEG of the picture whose EXIF block holds only the date taken ("yyyy:MM:dd hh:mm:ss") and,
// when one is given, the orientation.
inline QByteArray exifJpeg(const QByteArray& taken, const QImage& picture, int orientation = 0)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    const int entries = orientation ? 2 : 1;
    const quint32 exifIfd = 8 + 2 + 12 * entries + 4;
    u16(entries); // IFD0: the orientation, the Exif pointer
    if (orientation)
        u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u16(34665), u16(4), u32(1), u32(exifIfd);
    u32(0);
    u16(1); // Exif IFD: DateTimeOriginal
    u16(36867), u16(2), u32(20), u32(exifIfd + 18);
    u32(0);
    tiff += taken + '\0';
    const QByteArray app1 = "Exif" + QByteArray(2, '\0') + tiff;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF));
    jpeg += app1;
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return jpeg + body.mid(2);
}

// The APP1 segment of an EXIF block whose first IFD holds a Make and the orientation, in Intel or
// Motorola byte order.
inline QByteArray orientationSegment(int orientation, bool intel)
{
    const auto u16 = [intel](int v) {
        QByteArray b(2, '\0');
        b[intel ? 0 : 1] = char(v & 255);
        b[intel ? 1 : 0] = char(v >> 8);
        return b;
    };
    const auto u32 = [&](int v) { return intel ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff); };
    const QByteArray tiff = QByteArray(intel ? "II" : "MM") + u16(42) + u32(8) + u16(2) // two entries
        + u16(0x010F) + u16(2) + u32(4) + QByteArray("Cam\0", 4) // Make, in the entry itself
        + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    return QByteArray("\xff\xe1", 2) + char((app1.size() + 2) >> 8) + char((app1.size() + 2) & 255) + app1;
}

} // namespace qv::test
