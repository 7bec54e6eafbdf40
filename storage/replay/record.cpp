/*
 * Records in SQLite what replays did for other PCs' saves and answers look-ups on it, so that an
 * undo can tell which copies and tags are a replay's. Outside a batch, a write runs at once, or
 * within the transaction that begin() opened. Between beginFile() and endFile(), begin() and
 * commit() only gather a step's ops into m_waiting, and flush() writes them later in one
 * transaction that also replaces the plans. A batch step calls setUnit(), begin(), setUnitPhoto(),
 * the writes, then commit(). Plans left in the tables by a kill are compared with the files by
 * settlePlanned(), which beginFile() runs first.
 */
#include "storage/replay/record.h"

#include "platform/regular_file.h"
#include "storage/batch/file.h"
#include "storage/families/family.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <limits>

namespace qv {

namespace {

// ?3, ?4: the identity looked for (size -1: none, any row of the name is met). A row without an
// identity is met by the name alone.
const QString kSame = QStringLiteral(" AND (?3 < 0 OR size < 0 OR (size = ?3 AND hash = ?4))");

// The unit of the planned drops, below every step's.
constexpr qint64 kDropsUnit = -2;

// Parameter 2 is either the photo's name or empty, and an empty one leaves the photo out of the
// match. The numbers have gaps because each statement shares the numbering of bindKeys(), and
// kSame adds ?3 and ?4.
QString dropCopySql()
{
    return QStringLiteral(
               "DELETE FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 AND (?2 = '' OR photo = ?2)")
        + kSame;
}

QString dropTagSql()
{
    return QStringLiteral("DELETE FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSame;
}

// ?1 pc, ?2 photo, ?3 and ?4 identity, ?5 and ?6 family and rest, ?7 family ID: each as far as the
// statement uses them.
void bindKeys(Statement& st, const QString& pc, const QString& photo, const std::optional<PhotoIdentity>& identity,
    const QString& a, const QString& b, qint32 id)
{
    // SQLite counts parameters up to the highest number used, so a statement that names ?7 but
    // neither ?5 nor ?6 has a count of 7 and gets all seven bound, which does no harm. A statement
    // must keep to this numbering, as a new order would bind the wrong values without an error.
    const int n = st.parameterCount();
    st.bind(1, Variant(pc));
    if (n >= 2)
        st.bind(2, Variant(photo));
    // No identity is bound as size -1 and hash 0. In a look-up that makes the ?3 < 0 branch of
    // kSame true, and in an insert it stores a row that the size < 0 branch later meets by name
    // alone.
    if (n >= 4)
        st.bindInt64(3, identity ? identity->size : -1).bindInt64(4, identity ? storedHash(identity->hash) : 0);
    if (n >= 6)
        st.bind(5, Variant(a)).bind(6, Variant(b));
    if (n >= 7)
        st.bind(7, Variant::int32(id));
}

} // namespace

// The store is shared and may be null, which is why the methods that reach for it test m_store
// first.
ReplayRecord::ReplayRecord(const QString& dataDir)
    : m_store(LocalStore::shared(dataDir))
{
}

QString ReplayRecord::storePath() const
{
    return m_store ? m_store->path() : QString();
}

// In a batch this opens no transaction but empties what the last step collected, the photo names
// too. setUnitPhoto() therefore has to come after begin() and before commit(), or its names are
// lost.
bool ReplayRecord::begin()
{
    if (!m_store)
        return false;
    if (m_batch) {
        m_collecting = true;
        m_unitOps.clear();
        m_unitRows.clear();
        m_unitPhoto.clear();
        m_unitRenamed.clear();
        return true;
    }
    try {
        // IMMEDIATE takes SQLite's write lock here, so a store that another connection is writing
        // to fails at begin() and not halfway through the rows.
        m_store->db().exec(QStringLiteral("BEGIN IMMEDIATE"));
        m_inTransaction = true;
        return true;
    } catch (const AppError& e) {
        m_error = e.description();
        return false;
    }
}

// In a batch a step ends in one of three ways: its rows equal the plan and merely wait, its rows
// differ and are planned anew before they wait, or the step also wrote something that is no Row
// and is committed at once.
bool ReplayRecord::commit()
{
    if (m_batch && m_collecting) {
        m_collecting = false;
        // The rows planned for this step are on record already: they wait for the next commit.
        const auto plan
            = std::find_if(m_plans.begin(), m_plans.end(), [this](const Planned& p) { return p.unit == m_unit; });
        // A copy of the rows, since the comparison below strikes out each one it meets while
        // m_plans must stay whole.
        std::vector<Row> planned = plan != m_plans.end() ? plan->rows : std::vector<Row>();
        // A write no plan stands for (an undo's drops) is lost by a kill before the next commit: the
        // step commits at once.
        bool same = planned.size() == m_unitRows.size() && m_unitOps.size() == m_unitRows.size();
        // Compares without regard to order: each written row uses up one equal planned row, so two
        // equal rows need two in the plan. With Save, Copy, Tag planned, writing Copy, Save, Tag
        // is the same, while Save, Copy, Copy is not. The target takes no part in Row's
        // comparison.
        for (const Row& r : m_unitRows) {
            const auto it = std::find(planned.begin(), planned.end(), r);
            same = same && it != planned.end();
            if (it != planned.end())
                planned.erase(it);
        }
        // The equal sizes show that each op came through add(). A drop adds an op without a row,
        // say 3 ops against 2 rows, and such a step goes on to the flush at the end of this
        // branch.
        if (!same && !m_unitPhoto.isEmpty() && m_unitOps.size() == m_unitRows.size()) {
            // Other rows than planned (the families here put the copies elsewhere, or the step was
            // not planned): planned now, in place of the old plan, for a kill to leave to the files.
            Planned now { m_unit, m_unitPhoto, m_unitRenamed, plan != m_plans.end() && plan->turned, m_unitRows };
            // flush() removes only the plans below m_unit, so the old plan of this very step is
            // deleted here before the new one goes in. All of it is one transaction: a kill leaves
            // either the old plan or the new one.
            same = flush(m_unit, false, [&] {
                for (const char* table : { "replay_plan_row", "replay_plan" }) {
                    LocalStore::Query q
                        = m_store->query(QStringLiteral("DELETE FROM %1 WHERE unit = ?1").arg(QLatin1String(table)));
                    q->bindInt64(1, m_unit).execute();
                }
                insertPlan(now);
            });
            // Without a plan on record the step must not act, so its ops are dropped and the
            // caller gets false.
            if (!same) {
                m_unitOps.clear();
                return false;
            }
            // Keeps the list in memory equal to the tables once the flush has succeeded.
            std::erase_if(m_plans, [this](const Planned& p) { return p.unit == m_unit; });
            m_plans.push_back(std::move(now));
            m_planStands = true;
        }
        // note() has to read the ops before they are moved, because moving may leave their strings
        // empty.
        if (same) {
            for (Op& op : m_unitOps)
                note(op);
            std::move(m_unitOps.begin(), m_unitOps.end(), std::back_inserter(m_waiting));
            m_unitOps.clear();
            return true;
        }
        // Writes the ops of earlier steps first and this step's own after them, and takes out this
        // step's plan in the same transaction.
        const bool ok = flush(m_unit, true);
        m_unitOps.clear();
        return ok;
    }
    if (!m_store || !m_inTransaction)
        return false;
    m_inTransaction = false;
    try {
        m_store->db().exec(QStringLiteral("COMMIT"));
        return true;
    } catch (const AppError& e) {
        m_error = e.description();
        rollback();
        return false;
    }
}

// In a batch only the current step's ops and rows are given up. What earlier steps left in
// m_waiting stays and is written by the next flush.
void ReplayRecord::rollback()
{
    if (m_batch) {
        m_collecting = false;
        m_unitOps.clear();
        m_unitRows.clear();
        return;
    }
    m_inTransaction = false;
    if (!m_store)
        return;
    // SQLite may have ended the transaction itself after an error, and ROLLBACK then fails with
    // nothing left to undo. The error is passed over so that m_error keeps the first cause.
    try {
        m_store->db().exec(QStringLiteral("ROLLBACK"));
    } catch (const AppError&) {
    }
}

// In a batch the op is only queued, so true means accepted and not yet stored; a failure to store
// it shows later, from commit(), plan() or endFile(). Outside a step the op goes straight to
// m_waiting and its keys are noted at once.
bool ReplayRecord::write(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
    const QString& a, const QString& b, qint32 id)
{
    if (!m_store)
        return false;
    Op op { sql, pc, photo, identity, a, b, id, std::nullopt };
    if (m_batch) {
        if (m_collecting) {
            m_unitOps.push_back(std::move(op));
        } else {
            note(op);
            m_waiting.push_back(std::move(op));
        }
        return true;
    }
    try {
        run(op);
        return true;
    } catch (const AppError& e) {
        m_error = e.description();
        return false;
    }
}

// The row is kept beside its op so that commit() can hold it against the plan. Drops call write()
// directly and leave no row, which is how commit() tells them apart.
bool ReplayRecord::add(const Row& row, const QString& sql)
{
    if (m_batch && m_collecting)
        m_unitRows.push_back(row);
    return write(sql, row.pc, row.photo, row.identity, row.family, row.rest, row.id);
}

// Raises on failure; callers catch it or let their transaction end with it. For a turn,
// op.identity must be set, and the statement text and the names are not used.
void ReplayRecord::run(const Op& op)
{
    if (op.turnedTo) {
        for (const char* table : { "replay_save", "replay_copy", "replay_tag", "replay_held" }) {
            LocalStore::Query q
                = m_store->query(QStringLiteral("UPDATE %1 SET size = ?3, hash = ?4 WHERE size = ?1 AND hash = ?2")
                                     .arg(QLatin1String(table)));
            q->bindInt64(1, op.identity->size).bindInt64(2, storedHash(op.identity->hash));
            q->bindInt64(3, op.turnedTo->size).bindInt64(4, storedHash(op.turnedTo->hash));
            q->execute();
        }
        return;
    }
    LocalStore::Query q = m_store->query(op.sql);
    bindKeys(*q, op.pc, op.photo, op.identity, op.a, op.b, op.id);
    q->execute();
}

namespace {

// The leading letter keeps the three sorts of key apart within one set, and the \x1f between the
// parts keeps, for example, "ab" with "c" from reading like "a" with "bc".
QString photoKeyOf(const QString& pc, const QString& photo)
{
    return QStringLiteral("p\x1f") + pc + u'\x1f' + photo;
}
QString copyKeyOf(const QString& pc, const QString& family, const QString& rest)
{
    return QStringLiteral("c\x1f") + pc + u'\x1f' + family + u'\x1f' + rest;
}
QString nameKeyOf(const QString& photo)
{
    return QStringLiteral("n\x1f") + photo;
}

} // namespace

// Files an op under each key a look-up may ask by. A turn has neither photo nor family and adds no
// key: the rows it changes are on record, and then turned() flushes at once, or belong to waiting
// ops that have keys of their own.
void ReplayRecord::note(const Op& op)
{
    if (!op.photo.isEmpty()) {
        m_waitingKeys.insert(photoKeyOf(op.pc, op.photo));
        m_waitingKeys.insert(nameKeyOf(op.photo));
    }
    if (!op.a.isEmpty())
        m_waitingKeys.insert(copyKeyOf(op.pc, op.a, op.b));
}

void ReplayRecord::settleFor(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, bool anyPhoto) const
{
    if (!m_batch || m_waiting.empty())
        return;
    // A look-up for one PC asks by PC and photo or by the copy's place, one for any PC by the
    // photo's name alone. If no key matches, the waiting ops stay queued, which saves a commit for
    // each look-up. Ops of a step still being collected are not in this set.
    const bool touched = (anyPhoto && m_waitingKeys.contains(nameKeyOf(photo)))
        || (!anyPhoto && !photo.isEmpty() && m_waitingKeys.contains(photoKeyOf(pc, photo)))
        || (!family.isEmpty() && m_waitingKeys.contains(copyKeyOf(pc, family, rest)));
    // A look-up never misses what a step before it wrote.
    if (touched)
        const_cast<ReplayRecord*>(this)->flush(m_unit, false);
}

// The ops run in the order they were made, because a drop or a turn must find the rows that
// earlier ops insert. Facts are written and their plans removed in the same transaction, so a kill
// leaves a step either planned or recorded.
bool ReplayRecord::flush(qsizetype below, bool unitToo, const std::function<void()>& more)
{
    if (!m_store)
        return false;
    try {
        Transaction tx(m_store->db());
        for (const Op& op : m_waiting)
            run(op);
        if (unitToo)
            for (const Op& op : m_unitOps)
                run(op);
        // The plans of the steps whose rows were written above (with unitToo, the current one's too);
        // the planned drops go once made.
        for (const char* table : { "replay_plan_row", "replay_plan" }) {
            LocalStore::Query q
                = m_store->query(QStringLiteral("DELETE FROM %1 WHERE (unit < ?1 OR unit = ?2) AND unit <> ?3")
                                     .arg(QLatin1String(table)));
            // With below 5 and unitToo false this deletes the plans of units 0 to 4 and keeps 5
            // and up. With unitToo true and m_unit 5 it deletes unit 5 as well. The last condition
            // spares the planned drops, whose unit -2 is below any step's.
            q->bindInt64(1, below).bindInt64(2, unitToo ? m_unit : -1).bindInt64(3, kDropsUnit).execute();
        }
        if (more)
            more();
        tx.commit();
    } catch (const AppError& e) {
        m_error = e.description();
        return false;
    }
    // Emptied only after the commit. After a failure the ops stay here and the next flush tries
    // them again.
    m_waiting.clear();
    m_waitingKeys.clear();
    std::erase_if(m_plans, [&](const Planned& p) { return p.unit < below || (unitToo && p.unit == m_unit); });
    return true;
}

// Plans left by an earlier run are settled first, because this file's steps use the same unit
// numbers. If that fails, batch mode is not entered.
bool ReplayRecord::beginFile()
{
    if (!settlePlanned())
        return false;
    m_batch = true;
    m_collecting = m_planStands = false;
    m_unit = -1;
    m_waiting.clear();
    m_unitOps.clear();
    m_unitRows.clear();
    m_plans.clear();
    m_waitingKeys.clear();
    return true;
}

// An absent identity is stored as size -1, which plannedRows() reads back as none.
void ReplayRecord::insertPlanned(qint64 unit, const Row& r)
{
    LocalStore::Query w = m_store->query(
        QStringLiteral("INSERT INTO replay_plan_row (unit, kind, pc, photo, family, rest, id, size, hash, target) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    w->bindInt64(1, unit).bindInt64(2, qint64(r.kind)).bind(3, Variant(r.pc)).bind(4, Variant(r.photo));
    w->bind(5, Variant(r.family)).bind(6, Variant(r.rest)).bind(7, Variant::int32(r.id));
    w->bindInt64(8, r.identity ? r.identity->size : -1);
    w->bindInt64(9, r.identity ? storedHash(r.identity->hash) : 0).bind(10, Variant(r.target)).execute();
}

void ReplayRecord::insertPlan(const Planned& p)
{
    LocalStore::Query q = m_store->query(
        QStringLiteral("INSERT INTO replay_plan (unit, photo, renamed, turned) VALUES (?1, ?2, ?3, ?4)"));
    q->bindInt64(1, p.unit).bind(2, Variant(p.photo)).bind(3, Variant(p.renamed));
    q->bindInt64(4, p.turned ? 1 : 0).execute();
    for (const Row& r : p.rows)
        insertPlanned(p.unit, r);
}

// A negative size means that the row had no identity. The hash is kept as a signed 64-bit integer,
// and the cast brings back the unsigned value.
std::vector<ReplayRecord::Row> ReplayRecord::plannedRows(qint64 unit) const
{
    std::vector<Row> rows;
    LocalStore::Query q = m_store->query(QStringLiteral(
        "SELECT kind, pc, photo, family, rest, id, size, hash, target FROM replay_plan_row WHERE unit = ?1"));
    q->bindInt64(1, unit);
    while (q->next()) {
        Row r;
        r.kind = Row::Kind(q->integerAt(0));
        r.pc = q->textAt(1);
        r.photo = q->textAt(2);
        r.family = q->textAt(3);
        r.rest = q->textAt(4);
        r.id = qint32(q->integerAt(5));
        if (q->integerAt(6) >= 0)
            r.identity = PhotoIdentity { q->integerAt(6), quint64(q->integerAt(7)) };
        r.target = q->textAt(8);
        rows.push_back(std::move(r));
    }
    return rows;
}

// Writes the waiting ops and the next plans together. Called with unit 10, it commits what steps
// below 10 left waiting, deletes their plans and inserts the new ones, all or nothing.
bool ReplayRecord::plan(const std::vector<Planned>& saves, qsizetype unit)
{
    if (!m_batch)
        return false;
    // Nothing on record to take back and nothing to plan: what waits goes on waiting.
    if (saves.empty() && !m_planStands)
        return true;
    const bool ok = flush(unit, false, [&] {
        for (const Planned& p : saves)
            insertPlan(p);
    });
    if (!ok) {
        m_plans.clear(); // each step then commits its own rows
        return false;
    }
    m_plans = saves;
    // Remembers whether the tables hold plans, so that a later call with no saves still flushes to
    // take them out.
    m_planStands = !saves.empty();
    return true;
}

// The largest possible bound takes out each step's plan, those of steps not carried out too; only
// the planned drops stay. Batch mode ends even when the write fails.
bool ReplayRecord::endFile()
{
    if (!m_batch)
        return true;
    const bool ok = flush(std::numeric_limits<qsizetype>::max(), false);
    // Unwritten, what the steps wrote is settled from the files at the next start.
    m_batch = false;
    m_waiting.clear();
    m_waitingKeys.clear();
    m_plans.clear();
    m_planStands = false;
    return ok;
}

namespace {

// The texts follow the parameter numbers of bindKeys(). Saves and tags use OR IGNORE, so a row
// that meets a uniqueness conflict is skipped, whereas a conflict on a copy would raise. A drop
// has no fact to insert and gets an empty text.
const char* factSql(ReplayRecord::Row::Kind kind)
{
    switch (kind) {
    case ReplayRecord::Row::Kind::Save:
        return "INSERT OR IGNORE INTO replay_save (pc, photo, size, hash) VALUES (?1, ?2, ?3, ?4)";
    case ReplayRecord::Row::Kind::Copy:
        return "INSERT INTO replay_copy (pc, photo, family, rest, size, hash) VALUES (?1, ?2, ?5, ?6, ?3, ?4)";
    case ReplayRecord::Row::Kind::Tag:
        return "INSERT OR IGNORE INTO replay_tag (pc, photo, id, size, hash) VALUES (?1, ?2, ?7, ?3, ?4)";
    case ReplayRecord::Row::Kind::DropCopy:
    case ReplayRecord::Row::Kind::DropTag:
        break;
    }
    return "";
}

// exists() follows symbolic links and is false for one whose target is gone, so the link itself is
// asked about too. An empty path counts as not there.
bool entryThere(const QString& path)
{
    const QFileInfo fi(path);
    return !path.isEmpty() && (fi.exists() || fi.isSymLink());
}

// Where a save's rename, planned from photo to renamed, put the photo: "" when it was not done. A photo
// gone from its name may have been renamed by this PC's own save before the replay ran again; only a
// name that holds every ID the step adds (its own, or one a later save here gave it) shows the step's.
QString renameDoneAt(
    const QString& photo, const QString& renamed, bool turned, const std::vector<ReplayRecord::Row>& rows)
{
    // While an entry still stands under the old name, the rename counts as not done, even if the
    // new name exists as well.
    if (photo.isEmpty() || renamed.isEmpty() || entryThere(photo))
        return {};
    if (entryThere(renamed))
        return renamed;
    // Neither name is there, so the directory is searched. The IDs that the planned tags add are
    // what can show the step's work; without one, the answer is that nothing was done.
    QList<qint32> added;
    std::optional<PhotoIdentity> identity;
    for (const ReplayRecord::Row& r : rows)
        if (r.kind == ReplayRecord::Row::Kind::Tag) {
            added << r.id;
            identity = r.identity;
        }
    if (added.isEmpty())
        return {};
    const QFileInfo fi(photo);
    const QString plain = RemoveFamIDs(fi.fileName());
    const QStringList names = fi.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (RemoveFamIDs(name) != plain)
            continue;
        // If the step adds IDs 4 and 7, a name with 4, 7 and 9 qualifies and one with only 4 does
        // not. The file's identity must match too, unless a turn was planned, since a turn changes
        // the content and with it the identity.
        const QList<qint32> ids = allocationTagIds(name);
        const QString path = fi.dir().filePath(name);
        if (std::all_of(added.begin(), added.end(), [&](qint32 id) { return ids.contains(id); })
            && (turned || !identity || identityOfFile(path) == identity))
            return path;
    }
    return {};
}

} // namespace

// Turns leftover plans into facts by looking at the files, then clears both plan tables.
// Everything is in one transaction, so a kill during it leaves the plans for the next start to
// settle again.
bool ReplayRecord::settlePlanned()
{
    if (!m_store)
        return false;
    try {
        {
            LocalStore::Query q = m_store->query(
                QStringLiteral("SELECT 1 FROM replay_plan UNION ALL SELECT 1 FROM replay_plan_row LIMIT 1"));
            if (!q->next())
                return true;
        }
        struct Unit {
            qint64 unit;
            QString photo, renamed;
            bool turned;
        };
        // Read to the end before any writing starts. The planned drops do not appear here, because
        // they have rows in replay_plan_row but no entry in replay_plan.
        std::vector<Unit> units;
        {
            LocalStore::Query q
                = m_store->query(QStringLiteral("SELECT unit, photo, renamed, turned FROM replay_plan ORDER BY unit"));
            while (q->next())
                units.push_back({ q->integerAt(0), q->textAt(1), q->textAt(2), q->integerAt(3) != 0 });
        }
        Transaction tx(m_store->db());
        for (const Unit& u : units) {
            const std::vector<Row> rows = plannedRows(u.unit);
            // The photo was there when its step was planned.
            const QString at = renameDoneAt(u.photo, u.renamed, u.turned, rows);
            const bool renamed = !at.isEmpty();
            // The step acted if its photo was renamed or at least one of its copies is there.
            bool acted = renamed;
            for (const Row& r : rows)
                acted = acted || (r.kind == Row::Kind::Copy && entryThere(r.target));
            // A turn after the save made the photo another: its rows follow it, as the turn's own would.
            std::optional<PhotoIdentity> now;
            if (u.turned && renamed && isRegularFile(at))
                now = identityOfFile(at);
            for (Row r : rows) {
                // Each row needs its own evidence. If the photo kept its name and only the first
                // of two copies is there, the Save row and the first Copy row are recorded, while
                // the second Copy row and the Tag rows are left out.
                const bool stands = r.kind == Row::Kind::Copy ? entryThere(r.target)
                    : r.kind == Row::Kind::Tag                ? renamed
                                                              : acted;
                if (!stands)
                    continue;
                // Rows planned without an identity stay without one and go on being met by name.
                if (now && r.identity)
                    r.identity = now;
                run({ QLatin1String(factSql(r.kind)), r.pc, r.photo, r.identity, r.family, r.rest, r.id,
                    std::nullopt });
            }
        }
        // A drop planned before its file operation: made once the file is gone.
        {
            // If the file still stands at target, its deletion or rename did not happen, and the
            // row keeps its place in the record. A planned drop with an empty target counts as
            // gone and is made.
            for (const Row& r : plannedRows(kDropsUnit))
                if ((r.kind == Row::Kind::DropCopy || r.kind == Row::Kind::DropTag) && !entryThere(r.target))
                    run(Op { r.kind == Row::Kind::DropCopy ? dropCopySql() : dropTagSql(), r.pc, r.photo, r.identity,
                        r.family, r.rest, r.id, std::nullopt });
        }
        m_store->query(QStringLiteral("DELETE FROM replay_plan_row"))->execute();
        m_store->query(QStringLiteral("DELETE FROM replay_plan"))->execute();
        tx.commit();
        return true;
    } catch (const AppError& e) {
        m_error = e.description();
        return false;
    }
}

// Rethrows after keeping the error text, so a caller cannot take a failed query for "not on
// record". Without a store the answer is false.
bool ReplayRecord::found(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
    const QString& a, const QString& b, qint32 id) const
{
    if (!m_store)
        return false;
    try {
        LocalStore::Query q = m_store->query(sql);
        bindKeys(*q, pc, photo, identity, a, b, id);
        return q->next();
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
}

bool ReplayRecord::noteSave(const QString& pc, const QString& photo, const Identity& identity)
{
    return add({ Row::Kind::Save, pc, photo, {}, {}, 0, identity, {} }, QLatin1String(factSql(Row::Kind::Save)));
}

// The target is not part of the copy's fact: it goes along in the Row and reaches replay_plan_row
// only when commit() has to plan the step anew.
bool ReplayRecord::addCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
    const Identity& identity, const QString& target)
{
    return add(
        { Row::Kind::Copy, pc, photo, family, rest, 0, identity, target }, QLatin1String(factSql(Row::Kind::Copy)));
}

bool ReplayRecord::addTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    return add({ Row::Kind::Tag, pc, photo, {}, {}, id, identity, {} }, QLatin1String(factSql(Row::Kind::Tag)));
}

// Only gathers the row in memory; nothing is on record until writePlannedDrops().
void ReplayRecord::planDropCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
    const Identity& identity, const QString& target)
{
    m_dropPlan.push_back({ Row::Kind::DropCopy, pc, photo, family, rest, 0, identity, target });
}

void ReplayRecord::planDropTag(
    const QString& pc, const QString& photo, qint32 id, const Identity& identity, const QString& target)
{
    m_dropPlan.push_back({ Row::Kind::DropTag, pc, photo, {}, {}, id, identity, target });
}

// The list is emptied before the write, so after a failure the caller has to plan the drops again.
// All rows go in together under the one unit that flush() spares.
void ReplayRecord::writePlannedDrops()
{
    const std::vector<Row> rows = std::exchange(m_dropPlan, {});
    if (!m_store || rows.empty())
        return;
    try {
        Transaction tx(m_store->db());
        for (const Row& r : rows)
            insertPlanned(kDropsUnit, r);
        tx.commit();
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
}

// Call this only once the drops themselves are committed. A drop still queued in a batch would
// otherwise be on record nowhere if the process were killed.
void ReplayRecord::endPlannedDrops()
{
    if (!m_store)
        return;
    try {
        LocalStore::Query q = m_store->query(QStringLiteral("DELETE FROM replay_plan_row WHERE unit = ?1"));
        q->bindInt64(1, kDropsUnit).execute();
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
}

// Goes through write() and not add(), so in a batch a step that includes it is committed at once
// by commit().
bool ReplayRecord::dropCopy(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity)
{
    return write(dropCopySql(), pc, photo, identity, family, rest);
}

bool ReplayRecord::dropTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity)
{
    return write(dropTagSql(), pc, photo, identity, {}, {}, id);
}

// Waiting ops on this photo are flushed first, as the query sees only the tables. The other
// look-ups below follow the same order.
bool ReplayRecord::knowsSave(const QString& pc, const QString& photo, const Identity& identity) const
{
    settleFor(pc, photo);
    return found(
        QStringLiteral("SELECT 1 FROM replay_save WHERE pc = ?1 AND photo = ?2") + kSame + QStringLiteral(" LIMIT 1"),
        pc, photo, identity);
}

bool ReplayRecord::madeCopy(
    const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity) const
{
    settleFor(pc, photo, family, rest);
    return found(QStringLiteral("SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 AND photo = ?2")
            + kSame + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, family, rest);
}

// The photo column is not compared here, so the waiting ops are found by the copy's key alone.
bool ReplayRecord::madeCopyOfAny(
    const QString& pc, const QString& family, const QString& rest, const Identity& identity) const
{
    settleFor(pc, {}, family, rest);
    return found(QStringLiteral("SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?5 AND rest = ?6 AND ?2 = ''")
            + kSame + QStringLiteral(" LIMIT 1"),
        pc, {}, identity, family, rest);
}

bool ReplayRecord::addedTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const
{
    settleFor(pc, photo);
    return found(QStringLiteral("SELECT 1 FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?7") + kSame
            + QStringLiteral(" LIMIT 1"),
        pc, photo, identity, {}, {}, id);
}

// Searches by name alone, with no regard to identity. UNION removes duplicates, so a PC with a row
// in both tables is listed once.
QStringList ReplayRecord::savesOf(const QString& photo) const
{
    QStringList pcs;
    if (!m_store)
        return pcs;
    settleFor({}, photo, {}, {}, true);
    try {
        LocalStore::Query q
            = m_store->query(QStringLiteral("SELECT pc FROM replay_save WHERE photo = ?1 UNION "
                                            "SELECT pc FROM replay_held WHERE photo = ?1 ORDER BY pc"));
        q->bind(1, Variant(photo));
        while (q->next())
            pcs << q->textAt(0);
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
    return pcs;
}

// The key is written by rebuildFromDoneCopies() when it finds at least one processed copy,
// readable or not.
bool ReplayRecord::mayMissOlderReplays() const
{
    if (!m_store)
        return false;
    try {
        LocalStore::Query q = m_store->query(QStringLiteral("SELECT 1 FROM store_meta WHERE key = 'older replays'"));
        return q->next();
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
}

// Moves the rows of one identity to another in all four tables. Equal identities, or no store,
// count as done.
bool ReplayRecord::turned(const PhotoIdentity& from, const PhotoIdentity& to)
{
    if (!m_store || from == to)
        return true;
    try {
        // Most turned photos were never replayed here as a save: nothing to write then.
        bool any = false;
        {
            LocalStore::Query q = m_store->query(
                QStringLiteral("SELECT EXISTS (SELECT 1 FROM replay_save WHERE size = ?1 AND hash = ?2) "
                               "OR EXISTS (SELECT 1 FROM replay_copy WHERE size = ?1 AND hash = ?2) "
                               "OR EXISTS (SELECT 1 FROM replay_tag WHERE size = ?1 AND hash = ?2) "
                               "OR EXISTS (SELECT 1 FROM replay_held WHERE size = ?1 AND hash = ?2)"));
            q->bindInt64(1, from.size).bindInt64(2, storedHash(from.hash));
            any = q->next() && q->integerAt(0) != 0;
        }
        // The op is queued even when the tables hold no such row, because an insert still waiting
        // may carry the old identity. It runs after those inserts and so changes them as well.
        if (m_batch) {
            // Rows only the ops waiting hold follow in turn with them; rows on record, at once (a kill
            // would leave them naming the photo as it was, and the file no longer holds this turn).
            m_waiting.push_back({ {}, {}, {}, from, {}, {}, 0, to });
            return !any || flush(m_unit, false);
        }
        if (!any)
            return true;
        // One transaction for the four tables, so that a photo is not left with its old identity
        // in some and the new one in others.
        Transaction tx(m_store->db());
        for (const char* table : { "replay_save", "replay_copy", "replay_tag", "replay_held" }) {
            LocalStore::Query q
                = m_store->query(QStringLiteral("UPDATE %1 SET size = ?3, hash = ?4 WHERE size = ?1 AND hash = ?2")
                                     .arg(QLatin1String(table)));
            q->bindInt64(1, from.size).bindInt64(2, storedHash(from.hash));
            q->bindInt64(3, to.size).bindInt64(4, storedHash(to.hash));
            q->execute();
        }
        tx.commit();
        return true;
    } catch (const AppError& e) {
        m_error = e.description();
        return false;
    }
}

namespace {

// ok stays false unless the block is followed by a line that reads exactly "Results: ok", so a
// block without a result counts as not done.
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
    // The first three lines are skipped. An identity holds only for the block that starts on the
    // very next line, and any other line in between clears it.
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
        // A block with 2 arguments whose code is at index 10 needs index 12 to exist. If the file
        // ends sooner, the block is incomplete and reading stops.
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

// Strips the IDs from the file name only, leaving the folders as they are. For "sub\a.jpg" the cut
// is at 3, so "sub\" is kept and "a.jpg" is stripped. Without a backslash lastIndexOf() gives -1
// and the whole text is the name.
QString untaggedKey(const QString& argument)
{
    const qsizetype cut = argument.lastIndexOf(u'\\');
    return argument.left(cut + 1) + RemoveFamIDs(argument.mid(cut + 1));
}

} // namespace

// Runs only while the store's marker reads "0". Outside a batch, begin() opens one real
// transaction for the rows and the marker, so a kill or an error leaves the marker unset and the
// next call starts over.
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
            // A copy that cannot be read is passed over, and the rebuild still ends as done.
            if (readRegularFile(dir.filePath(name), 256 << 20, &bytes) != ReadResult::Ok)
                continue;
            const QString title = QFileInfo(name).completeBaseName();
            // The PC is what follows the last underscore: "1_Batchfile_PC1.log" gives "PC1".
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
                // Walks back over the blocks directly before this one that name the same source,
                // so that first marks the save's earliest copy, or equals k if there is none.
                while (first > 0 && blocks[first - 1].code == BatchCode::CS && blocks[first - 1].args[0] == b.args[0])
                    --first;
                // IDs {4} becoming {4, 7} make a save that added 7; {4, 7} becoming {4} with no
                // copies before it makes an undo that takes 7 back. Copies ahead of the block mark
                // a save even when no ID was added.
                const bool save = after.size() > before.size() || first < k;
                if (save && b.ok) {
                    noteSave(pc, key, b.identity);
                    // Only copies that succeeded are recorded. A second argument "fam\sub\a.jpg"
                    // splits into "fam", which familyKey turns into the key, and the rest
                    // "sub\a.jpg".
                    for (size_t j = first; j < k; ++j)
                        if (blocks[j].ok)
                            addCopy(pc, key, familyKey(blocks[j].args[1].section(u'\\', 0, 0)),
                                blocks[j].args[1].section(u'\\', 1), blocks[j].identity);
                    for (const qint32 id : std::as_const(after))
                        if (!before.contains(id))
                            addTag(pc, key, id, b.identity);
                } else if (!save) {
                    // Tags are taken back only if this block succeeded, while the blocks after it
                    // are judged by their own results.
                    if (b.ok)
                        for (const qint32 id : std::as_const(before))
                            if (!after.contains(id))
                                dropTag(pc, key, id, b.identity);
                    // No identity is given, so the row is met by its names whatever identity it
                    // was stored with.
                    for (size_t j = k + 1; j < blocks.size() && blocks[j].code == BatchCode::DTF; ++j)
                        if (blocks[j].ok)
                            dropCopy(pc, key, familyKey(blocks[j].args[0].section(u'\\', 0, 0)),
                                blocks[j].args[0].section(u'\\', 1), std::nullopt);
                }
            }
        }
        // Set in the same transaction as the rows, so the marker cannot say done while the rows
        // are missing.
        m_store->query(QStringLiteral("UPDATE store_meta SET value = '1' WHERE key = 'processed copies read'"))
            ->execute();
        return commit();
    } catch (const AppError& e) {
        m_error = e.description();
        rollback();
        return false;
    }
}

} // namespace qv
