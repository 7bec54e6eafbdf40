#include "imaging/exif_reader.h"
#include "platform/app_error.h"
#include "temp_tree.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace qv;
using qv::test::TempTree;

namespace {

// One directory entry; `value` is in file order, placed in the entry when 4 bytes or fewer.
struct E {
    uint16_t tag, type;
    uint32_t count;
    QByteArray value;
};

class Tiff {
public:
    explicit Tiff(bool intel)
        : m_intel(intel)
    {
    }
    QByteArray n16(uint32_t v) const
    {
        QByteArray b(2, 0);
        b[m_intel ? 0 : 1] = char(v & 0xFF);
        b[m_intel ? 1 : 0] = char((v >> 8) & 0xFF);
        return b;
    }
    QByteArray n32(uint32_t v) const
    {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[m_intel ? i : 3 - i] = char((v >> (8 * i)) & 0xFF);
        return b;
    }
    QByteArray ascii(const char* text) const { return QByteArray(text, int(strlen(text)) + 1); }

    // The chain's directories in order, then the Exif sub-IFD (an Exif IFD pointer is added to
    // the first directory when it is not empty).
    QByteArray build(std::vector<std::vector<E>> chain, std::vector<E> exif = {}) const
    {
        if (!exif.empty())
            chain[0].push_back({ 34665, 4, 1, {} });
        qint64 pos = 8;
        std::vector<qint64> dirPos;
        for (const auto& d : chain) {
            dirPos.push_back(pos);
            pos += 2 + 12 * qint64(d.size()) + 4;
        }
        const qint64 exifPos = pos;
        if (!exif.empty())
            pos += 2 + 12 * qint64(exif.size()) + 4;
        QByteArray out = m_intel ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
        out += n32(uint32_t(dirPos[0]));
        QByteArray data;
        auto writeDir = [&](const std::vector<E>& d, uint32_t next) {
            out += n16(uint32_t(d.size()));
            for (const E& e : d) {
                out += n16(e.tag) + n16(e.type) + n32(e.count);
                QByteArray v = e.tag == 34665 && e.value.isEmpty() ? n32(uint32_t(exifPos)) : e.value;
                if (v.size() <= 4) {
                    out += v + QByteArray(4 - v.size(), 0);
                } else {
                    out += n32(uint32_t(pos + data.size()));
                    data += v;
                }
            }
            out += n32(next);
        };
        for (size_t i = 0; i < chain.size(); ++i)
            writeDir(chain[i], i + 1 < chain.size() ? uint32_t(dirPos[i + 1]) : 0);
        if (!exif.empty())
            writeDir(exif, 0);
        return out + data;
    }

private:
    bool m_intel;
};

QByteArray app1(const QByteArray& payload)
{
    QByteArray seg("\xFF\xE1", 2);
    const int len = int(payload.size()) + 2;
    seg += char(len >> 8);
    seg += char(len & 0xFF);
    return seg + payload;
}

QByteArray segment(uchar marker, const QByteArray& payload)
{
    QByteArray seg = app1(payload);
    seg[1] = char(marker);
    return seg;
}

QByteArray jpeg(const QByteArray& tiff, const QByteArray& before = {})
{
    return QByteArray("\xFF\xD8", 2) + before + app1(QByteArray("Exif\0\0", 6) + tiff)
        + QByteArray("\xFF\xDA\x00\x02\x12\x34\xFF\xD9", 8);
}

E dateEntry(const Tiff& t, const char* text)
{
    const QByteArray v = t.ascii(text);
    return { 36867, 2, uint32_t(v.size()), v };
}

std::vector<E> filler(int n, uint16_t firstTag)
{
    std::vector<E> v;
    for (int i = 0; i < n; ++i)
        v.push_back({ uint16_t(firstTag + i), 3, 1, QByteArray(2, 1) });
    return v;
}

long errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.number();
    }
    return 0;
}

QDateTime when(OleDate d)
{
    return dateTimeFromOle(d);
}

} // namespace

