/*
 * Draws numbered test photos, wraps them in a hand-built EXIF block and can read the number back
 * from a scaled copy. encodeCameraSizedJpeg paints the index as light and dark stripes,
 * writeWithExif inserts the block from exifBlock, and the two corpus makers run this pair in
 * parallel for files that do not exist yet. makeLinkedCorpus then multiplies a few pictures into
 * many names by hard links. The stripe layout and brightness levels are shared knowledge between
 * the encoder and indexShownIn, so they have to change together.
 */
#include "bench/jpeg_corpus.h"

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <cstring>
#include <random>
#include <unistd.h>

namespace qv::bench {

namespace {

void put16(QByteArray& b, uint32_t v)
{
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void put32(QByteArray& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One directory entry before layout. count is in units of type, not bytes, and value holds the raw
// little-endian bytes. An empty or zero value stands for an offset that is filled in later.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    QByteArray value;
};

// A little-endian TIFF block: IFD0 (with the Exif IFD pointer), IFD1 (with the preview, when there is
// one, at the block's end), the Exif sub-IFD.
QByteArray exifBlock(const QString& date, const QByteArray& preview = {})
{
    const QByteArray dt = date.toLatin1() + '\0';
    // The fixed seed gives every file the same 24 KB of bytes that hardly compress.
    QByteArray maker(24 * 1024, '\0');
    std::mt19937 rng(7);
    for (auto& c : maker)
        c = char(rng());
    // Entries stand in ascending tag order, as TIFF asks. 34665 has no value here because write()
    // puts in atExif.
    std::vector<Entry> ifd0 = { { 271, 2, 6, QByteArray("Bench\0", 6) }, { 272, 2, 8, QByteArray("Model 1\0", 8) },
        { 274, 3, 1, QByteArray("\1\0", 2) }, { 306, 2, 20, dt }, { 34665, 4, 1, {} } };
    std::vector<Entry> ifd1
        = { { 259, 3, 1, QByteArray("\6\0", 2) }, { 513, 4, 1, QByteArray(4, 0) }, { 514, 4, 1, QByteArray(4, 0) } };
    std::vector<Entry> exif
        = { { 33434, 5, 1, QByteArray("\1\0\0\0\x7D\0\0\0", 8) }, { 36864, 7, 4, QByteArray("0230") },
              { 36867, 2, 20, dt }, { 36868, 2, 20, dt }, { 37500, 7, uint32_t(maker.size()), maker } };
    // Entry count, 12 bytes per entry, offset of the next directory. With 5, 3 and 5 entries the
    // directories take 66, 42 and 66 bytes, so they start at 8, 74 and 116 and the long values at
    // 182.
    auto dirSize = [](const std::vector<Entry>& d) { return 2 + 12 * uint32_t(d.size()) + 4; };
    const uint32_t at0 = 8, at1 = at0 + dirSize(ifd0), atExif = at1 + dirSize(ifd1);
    uint32_t data = atExif + dirSize(exif);
    QByteArray out("II*\0", 4), tail;
    put32(out, at0);
    // Appends one directory to out and its long values to tail. The calls must follow the order in
    // which the offsets were computed: IFD0, IFD1, Exif.
    auto write = [&](const std::vector<Entry>& d, uint32_t next) {
        put16(out, uint32_t(d.size()));
        for (const Entry& e : d) {
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            QByteArray v = e.tag == 34665 ? QByteArray() : e.value;
            if (e.tag == 34665)
                put32(v, atExif);
            if (v.size() <= 4) {
                // Values of up to four bytes sit in the entry itself, left-aligned and padded with
                // zeros.
                out += v + QByteArray(4 - v.size(), 0);
            } else {
                // The offset is taken before the value is appended. In IFD0 the 6-byte text lands
                // at 182, the 8-byte one at 188 and the date at 196.
                put32(out, data + uint32_t(tail.size()));
                tail += v;
            }
        }
        put32(out, next);
    };
    write(ifd0, at1);
    write(ifd1, 0);
    write(exif, 0);
    if (preview.isEmpty())
        return out + tail;
    // IFD1's 513 and 514 values: the preview's offset and length.
    QByteArray at, length;
    put32(at, data + uint32_t(tail.size()));
    put32(length, uint32_t(preview.size()));
    // Skips the entry count, the first entry, and the tag, type and count of the second: 74 + 2 +
    // 12 + 8 = 96. The value of 514 follows 12 bytes later. Reordering ifd1 would make these
    // patches hit other fields.
    const int ifd1Values = int(at1) + 2 + 12 * 1 + 8;
    out.replace(ifd1Values, 4, at);
    out.replace(ifd1Values + 12, 4, length);
    return out + tail + preview;
}

// A picture of its own for every index, as detailed as a camera's: the top half shows the index
// in kIndexBits stripes (light for a one, dark for a zero) that survive any downscaling, under
// fine grain; the bottom half a texture seeded by the index, with edges at every scale.
QByteArray encodeCameraSizedJpeg(int index, int w = kCorpusWidth, int h = kCorpusHeight, bool turned = false)
{
    FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
    std::mt19937 rng(uint32_t(index) * 2654435761u + 1);
    for (int y = 0; y < h; ++y) {
        // FreeImage's scan lines run bottom-up.
        BYTE* line = FreeImage_GetScanLine(bmp, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const uint32_t r = rng();
            const int n = int(r & 31);
            if (y < h / 2) {
                // Bit 0 is the leftmost stripe. At 4000 pixels a stripe is about 333 wide, and x =
                // 3999 gives 47988 / 4000 = 11, the last bit. Indices from 4096 on repeat the
                // stripes of lower ones.
                const int bit = x * kIndexBits / w;
                // With grain of 0 to 31 a light stripe stays within 200 to 231 and a dark one
                // within 30 to 61, so nothing overflows a byte and indexShownIn has a wide gap to
                // split.
                const int level = (index >> bit) & 1 ? 200 : 30;
                line[3 * x] = BYTE(level + n);
                line[3 * x + 1] = BYTE(level + int((r >> 5) & 31));
                line[3 * x + 2] = BYTE(level + int((r >> 10) & 31));
            } else {
                const int cell = ((x / 7) ^ (y / 5)) + ((x / 61) * (y / 43)) + index * 7;
                line[3 * x] = BYTE((cell * 13 + n * 3) & 0xFF);
                line[3 * x + 1] = BYTE((y / 3 + x / 11 + int((r >> 5) & 63) + index * 13) & 0xFF);
                line[3 * x + 2] = BYTE(((x * y) / 97 + int((r >> 11) & 63) + index) & 0xFF);
            }
        }
    }
    if (turned) {
        // Rotation returns a new bitmap, so the upright one is released here.
        FIBITMAP* quarter = FreeImage_Rotate(bmp, -90);
        FreeImage_Unload(bmp);
        bmp = quarter;
    }
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, bmp, mem, kCorpusQuality);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    // bytes points into the memory stream's own buffer, so it is copied before the stream is
    // closed.
    FreeImage_AcquireMemory(mem, &bytes, &size);
    QByteArray out(reinterpret_cast<const char*>(bytes), int(size));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(bmp);
    return out;
}

// Written under another name first, so an interrupted run leaves no half picture behind.
void writeWithExif(const QString& path, const QByteArray& jpeg, const QString& date, const QByteArray& preview)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exifBlock(date, preview);
    QByteArray app1("\xFF\xE1", 2);
    // The length is big-endian, unlike the TIFF block, and counts its own two bytes. Maker note
    // and preview together have to keep the payload within 65533 bytes.
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xFF);
    const QString partial = path + QStringLiteral(".part");
    QFile f(partial);
    // The block goes right after the two-byte start marker; the rest of the JPEG follows
    // unchanged.
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg.left(2) + app1 + payload + jpeg.mid(2)) <= 0)
        qFatal("cannot write %s", qPrintable(partial));
    f.close();
    // QFile::rename does not replace an existing file, which suits callers that pass only missing
    // paths.
    if (!QFile::rename(partial, path))
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

