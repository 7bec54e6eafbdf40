#include "storage/replay/record.h"

#include "storage/local/store.h"

#include <QDir>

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

bool ReplayRecord::turned(const PhotoIdentity& from, const PhotoIdentity& to)
{
    if (!m_store || from == to)
        return true;
    try {
        for (const char* table : { "replay_save", "replay_copy", "replay_tag" }) {
            LocalStore::Query q
                = m_store->query(QStringLiteral("UPDATE %1 SET size = ?3, hash = ?4 WHERE size = ?1 AND hash = ?2")
                                     .arg(QLatin1String(table)));
            q->bindInt64(1, from.size).bindInt64(2, storedHash(from.hash));
            q->bindInt64(3, to.size).bindInt64(4, storedHash(to.hash));
            q->execute();
        }
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace qv