class ExifByteOrder : public ::testing::TestWithParam<bool> { };

TEST_P(ExifByteOrder, DateTakenInEitherOrder)
{
    const bool intel = GetParam();
    const Tiff t(intel);
    clsEXIFreader r;
    r.LoadBytes(jpeg(t.build({ filler(3, 256), filler(2, 513) }, { dateEntry(t, "2010:05:03 10:20:30") })));
    ASSERT_TRUE(r.IsLoaded);
    const QString text = r.Tag(36867).text();
    // A big-endian file keeps the terminating zero, a little-endian one drops it.
    EXPECT_EQ(text, intel ? QString("2010:05:03 10:20:30") : QString("2010:05:03 10:20:30") + QChar(0));
    OleDate d;
    ASSERT_TRUE(clsEXIFreader::ReturnDateType(text, &d));
    EXPECT_EQ(when(d), QDateTime(QDate(2010, 5, 3), QTime(10, 20, 30)));
}

TEST_P(ExifByteOrder, DecodesEachFieldType)
{
    const bool intel = GetParam();
    const Tiff t(intel);
    const QByteArray srational = t.n32(0xFFFFFFFFu) + t.n32(3);
    const QByteArray undefined8("ABCDEFGH", 8);
    std::vector<E> ifd0 = {
        { 1, 1, 1, QByteArray("\x05", 1) }, // BYTE in the entry
        { 2, 2, 4, QByteArray("0230", 4) }, // ASCII in the entry
        { 3, 7, 8, undefined8 }, // UNDEFINED at an offset
        { 4, 3, 2, t.n16(2) + t.n16(1) }, // two SHORTs add up
        { 5, 10, 1, srational }, // SRATIONAL, never divided
        { 6, 1, 5, QByteArray("\x01\x14\xFF\x00\x07", 5) }, // BYTEs at an offset
        { 7, 4, 1, t.n32(0x80000001u) }, // LONG with the top bit set
        { 8, 11, 1, t.n32(1) }, // FLOAT: not decoded
        { 9, 3, 3, t.n16(7) + t.n16(8) + t.n16(9) }, // SHORTs at an offset
        { 10, 5, 2, t.n32(72) + t.n32(1) + t.n32(5) + t.n32(6) }, // only the first rational
        { 12, 2, 6, QByteArray("abcdef", 6) }, // ASCII written without its zero
        { 1, 3, 1, t.n16(99) }, // a repeated tag: the first wins
    };
    clsEXIFreader r;
    r.LoadBytes(jpeg(t.build({ ifd0 })));
    EXPECT_EQ(r.Tag(1).text(), "05000000");
    EXPECT_EQ(r.Tag(2).text(), "0230");
    EXPECT_EQ(r.Tag(3).text(), intel ? QString("ABCDEFG") : QString("ABCDEFGH"));
    EXPECT_EQ(r.Tag(4), Variant(3));
    EXPECT_EQ(r.Tag(5).text(), "4294967295/3");
    EXPECT_EQ(r.Tag(6).text(), "12025507");
    EXPECT_EQ(r.Tag(7).toDouble(), 2147483649.0);
    EXPECT_TRUE(r.Tag(8).isEmpty());
    EXPECT_EQ(r.Tag(9).text(), "7 8 9");
    EXPECT_EQ(r.Tag(10).text(), "72/1");
    EXPECT_TRUE(r.Tag(11).isEmpty());
    EXPECT_EQ(r.Tag(12).text(), "abcdef");
    EXPECT_EQ(r.Tag(0), Variant(12));
    EXPECT_TRUE(r.MakerNoteTag(1).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Orders, ExifByteOrder, ::testing::Values(true, false),
    [](const auto& info) { return info.param ? "Intel" : "Motorola"; });

TEST(ExifReader, HeaderByteDecidesOrder)
{
    const Tiff le(true), be(false);
    QByteArray a = jpeg(le.build({ { { 1, 3, 1, le.n16(0x0102) } } }));
    const int tiffAt = 2 + 10;
    a[tiffAt + 1] = 0; // "I\0": still little-endian
    clsEXIFreader r;
    r.LoadBytes(a);
    EXPECT_EQ(r.Tag(1), Variant(0x0102));
    QByteArray b = jpeg(be.build({ { { 1, 3, 1, be.n16(0x0102) } } }));
    b[tiffAt] = 'X'; // anything but "I" is big-endian
    r.LoadBytes(b);
    EXPECT_EQ(r.Tag(1), Variant(0x0102));
}

TEST(ExifReader, OneReaderServesManyPhotos)
{
    TempTree tree;
    const Tiff t(true);
    const QString first = tree.write("a.jpg", jpeg(t.build({ filler(9, 256), filler(6, 513) }, [&] {
        auto v = filler(19, 33000);
        v.push_back(dateEntry(t, "2010:05:03 10:20:30"));
        return v;
    }())));
    const QString noPointer = tree.write("b.jpg", jpeg(t.build({ filler(7, 256), filler(5, 513) })));
    const QString noExif = tree.write("c.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xD9", 10));
    const QString missing = tree.path("gone.jpg");

    clsEXIFreader r;
    r.Load(first);
    EXPECT_EQ(r.Tag(0), Variant(36));
    EXPECT_FALSE(r.Tag(36867).isEmpty());
    r.Load(noPointer);
    EXPECT_EQ(r.Tag(0), Variant(12));
    EXPECT_TRUE(r.Tag(36867).isEmpty());

    r.Load(first);
    EXPECT_EQ(errorOf([&] { r.Load(missing); }), kErrFileNotFound);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(errorOf([&] { r.Tag(36867); }), kErrFileNotFound); // loads again, never the old date

    r.Load(first);
    r.Load(noExif);
    EXPECT_FALSE(r.IsLoaded);
    EXPECT_TRUE(r.Tag(36867).isEmpty());

    // The callers' three steps, photo after photo on the same reader.
    OleDate d;
    EXPECT_TRUE(exifDateTaken(r, first, &d));
    EXPECT_EQ(when(d), QDateTime(QDate(2010, 5, 3), QTime(10, 20, 30)));
    for (const QString& p : { noPointer, noExif, missing, tree.path() }) {
        EXPECT_FALSE(exifDateTaken(r, p, &d)) << p.toStdString();
        EXPECT_EQ(d, kZeroDate);
    }
    EXPECT_TRUE(exifDateTaken(r, first, &d));

    // An empty argument reads the stored path again; on a new reader it does nothing.
    r.Load(noPointer);
    r.Load();
    EXPECT_EQ(r.Tag(0), Variant(12));
    clsEXIFreader fresh;
    fresh.Load();
    EXPECT_FALSE(fresh.IsLoaded);
    EXPECT_TRUE(fresh.Tag(36867).isEmpty());
}

