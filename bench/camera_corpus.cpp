/*
 * Draws synthetic photos and saves the ones a folder lacks, several at a time on Qt's thread pool.
 * makeCameraCorpus lists the names in index order and collects the missing indices; writePhoto
 * then draws, compresses and saves one picture per index. Picture and date depend on the index
 * alone, so a number gives the same pixels on each run. An existing file counts as finished, which
 * is why a file gets its final name only once it is complete.
 */
#include "camera_corpus.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace qv::bench {

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, quint32 v)
{
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}

// APP1 "Exif": IFD0 with the Exif pointer, the Exif IFD with DateTimeOriginal.
QByteArray exifSegment(int index)
{
    // Offsets count from the start of this block. The header takes 8 bytes and a directory of one
    // entry 2 + 12 + 4 = 18, which puts the second directory at 26 and the date at 44. A further
    // entry would move every offset after it.
    QByteArray tiff("II*\0", 4);
    put32(tiff, 8);
    put16(tiff, 1); // IFD0 at 8
    put16(tiff, 0x8769);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, 26);
    put32(tiff, 0);
    put16(tiff, 1); // Exif IFD at 26
    put16(tiff, 0x9003);
    put16(tiff, 2);
    put32(tiff, 20);
    put32(tiff, 44);
    put32(tiff, 0);
    // 19 characters, 20 with the closing zero, which is the count written above. Index 61 gives
    // 2024:05:06 09:01:00.
    const QByteArray date = QStringLiteral("2024:05:%1 %2:%3:00")
                                .arg(1 + index % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + index / 60 % 10, 2, 10, QLatin1Char('0'))
                                .arg(index % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    tiff.append(date).append('\0');
    QByteArray seg("\xff\xe1", 2);
    const int length = 2 + 6 + int(tiff.size());
    seg.append(char(length >> 8)).append(char(length & 0xff));
    seg.append("Exif\0\0", 6).append(tiff);
    return seg;
}

// Smooth shapes with fine grain, so that the files compress like photos (a few MB each), not like noise.
std::vector<unsigned char> picture(int index)
{
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    quint32 seed = 2654435761u * quint32(index + 1);
    const double phase = index * 0.37;
    for (int y = 0; y < kHeight; ++y) {
        unsigned char* row = rgb.data() + size_t(y) * kWidth * 3;
        const double sy = std::sin(y * 0.004 + phase);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits of the generator, shifted to -16 to 15.
            const int grain = int(seed >> 27) - 16;
            const double sx = std::sin(x * 0.003 - phase) * sy;
            const int stripes = ((x / 37 + y / 53 + index) % 7) * 6;
            // The sum can leave the byte range, as 128 + 90 + 15 + 36 = 269 does, and a bare cast
            // would wrap light to dark.
            row[x * 3 + 0] = (unsigned char)std::clamp(int(128 + 90 * sx) + grain + stripes, 0, 255);
            row[x * 3 + 1] = (unsigned char)std::clamp(int(120 + 70 * sy) + grain, 0, 255);
            row[x * 3 + 2] = (unsigned char)std::clamp(int(110 - 60 * sx) + grain - stripes, 0, 255);
        }
    }
    return rgb;
}

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

bool writePhoto(const QString& path, int index)
{
    const std::vector<unsigned char> rgb = picture(index);
    std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
    // Given a null pointer, TurboJPEG allocates the buffer itself, so tjFree has to release it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.get(), rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) != 0)
        return false;
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
    // The data goes to a temporary file that commit() renames; after a failed write commit()
    // returns false and path does not appear.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(jpeg), 2); // SOI, then the EXIF block as cameras write it
    out.write(exifSegment(index));
    out.write(reinterpret_cast<const char*>(jpeg) + 2, qint64(size) - 2);
    return out.commit();
}

} // namespace

QStringList makeCameraCorpus(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList paths;
    QList<int> missing;
    for (int i = 0; i < count; ++i) {
        paths << QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::exists(paths.last()))
            missing << i;
    }
    QtConcurrent::blockingMap(missing, [&paths](int i) { writePhoto(paths.at(i), i); });
    return paths;
}

} // namespace qv::bench
