/*
 * Reads the EXIF tags of a JPEG picture and turns a date tag into an OleDate. Load reads the head
 * of the file and passes it to LoadBytes, which locates the EXIF block, sets the byte order and
 * lets parseIfdChain record the directory entries. Values stay in m_FileBytes until Tag asks
 * decode for one, so the bytes and the records belong together and reset clears both. Range checks
 * are made while parsing, and decode relies on them.
 */
#include "imaging/exif_reader.h"

#include "platform/app_error.h"
#include "platform/jpeg_head.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qv {

namespace {

constexpr int32_t kExifIfdPointer = 34665;
constexpr int32_t kDateTimeOriginal = 36867;
// A real chain has two or three directories; this only bounds what a damaged block can cost.
constexpr size_t kMaxDirectories = 64;

[[noreturn]] void raise(long number, const char* description)
{
    throw AppError(number, QStringLiteral("clsEXIFreader"), QString::fromLatin1(description));
}

[[noreturn]] void raiseOutOfRange()
{
    raise(kErrSubscriptOutOfRange, "Subscript out of range");
}

// Bytes per value of a TIFF field type. 0 marks a type not handled here: its entry is still
// recorded, but decode returns an empty value for it.
int unitSize(int32_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 0;
    }
}

bool isRational(int32_t type)
{
    return type == 5 || type == 10;
}

// Tells whether the value sits in the entry's own four bytes instead of at an offset: two SHORTs
// do, three need 6 bytes and do not. The product is 64-bit because a damaged count of 0x40000001
// LONGs would wrap to 4 in 32 bits and seem to fit. An unknown type counts as fitting so that no
// offset is followed for it.
bool fitsInEntry(const ExifTagRecord& r)
{
    const int unit = unitSize(r.Type);
    return unit == 0 || (!isRational(r.Type) && quint64(r.Count) * quint64(unit) <= 4);
}

// A date-text field as a 16-bit number: digits with an optional sign, blanks around them.
bool shortField(const QString& text, int start, int length, int* out)
{
    // start counts from 1. A text too short for the field yields an empty string, which fails
    // below.
    QString s = text.mid(start - 1, length);
    qsizetype a = 0, b = s.size();
    while (a < b && s[a] == ' ')
        ++a;
    while (b > a && s[b - 1] == ' ')
        --b;
    s = s.mid(a, b - a);
    if (s.isEmpty())
        return false;
    qsizetype i = 0;
    if (s[0] == '+' || s[0] == '-')
        i = 1;
    if (i == s.size())
        return false;
    for (qsizetype k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < -32768 || v > 32767)
        return false;
    *out = v;
    return true;
}

} // namespace

void clsEXIFreader::reset()
{
    IsLoaded = false;
    m_Tags.clear();
    m_ExifIFDOffset = 0;
    m_TiffStart = 0;
    m_FileBytes.clear();
}

void clsEXIFreader::Load(const QString& picFile)
{
    // An empty name loads the remembered file again; reset leaves m_picFile alone so that this
    // works.
    if (!picFile.isEmpty())
        m_picFile = picFile;
    if (m_picFile.isEmpty())
        return;
    // Clearing before the open matters: if opening fails, the tags of the previous picture must
    // not remain.
    reset();

    QFile f(m_picFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(m_picFile))
            raise(kErrFileNotFound, "File not found");
        raise(kErrPathFileAccess, "Path/File access error");
    }
    QByteArray head;
    if (!readJpegHead(f, &head))
        raise(kErrDeviceIO, "Device I/O error");
    f.close();
    LoadBytes(head);
}

// Data that is not a JPEG, or has no EXIF block, is no error: it returns with IsLoaded false.
// Fewer than two bytes, or a block cut off inside the 8-byte TIFF header, raises.
void clsEXIFreader::LoadBytes(const QByteArray& head)
{
    reset();
    m_FileBytes = head;
    const auto* d = reinterpret_cast<const uchar*>(m_FileBytes.constData());
    const qint64 size = m_FileBytes.size();
    if (size < 2)
        raiseOutOfRange();
    if (d[0] != 0xFF || d[1] != 0xD8)
        return;
    const JpegExifLocation l = locateJpegExif(d, size, true);
    if (l.kind != JpegExifLocation::Found)
        return;
    m_TiffStart = l.tiffStart;
    if (m_TiffStart + 8 > l.limit)
        raiseOutOfRange();
    // 0x49 is the "I" of the little-endian mark "II"; another value is read as big-endian. This
    // must be set before u16 or u32 is called.
    m_intel = d[m_TiffStart] == 0x49;
    // Set before parsing on purpose of order: if a damaged directory raises, the tags recorded so
    // far can still be read, and Tag does not load the file again.
    IsLoaded = true;
    parseIfdChain(l.limit);
}

