/*
 * Identifies photos by size and hash, carries that identity through batch files, and keeps a
 * record of photos that an import renamed. A photo's identity is written as a line before its
 * block; blockIdentity and photoSteps read it back, and stepsLeadTo follows a photo through the
 * turns that change its bytes. The steps have to be in the order they were written, or that chain
 * means nothing. The renaming record lives in the LocalStore of the data folder: markRenamedImport
 * opens an import, appendRenamedPhotos files entries under it, and a second mark ends it. An
 * import still open later is what renamedByCutImport reports.
 */
#include "storage/batch/identity.h"

#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace qv {

namespace {

const QString kPrefix = QStringLiteral("Photo\t");

} // namespace

// Owns the xxHash state, a C object that has to be freed by the library's own call, and keeps the
// library's header out of identity.h.
struct PhotoHasher::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

PhotoHasher::PhotoHasher()
    : m_state(std::make_unique<State>())
{
    // A newly created state is not ready for use; it must be reset before the first update.
    XXH3_64bits_reset(m_state->xxh);
}

// Defined here because the unique_ptr can delete State only where that type is complete.
PhotoHasher::~PhotoHasher() = default;

void PhotoHasher::add(const char* data, qsizetype size)
{
    // A negative size would become a huge count once cast to size_t.
    if (size <= 0)
        return;
    XXH3_64bits_update(m_state->xxh, data, size_t(size));
    m_size += size;
}

PhotoIdentity PhotoHasher::result() const
{
    // Taking the digest leaves the state as it is, so more bytes may be added afterwards.
    return { m_size, XXH3_64bits_digest(m_state->xxh) };
}

PhotoIdentity identityOfBytes(const QByteArray& bytes)
{
    // Gives the same hash as PhotoHasher fed the same bytes in pieces, so identities from memory
    // and from disk can be compared.
    return { bytes.size(), XXH3_64bits(bytes.constData(), size_t(bytes.size())) };
}

std::optional<PhotoIdentity> identityOfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    // Asked of the open descriptor rather than the path, so the file checked is the file read.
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
        // An error midway gives no identity at all, as the hash of the part already read would
        // look like that of another photo.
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
    // Zeros fill the hash up to the sixteen digits identityFromLine insists on: size 5 and hash
    // 0xff give "Photo", tab, "5", tab, "00000000000000ff".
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

bool isIdentityLine(const QString& line)
{
    // Looks at the beginning only, so a line with an unreadable size or hash still counts.
    // blockIdentity needs this to tell a damaged identity from none.
    return line.startsWith(kPrefix);
}

QByteArray withoutIdentityLines(const QByteArray& text)
{
    static const QByteArray prefix = kPrefix.toLatin1();
    static const QByteArray family = QByteArrayLiteral("Family\t");
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(start, end - start);
        // Covers a last line broken off inside the prefix itself, such as "Pho", which the tests
        // for the whole prefix would miss. A last line "CS" is kept, as neither prefix begins with
        // it.
        const bool cutShort
            = end == text.size() && !line.endsWith('\n') && (prefix.startsWith(line) || family.startsWith(line));
        if (!line.startsWith(prefix) && !line.startsWith(family) && !cutShort)
            out += line;
        start = end;
    }
    return out;
}

bool carriesIdentity(BatchCode code)
{
    // These two codes take plain names and no path. DTF does carry an identity, though photoSteps
    // leaves it out.
    return code != BatchCode::DTD && code != BatchCode::NTD;
}

QHash<QString, QString> batchCopyOwners(const QString& batchFile)
{
    QHash<QString, QString> owners;
    QStringList lines;
    if (batchFile.isEmpty() || readBatchLines(batchFile, &lines).result != BatchRead::Result::Ok)
        return owners;
    // Starts after the three header lines and tests every line for a code. Arguments need no
    // skipping, since formatBatchBlock refuses one that reads as a code. CS with "a.jpg" and
    // "x.jpg" records x.jpg as made from a.jpg; a later DTF on x.jpg removes it, and a later CS
    // onto x.jpg replaces its photo.
    for (qsizetype i = 3; i + 1 < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (code == BatchCode::CS && i + 2 < lines.size())
            owners.insert(lines[i + 2], lines[i + 1]);
        else if (code == BatchCode::DTF)
            owners.remove(lines[i + 1]);
    }
    return owners;
}

