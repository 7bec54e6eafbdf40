#include "exif_jpeg.h"
#include "platform/jpeg_exif_preview.h"
#include "platform/jpeg_transform.h"
#include "platform/thumbnail_entry.h"
#include "platform/thumbnail_store.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTransform>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

namespace qv {
namespace {

using Status = ThumbnailResult::Status;

// A decoder that paints every picture one colour, or cannot read any, and counts its calls.
class FakeDecoder final : public ThumbnailSource {
public:
    ThumbnailResult extract(const QString&, QSize box, bool) override
    {
        ++calls;
        lastBox = box;
        if (!readable)
            return { Status::NotSupported, {} };
        if (!picture.isNull())
            return { Status::Ok, picture };
        QImage image(fitThumbnailSize(QSize(400, 300), box, true), QImage::Format_RGB32);
        image.fill(colour);
        return { Status::Ok, image };
    }
    int calls = 0;
    QSize lastBox;
    bool readable = true;
    QRgb colour = qRgb(200, 30, 30);
    QImage picture; // when set, given as it is
};

constexpr QRgb kCached = 0xff1e1ec8; // the colour of the entries the tests write as a file manager would

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void setTime(const QString& path, time_t when)
{
    const struct utimbuf t {
        when, when
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &t), 0);
}

class ThumbnailStoreTest : public ::testing::Test {
protected:
    test::TempTree tree;
    ThumbnailStore store { tree.path("cache/thumbnails") };
    FakeDecoder decoder;
    StoredThumbnailSource source { decoder, store };
    QString photo = tree.write("photos/IMG 0001.jpg", "photo bytes");