QString expectedDate(int i)
{
    // Days stop at 28, so each date exists in every month. i = 100 gives 2020:05:17 04:40:40. The
    // sequence repeats after 840 pictures.
    return QStringLiteral("20%1:%2:%3 %4:%5:%6")
        .arg(10 + i % 15, 2, 10, QChar('0'))
        .arg(1 + i % 12, 2, 10, QChar('0'))
        .arg(1 + i % 28, 2, 10, QChar('0'))
        .arg(i % 24, 2, 10, QChar('0'))
        .arg(i % 60, 2, 10, QChar('0'))
        .arg((i * 7) % 60, 2, 10, QChar('0'));
}

QString defaultCorpusFolder()
{
    return QDir::tempPath() + QStringLiteral("/qv-bench-jpegs");
}

QStringList makeJpegCorpus(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList paths;
    QList<int> missing;
    for (int i = 0; i < count; ++i) {
        paths << QDir(folder).filePath(QStringLiteral("CAM_%1.JPG").arg(i, 4, 10, QChar('0')));
        if (!QFile::exists(paths.last()))
            missing << i;
    }
    QtConcurrent::blockingMap(
        missing, [&](int i) { writeWithExif(paths[i], encodeCameraSizedJpeg(i), expectedDate(i), {}); });
    return paths;
}

