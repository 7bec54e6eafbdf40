#include "platform/thumbnail_entry.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qint64 kSignatureSize = 8;
// A key's text: a URI of the longest path, escaped, fits many times over.
constexpr qint64 kMaxText = 64 * 1024;

quint32 be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void appendBe32(QByteArray& out, quint32 v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

struct Chunk {
    QByteArrayView type;
    QByteArrayView data;
    QByteArrayView whole; // length, type, data and CRC as in the file
};

// The chunks of a PNG, every length checked against the bytes; false for anything that is not one
// (no signature, a length past the end, no IEND).
bool walkChunks(QByteArrayView bytes, const std::function<bool(const Chunk&)>& each)
{
    if (bytes.size() < kSignatureSize || std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    qint64 pos = kSignatureSize;
    while (bytes.size() - pos >= 12) {
        const qint64 length = be32(b + pos);
        if (length > 0x7fffffff || length > bytes.size() - pos - 12)
            return false;
        const Chunk chunk { bytes.sliced(pos + 4, 4), bytes.sliced(pos + 8, length), bytes.sliced(pos, length + 12) };
        if (!each(chunk))
            return false;
        if (chunk.type == "IEND")
            return true;
        pos += length + 12;
    }
    return false;
}

// At most kMaxText bytes of the zlib stream data; nothing when it is broken or longer.
std::optional<QByteArray> inflateBounded(QByteArrayView data)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out(kMaxText + 1, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    const qint64 made = qint64(out.size()) - z.avail_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END || made > kMaxText)
        return std::nullopt;
    out.truncate(made);
    return out;
}

// The keyword and text of a tEXt, zTXt or iTXt chunk; nothing for a malformed one.
std::optional<std::pair<QByteArrayView, QByteArray>> textOf(const Chunk& c)
{
    const qsizetype nul = c.data.indexOf('\0');
    if (nul <= 0 || nul > 79)
        return std::nullopt;
    const QByteArrayView key = c.data.first(nul);
    QByteArrayView rest = c.data.sliced(nul + 1);
    bool compressed = false;
    if (c.type == "zTXt") {
        if (rest.isEmpty() || rest[0] != 0)
            return std::nullopt;
        rest = rest.sliced(1);
        compressed = true;
    } else if (c.type == "iTXt") {
        if (rest.size() < 2 || rest[1] != 0)
            return std::nullopt;
        compressed = rest[0] != 0;
        rest = rest.sliced(2);
        for (int field = 0; field < 2; ++field) { // language tag, translated keyword
            const qsizetype end = rest.indexOf('\0');
            if (end < 0)
                return std::nullopt;
            rest = rest.sliced(end + 1);
        }
    }
    if (!compressed)
        return rest.size() > kMaxText ? std::nullopt : std::optional(std::pair(key, rest.toByteArray()));
    std::optional<QByteArray> text = inflateBounded(rest);
    if (!text)
        return std::nullopt;
    return std::pair(key, *text);
}

bool isTextChunk(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// The chunks the picture is decoded from: the others (text, colour profiles) are read by us or not at all.
bool isImageChunk(QByteArrayView type)
{
    return type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND";
}

bool isChunkName(QByteArrayView type)
{
    for (const char ch : type)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')))
            return false;
    return true;
}

bool isCritical(QByteArrayView type)
{
    return type[0] >= 'A' && type[0] <= 'Z';
}

void appendChunk(QByteArray& out, QByteArrayView type, QByteArrayView data)
{
    appendBe32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out += type;
    out += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    appendBe32(out, quint32(crc));
}

// What the fast decoder needs of a PNG: its header and its image data, chunk by chunk.
struct PlainPng {
    quint32 width = 0, height = 0;
    uchar depth = 0, colour = 0, interlace = 0;
    bool other = false; // a palette or a transparency chunk, or image data not in one run
    bool idatEnded = false;
    std::vector<Chunk> idat;
};

bool crcHolds(const Chunk& c)
{
    const auto* whole = reinterpret_cast<const uchar*>(c.whole.data());
    const uLong crc = crc32(0, whole + 4, uInt(c.whole.size() - 8));
    return quint32(crc) == be32(whole + c.whole.size() - 4);
}

#if defined(__SSE2__)
// The Paeth filter a pixel at a time, its channels side by side: most rows of a photo's thumbnail use
// it, and byte by byte it costs more than the inflating. Pixels of three bytes are read four at a
// time; the row buffer has a byte to spare after its end.
template <int channels> void paethRow(uchar* cur, const uchar* up, qsizetype stride)
{
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const uchar* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i a = zero, c = zero;
    for (qsizetype x = 0; x < stride; x += channels) {
        const __m128i b = load(up + x);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i near = select(_mm_cmpeq_epi16(pa, least), a, select(_mm_cmpeq_epi16(pb, least), b, c));
        a = _mm_and_si128(_mm_add_epi16(load(cur + x), near), _mm_set1_epi16(0xff));
        const int v = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
        std::memcpy(cur + x, &v, channels);
        c = b;
    }
}
#else
uchar paeth(uchar a, uchar b, uchar c)
{
    const int p = int(a) + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
#endif

// Undoes one row's filter in place; up is the row above, already undone (zeros above the first).
template <int channels> bool unfilter(uchar filter, uchar* cur, const uchar* up, qsizetype stride)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (qsizetype x = channels; x < stride; ++x)
            cur[x] = uchar(cur[x] + cur[x - channels]);
        return true;
    case 2:
        for (qsizetype x = 0; x < stride; ++x)
            cur[x] = uchar(cur[x] + up[x]);
        return true;
    case 3:
        for (qsizetype x = 0; x < channels; ++x)
            cur[x] = uchar(cur[x] + up[x] / 2);
        for (qsizetype x = channels; x < stride; ++x)
            cur[x] = uchar(cur[x] + (cur[x - channels] + up[x]) / 2);
        return true;
    case 4:
#if defined(__SSE2__)
        paethRow<channels>(cur, up, stride);
#else
        for (qsizetype x = 0; x < channels; ++x)
            cur[x] = uchar(cur[x] + up[x]);
        for (qsizetype x = channels; x < stride; ++x)
            cur[x] = uchar(cur[x] + paeth(cur[x - channels], up[x], up[x - channels]));
#endif
        return true;
    default:
        return false;
    }
}

// The whole image data in one call, by zlib itself, so that it refuses what libpng's zlib refuses.
// Only a stream with the full window: libpng feeds zlib a row at a time, so with a smaller window a
// copy from far back fails there that succeeds here. raw holds a byte to spare, which stays unused.
bool inflateWhole(const QByteArray& stream, std::vector<uchar>& raw)
{
    if (stream.size() < 2 || (uchar(stream[0]) >> 4) != 7)
        return false;
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = raw.data();
    z.avail_out = uInt(raw.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 1;
    inflateEnd(&z);
    return whole;
}

// Entries are nearly always 8-bit RGB or RGBA, not interlaced. libpng hands zlib one row at a time,
// which keeps it off its fast path for most of each row; a thumbnail is small enough to inflate whole.
// Anything else, or anything libpng might read otherwise, gives a null image and goes to libpng.
template <int channels> QImage decodePlainPng(const PlainPng& png)
{
    QByteArray stream;
    for (const Chunk& c : png.idat)
        stream += c.data;
    const qsizetype stride = qsizetype(png.width) * channels;
    const qsizetype rowBytes = stride + 1;
    std::vector<uchar> raw(size_t(rowBytes * png.height) + 1);
    if (!inflateWhole(stream, raw))
        return {};

    QImage image(int(png.width), int(png.height), channels == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const std::vector<uchar> none(size_t(stride) + 1, 0);
    const uchar* up = none.data();
    for (quint32 y = 0; y < png.height; ++y) {
        uchar* row = raw.data() + qsizetype(y) * rowBytes;
        uchar* cur = row + 1;
        if (!unfilter<channels>(row[0], cur, up, stride))
            return {};
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < png.width; ++x, cur += channels)
            out[x] = channels == 3 ? qRgb(cur[0], cur[1], cur[2]) : qRgba(cur[0], cur[1], cur[2], cur[3]);
        up = row + 1;
    }
    return image;
}

QImage decodePlainPng(const PlainPng& png)
{
    if (png.depth != 8 || png.interlace != 0 || png.other || png.idat.empty())
        return {};
    return png.colour == 2 ? decodePlainPng<3>(png) : png.colour == 6 ? decodePlainPng<4>(png) : QImage();
}

} // namespace

std::optional<qint64> parseThumbnailNumber(const QByteArray& text, bool fractionAllowed)
{
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 18)
        return std::nullopt;
    if (digits < text.size()) {
        if (!fractionAllowed || text[digits] != '.' || digits + 1 == text.size())
            return std::nullopt;
        for (qsizetype i = digits + 1; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
    }
    qint64 value = 0;
    for (qsizetype i = 0; i < digits; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

std::optional<ThumbnailEntry> parseThumbnailEntry(const QByteArray& bytes, int largest)
{
    if (bytes.size() > kMaxThumbnailEntryBytes)
        return std::nullopt;
    ThumbnailEntry entry;
    bool header = false, mtimeSeen = false, sizeSeen = false;
    std::vector<QByteArrayView> imageChunks;
    PlainPng plain;
    const bool walked = walkChunks(bytes, [&](const Chunk& c) {
        // What libpng refuses, or might take otherwise, is not trusted: a chunk whose CRC fails (it
        // would pass over an ancillary one, which may hold a key), an unknown critical chunk.
        if (!isChunkName(c.type) || !crcHolds(c) || (isCritical(c.type) && !isImageChunk(c.type))
            || (c.type == "IEND" && !c.data.isEmpty()))
            return false;
        if (!header) {
            if (c.type != "IHDR" || c.data.size() != 13)
                return false;
            const auto* d = reinterpret_cast<const uchar*>(c.data.data());
            const quint32 width = be32(d), height = be32(d + 4);
            if (width == 0 || height == 0 || width > quint32(largest) || height > quint32(largest))
                return false;
            header = true;
            plain.width = width;
            plain.height = height;
            plain.depth = d[8];
            plain.colour = d[9];
            plain.interlace = d[12];
            // Qt's reader leaves part of some 16-bit pictures unwritten; the program never writes them.
            if (plain.depth > 8)
                return false;
            plain.other = d[10] != 0 || d[11] != 0;
        } else if (c.type == "IHDR") {
            return false;
        }
        if (c.type == "IDAT") {
            plain.other |= plain.idatEnded;
            plain.idat.push_back(c);
        } else if (!plain.idat.empty()) {
            plain.idatEnded = true;
        }
        if (isImageChunk(c.type)) {
            plain.other |= c.type == "PLTE" || c.type == "tRNS";
            imageChunks.push_back(c.whole);
            return true;
        }
        if (!isTextChunk(c.type))
            return true;
        const auto text = textOf(c);
        if (!text)
            return false;
        const QByteArrayView key = text->first;
        // The first of each key counts, as libpng's readers take it.
        if (key == "Thumb::URI" && entry.uri.isNull()) {
            entry.uri = text->second.isNull() ? QByteArray("") : text->second;
        } else if (key == "Thumb::MTime" && !mtimeSeen) {
            mtimeSeen = true;
            entry.mtime = parseThumbnailNumber(text->second, true);
        } else if (key == "Thumb::Size" && !sizeSeen) {
            sizeSeen = true;
            entry.size = parseThumbnailNumber(text->second, false);
            if (!entry.size)
                return false; // present but not a size: not to be trusted
        }
        return true;
    });
    if (!walked)
        return std::nullopt;
    entry.image = decodePlainPng(plain);
    if (!entry.image.isNull())
        return entry;
    QByteArray image(kSignature, kSignatureSize);
    for (const QByteArrayView chunk : imageChunks)
        image += chunk;
    QBuffer buffer(&image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > largest || size.height() > largest)
        return std::nullopt;
    entry.image = reader.read();
    if (entry.image.isNull())
        return std::nullopt;
    return entry;
}

QByteArray encodeThumbnailEntry(
    const QImage& image, const QByteArray& uri, qint64 mtime, qint64 size, const QByteArray& software)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(50); // zlib level 4: a fraction of the decoder's time, files near the default's size
        if (!writer.write(image))
            return {};
    }
    // Qt's writer compresses long texts; the keys go in as plain tEXt chunks after the header.
    QByteArray out(kSignature, kSignatureSize);
    const bool walked = walkChunks(png, [&](const Chunk& c) {
        if (isTextChunk(c.type))
            return true;
        out += c.whole;
        if (c.type == "IHDR") {
            const std::pair<const char*, QByteArray> keys[] = {
                { "Thumb::URI", uri },
                { "Thumb::MTime", QByteArray::number(mtime) },
                { "Thumb::Size", QByteArray::number(size) },
                { "Software", software },
            };
            for (const auto& [key, value] : keys)
                if (!value.isEmpty())
                    appendChunk(out, "tEXt", QByteArray(key) + '\0' + value);
        }
        return true;
    });
    return walked ? out : QByteArray();
}

} // namespace qv