    // An entry as the desktop's file manager writes it.
    void writeEntry(const QString& folder, const QString& uri, const QString& mtime, const QString& size,
        QSize pictureSize = QSize(128, 96))
    {
        QImage entry(pictureSize, QImage::Format_RGB32);
        entry.fill(kCached);
        entry.setText("Thumb::URI", uri);
        entry.setText("Thumb::MTime", mtime);
        if (!size.isNull())
            entry.setText("Thumb::Size", size);
        const QString path = store.entryPath(folder, photo);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(entry.save(path, "PNG"));
    }
    QString uri() const { return QString::fromUtf8(ThumbnailStore::fileUri(photo)); }
    QString mtime() const { return QString::number(thumbnailStampOf(photo).mtime); }
    QString size() const { return QString::number(thumbnailStampOf(photo).size); }
};

TEST(ThumbnailStoreNames, EntriesAreNamedByTheMd5OfTheFileUriEscapedAsTheFileManagersDo)
{
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        { "/home/jens/photos/me.png", "file:///home/jens/photos/me.png" },
        { "/p/IMG 1.jpg", "file:///p/IMG%201.jpg" },
        { "/p/\xc3\xbc.jpg", "file:///p/%C3%BC.jpg" },
        { "/p/a#b;c[1]%?.jpg", "file:///p/a%23b%3Bc%5B1%5D%25%3F.jpg" },
        { "/p/it's(1)+&=@,$!~*_-.jpg", "file:///p/it's(1)+&=@,$!~*_-.jpg" },
        { "/p//x/../y.jpg", "file:///p/y.jpg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailStore::fileUri(QString::fromUtf8(c.path)), QByteArray(c.uri)) << c.path;

    // The standard's own example.
    ThumbnailStore store("/cache/thumbnails");
    EXPECT_EQ(store.entryPath("normal", "/home/jens/photos/me.png"),
        "/cache/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(ThumbnailStore::tierFor(QSize(96, 96)), 128);
    EXPECT_EQ(ThumbnailStore::tierFor(QSize(160, 120)), 256);
    EXPECT_EQ(ThumbnailStore::tierFor(QSize(300, 200)), 0);
}

TEST_F(ThumbnailStoreTest, OnlyAnEntryForThisFileInItsPresentStateStandsForIt)
{
    const QString earlier = QString::number(mtime().toLongLong() - 1);
    const QString larger = QString::number(size().toLongLong() + 1);
    const struct {
        const char* what;
        const char* folder;
        QString uri, mtime, size;
        QSize picture;
        bool used;
    } cases[] = {
        { "normal entry", "normal", uri(), mtime(), size(), QSize(128, 96), true },
        { "without the optional size", "normal", uri(), mtime(), QString(), QSize(128, 96), true },
        { "large entry, scaled down", "large", uri(), mtime(), size(), QSize(256, 192), true },
        { "file written since", "normal", uri(), earlier, size(), QSize(128, 96), false },
        { "same time, other size", "normal", uri(), mtime(), larger, QSize(128, 96), false },
        { "another file's entry", "normal", uri() + "x", mtime(), size(), QSize(128, 96), false },
        { "no time", "normal", uri(), QString(""), size(), QSize(128, 96), false },
        { "larger than its folder allows", "normal", uri(), mtime(), size(), QSize(200, 150), false },
        { "a time with a fraction", "normal", uri(), mtime() + ".25", size(), QSize(128, 96), true },
        { "a time of 1e300", "normal", uri(), "1e300", size(), QSize(128, 96), false },
        { "a time of nan", "normal", uri(), "nan", size(), QSize(128, 96), false },
        { "a time in hexadecimal", "normal", uri(), "0x" + QString::number(mtime().toLongLong(), 16), size(),
            QSize(128, 96), false },
        { "a size that is no number", "normal", uri(), mtime(), "11abc", QSize(128, 96), false },
        { "a negative size", "normal", uri(), mtime(), "-" + size(), QSize(128, 96), false },
    };
    for (const auto& c : cases) {
        QDir(tree.path("cache")).removeRecursively();
        writeEntry(c.folder, c.uri, c.mtime, c.size, c.picture);
        decoder.calls = 0;
        const ThumbnailResult r = source.extract(photo, QSize(96, 96), true);
        ASSERT_EQ(r.status, Status::Ok) << c.what;
        EXPECT_EQ(r.image.size(), QSize(96, 72)) << c.what;
        EXPECT_EQ(r.image.pixel(10, 10), c.used ? kCached : decoder.colour) << c.what;
        EXPECT_EQ(decoder.calls, c.used ? 0 : 1) << c.what;
        if (!c.used) {
            // The decoder was asked for the cache's size, and its picture replaced the entry.
            EXPECT_EQ(decoder.lastBox, QSize(128, 128)) << c.what;
            store.flush();
            const QImage entry(store.entryPath("normal", photo));
            EXPECT_EQ(entry.size(), QSize(128, 96)) << c.what;
            EXPECT_EQ(entry.pixel(10, 10), decoder.colour) << c.what;
        }
    }
    // A broken entry is a missing one.
    QDir(tree.path("cache")).removeRecursively();
    tree.write("cache/thumbnails/normal/" + QFileInfo(store.entryPath("normal", photo)).fileName(), "not a png");
    decoder.calls = 0;
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).image.pixel(10, 10), decoder.colour);
    EXPECT_EQ(decoder.calls, 1);
}

TEST_F(ThumbnailStoreTest, AThumbnailIsWrittenPrivatelyUnderATemporaryNameAndRenamed)
{
    const mode_t oldMask = ::umask(0);
    const bool put
        = store.put(photo, thumbnailStampOf(photo), 128, decoder.extract(photo, QSize(128, 128), true).image);
    ::umask(oldMask);
    ASSERT_TRUE(put);
    const QString entry = store.entryPath("normal", photo);
    QImageReader reader(entry);
    const QImage written = reader.read();
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(128, 96));
    EXPECT_EQ(written.text("Thumb::URI"), uri());
    EXPECT_EQ(written.text("Thumb::MTime"), mtime());
    EXPECT_EQ(written.text("Thumb::Size"), size());
    // The keys are plain tEXt chunks, as the standard names them.
    const QByteArray bytes = test::TempTree::read(entry);
    EXPECT_TRUE(bytes.contains(QByteArray("tEXtThumb::URI") + '\0' + uri().toUtf8()));
    EXPECT_TRUE(bytes.contains(QByteArray("tEXtThumb::MTime") + '\0' + mtime().toUtf8()));
    EXPECT_TRUE(bytes.contains(QByteArray("tEXtThumb::Size") + '\0' + size().toUtf8()));
    EXPECT_FALSE(bytes.contains("zTXt") || bytes.contains("iTXt"));
    EXPECT_EQ(modeOf(entry), 0600u);
    EXPECT_EQ(modeOf(tree.path("cache")), 0700u);
    EXPECT_EQ(modeOf(tree.path("cache/thumbnails")), 0700u);
    EXPECT_EQ(modeOf(tree.path("cache/thumbnails/normal")), 0700u);

