/*
 * Examines and reads files while refusing whatever is not a regular file. The path queries use
 * lstat, which sees a link itself and not its target. Reading goes through openRegularFile(),
 * which checks the opened descriptor, and then applies the size limit twice: to the reported size
 * before reading and to the bytes received while reading.
 */
#include "platform/regular_file.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

qint64 sizeOf(const struct stat& st)
{
    // st_blocks counts units of 512 bytes: a 1-byte file holding 8 blocks counts as 4096, so it is
    // too large for a limit of 1000.
    return std::max<qint64>(qint64(st.st_size), qint64(st.st_blocks) * 512);
}

} // namespace

bool isRegularFile(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 regularFileSize(const QString& path)
{
    struct stat st { };
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return sizeOf(st);
}

ReadResult openRegularFile(const QString& path, QFile& file)
{
    if (path.isEmpty())
        return ReadResult::Missing;
    // O_NONBLOCK keeps a pipe without a writer from stalling the open; O_NOFOLLOW makes a link in
    // the last part fail with ELOOP.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        return errno == ELOOP ? ReadResult::NotRegular : ReadResult::Unreadable;
    }
    struct stat st { };
    // Checked on the descriptor, not the path, so the file examined is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotRegular;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here on file owns fd; only when this open fails must it be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    return ReadResult::Ok;
}

ReadResult readRegularFile(const QString& path, qint64 maxBytes, QByteArray* out)
{
    out->clear();
    QFile file;
    const ReadResult opened = openRegularFile(path, file);
    if (opened != ReadResult::Ok)
        return opened;
    struct stat st { };
    if (::fstat(file.handle(), &st) != 0)
        return ReadResult::Unreadable;
    if (sizeOf(st) > maxBytes)
        return ReadResult::TooLarge;
    out->reserve(qsizetype(st.st_size));
    constexpr qint64 kBlock = 1 << 16;
    while (true) {
        // Asks for up to one byte past the limit: with maxBytes 100, a 101st byte shows that the
        // file grew.
        const QByteArray block = file.read(std::min<qint64>(kBlock, maxBytes + 1 - out->size()));
        if (block.isEmpty())
            break;
        *out += block;
        if (out->size() > maxBytes) {
            out->clear();
            return ReadResult::TooLarge;
        }
    }
    // An empty block means the end or an error; after an error the partial data is dropped.
    if (file.error() != QFileDevice::NoError) {
        out->clear();
        return ReadResult::Unreadable;
    }
    return ReadResult::Ok;
}

QString readResultText(ReadResult result, qint64 maxBytes)
{
    switch (result) {
    case ReadResult::Ok:
        return {};
    case ReadResult::Missing:
        return QStringLiteral("the file is not there");
    case ReadResult::NotRegular:
        return QStringLiteral("it is not a regular file");
    case ReadResult::TooLarge:
        return QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
    case ReadResult::Unreadable:
        return QStringLiteral("it could not be read");
    }
    return {};
}

} // namespace qv
