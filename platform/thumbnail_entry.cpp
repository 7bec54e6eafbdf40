#include "platform/thumbnail_entry.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cstring>
#include <functional>
#include <zlib.h>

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

void appendChunk(QByteArray& out, QByteArrayView type, QByteArrayView data)
{
    appendBe32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out += type;
    out += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    appendBe32(out, quint32(crc));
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
    QByteArray image(kSignature, kSignatureSize);
    const bool walked = walkChunks(bytes, [&](const Chunk& c) {
        if (!header) {
            if (c.type != "IHDR" || c.data.size() != 13)
                return false;
            const auto* d = reinterpret_cast<const uchar*>(c.data.data());
            const quint32 width = be32(d), height = be32(d + 4);
            if (width == 0 || height == 0 || width > quint32(largest) || height > quint32(largest))
                return false;
            header = true;
        } else if (c.type == "IHDR") {
            return false;
        }
        if (isImageChunk(c.type)) {
            image += c.whole;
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
