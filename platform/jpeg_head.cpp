/*
 * Gets the start of a JPEG into memory, as far as its EXIF block reaches. readJpegHead reads a
 * first piece, lets locateJpegExif walk the segments in it, and reads on to the position the walk
 * asks for until the walk settles, the file ends or the limit is reached. The walk does no reading
 * and keeps no state, so each round starts again from the first segment.
 */
#include "platform/jpeg_head.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace qv {

namespace {

constexpr qint64 kFirstRead = 16 * 1024;

} // namespace

JpegExifLocation locateJpegExif(const uchar* d, qint64 size, bool complete)
{
    auto runOut = [&](qint64 need) {
        JpegExifLocation l;
        if (!complete) {
            l.kind = JpegExifLocation::NeedMore;
            l.need = need;
        }
        return l;
    };
    // Skips the two-byte start marker unchecked; readJpegHead tests it before calling.
    qint64 p = 2;
    for (;;) {
        if (p + 4 > size)
            return runOut(p + 4);
        if (d[p] != 0xFF)
            return {};
        const uchar marker = d[p + 1];
        if (marker == 0xFF) { // fill byte
            ++p;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return {}; // entropy-coded data or the end: no EXIF after this
        // The length is big-endian and counts its own two bytes but not the marker: at p = 2 a
        // length of 16 gives end = 20.
        const qint64 length = (qint64(d[p + 2]) << 8) | d[p + 3];
        if (length < 2)
            return {};
        const qint64 end = p + 2 + length;
        if (marker == 0xE1) {
            if (p + 8 > size && !complete)
                return runOut(p + 8);
            if (p + 8 <= size && std::memcmp(d + p + 4, "Exif", 4) == 0) {
                if (end > size && !complete) {
                    JpegExifLocation l = runOut(end);
                    // Ten bytes are marker, length, "Exif" and two more; set here too so that
                    // readJpegHead can stop short of the segment's end.
                    l.tiffStart = p + 10;
                    return l;
                }
                JpegExifLocation l;
                l.kind = JpegExifLocation::Found;
                l.tiffStart = p + 10;
                l.limit = std::min(end, size);
                return l;
            }
        }
        p = end;
    }
}

bool readJpegHead(QIODevice& file, QByteArray* head, qint64 exifBytes)
{
    head->clear();
    bool atEnd = false;
    auto readTo = [&](qint64 want) {
        const qint64 had = head->size();
        head->resize(want);
        const qint64 n = file.read(head->data() + had, want - had);
        if (n < 0) {
            head->resize(had);
            return false;
        }
        head->resize(had + n);
        atEnd = n < want - had;
        return true;
    };
    if (!readTo(kFirstRead))
        return false;
    while (!atEnd && head->size() >= 2 && uchar(head->at(0)) == 0xFF && uchar(head->at(1)) == 0xD8) {
        const JpegExifLocation l
            = locateJpegExif(reinterpret_cast<const uchar*>(head->constData()), head->size(), false);
        if (l.kind != JpegExifLocation::NeedMore)
            break;
        qint64 need = l.need;
        if (exifBytes >= 0 && l.tiffStart > 0) {
            need = std::min(need, l.tiffStart + exifBytes);
            if (head->size() >= need)
                break;
        }
        if (need > kMaxJpegHead)
            break;
        // need lies beyond the bytes held, so each round grows the head, by 16 KB or more unless
        // the limit cuts it short.
        if (!readTo(std::min(kMaxJpegHead, std::max(need, head->size() + kFirstRead))))
            return false;
    }
    return true;
}

} // namespace qv