namespace {

// The blocks a turn looks ahead over for the next blocks about its photo.
constexpr int kLookAhead = 32;

bool isTurnCode(BatchCode code)
{
    return code == BatchCode::RSL || code == BatchCode::RSR;
}

} // namespace

BlockIdentity blockIdentity(const QStringList& lines, qsizetype codeLine)
{
    BlockIdentity out;
    // The first line after the header has index 3, so a block with an identity line has its code
    // at 4 or later. At index 3 the line before is still header.
    if (codeLine > 3 && isIdentityLine(lines[codeLine - 1])) {
        out.photo = identityFromLine(lines[codeLine - 1]);
        out.damaged = !out.photo;
    }
    const auto code = batchCodeFromLine(lines[codeLine]);
    if (!code || !isTurnCode(*code) || !out.photo || codeLine + 1 >= lines.size())
        return out;
    const QString argument = lines[codeLine + 1];
    int blocks = 0;
    for (qsizetype i = codeLine + 2; i + 1 < lines.size() && blocks < kLookAhead; ++i) {
        const auto next = batchCodeFromLine(lines[i]);
        if (!next)
            continue;
        // Blocks about other photos count too, which bounds the search in a long file.
        ++blocks;
        if (lines[i + 1] != argument || !carriesIdentity(*next))
            continue;
        const auto id = isIdentityLine(lines[i - 1]) ? identityFromLine(lines[i - 1]) : std::nullopt;
        if (!id)
            break;
        // Each line names the photo as it was before its own block, so the next block's identity
        // is what this turn made. For RSL with A, RSR with B and DS with C, the first turn gets B
        // and C, and the search stops at DS because it is no turn.
        out.doneAs << *id;
        if (!isTurnCode(*next))
            break;
    }
    return out;
}

QHash<QString, QList<PhotoStep>> photoSteps(const QStringList& batchFiles)
{
    QHash<QString, QList<PhotoStep>> steps;
    for (const QString& file : batchFiles) {
        QStringList lines;
        if (readBatchLines(file, &lines).result != BatchRead::Result::Ok)
            continue;
        // Begins at 4 so that the line before is never a header line. A block without a readable
        // identity adds no step.
        for (qsizetype i = 4; i + 1 < lines.size(); ++i) {
            const auto code = batchCodeFromLine(lines[i]);
            if (!code || !carriesIdentity(*code) || *code == BatchCode::DTF)
                continue;
            if (const auto id = identityFromLine(lines[i - 1]))
                steps[lines[i + 1]] << PhotoStep { *code, *id };
        }
    }
    return steps;
}

// Walks the steps with now as the identity the name should hold. From here = A, the steps RSL with
// A, RSL with B and CS with C move now from A to B to C, so an incoming C gives true. Without the
// CS the answer is false, even for B.
bool stepsLeadTo(const QList<PhotoStep>& steps, const PhotoIdentity& here, const PhotoIdentity& incoming)
{
    bool following = false;
    bool afterTurn = false;
    PhotoIdentity now;
    for (const PhotoStep& step : steps) {
        if (following && !(step.identity == now)) {
            if (afterTurn)
                now = step.identity; // what the turn made
            else
                following = false; // another photo took the name
        }
        // Also takes up the line again after a break, when a later step names here's identity once
        // more.
        if (!following && step.identity == here) {
            following = true;
            now = here;
        }
        if (!following) {
            afterTurn = false;
            continue;
        }
        if (step.code == BatchCode::DS || step.code == BatchCode::MS) {
            following = false;
            afterTurn = false;
            continue;
        }
        afterTurn = isTurnCode(step.code);
    }
    // A turn with no block after it says nothing of what it made.
    return following && !afterTurn && now == incoming;
}

bool isEarlierSelf(const QString& path, const PhotoIdentity& incoming, const QString& argument,
    const QHash<QString, QList<PhotoStep>>& steps)
{
    const auto it = steps.constFind(argument);
    // Looked up first, so a photo without steps is never read from disk just to be hashed.
    if (it == steps.constEnd())
        return false;
    const auto here = identityOfFile(path);
    return here && stepsLeadTo(*it, *here, incoming);
}