// Does no range check; the caller must have checked the position. The bytes 12 34 give 0x3412 in a
// little-endian file and 0x1234 otherwise.
uint16_t clsEXIFreader::u16(qint64 pos) const
{
    const auto* d = reinterpret_cast<const uchar*>(m_FileBytes.constData()) + pos;
    return m_intel ? uint16_t(d[0] | (d[1] << 8)) : uint16_t((d[0] << 8) | d[1]);
}

uint32_t clsEXIFreader::u32(qint64 pos) const
{
    const auto* d = reinterpret_cast<const uchar*>(m_FileBytes.constData()) + pos;
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit in a signed int.
    return m_intel ? uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24
                   : uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | uint32_t(d[3]);
}

// Follows the main chain to its end and then visits the EXIF directory once. A directory is a
// 2-byte count, 12-byte entries and a 4-byte link: at offset 8 with two entries, the entries start
// at 10 and 22 and the link is at 34. Offsets count from the TIFF header.
void clsEXIFreader::parseIfdChain(qint64 limit)
{
    // Positions are 64-bit: a 32-bit offset added to the header position cannot wrap.
    auto need = [limit](qint64 pos, qint64 bytes) {
        if (pos < 0 || bytes < 0 || pos + bytes > limit)
            raiseOutOfRange();
    };
    need(m_TiffStart + 4, 4);
    qint64 p = m_TiffStart + qint64(u32(m_TiffStart + 4));
    bool inMainChain = true;
    std::vector<qint64> seen;
    for (;;) {
        uint32_t next = 0;
        // A directory met again (a chain that loops) ends its chain.
        const bool again = std::find(seen.begin(), seen.end(), p) != seen.end() || seen.size() >= kMaxDirectories;
        if (!again) {
            seen.push_back(p);
            need(p, 2);
            const qint64 n = u16(p);
            for (qint64 i = 0; i < n; ++i) {
                const qint64 e = p + 2 + 12 * i;
                need(e, 12);
                ExifTagRecord r;
                r.Tag = u16(e);
                r.Type = u16(e + 2);
                r.Count = u32(e + 4);
                r.valueField = e + 8;
                if (!fitsInEntry(r)) {
                    r.Offset = u32(e + 8);
                    // The length checked here must cover what decode reads: 8 bytes for a rational
                    // whatever its count, and one byte less than the count for type 7 in a
                    // little-endian file. Changing one side means changing the other.
                    qint64 bytes = qint64(r.Count) * unitSize(r.Type);
                    if (isRational(r.Type))
                        bytes = 8;
                    else if (r.Type == 7 && m_intel)
                        bytes = qint64(r.Count) - 1;
                    need(m_TiffStart + qint64(r.Offset), bytes);
                }
                m_Tags.push_back(r);
                if (r.Tag == kExifIfdPointer) {
                    // Some writers give the pointer a wrong field type; its value field still holds the offset.
                    const Variant v = decode(r);
                    // A text or empty value falls back to the raw four bytes. The number goes
                    // through double because decode returns offsets above 0x7FFFFFFF as one.
                    m_ExifIFDOffset = v.isNumber() && !v.isEmpty() ? uint32_t(qint64(v.toDouble())) : u32(r.valueField);
                }
            }
            // The link of the EXIF directory is not followed, so the walk ends after it.
            if (inMainChain) {
                need(p + 2 + 12 * n, 4);
                next = u32(p + 2 + 12 * n);
            }
        }
        // Runs once, when the main chain ends through a zero link or a repeated directory. Without
        // an EXIF pointer the offset is 0 and the loop stops below.
        if (next == 0 && inMainChain) {
            next = m_ExifIFDOffset;
            inMainChain = false;
        }
        if (next == 0)
            break;
        p = m_TiffStart + qint64(next);
    }
}

