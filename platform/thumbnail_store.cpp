#include "platform/thumbnail_store.h"

#include "platform/jpeg_exif_preview.h"
#include "platform/jpeg_head.h"
#include "platform/regular_file.h"
#include "platform/thumbnail_entry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTransform>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

using Status = ThumbnailResult::Status;

const QString kNormal = QStringLiteral("normal");
const QString kLarge = QStringLiteral("large");

// Bytes a file URI's path keeps as they are, the set GLib's g_filename_to_uri keeps, so that the
// entries the file manager wrote are found under the same names.
bool keptInUri(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("-_.!~*'()/&=:@+$,").contains(char(c));
}

bool makeFolder0700(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
        return QFileInfo(folder).isDir();
    if (errno != ENOENT)
        return false;
    const QString parent = QFileInfo(folder).path();
    if (parent == folder || !makeFolder0700(parent))
        return false;
    return (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) && QFileInfo(folder).isDir();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The entry at file, when it is one for uri in this state; else a null image.
QImage readEntry(const QString& file, const QByteArray& uri, const ThumbnailStamp& stamp, int largest)
{
    QByteArray bytes;
    if (readRegularFile(file, kMaxThumbnailEntryBytes, &bytes) != ReadResult::Ok)
        return {};
    const std::optional<ThumbnailEntry> entry = parseThumbnailEntry(bytes, largest);
    // The size is optional, but where present it must agree.
    if (!entry || entry->uri != uri || entry->mtime != stamp.mtime || (entry->size && *entry->size != stamp.size))
        return {};
    return entry->image;
}

// The picture as it shows upright for a photo of this EXIF orientation, as the cache keeps it;
// with back, the turn undone (the list shows a photo's pixels as they are stored).
QImage oriented(const QImage& image, int orientation, bool back)
{
    const auto turned = [&](int degrees) { return image.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return turned(180);
    case 4:
        return image.mirrored(false, true);
    case 5: // the transposition is its own undoing, as is 7's
        return turned(90).mirrored(true, false);
    case 6:
        return turned(back ? 270 : 90);
    case 7:
        return turned(90).mirrored(false, true);
    case 8:
        return turned(back ? 90 : 270);
    default:
        return image;
    }
}

// The EXIF orientation of a JPEG photo; 1 for any other file. The tag sits in the first IFD, within
// the first few hundred bytes of the EXIF block, which the segments before it may put far in.
int photoOrientation(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 1;
    QByteArray head;
    if (!readJpegHead(file, &head, 8 * 1024) || head.size() < 4 || uchar(head[0]) != 0xff || uchar(head[1]) != 0xd8
        || uchar(head[2]) != 0xff)
        return 1;
    return jpegExifOrientation(head);
}

bool onUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

ThumbnailStamp thumbnailStampOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return { qint64(st.st_mtim.tv_sec), qint64(st.st_size) };
}

ThumbnailStore::ThumbnailStore(QString root)
    : m_root(std::move(root))
{
    m_writer.setMaxThreadCount(1);
}

ThumbnailStore::~ThumbnailStore()
{
    flush();
}

int ThumbnailStore::tierFor(QSize box)
{
    const int side = std::max(box.width(), box.height());
    return side <= 0 ? 0 : side <= 128 ? 128 : side <= 256 ? 256 : 0;
}