    // A new entry takes the name by a rename: a link to the old one keeps the old bytes, and no
    // temporary file stays behind.
    const QString witness = tree.path("witness.png");
    ASSERT_EQ(::link(QFile::encodeName(entry).constData(), QFile::encodeName(witness).constData()), 0);
    const QByteArray before = test::TempTree::read(entry);
    setTime(photo, 2000000000);
    decoder.colour = qRgb(10, 200, 10);
    ASSERT_EQ(source.extract(photo, QSize(96, 96), true).image.pixel(5, 5), decoder.colour);
    store.flush();
    EXPECT_EQ(test::TempTree::read(witness), before);
    EXPECT_EQ(QImage(entry).text("Thumb::MTime"), "2000000000");
    EXPECT_EQ(
        QDir(tree.path("cache/thumbnails/normal")).entryList(QDir::Files), QStringList { QFileInfo(entry).fileName() });

    // Boxes up to 256 use the large folder; beyond, nothing is kept and the box goes to the decoder.
    ASSERT_EQ(source.extract(photo, QSize(200, 150), true).image.size(), QSize(200, 150));
    store.flush();
    EXPECT_EQ(QImage(store.entryPath("large", photo)).size(), QSize(256, 192));
    decoder.calls = 0;
    EXPECT_EQ(source.extract(photo, QSize(160, 120), false).image.size(), QSize(160, 120));
    EXPECT_EQ(decoder.calls, 0);
    source.extract(photo, QSize(400, 400), true);
    EXPECT_EQ(decoder.lastBox, QSize(400, 400));
    EXPECT_FALSE(QFileInfo::exists(store.entryPath("x-large", photo)));
}

TEST_F(ThumbnailStoreTest, AFileTheDecodersCannotReadGetsAFailureEntryUntilItChanges)
{
    decoder.readable = false;
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).status, Status::NotSupported);
    store.flush();
    const QString fail = store.entryPath(store.failFolder(), photo);
    ASSERT_TRUE(store.failFolder().startsWith("fail/Quorvantelmisk"));
    const QImage entry(fail);
    ASSERT_FALSE(entry.isNull());
    EXPECT_EQ(entry.text("Thumb::URI"), uri());
    EXPECT_EQ(entry.text("Thumb::MTime"), mtime());
    EXPECT_EQ(modeOf(fail), 0600u);
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).status, Status::NotSupported);
    EXPECT_EQ(decoder.calls, 1);

    // A new version of the file is tried again.
    decoder.readable = true;
    setTime(photo, 2000000000);
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).status, Status::Ok);
    EXPECT_EQ(decoder.calls, 2);

    // A missing file leaves no entry.
    decoder.readable = false;
    const QString gone = tree.path("photos/gone.jpg");
    EXPECT_EQ(source.extract(gone, QSize(96, 96), true).status, Status::NotSupported);
    store.flush();
    EXPECT_FALSE(QFileInfo::exists(store.entryPath(store.failFolder(), gone)));
}

TEST_F(ThumbnailStoreTest, ForgettingAPhotoRemovesEveryEntryEvenOneStillBeingWritten)
{
    writeEntry("large", uri(), QString::number(mtime().toLongLong() - 1), size(), QSize(256, 192));
    // On the user-interface thread the new entry is handed to the writer thread.
    source.extract(photo, QSize(96, 96), true);
    ASSERT_TRUE(store.putFailure(photo, thumbnailStampOf(photo)));
    store.forget(photo);
    for (const QString& folder : { QString("normal"), QString("large"), store.failFolder() })
        EXPECT_FALSE(QFileInfo::exists(store.entryPath(folder, photo))) << folder.toStdString();
}

