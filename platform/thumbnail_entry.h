#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace qv {

// One PNG of the desktop's thumbnail cache, which every program of the user may write: its picture
// and the keys that say which file, in which state, it stands for.
struct ThumbnailEntry {
    QImage image;
    QByteArray uri; // Thumb::URI
    std::optional<qint64> mtime; // Thumb::MTime, whole seconds
    std::optional<qint64> size; // Thumb::Size; absent when the entry has none
};

// Entries larger than this are not read; the largest the program reads (256 x 256, 16 bits a
// channel, stored without compression) stays well below.
constexpr qint64 kMaxThumbnailEntryBytes = 2 * 1024 * 1024;

// Reads bytes as an entry no larger than largest pixels each way. The chunk list is walked first:
// every length within the bytes, the header's size within largest, each key's text bounded (a
// compressed one too). Only then is the picture decoded, from the image chunks alone. A key that
// is not a plain whole number counts as missing. Anything else gives nothing.
std::optional<ThumbnailEntry> parseThumbnailEntry(const QByteArray& bytes, int largest);

// The text of a whole number of seconds or bytes: digits, and for a time an optional fraction that
// some writers add; nothing else ("1e300", "nan", " 12", "-1" are not numbers here).
std::optional<qint64> parseThumbnailNumber(const QByteArray& text, bool fractionAllowed);

// The PNG of image carrying the keys as plain tEXt chunks, as the standard names them.
QByteArray encodeThumbnailEntry(
    const QImage& image, const QByteArray& uri, qint64 mtime, qint64 size, const QByteArray& software);

} // namespace qv
