/*
 * Ties batch blocks to the exact photo they mean, by size and XXH3 hash. The identity is computed
 * from bytes or a file, written as a text line and parsed back from it. ReplayPhotoCheck compares
 * such an identity with the file found here: before() gives the verdict ahead of a block, and
 * after() records what the block did, which later verdicts depend on. The refused and failed paths
 * it gathers last as long as the object and also feed the closing lists.
 */
#include "storage/batch_identity.h"

#include "storage/batch_file.h"
#include "storage/batch_read.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace qv {

namespace {

const QString kPrefix = QStringLiteral("Photo\t");

struct StatInfo {
    qint64 size = -1;
    qint64 modified = 0;
};

// Follows links and gives nothing for a folder, pipe or device. The time is in nanoseconds, so two
// changes within one second can be told apart.
std::optional<StatInfo> statFile(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StatInfo { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

} // namespace

struct PhotoHasher::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

PhotoHasher::PhotoHasher()
    : m_state(std::make_unique<State>())
{
    XXH3_64bits_reset(m_state->xxh);
}

// Defined here because the unique_ptr needs the complete State to delete it.
PhotoHasher::~PhotoHasher() = default;

void PhotoHasher::add(const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    XXH3_64bits_update(m_state->xxh, data, size_t(size));
    m_size += size;
}

// Taking the digest leaves the state as it is, so more bytes can be added afterwards.
PhotoIdentity PhotoHasher::result() const
{
    return { m_size, XXH3_64bits_digest(m_state->xxh) };
}

// The one-shot hash equals the streamed one for the same bytes, so this result can be compared
// with that of PhotoHasher.
PhotoIdentity identityOfBytes(const QByteArray& bytes)
{
    return { bytes.size(), XXH3_64bits(bytes.constData(), size_t(bytes.size())) };
}

std::optional<PhotoIdentity> identityOfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    // Checks the open descriptor, not the path, so the file tested is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    PhotoHasher hasher;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error discards the hash, which would cover only the first part of the photo.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        hasher.add(buffer.data(), n);
    }
    ::close(fd);
    return ok ? std::optional<PhotoIdentity>(hasher.result()) : std::nullopt;
}

QString identityLine(const PhotoIdentity& identity)
{
    // The hash is padded to 16 hex digits, the length identityFromLine insists on: size 5 and hash
    // 0xab give "Photo", tab, "5", tab, "00000000000000ab".
    return kPrefix + QString::number(identity.size) + u'\t'
        + QStringLiteral("%1").arg(identity.hash, 16, 16, QLatin1Char('0'));
}

std::optional<PhotoIdentity> identityFromLine(const QString& line)
{
    if (!line.startsWith(kPrefix))
        return std::nullopt;
    const QStringList parts = line.mid(kPrefix.size()).split(u'\t');
    if (parts.size() != 2 || parts[1].size() != 16)
        return std::nullopt;
    bool sizeOk = false, hashOk = false;
    const PhotoIdentity id { parts[0].toLongLong(&sizeOk), parts[1].toULongLong(&hashOk, 16) };
    if (!sizeOk || !hashOk || id.size < 0)
        return std::nullopt;
    return id;
}

// Tests the prefix alone, so a damaged identity line is still recognised as one although
// identityFromLine gives nothing for it.
bool isIdentityLine(const QString& line)
{
    return line.startsWith(kPrefix);
}

QByteArray withoutIdentityLines(const QByteArray& text)
{
    static const QByteArray prefix = kPrefix.toLatin1();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(start, end - start);
        // A last piece without LF that is only a beginning of the prefix, such as "Pho", is
        // dropped as well: "a\nPho" becomes "a\n".
        const bool cutShort = end == text.size() && !line.endsWith('\n') && prefix.startsWith(line);
        if (!line.startsWith(prefix) && !cutShort)
            out += line;
        start = end;
    }
    return out;
}

// DTD and NTD name family folders, not a photo.
bool carriesIdentity(BatchCode code)
{
    return code != BatchCode::DTD && code != BatchCode::NTD;
}

QHash<QString, QString> batchCopyOwners(const QString& batchFile)
{
    QHash<QString, QString> owners;
    QStringList lines;
    if (batchFile.isEmpty() || readBatchLines(batchFile, &lines).result != BatchRead::Result::Ok)
        return owners;
    // The first three lines are the header. A CS is followed by the photo and then the copy, a DTF
    // by the copy alone.
    for (qsizetype i = 3; i + 1 < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (code == BatchCode::CS && i + 2 < lines.size())
            owners.insert(lines[i + 2], lines[i + 1]);
        else if (code == BatchCode::DTF)
            owners.remove(lines[i + 1]);
    }
    return owners;
}

bool ReplayPhotoCheck::isOther(const QString& path, const PhotoIdentity& identity)
{
    const auto st = statFile(path);
    if (!st)
        return false; // not here: the block's own rules apply
    // A different size settles it without reading the file.
    if (st->size != identity.size)
        return true;
    Known& k = m_known[path];
    // A new entry has size -1, which no file matches, so the first check always reads. A missing
    // identity forces another read, so a photo that was unreadable once gets a new chance.
    if (k.size != st->size || k.modified != st->modified || !k.identity) {
        k = { st->size, st->modified, identityOfFile(path) };
        if (!k.identity)
            return false; // unreadable: the operation itself fails or succeeds as before
    }
    return !(*k.identity == identity);
}

ReplayPhotoCheck::Verdict ReplayPhotoCheck::before(
    BatchCode code, const QString& path, const QString& renamed, const std::optional<PhotoIdentity>& identity)
{
    // A path refused once stays refused, even for a block without an identity, and its file is not
    // read again.
    if (m_refused.contains(path) || (identity && isOther(path, *identity))) {
        m_refused.insert(path);
        // Later blocks name the photo by its new name, so that name is refused too.
        if (!renamed.isEmpty())
            m_refused.insert(renamed);
        m_others.add(path);
        return Verdict::OtherPhoto;
    }
    // Only the rename is held back; other blocks about the photo still get Go.
    if (code == BatchCode::NS && m_copyFailed.contains(path)) {
        m_untagged.add(path);
        return Verdict::CopyFailed;
    }
    return Verdict::Go;
}

void ReplayPhotoCheck::after(BatchCode code, const QString& path, bool failed)
{
    // Done even when the turn failed, since the file may have changed anyway.
    if (code == BatchCode::RSL || code == BatchCode::RSR)
        m_known.remove(path); // turned: read again at the next check
    if (code == BatchCode::CS && failed)
        m_copyFailed.insert(path);
}

// count covers every distinct path, while kept stops at 50. With 60 paths and shown at 15, text()
// gives 15 lines and "and 45 more".
void ReplayPhotoCheck::Listed::add(const QString& argument)
{
    if (seen.contains(argument))
        return;
    seen.insert(argument);
    ++count;
    if (kept.size() < 50)
        kept << argument;
}

QString ReplayPhotoCheck::Listed::text(int shown) const
{
    QStringList out = kept.mid(0, shown);
    if (count > out.size())
        out << QStringLiteral("and %1 more").arg(count - out.size());
    return out.join(u'\n');
}

QString ReplayPhotoCheck::listText(int shown) const
{
    QStringList parts;
    if (m_others.count > 0)
        parts << QStringLiteral("These photos here are other photos than the ones of the same name the batchfiles "
                                "mean, so nothing was done with them:\n")
                + m_others.text(shown);
    if (m_untagged.count > 0)
        parts << QStringLiteral("These photos were not renamed because a copy of them failed here:\n")
                + m_untagged.text(shown);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace qv