QString renamedPhotosPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(LocalStore::fileName());
}

namespace {

// The newest import, when it has not ended: the one the entries written now belong to.
qint64 openImport(LocalStore& store)
{
    // Only the newest row counts: an older import left without its end is no longer found once
    // another has begun. 0 stands for no open import.
    LocalStore::Query q
        = store.query(QStringLiteral("SELECT import, ended FROM renamed_import ORDER BY import DESC LIMIT 1"));
    return q->next() && q->integerAt(1) == 0 ? q->integerAt(0) : 0;
}

} // namespace

bool appendRenamedPhotos(const QString& dataDir, const QList<RenamedPhoto>& photos, bool ofImport)
{
    if (photos.isEmpty())
        return true;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    try {
        // One transaction holds the whole list, and true comes back only after the commit.
        Transaction tx(store->db());
        const qint64 import = ofImport ? openImport(*store) : 0;
        for (const RenamedPhoto& p : photos) {
            LocalStore::Query q
                = store->query(QStringLiteral("INSERT INTO renamed_photo (import, theirs, ours, theirs_name, size, "
                                              "hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
            q->bindInt64(1, import).bind(2, Variant(p.theirs)).bind(3, Variant(p.ours));
            // Stores the last part of the path on its own as well: "sub\a.jpg" gives "a.jpg".
            q->bind(4, Variant(p.theirs.section(u'\\', -1))).bindInt64(5, p.identity.size);
            q->bindInt64(6, storedHash(p.identity.hash)).execute();
        }
        tx.commit();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

bool markRenamedImport(const QString& dataDir, bool begin)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    try {
        if (begin) {
            // The new row becomes the newest, so openImport finds it until the end is marked.
            // Marking an end with no import open changes nothing and still returns true.
            store->query(QStringLiteral("INSERT INTO renamed_import (ended) VALUES (0)"))->execute();
        } else if (const qint64 import = openImport(*store); import > 0) {
            LocalStore::Query q = store->query(QStringLiteral("UPDATE renamed_import SET ended = 1 WHERE import = ?1"));
            q->bindInt64(1, import).execute();
        }
        return true;
    } catch (const AppError&) {
        return false;
    }
}

namespace {

RenamedPhoto renamedRow(Statement& st)
{
    // Expects the columns theirs, ours, size and hash in that order, as the queries here select
    // them. The cast undoes the sign of the stored integer: -1 becomes the hash with all 64 bits
    // set.
    return { st.textAt(0), st.textAt(1), { st.integerAt(2), static_cast<quint64>(st.integerAt(3)) } };
}

} // namespace

QList<RenamedPhoto> renamedByCutImport(const QString& dataDir, bool* openOut)
{
    QList<RenamedPhoto> out;
    LocalStore* store = LocalStore::of(dataDir);
    const qint64 import = store ? openImport(*store) : 0;
    // Set before the early return, so a caller can tell a cut import without entries from no cut
    // import.
    if (openOut)
        *openOut = import > 0;
    if (import <= 0)
        return out;
    LocalStore::Query q = store->query(
        QStringLiteral("SELECT theirs, ours, size, hash FROM renamed_photo WHERE import = ?1 ORDER BY rowid"));
    q->bindInt64(1, import);
    while (q->next())
        out << renamedRow(*q);
    return out;
}

QList<RenamedPhoto> renamedPhotoEntries(const QString& dataDir)
{
    QList<RenamedPhoto> out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out;
    LocalStore::Query q
        = store->query(QStringLiteral("SELECT theirs, ours, size, hash FROM renamed_photo ORDER BY rowid"));
    while (q->next())
        out << renamedRow(*q);
    return out;
}

QMultiHash<QString, QString> readRenamedPhotos(const QString& dataDir)
{
    QMultiHash<QString, QString> out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out;
    LocalStore::Query q
        = store->query(QStringLiteral("SELECT theirs, ours, size, hash FROM renamed_photo ORDER BY rowid"));
    while (q->next()) {
        const RenamedPhoto p = renamedRow(*q);
        // The same pair can be on record many times and goes in once; different names here for one
        // of theirs all stay.
        if (!out.contains(p.theirs, p.ours))
            out.insert(p.theirs, p.ours);
    }
    return out;
}

} // namespace qv