TEST(ExifReader, FindsExifAfterOtherSegmentsInTheFileHead)
{
    // Large XMP and ICC segments before the EXIF one make the reader read past its first chunk;
    // the bytes after the EXIF segment are never needed.
    TempTree tree;
    const Tiff t(false);
    QByteArray before = app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(60000, 'x'));
    for (int i = 0; i < 3; ++i)
        before += segment(0xE2, QByteArray(65000, char(0xE1)));
    const QByteArray file = jpeg(t.build({ filler(2, 256) }, { dateEntry(t, "2001:02:19 06:40:05") }), before)
        + QByteArray(3'000'000, char(0xFF));
    clsEXIFreader r;
    r.Load(tree.write("x.jpg", file));
    OleDate d;
    ASSERT_TRUE(clsEXIFreader::ReturnDateType(r.Tag(36867).text(), &d));
    EXPECT_EQ(when(d), QDateTime(QDate(2001, 2, 19), QTime(6, 40, 5)));
}

TEST(ExifReader, DamagedBlocksFailOrEndWithoutReadingOutside)
{
    const Tiff t(true);
    clsEXIFreader r;

    // A directory beyond the end fails with 9; what was read before stays.
    QByteArray far = t.build({ filler(4, 256) });
    far.replace(8 + 2 + 12 * 4, 4, t.n32(0x7FFFFFF0u));
    EXPECT_EQ(errorOf([&] { r.LoadBytes(jpeg(far)); }), kErrSubscriptOutOfRange);
    EXPECT_TRUE(r.IsLoaded);
    EXPECT_EQ(r.Tag(0), Variant(4));

    // A date read before the failure is still there.
    QByteArray late = t.build(
        { filler(1, 256) }, { dateEntry(t, "2010:05:03 10:20:30"), { 37500, 7, 0xFFFFFFFFu, QByteArray(8, 'm') } });
    EXPECT_EQ(errorOf([&] { r.LoadBytes(jpeg(late)); }), kErrSubscriptOutOfRange);
    EXPECT_TRUE(r.Tag(36867).text().startsWith("2010:05:03"));

    // Offsets that would wrap in 32 bits, an entry count running past the block, a truncated header.
    QByteArray wrap = t.build({ { { 5, 2, 0x10, QByteArray(16, 'a') } } });
    wrap.replace(8 + 2 + 8, 4, t.n32(0xFFFFFFF8u));
    QByteArray many = t.build({ filler(1, 256) });
    many.replace(8, 2, t.n16(0xFFFF));
    for (const QByteArray& bad : { jpeg(wrap), jpeg(many), jpeg(QByteArray("II*\0\x08", 5)) }) {
        EXPECT_EQ(errorOf([&] { r.LoadBytes(bad); }), kErrSubscriptOutOfRange);
        EXPECT_TRUE(r.Tag(36867).isEmpty());
    }
    // The block ends with its segment: data lying after it in the file are not read.
    QByteArray inFile = jpeg(t.build({ { { 5, 2, 0x10, QByteArray(16, 'a') } } }));
    const QByteArray cut = inFile.left(inFile.size() - 8 - 16); // drop the value and the tail
    QByteArray shortSeg = cut;
    shortSeg[4] = 0;
    shortSeg[5] = char(cut.size() - 4);
    EXPECT_EQ(errorOf([&] { r.LoadBytes(shortSeg + QByteArray(16, 'a') + QByteArray("\xFF\xD9", 2)); }),
        kErrSubscriptOutOfRange);

    // Empty and one-byte files fail; files without a JPEG start or without "Exif" have no block.
    EXPECT_EQ(errorOf([&] { r.LoadBytes({}); }), kErrSubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { r.LoadBytes("\xFF"); }), kErrSubscriptOutOfRange);
    for (const QByteArray& none : { QByteArray("\xFF\x00\xFF\xE1", 4), QByteArray("\x00\xD8\xFF\xE1", 4),
             QByteArray("\xFF\xD8", 2), QByteArray("\xFF\xD8\xFF\xE1\x00\x08Exig\0\0", 12) }) {
        EXPECT_EQ(errorOf([&] { r.LoadBytes(none); }), 0);
        EXPECT_FALSE(r.IsLoaded);
    }
}