// A JPEG of no pixels whose EXIF block gives the orientation, in Intel or Motorola byte order.
QByteArray jpegWithOrientation(int orientation, bool intel)
{
    return QByteArray("\xff\xd8", 2) + test::orientationSegment(orientation, intel) + QByteArray("\xff\xd9", 2);
}

// A picture of 4 x 2 pixels, each of its own colour.
QImage pixelsApart()
{
    QImage raw(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            raw.setPixel(x, y, qRgb(40 * x, 100 * y, 7));
    return raw;
}

// Entries stand upright by the photo's EXIF orientation, as the standard asks, so the file manager
// shows them so; the list shows the photo's stored pixels whichever program wrote the entry.
TEST_F(ThumbnailStoreTest, EntriesStandUprightAndTheListShowsTheStoredPixelsEitherWay)
{
    const QImage raw = pixelsApart();
    decoder.picture = raw;
    const int W = 4, H = 2;
    // The upright picture's pixel (x, y) as the raw one of each orientation.
    const std::function<QPoint(int, int)> upright[9] = {
        {},
        [](int x, int y) { return QPoint(x, y); },
        [&](int x, int y) { return QPoint(W - 1 - x, y); },
        [&](int x, int y) { return QPoint(W - 1 - x, H - 1 - y); },
        [&](int x, int y) { return QPoint(x, H - 1 - y); },
        [](int x, int y) { return QPoint(y, x); },
        [&](int x, int y) { return QPoint(y, H - 1 - x); },
        [&](int x, int y) { return QPoint(W - 1 - y, H - 1 - x); },
        [&](int x, int y) { return QPoint(W - 1 - y, x); },
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool intel : { true, false }) {
            SCOPED_TRACE(orientation);
            QDir(tree.path("cache")).removeRecursively();
            tree.write("photos/IMG 0001.jpg", jpegWithOrientation(orientation, intel));
            decoder.calls = 0;
            EXPECT_EQ(source.extract(photo, QSize(96, 96), true).image, raw);
            store.flush();
            const QImage entry(store.entryPath("normal", photo));
            ASSERT_EQ(entry.size(), orientation >= 5 ? QSize(H, W) : QSize(W, H));
            for (int y = 0; y < entry.height(); ++y)
                for (int x = 0; x < entry.width(); ++x)
                    EXPECT_EQ(entry.pixel(x, y), raw.pixel(upright[orientation](x, y))) << x << "," << y;

            // The entry as a file manager writes it, upright, is shown as the photo's pixels too.
            QImage theirs = entry.convertToFormat(QImage::Format_RGB32);
            theirs.setText("Thumb::URI", uri());
            theirs.setText("Thumb::MTime", mtime());
            ASSERT_TRUE(theirs.save(store.entryPath("normal", photo), "PNG"));
            EXPECT_EQ(source.extract(photo, QSize(96, 96), true).image, raw);
            EXPECT_EQ(decoder.calls, 1);
        }
    }
}

// The orientation is read wherever the segments put the EXIF block, here after a JFIF segment of
// nearly 20 KB (legal, with a thumbnail of its own), for the entry written and for the one found.
TEST_F(ThumbnailStoreTest, AnEntryStandsUprightWhenTheExifBlockFollowsALargeSegment)
{
    const QImage raw = pixelsApart();
    decoder.picture = raw;
    const int length = 19938;
    const QByteArray app0 = QByteArray("\xff\xe0", 2) + char(length >> 8) + char(length & 255)
        + QByteArray("JFIF\0\1\2\0\0\1\0\1\x50\x1e", 14) + QByteArray(length - 16, '\x80');
    tree.write("photos/IMG 0001.jpg",
        QByteArray("\xff\xd8", 2) + app0 + test::orientationSegment(6, false) + QByteArray("\xff\xd9", 2));
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).image, raw);
    store.flush();
    EXPECT_EQ(QImage(store.entryPath("normal", photo)).convertToFormat(QImage::Format_RGB32),
        raw.transformed(QTransform().rotate(90)));
    EXPECT_EQ(source.extract(photo, QSize(96, 96), true).image, raw);
    EXPECT_EQ(decoder.calls, 1);
}