// Values are decoded when asked for: a maker note of tens of kilobytes costs nothing unless read.
Variant clsEXIFreader::decode(const ExifTagRecord& r) const
{
    // Expects a record made by parseIfdChain, whose checks cover the positions read here.
    const int unit = unitSize(r.Type);
    if (unit == 0)
        return {};
    const char* bytes = m_FileBytes.constData();
    const auto* ubytes = reinterpret_cast<const uchar*>(bytes);
    if (fitsInEntry(r)) {
        const qint64 vf = r.valueField;
        switch (unit) {
        case 1:
            if (r.Type == 2 || r.Type == 7)
                return QString::fromLatin1(bytes + vf, 4);
            // The whole four-byte field is given in hex whatever the count, so 02 00 00 00 becomes
            // "02000000".
            return QString::fromLatin1(QByteArray(bytes + vf, 4).toHex().toUpper());
        case 2:
            return Variant(int(u16(vf)) + int(u16(vf + 2)));
        default: {
            const uint32_t v = u32(vf);
            // A value above 0x7FFFFFFF does not fit in int32_t and is returned as a double
            // instead.
            return v <= 0x7FFFFFFFu ? Variant::int32(int32_t(v)) : Variant::number(double(v));
        }
        }
    }
    const qint64 data = m_TiffStart + qint64(r.Offset);
    // The fraction stays as text and is not divided: 1 and 125 give "1/125", and a zero
    // denominator does no harm here.
    if (isRational(r.Type))
        return QString::number(u32(data)) + '/' + QString::number(u32(data + 4));
    if (r.Type == 7)
        return QString::fromLatin1(bytes + data, m_intel ? qint64(r.Count) - 1 : qint64(r.Count));
    if (r.Type == 2) {
        // A little-endian file drops the terminating zero; a text written without one keeps its last character.
        const qint64 n = m_intel && bytes[data + r.Count - 1] == 0 ? qint64(r.Count) - 1 : qint64(r.Count);
        return QString::fromLatin1(bytes + data, n);
    }
    QString text;
    if (unit == 1) {
        // A byte has at most three decimal digits, so this reserve is enough.
        text.reserve(qsizetype(r.Count) * 3);
        for (qint64 i = 0; i < qint64(r.Count); ++i)
            text += QString::number(ubytes[data + i]);
        return text;
    }
    // Several SHORTs or LONGs: the values in decimal, separated by blanks.
    for (qint64 i = 0; i < qint64(r.Count); ++i) {
        if (i > 0)
            text += ' ';
        text += QString::number(unit == 2 ? u16(data + 2 * i) : u32(data + 4 * i));
    }
    return text;
}

// Loads the remembered file first if nothing is loaded, so this call can raise the same errors as
// Load. Tag 0 asks for the number of recorded entries. When a tag occurs twice the first one wins,
// and the main chain comes before the EXIF directory.
Variant clsEXIFreader::Tag(int32_t exifTag)
{
    if (!m_picFile.isEmpty() && !IsLoaded)
        Load();
    if (!IsLoaded)
        return {};
    if (exifTag == 0)
        return m_Tags.empty() ? Variant() : Variant(int(m_Tags.size()));
    for (const ExifTagRecord& r : m_Tags)
        if (r.Tag == exifTag)
            return decode(r);
    return {};
}

Variant clsEXIFreader::MakerNoteTag(int32_t makerTag) const
{
    if (!IsLoaded)
        return {};
    for (const ExifTagRecord& r : m_Tags)
        if (r.MakerNote && r.Tag == makerTag)
            return decode(r);
    return {};
}

// Reads fixed positions: in "2023:07:15 14:30:05" the year starts at 1, the month at 6, the day at
// 9, the hour at 12, the minute at 15 and the second at 18. The separators are not checked, but a
// text without a time fails. The result holds kZeroDate whenever false is returned.
bool clsEXIFreader::ReturnDateType(const QString& pstrExifDate, OleDate* result)
{
    *result = kZeroDate;
    int year, month, day, hour, minute, second;
    if (!shortField(pstrExifDate, 1, 4, &year) || !shortField(pstrExifDate, 6, 2, &month)
        || !shortField(pstrExifDate, 9, 2, &day) || !shortField(pstrExifDate, 12, 2, &hour)
        || !shortField(pstrExifDate, 15, 2, &minute) || !shortField(pstrExifDate, 18, 2, &second))
        return false;
    // An all-zero text is how cameras say "no date"; carried, it would read as 30 November 1999.
    if (month == 0 || day == 0)
        return false;
    OleDate date;
    if (!dateSerial(year, month, day, &date))
        return false;
    *result = combineDateTime(date, timeSerial(hour, minute, second));
    return true;
}

bool exifDateTaken(clsEXIFreader& reader, const QString& path, OleDate* result)
{
    // Errors from loading and from reading the tag are caught separately, because a load that
    // raised halfway may already have recorded the date tag.
    try {
        reader.Load(path);
    } catch (const AppError&) {
    }
    Variant value;
    try {
        value = reader.Tag(kDateTimeOriginal);
    } catch (const AppError&) {
    }
    return clsEXIFreader::ReturnDateType(value.displayText(), result);
}

} // namespace qv