TEST_P(ExifByteOrder, ExifPointerOfWrongTypeIsStillFollowed)
{
    const Tiff t(GetParam());
    QByteArray tiff = t.build({ filler(1, 256) }, { dateEntry(t, "2013:07:05 03:18:27") });
    const int pointerEntry = 8 + 2 + 12;
    tiff.replace(pointerEntry + 2, 6, t.n16(2) + t.n32(5)); // ASCII, 5 characters
    clsEXIFreader r;
    r.LoadBytes(jpeg(tiff));
    EXPECT_TRUE(r.Tag(36867).text().startsWith("2013:07:05 03:18:27"));
}

TEST(ExifReader, LoopingChainsEnd)
{
    const Tiff t(false);
    // IFD1 points back to IFD0, and the Exif pointer points at IFD0 too.
    QByteArray loop = t.build({ filler(2, 256), filler(3, 513) });
    const int ifd1Next = 8 + (2 + 24 + 4) + 2 + 36;
    loop.replace(ifd1Next, 4, t.n32(8));
    clsEXIFreader r;
    r.LoadBytes(jpeg(loop));
    EXPECT_EQ(r.Tag(0), Variant(5));

    QByteArray self = t.build({ { { 34665, 4, 1, t.n32(8) }, { 1, 3, 1, t.n16(1) } } });
    r.LoadBytes(jpeg(self));
    EXPECT_EQ(r.Tag(0), Variant(2));
}

