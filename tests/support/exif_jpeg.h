#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace qv::test {

// A JPEG of the picture whose EXIF block holds only the date taken ("yyyy:MM:dd hh:mm:ss").
inline QByteArray exifJpeg(const QByteArray& taken, const QImage& picture)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    u16(1); // IFD0: the Exif pointer
    u16(34665), u16(4), u32(1), u32(26);
    u32(0);
    u16(1); // Exif IFD at 26: DateTimeOriginal
    u16(36867), u16(2), u32(20), u32(44);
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

} // namespace qv::test