bool isStaleInLinkedCorpus(int index, int staleEvery)
{
    // With staleEvery 4 this picks 3, 7, 11 and so on; zero or less picks none.
    return staleEvery > 0 && index % staleEvery == staleEvery - 1;
}

QStringList makeLinkedCorpus(const QString& folder, int count, int distinct, bool previews, int staleEvery)
{
    const QString distinctDir = folder + QStringLiteral("/distinct"), srcDir = folder + QStringLiteral("/src");
    QDir().mkpath(distinctDir);
    QDir().mkpath(srcDir);
    QStringList originals;
    QList<int> missing;
    for (int i = 0; i < distinct; ++i) {
        originals << QDir(distinctDir).filePath(QStringLiteral("CAM_%1.JPG").arg(i, 4, 10, QChar('0')));
        if (!QFile::exists(originals.last()))
            missing << i;
    }
    QtConcurrent::blockingMap(missing, [&](int i) {
        const bool stale = previews && isStaleInLinkedCorpus(i, staleEvery);
        // The preview is drawn upright at its own size even for a stale picture, so the two
        // disagree only in orientation.
        const QByteArray preview = previews ? encodeCameraSizedJpeg(i, 160, 120) : QByteArray();
        writeWithExif(
            originals[i], encodeCameraSizedJpeg(i, kCorpusWidth, kCorpusHeight, stale), expectedDate(i), preview);
    });
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(srcDir).filePath(QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QChar('0')));
        paths << path;
        // The originals must be complete by now, and distinct must be above zero when count is.
        // With 100 originals, name 250 links to number 50. All names of one original share its
        // data, so writing through one changes them all.
        if (!QFile::exists(path)
            && ::link(QFile::encodeName(originals.at(i % distinct)).constData(), QFile::encodeName(path).constData())
                != 0)
            qFatal("cannot link %s", qPrintable(path));
    }
    return paths;
}

int indexShownIn(const QImage& picture)
{
    if (picture.isNull())
        return -1;
    // A picture fitted into a square box may have bands above and below: find the picture's rows.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const int expectedHeight = gray.width() * kCorpusHeight / kCorpusWidth;
    const int top = std::max(0, (gray.height() - expectedHeight) / 2);
    // Three tenths down the picture lies inside the striped top half. A 96 x 72 picture is read at
    // row 21; in a 96 x 96 box the band above is 12 rows, so row 33.
    const int y = top + std::min(gray.height(), expectedHeight) * 3 / 10;
    int index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // The middle of the stripe, away from edges blurred by scaling: at width 96, columns 4, 12
        // and so on to 92.
        const int x = (2 * bit + 1) * gray.width() / (2 * kIndexBits);
        const int level = gray.pixelColor(x, y).value();
        // Brightness from 91 to 160 fits neither kind of stripe, so the picture is rejected rather
        // than read wrongly.
        if (level > 160)
            index |= 1 << bit;
        else if (level > 90)
            return -1;
    }
    return index;
}

} // namespace qv::bench
