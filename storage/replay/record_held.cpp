/*
 * Ties a PC, a photo name and an id to an optional size and hash in replay_held, beside the like
 * rows of replay_tag. noteHeld adds a row and dropHeld removes it, while the look-ups call
 * settleFor first and then accept a row from either table. leaveToHolders turns other PCs' held
 * rows into replay_tag rows, and forgetFiling clears a photo and id from both.
 */
#include "storage/local/store.h"
#include "storage/replay/record.h"

#include "platform/app_error.h"
#include "platform/variant.h"

namespace qv {

namespace {

// As the record's other look-ups: ?3 and ?4 the identity (size -1: none); a row without one is met by
// the name alone.
const QString kSameHeld = QStringLiteral(" AND (?3 < 0 OR size < 0 OR (size = ?3 AND hash = ?4))");

} // namespace

bool ReplayRecord::noteHeld(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    const QString sql = QStringLiteral("INSERT OR IGNORE INTO replay_held (pc, photo, id, size, hash) "
                                       "VALUES (?1, ?2, ?7, ?3, ?4)");
    // True before the save acts, whatever it comes to: in a batch it waits for the next commit beside
    // the rows planned for the save, which stay planned. A kill before it loses nothing the save's
    // next run does not note again.
    if (m_store && m_batch && m_collecting) {
        Op op { sql, pc, photo, identity, {}, {}, id, std::nullopt };
        // The op is passed here before the move below, which may leave its strings empty.
        note(op);
        m_waiting.push_back(std::move(op));
        return true;
    }
    return write(sql, pc, photo, identity, {}, {}, id);
}

bool ReplayRecord::dropHeld(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    // An identity of size 500 removes the row of size 500 with the same hash and a row of size -1,
    // but not one of size 400. Without an identity, every row of this PC, photo and id goes.
    return write(QStringLiteral("DELETE FROM replay_held WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSameHeld, pc,
        photo, identity, {}, {}, id);
}

bool ReplayRecord::heldByOthers(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const
{
    settleFor(pc, photo, {}, {}, true);
    return found(QStringLiteral("SELECT 1 FROM replay_tag WHERE pc <> ?1 AND photo = ?2 AND id = ?7") + kSameHeld
            + QStringLiteral(" UNION ALL SELECT 1 FROM replay_held WHERE pc <> ?1 AND photo = ?2 AND id = ?7")
            + kSameHeld + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, {}, {}, id);
}

bool ReplayRecord::holdsFiling(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const
{
    settleFor(pc, photo);
    return found(QStringLiteral("SELECT 1 FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSameHeld
            + QStringLiteral(" UNION ALL SELECT 1 FROM replay_held WHERE pc = ?1 AND photo = ?2 AND id = ?7")
            + kSameHeld + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, {}, {}, id);
}

QStringList ReplayRecord::othersHolding(
    const QString& pc, const QString& photo, qint32 id, const Identity& identity) const
{
    QStringList pcs;
    if (!m_store)
        return pcs;
    settleFor(pc, photo, {}, {}, true);
    try {
        // UNION, unlike the UNION ALL of the yes-or-no look-ups, drops duplicates: a PC with rows
        // in both tables is listed once.
        LocalStore::Query q = m_store->query(
            QStringLiteral("SELECT pc FROM replay_tag WHERE pc <> ?1 AND photo = ?2 AND id = ?7") + kSameHeld
            + QStringLiteral(" UNION SELECT pc FROM replay_held WHERE pc <> ?1 AND photo = ?2 AND id = ?7") + kSameHeld
            + QStringLiteral(" ORDER BY pc"));
        q->bind(1, Variant(pc)).bind(2, Variant(photo));
        // Without an identity the -1 alone satisfies kSameHeld, so the 0 bound as hash has no
        // effect.
        q->bindInt64(3, identity ? identity->size : -1).bindInt64(4, identity ? storedHash(identity->hash) : 0);
        q->bind(7, Variant::int32(id));
        while (q->next())
            pcs << q->textAt(0);
    } catch (const AppError& e) {
        // The text is kept and the exception goes on, so that a failed query is not taken for an
        // empty or shortened list.
        m_error = e.description();
        throw;
    }
    return pcs;
}

bool ReplayRecord::leaveToHolders(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    // The copy comes first, and the delete runs only when it succeeded: a failed copy leaves the
    // held rows in place.
    return write(QStringLiteral("INSERT OR IGNORE INTO replay_tag (pc, photo, id, size, hash) "
                                "SELECT pc, photo, id, size, hash FROM replay_held WHERE pc <> ?1 AND photo = ?2 "
                                "AND id = ?7")
                   + kSameHeld,
               pc, photo, identity, {}, {}, id)
        && write(QStringLiteral("DELETE FROM replay_held WHERE pc <> ?1 AND photo = ?2 AND id = ?7") + kSameHeld, pc,
            photo, identity, {}, {}, id);
}

bool ReplayRecord::forgetFiling(const QString& photo, qint32 id, const Identity& identity)
{
    // Neither statement uses ?1, hence the empty PC: rows of every PC go.
    return write(QStringLiteral("DELETE FROM replay_tag WHERE photo = ?2 AND id = ?7") + kSameHeld, {}, photo, identity,
               {}, {}, id)
        && write(QStringLiteral("DELETE FROM replay_held WHERE photo = ?2 AND id = ?7") + kSameHeld, {}, photo,
            identity, {}, {}, id);
}

} // namespace qv