// The tag is found in a head that cuts the EXIF block (a camera's preview makes it long); a value
// outside 1 to 8 or a head that ends before the tag gives 1.
TEST(JpegOrientation, IsReadFromTheFirstIfdOfTheHead)
{
    QByteArray photo = jpegWithOrientation(6, true);
    const int length = 2 + photo.size() - 6 + 40000; // the block as if a preview followed
    photo[4] = char(length >> 8);
    photo[5] = char(length & 255);
    EXPECT_EQ(jpegExifOrientation(photo), 6);
    EXPECT_EQ(jpegExifOrientation(photo.first(photo.size() - 10)), 1);
    EXPECT_EQ(jpegExifOrientation(jpegWithOrientation(9, false)), 1);
    EXPECT_EQ(jpegExifOrientation(jpegWithOrientation(8, false)), 8);
}

TEST(ThumbnailEntryNumbers, OnlyDigitsAreAWholeNumber)
{
    EXPECT_EQ(parseThumbnailNumber("1700000000", false), 1700000000);
    EXPECT_EQ(parseThumbnailNumber("1700000000.5", true), 1700000000);
    EXPECT_EQ(parseThumbnailNumber("0", false), 0);
    for (const char* bad :
        { "", "1e300", "nan", "inf", "-1", "+1", " 1", "1 ", "1.5", "0x10", "1.", ".5", "99999999999999999999" })
        EXPECT_FALSE(parseThumbnailNumber(bad, QByteArray(bad) != "1.5")) << bad;
}

// A PNG made by hand: every row with the filter rowFilter(y) (5 is none there is), the stream cut
// into IDAT chunks of piece bytes, extra chunks after the header, and one IDAT's CRC spoilt on asking.
struct HandPng {
    int width = 13, height = 9, channels = 3, depth = 8;
    std::function<int(int)> rowFilter = [](int y) { return y % 5; };
    qsizetype piece = 1 << 20;
    QList<QPair<QByteArray, QByteArray>> extra;
    bool badCrc = false;
    bool badEndCrc = false;
    qsizetype cut = 0; // bytes left off the end of the stream
    QByteArray stream; // when set, the image data as it stands
};

QByteArray chunkOf(const QByteArray& type, const QByteArray& data, bool spoil = false)
{
    QByteArray c;
    const auto be = [&](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            c += char(v >> s);
    };
    be(quint32(data.size()));
    const QByteArray body = type + data;
    c += body;
    be(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))) ^ (spoil ? 1 : 0));
    return c;
}

QByteArray handMadePng(const std::function<void(HandPng&)>& change = {})
{
    HandPng h;
    if (change)
        change(h);
    const int bpp = h.channels * h.depth / 8;
    const int stride = h.width * bpp;
    QByteArray filtered, previous(stride, '\0');
    for (int y = 0; y < h.height; ++y) {
        QByteArray row(stride, '\0');
        for (int i = 0; i < stride; ++i)
            row[i] = char((i * 37 + y * 91 + (i * y) % 17) & 255);
        const auto at = [&](const QByteArray& r, int i) { return i < 0 ? 0 : int(uchar(r[i])); };
        const int filter = h.rowFilter(y);
        filtered += char(filter);
        for (int i = 0; i < stride; ++i) {
            const int a = at(row, i - bpp), b = at(previous, i), c = at(previous, i - bpp);
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted = filter == 1 ? a
                : filter == 2                 ? b
                : filter == 3                 ? (a + b) / 2
                : filter == 4                 ? (pa <= pb && pa <= pc ? a
                                          : pb <= pc                  ? b
                                                                      : c)
                                              : 0;
            filtered += char(at(row, i) - predicted);
        }
        previous = row;
    }
    QByteArray stream(int(compressBound(uLong(filtered.size()))), '\0');
    uLongf made = uLongf(stream.size());
    compress(reinterpret_cast<Bytef*>(stream.data()), &made, reinterpret_cast<const Bytef*>(filtered.data()),
        uLong(filtered.size()));
    stream.truncate(qsizetype(made) - h.cut);
    if (!h.stream.isEmpty())
        stream = h.stream;

    QByteArray header;
    for (const quint32 v : { quint32(h.width), quint32(h.height) })
        for (int s = 24; s >= 0; s -= 8)
            header += char(v >> s);
    header += char(h.depth);
    header += char(h.channels == 3 ? 2 : 6);
    header += QByteArray(3, '\0');
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunkOf("IHDR", header);
    png += chunkOf("tEXt", QByteArray("Thumb::URI\0file:///p.jpg", 25));
    for (const auto& [type, data] : h.extra)
        png += chunkOf(type, data);
    for (qsizetype at = 0; at < stream.size(); at += h.piece)
        png += chunkOf("IDAT", stream.mid(at, h.piece), h.badCrc && at == 0);
    png += chunkOf("IEND", {}, h.badEndCrc);
    return png;
}

