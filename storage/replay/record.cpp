#include "storage/replay/record.h"

#include "platform/regular_file.h"
#include "storage/batch/file.h"
#include "storage/families/family.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QRegularExpression>

namespace qv {

namespace {

// ?3, ?4: the identity looked for (size -1: none, any row of the name is met). A row without an
// identity is met by the name alone.
const QString kSame = QStringLiteral(" AND (?3 < 0 OR size < 0 OR (size = ?3 AND hash = ?4))");

// ?1 pc, ?2 photo, ?3 and ?4 identity, ?5 and ?6 family and rest, ?7 family ID: each as far as the
// statement uses them.
void bindKeys(Statement& st, const QString& pc, const QString& photo, const std::optional<PhotoIdentity>& identity,
    const QString& a, const QString& b, qint32 id)
{
    const int n = st.parameterCount();
    st.bind(1, Variant(pc));
    if (n >= 2)
        st.bind(2, Variant(photo));
    if (n >= 4)
        st.bindInt64(3, identity ? identity->size : -1).bindInt64(4, identity ? storedHash(identity->hash) : 0);
    if (n >= 6)
        st.bind(5, Variant(a)).bind(6, Variant(b));
    if (n >= 7)
        st.bind(7, Variant::int32(id));
}

} // namespace

ReplayRecord::ReplayRecord(const QString& dataDir)
    : m_store(LocalStore::shared(dataDir))
{
}

QString ReplayRecord::storePath() const
{
    return m_store ? m_store->path() : QString();
}

bool ReplayRecord::begin()
{
    if (!m_store)
        return false;
    try {
        m_store->db().exec(QStringLiteral("BEGIN IMMEDIATE"));
        m_inTransaction = true;
        return true;
    } catch (const AppError&) {
        return false;
    }
}

bool ReplayRecord::commit()
{
    if (!m_store || !m_inTransaction)
        return false;
    m_inTransaction = false;
    try {
        m_store->db().exec(QStringLiteral("COMMIT"));
        return true;
    } catch (const AppError&) {
        rollback();
        return false;
    }
}

void ReplayRecord::rollback()
{
    m_inTransaction = false;
    if (!m_store)
        return;
    try {
        m_store->db().exec(QStringLiteral("ROLLBACK"));
    } catch (const AppError&) {
    }
}

bool ReplayRecord::write(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
    const QString& a, const QString& b, qint32 id)
{
    if (!m_store)
        return false;
    try {
        LocalStore::Query q = m_store->query(sql);
        bindKeys(*q, pc, photo, identity, a, b, id);
        q->execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

bool ReplayRecord::found(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
    const QString& a, const QString& b, qint32 id) const
{
    if (!m_store)
        return false;
    try {
        LocalStore::Query q = m_store->query(sql);
        bindKeys(*q, pc, photo, identity, a, b, id);
        return q->next();
    } catch (const AppError&) {
        return false;
    }
}

bool ReplayRecord::noteSave(const QString& pc, const QString& photo, const Identity& identity)
{
    return write(QStringLiteral("INSERT OR IGNORE INTO replay_save (pc, photo, size, hash) "
                                "VALUES (?1, ?2, ?3, ?4)"),
        pc, photo, identity);
}

bool ReplayRecord::addCopy(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity)
{
    return write(QStringLiteral("INSERT INTO replay_copy (pc, photo, family, rest, size, hash) "
                                "VALUES (?1, ?2, ?5, ?6, ?3, ?4)"),
        pc, photo, identity, family, rest);
}

bool ReplayRecord::addTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    return write(QStringLiteral("INSERT OR IGNORE INTO replay_tag (pc, photo, id, size, hash) "
                                "VALUES (?1, ?2, ?7, ?3, ?4)"),
        pc, photo, identity, {}, {}, id);
}

bool ReplayRecord::dropCopy(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity)
{
    return write(QStringLiteral("DELETE FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 "
                                "AND (?2 = '' OR photo = ?2)")
            + kSame,
        pc, photo, identity, family, rest);
}

bool ReplayRecord::dropTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    return write(QStringLiteral("DELETE FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSame, pc, photo,
        identity, {}, {}, id);
}

bool ReplayRecord::knowsSave(const QString& pc, const QString& photo, const Identity& identity) const
{
    return found(
        QStringLiteral("SELECT 1 FROM replay_save WHERE pc = ?1 AND photo = ?2") + kSame + QStringLiteral(" LIMIT 1"),
        pc, photo, identity);
}

bool ReplayRecord::madeCopy(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity) const
{
    return found(QStringLiteral("SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 AND photo = ?2")
            + kSame + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, family, rest);
}

bool ReplayRecord::madeCopyOfAny(
    const QString& pc, const QString& family, const QString& rest, const Identity& identity) const
{
    return found(QStringLiteral("SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 AND ?2 = ''")
            + kSame + QStringLiteral(" LIMIT 1"),
        pc, {}, identity, family, rest);
}

bool ReplayRecord::addedTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const
{
    return found(QStringLiteral("SELECT 1 FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSame
            + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, {}, {}, id);
}

QStringList ReplayRecord::savesOf(const QString& photo) const
{
    QStringList pcs;
    if (!m_store)
        return pcs;
    try {
        LocalStore::Query q
            = m_store->query(QStringLiteral("SELECT DISTINCT pc FROM replay_save WHERE photo = ?1 ORDER BY pc"));
        q->bind(1, Variant(photo));
        while (q->next())
            pcs << q->textAt(0);
    } catch (const AppError&) {
    }
    return pcs;
}

bool ReplayRecord::mayMissOlderReplays() const
{
    if (!m_store)
        return false;
    try {
        LocalStore::Query q = m_store->query(QStringLiteral("SELECT 1 FROM store_meta WHERE key = 'older replays'"));
        return q->next();
    } catch (const AppError&) {
        return false;
    }
}

bool ReplayRecord::turned(const PhotoIdentity& from, const PhotoIdentity& to)
{
    if (!m_store || from == to)
        return true;
    try {
        // Most turned photos were never replayed here as a save: nothing to write then.
        bool any = false;
        for (const char* table : { "replay_save", "replay_copy", "replay_tag" }) {
            LocalStore::Query q = m_store->query(
                QStringLiteral("SELECT 1 FROM %1 WHERE size = ?1 AND hash = ?2 LIMIT 1").arg(QLatin1String(table)));
            q->bindInt64(1, from.size).bindInt64(2, storedHash(from.hash));
            any = any || q->next();
        }
        if (!any)
            return true;
        Transaction tx(m_store->db());
        for (const char* table : { "replay_save", "replay_copy", "replay_tag" }) {
            LocalStore::Query q
                = m_store->query(QStringLiteral("UPDATE %1 SET size = ?3, hash = ?4 WHERE size = ?1 AND hash = ?2")
                                     .arg(QLatin1String(table)));
            q->bindInt64(1, from.size).bindInt64(2, storedHash(from.hash));
            q->bindInt64(3, to.size).bindInt64(4, storedHash(to.hash));
            q->execute();
        }
        tx.commit();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

namespace {

struct DoneBlock {
    BatchCode code;
    QStringList args;
    std::optional<PhotoIdentity> identity;
    bool ok = false;
};

// The blocks of a processed copy with their outcomes; lines that are no part of a block are passed over.
std::vector<DoneBlock> doneBlocks(const QStringList& lines)
{
    std::vector<DoneBlock> out;
    std::optional<PhotoIdentity> identity;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (isIdentityLine(lines[i])) {
            identity = identityFromLine(lines[i]);
            continue;
        }
        const auto code = batchCodeFromLine(lines[i]);
        if (!code) {
            identity.reset();
            continue;
        }
        const int n = batchArgumentCount(*code);
        if (i + n >= lines.size())
            break;
        DoneBlock b { *code, lines.mid(i + 1, n), identity, false };
        identity.reset();
        i += n;
        while (i + 1 < lines.size() && !lines[i + 1].startsWith(QLatin1String("Results: "))
            && !batchCodeFromLine(lines[i + 1]))
            ++i; // a family line
        if (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1String("Results: "))) {
            b.ok = lines[i + 1] == QLatin1String("Results: ok");
            ++i;
        }
        out.push_back(std::move(b));
    }
    return out;
}

QString untaggedKey(const QString& argument)
{
    const qsizetype cut = argument.lastIndexOf(u'\\');
    return argument.left(cut + 1) + RemoveFamIDs(argument.mid(cut + 1));
}

} // namespace

bool ReplayRecord::rebuildFromDoneCopies(
    const QString& doneDir, const std::function<QString(const QString&)>& familyKey)
{
    if (!m_store)
        return false;
    try {
        {
            LocalStore::Query q
                = m_store->query(QStringLiteral("SELECT value FROM store_meta WHERE key = 'processed copies read'"));
            if (!q->next() || q->textAt(0) != QLatin1String("0"))
                return true;
        }
        if (!begin())
            return false;
        const QDir dir(doneDir);
        // Named by the time they were processed: in that order.
        const QStringList names = dir.entryList({ QStringLiteral("*_Batchfile_*.log") }, QDir::Files, QDir::Name);
        if (!names.isEmpty())
            m_store
                ->query(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES ('older replays', '1')"))
                ->execute();
        for (const QString& name : names) {
            QByteArray bytes;
            if (readRegularFile(dir.filePath(name), 256 << 20, &bytes) != ReadResult::Ok)
                continue;
            const QString title = QFileInfo(name).completeBaseName();
            const QString pc = title.mid(title.lastIndexOf(u'_') + 1);
            const QStringList lines = QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
            const std::vector<DoneBlock> blocks = doneBlocks(lines);
            for (size_t k = 0; k < blocks.size(); ++k) {
                const DoneBlock& b = blocks[k];
                if (b.code != BatchCode::NS)
                    continue;
                const QString key = untaggedKey(b.args[0]);
                QList<qint32> before = allocationTagIds(b.args[0]), after = allocationTagIds(b.args[1]);
                // The copies of a save come before its rename; those of an undo after it.
                size_t first = k;
                while (first > 0 && blocks[first - 1].code == BatchCode::CS && blocks[first - 1].args[0] == b.args[0])
                    --first;
                const bool save = after.size() > before.size() || first < k;
                if (save && b.ok) {
                    noteSave(pc, key, b.identity);
                    for (size_t j = first; j < k; ++j)
                        if (blocks[j].ok)
                            addCopy(pc, key, familyKey(blocks[j].args[1].section(u'\\', 0, 0)),
                                blocks[j].args[1].section(u'\\', 1), blocks[j].identity);
                    for (const qint32 id : std::as_const(after))
                        if (!before.contains(id))
                            addTag(pc, key, id, b.identity);
                } else if (!save) {
                    if (b.ok)
                        for (const qint32 id : std::as_const(before))
                            if (!after.contains(id))
                                dropTag(pc, key, id, b.identity);
                    for (size_t j = k + 1; j < blocks.size() && blocks[j].code == BatchCode::DTF; ++j)
                        if (blocks[j].ok)
                            dropCopy(pc, key, familyKey(blocks[j].args[0].section(u'\\', 0, 0)),
                                blocks[j].args[0].section(u'\\', 1), std::nullopt);
                }
            }
        }
        m_store->query(QStringLiteral("UPDATE store_meta SET value = '1' WHERE key = 'processed copies read'"))
            ->execute();
        return commit();
    } catch (const AppError&) {
        rollback();
        return false;
    }
}

} // namespace qv