TEST(ExifReader, ReturnDateTypeCarriesAndFails)
{
    struct Case {
        const char* text;
        QDateTime expected; // invalid: the read fails
    } cases[] = {
        { "2010:05:03 10:20:30", { QDate(2010, 5, 3), QTime(10, 20, 30) } },
        { "2013:07:05 03:18:27Z", { QDate(2013, 7, 5), QTime(3, 18, 27) } },
        { "2010-05-03T10:20:30+02:00", { QDate(2010, 5, 3), QTime(10, 20, 30) } },
        { "2010:13:01 00:00:00", { QDate(2011, 1, 1), QTime(0, 0) } },
        { "2010:05:03 24:00:00", { QDate(2010, 5, 4), QTime(0, 0) } },
        { "2010:02:30 10:61:00", { QDate(2010, 3, 2), QTime(11, 1) } },
        { "  29: 1: 2 03:04:05", { QDate(2029, 1, 2), QTime(3, 4, 5) } },
        { "0099:12:31 23:59:59", { QDate(1999, 12, 31), QTime(23, 59, 59) } },
        { "0000:00:00 00:00:00", {} }, // cameras' "no date", not 30 November 1999
        { "2010:00:03 10:20:30", {} },
        { "2010:05:00 10:20:30", {} },
        { "2010:05:03", {} },
        { "", {} },
        { "    :  :     :  :  ", {} },
        { "2010:05:03 10:20:3x", {} },
        { "9999:13:01 00:00:00", {} },
    };
    for (const auto& c : cases) {
        OleDate d = 123;
        const bool ok = clsEXIFreader::ReturnDateType(QString::fromLatin1(c.text), &d);
        EXPECT_EQ(ok, c.expected.isValid()) << c.text;
        EXPECT_EQ(ok ? when(d) : QDateTime(), c.expected) << c.text;
        if (!ok) {
            EXPECT_EQ(d, kZeroDate) << c.text;
        }
    }
}

TEST(ExifReader, RealCameraFilesGiveTheReferenceDates)
{
    const QString dir = QStringLiteral(QV_TESTDATA_DIR "/exif/");
    QFile tsv(dir + "expected-dates.tsv");
    ASSERT_TRUE(tsv.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&tsv);
    in.readLine();
    // The reference tool takes the Olympus date from the camera's APP12 picture-info text (there
    // is no EXIF block), and the "type error" one from XMP (it does not follow the mistyped Exif
    // pointer; its EXIF date is the same time without the "Z").
    const QString notExif = "exif-org_olympus-d320l.jpg";
    clsEXIFreader r; // one reader for all, as the main window has
    int withDate = 0;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split('\t');
        if (f.size() < 2 || f[0].isEmpty())
            continue;
        const std::string name = f[0].toStdString();
        QString got;
        try {
            r.Load(dir + f[0]);
            got = r.Tag(36867).text();
        } catch (const AppError& e) {
            got = "error " + QString::number(e.number());
        }
        while (got.endsWith(QChar(0)))
            got.chop(1);
        const QString expected = f[0] == notExif ? QString() : f[1];
        EXPECT_EQ(got, expected.left(19)) << name;
        OleDate want = 0, d = 0;
        EXPECT_EQ(exifDateTaken(r, dir + f[0], &d), clsEXIFreader::ReturnDateType(expected, &want)) << name;
        EXPECT_EQ(d, want) << name;
        withDate += expected.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(withDate, 8);
}