// A zlib stream of one block with the fixed codes, written bit by bit, so that it can hold codes
// no encoder makes; its checksum is that of expected.
struct FixedBlock {
    QByteArray bytes = QByteArray("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    void put(quint32 value, int n) // least significant bit first
    {
        for (int i = 0; i < n; ++i) {
            bits |= ((value >> i) & 1) << count;
            if (++count == 8) {
                bytes += char(bits);
                bits = 0;
                count = 0;
            }
        }
    }
    void code(quint32 value, int n) // Huffman codes go most significant bit first
    {
        for (int i = n - 1; i >= 0; --i)
            put((value >> i) & 1, 1);
    }
    void literal(int v) { v < 144 ? code(0x30 + v, 8) : code(0x190 + v - 144, 9); }
    QByteArray finish(const QByteArray& expected)
    {
        code(0, 7); // end of block
        if (count)
            put(0, 8 - count);
        const uLong sum = adler32(1, reinterpret_cast<const Bytef*>(expected.data()), uInt(expected.size()));
        for (int s = 24; s >= 0; s -= 8)
            bytes += char(sum >> s);
        return bytes;
    }
};

// One row of 87 RGB pixels: the filter byte, a byte, then lengthCode read as a copy of 258 bytes of
// it at distance 1 (as 285 is; zlib refuses 286 and 287), then two more.
QByteArray rowWithLengthCode(int lengthCode)
{
    FixedBlock block;
    block.put(1, 1); // last block
    block.put(1, 2); // fixed codes
    block.literal(0);
    block.literal(0x55);
    block.code(0xc0 + lengthCode - 280, 8);
    block.code(0, 5); // distance 1
    block.literal(0x55);
    block.literal(0x55);
    return block.finish(char(0) + QByteArray(261, char(0x55)));
}

// Entries are decoded as libpng decodes them, pixel for pixel and in the same format, whichever way
// the picture reaches the reader.
TEST(ThumbnailEntryPicture, IsThePictureLibpngReads)
{
    QImage noisy(128, 96, QImage::Format_ARGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgba((x * 7) ^ y, (y * 13) & 255, (x * y) & 255, 255 - x));
    const struct {
        const char* name;
        QByteArray png;
        bool decoded;
    } cases[] = {
        { "RGB, every filter", handMadePng(), true },
        { "RGBA, every filter, the stream over small chunks", handMadePng([](HandPng& h) {
             h.width = 31;
             h.height = 11;
             h.channels = 4;
             h.piece = 7;
         }),
            true },
        { "one column", handMadePng([](HandPng& h) {
             h.width = 1;
             h.height = 6;
         }),
            true },
        { "as this program writes it", encodeThumbnailEntry(noisy.convertToFormat(QImage::Format_RGB32), "u", 1, 2, ""),
            true },
        { "with an alpha channel", encodeThumbnailEntry(noisy, "u", 1, 2, ""), true },
        { "a transparent colour", handMadePng([](HandPng& h) {
             h.extra = { { "tRNS", QByteArray(6, '\0') } };
         }),
            true },
        { "an unknown filter", handMadePng([](HandPng& h) { h.rowFilter = [](int y) { return y == 4 ? 5 : 1; }; }),
            false },
        { "an image chunk's CRC spoilt", handMadePng([](HandPng& h) { h.badCrc = true; }), false },
        { "the stream cut short", handMadePng([](HandPng& h) {
             h.piece = 40;
             h.cut = 30;
         }),
            false },
    };
    for (const auto& c : cases) {
        QByteArray picture = c.png;
        QBuffer buffer(&picture);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.setAutoTransform(false);
        const QImage libpng = reader.read();
        const std::optional<ThumbnailEntry> entry = parseThumbnailEntry(c.png, 128);
        ASSERT_EQ(entry.has_value(), !libpng.isNull()) << c.name;
        EXPECT_EQ(entry.has_value(), c.decoded) << c.name;
        if (entry) {
            EXPECT_EQ(entry->image.format(), libpng.format()) << c.name;
            EXPECT_TRUE(entry->image == libpng) << c.name;
        }
    }
}

// What libpng itself refuses (Qt's reader may still hand back a picture, so it is not the judge
// here), and 16-bit entries, which Qt's reader leaves partly unwritten with a transparent colour.
TEST(ThumbnailEntryPicture, IsRefusedWhereLibpngRefusesIt)
{
    const auto oneRow = [](HandPng& h) {
        h.width = 87;
        h.height = 1;
    };
    const struct {
        const char* name;
        QByteArray png;
        bool decoded;
    } cases[] = {
        { "length code 285 (the fixture itself)", handMadePng([&](HandPng& h) {
             oneRow(h);
             h.stream = rowWithLengthCode(285);
         }),
            true },
        { "length code 286", handMadePng([&](HandPng& h) {
             oneRow(h);
             h.stream = rowWithLengthCode(286);
         }),
            false },
        { "length code 287", handMadePng([&](HandPng& h) {
             oneRow(h);
             h.stream = rowWithLengthCode(287);
         }),
            false },
        { "the end chunk's CRC spoilt", handMadePng([](HandPng& h) { h.badEndCrc = true; }), false },
        { "a text chunk's CRC spoilt",
            handMadePng([](HandPng& h) { h.extra = { { "tEXt", QByteArray("Comment\0x", 9) } }; })
                .replace(QByteArray("Comment\0x", 9), QByteArray("Comment\0y", 9)),
            false },
        { "an unknown critical chunk", handMadePng([](HandPng& h) { h.extra = { { "QVxx", "x" } }; }), false },
        { "a chunk type that is no name", handMadePng([](HandPng& h) { h.extra = { { "q1xx", "x" } }; }), false },
        { "an unknown ancillary chunk", handMadePng([](HandPng& h) { h.extra = { { "qvXx", "x" } }; }), true },
        { "16-bit RGB", handMadePng([](HandPng& h) { h.depth = 16; }), false },
        { "16-bit RGB with a transparent colour", handMadePng([](HandPng& h) {
             h.depth = 16;
             h.extra = { { "tRNS", QByteArray(6, '\0') } };
         }),
            false },
    };
    for (const auto& c : cases) {
        const std::optional<ThumbnailEntry> entry = parseThumbnailEntry(c.png, 128);
        EXPECT_EQ(entry.has_value(), c.decoded) << c.name;
        if (entry && QByteArrayView(c.name).startsWith("length")) {
            ASSERT_EQ(entry->image.size(), QSize(87, 1)) << c.name;
            for (int x = 0; x < 87; ++x)
                ASSERT_EQ(entry->image.pixel(x, 0), qRgb(0x55, 0x55, 0x55)) << c.name << x;
        }
    }
}

TEST(ThumbnailStoreRotation, ATurnedPhotoKeepsItsTimeButLosesItsCachedThumbnail)
{
    test::TempTree tree;
    const QString photo = tree.path("turn.jpg");
    FIBITMAP* dib = FreeImage_Allocate(64, 48, 24);
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(photo).constData(), 0));
    FreeImage_Unload(dib);
    ThumbnailStore& store = ThumbnailStore::user();
    const ThumbnailStamp before = thumbnailStampOf(photo);
    QImage thumb(64, 48, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    ASSERT_TRUE(store.put(photo, before, 128, thumb));
    ASSERT_FALSE(store.find(photo, before, 128).isNull());
    ASSERT_EQ(jpegRotate90(photo, true), JpegRotateResult::Rotated);
    EXPECT_EQ(thumbnailStampOf(photo).mtime, before.mtime);
    EXPECT_FALSE(QFileInfo::exists(store.entryPath("normal", photo)));
}

} // namespace
} // namespace qv