QByteArray ThumbnailStore::fileUri(const QString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QByteArray uri("file://");
    uri.reserve(7 + native.size() * 3);
    for (const char ch : native) {
        const auto c = uchar(ch);
        if (keptInUri(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

QString ThumbnailStore::root() const
{
    if (!m_root.isEmpty())
        return m_root;
    QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/thumbnails");
}

QString ThumbnailStore::failFolder() const
{
    const QString version = QCoreApplication::applicationVersion();
    const QString name = QCoreApplication::applicationName();
    return QStringLiteral("fail/") + (version.isEmpty() ? name : name + QLatin1Char('-') + version);
}

QString ThumbnailStore::entryPath(const QString& folder, const QString& path) const
{
    const QByteArray md5 = QCryptographicHash::hash(fileUri(path), QCryptographicHash::Md5).toHex();
    return root() + QLatin1Char('/') + folder + QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage ThumbnailStore::find(const QString& path, const ThumbnailStamp& stamp, int tier) const
{
    if (stamp.mtime < 0 || tier <= 0)
        return {};
    const QByteArray uri = fileUri(path);
    if (tier <= 128) {
        QImage entry = readEntry(entryPath(kNormal, path), uri, stamp, 128);
        if (!entry.isNull())
            return entry;
    }
    return tier <= 256 ? readEntry(entryPath(kLarge, path), uri, stamp, 256) : QImage();
}

bool ThumbnailStore::failed(const QString& path, const ThumbnailStamp& stamp) const
{
    return stamp.mtime >= 0 && !readEntry(entryPath(failFolder(), path), fileUri(path), stamp, 128).isNull();
}

bool ThumbnailStore::write(const QString& folder, const QString& path, const ThumbnailStamp& stamp, const QImage& image)
{
    if (stamp.mtime < 0 || image.isNull())
        return false;
    const QByteArray png = encodeThumbnailEntry(
        image, fileUri(path), stamp.mtime, stamp.size, QCoreApplication::applicationName().toUtf8());
    if (png.isEmpty())
        return false;
    const QString target = entryPath(folder, path);
    if (!makeFolder0700(QFileInfo(target).path()))
        return false;
    const QByteArray native = QFile::encodeName(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray temp = native + '.' + QByteArray::number(::getpid()) + '.'
            + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The mode is set outright: a umask may only have taken bits away, but be sure of 0600.
        const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, png);
        const bool closed = ::close(fd) == 0;
        // Replacing the old entry is the point of the rename; an empty folder in its place goes.
        if (written && closed
            && (::rename(temp.constData(), native.constData()) == 0
                || (errno == EISDIR && ::rmdir(native.constData()) == 0
                    && ::rename(temp.constData(), native.constData()) == 0)))
            return true;
        ::unlink(temp.constData());
        return false;
    }
    return false;
}

bool ThumbnailStore::put(const QString& path, const ThumbnailStamp& stamp, int tier, const QImage& thumbnail)
{
    if (tier != 128 && tier != 256)
        return false;
    if (thumbnail.width() > tier || thumbnail.height() > tier)
        return false;
    return write(tier == 128 ? kNormal : kLarge, path, stamp, thumbnail);
}

bool ThumbnailStore::putFailure(const QString& path, const ThumbnailStamp& stamp)
{
    QImage empty(1, 1, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    return write(failFolder(), path, stamp, empty);
}

void ThumbnailStore::putLater(const QString& path, const ThumbnailStamp& stamp, int tier, const QImage& thumbnail)
{
    m_writer.start([this, path, stamp, tier, thumbnail] {
        if (thumbnail.isNull())
            putFailure(path, stamp);
        else
            put(path, stamp, tier, thumbnail);
    });
}

void ThumbnailStore::flush()
{
    m_writer.waitForDone();
}

void ThumbnailStore::stopWrites()
{
    m_writer.clear();
    m_writer.waitForDone();
}

void ThumbnailStore::forget(const QString& path)
{
    flush();
    for (const QString& folder :
        { kNormal, kLarge, QStringLiteral("x-large"), QStringLiteral("xx-large"), failFolder() })
        ::unlink(QFile::encodeName(entryPath(folder, path)).constData());
}

ThumbnailStore& ThumbnailStore::user()
{
    static ThumbnailStore store;
    return store;
}

ThumbnailSource& ThumbnailSource::real()
{
    static StoredThumbnailSource source(decoder(), ThumbnailStore::user());
    return source;
}

StoredThumbnailSource::StoredThumbnailSource(ThumbnailSource& decoder, ThumbnailStore& store)
    : m_decoder(decoder)
    , m_store(store)
{
}

ThumbnailResult StoredThumbnailSource::extract(const QString& path, QSize box, bool keepAspect)
{
    const int tier = ThumbnailStore::tierFor(box);
    const ThumbnailStamp stamp = thumbnailStampOf(path);
    // The cache's own files are not thumbnailed into it.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (tier == 0 || stamp.mtime < 0 || absolute.startsWith(m_store.root() + QLatin1Char('/')))
        return m_decoder.extract(path, box, keepAspect);
    const auto fitted = [&](const QImage& picture) { return fittedThumbnail(picture, box, keepAspect); };

    // Entries stand upright, whichever program wrote them; the list shows the stored pixels.
    const QImage stored = m_store.find(absolute, stamp, tier);
    if (!stored.isNull())
        return fitted(oriented(stored, photoOrientation(path), true));
    if (m_store.failed(absolute, stamp))
        return { Status::NotSupported, {} };

    ThumbnailResult made = m_decoder.extract(path, QSize(tier, tier), true);
    const bool later = onUserInterfaceThread();
    if (made.status == Status::Ok && !made.image.isNull()) {
        const QImage upright = oriented(made.image, photoOrientation(path), false);
        later ? m_store.putLater(absolute, stamp, tier, upright) : void(m_store.put(absolute, stamp, tier, upright));
        return fitted(made.image);
    }
    // Only a file the decoders could open but not read: one it cannot open may become readable
    // without a new last-write time (its permissions changed).
    if (QFile(path).open(QIODevice::ReadOnly))
        later ? m_store.putLater(absolute, stamp, tier, {}) : void(m_store.putFailure(absolute, stamp));
    return made;
}

} // namespace qv
