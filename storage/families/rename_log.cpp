/*
 * Keeps a log of family folder renames in the local store and works from it in two ways. Renames
 * marked as waiting are carried out on disk once the database names the new folder, and then
 * marked done. Renames that are done are followed as a chain, from an old name to the present one.
 * Rows are marked rather than deleted, and their seq gives the order that both uses depend on.
 */
#include "storage/families/rename_log.h"

#include "foundation/message_box.h"
#include "platform/file_system.h"
#include "storage/local/store.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

// Expects seq, id, old, new and waiting in this order. Column 0 is left out because an entry has
// no place for seq; a caller that needs it reads it itself.
FamilyRenameEntry entryAt(Statement& st)
{
    return { int32_t(st.integerAt(1)), st.textAt(2), st.textAt(3), st.integerAt(4) != 0 };
}

// The row stays in the log, and from now on presentFamilyFolderName follows it.
bool markDone(LocalStore& store, qint64 seq)
{
    try {
        LocalStore::Query q = store.query(QStringLiteral("UPDATE family_rename SET waiting = 0 WHERE seq = ?1"));
        q->bindInt64(1, seq).execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace

std::vector<FamilyRenameEntry> readFamilyRenames(const QString& dataDir)
{
    std::vector<FamilyRenameEntry> out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out;
    LocalStore::Query q
        = store->query(QStringLiteral("SELECT seq, id, old, new, waiting FROM family_rename ORDER BY seq"));
    while (q->next())
        out.push_back(entryAt(*q));
    return out;
}

bool appendFamilyRenames(const QString& dataDir, const std::vector<FamilyRenameEntry>& entries)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    Database& db = store->db();
    // A savepoint, not a transaction: the caller may have one open on the store.
    try {
        // Has its own try because a failure here leaves no savepoint to undo.
        db.exec(QStringLiteral("SAVEPOINT family_renames"));
    } catch (const AppError&) {
        return false;
    }
    try {
        for (FamilyRenameEntry e : entries) {
            // Only waiting entries are checked for repeats below. A finished rename is added each
            // time, since the same one can happen again after the name was changed back.
            if (e.from.isEmpty() || e.to.isEmpty() || e.from == e.to)
                continue;
            // A rename kept waiting once is kept once.
            if (e.waiting && familyRenameWaiting(dataDir, e.from, e.to))
                continue;
            LocalStore::Query q = store->query(
                QStringLiteral("INSERT INTO family_rename (id, old, new, waiting) VALUES (?1, ?2, ?3, ?4)"));
            q->bindAll({ Variant::int32(e.id), Variant(e.from), Variant(e.to), Variant::int32(e.waiting ? 1 : 0) })
                .execute();
        }
        db.exec(QStringLiteral("RELEASE family_renames"));
        return true;
    } catch (const AppError&) {
        try {
            // ROLLBACK TO undoes the inserts but leaves the savepoint open, so RELEASE has to
            // follow to close it.
            db.exec(QStringLiteral("ROLLBACK TO family_renames"));
            db.exec(QStringLiteral("RELEASE family_renames"));
        } catch (const AppError&) {
        }
        return false;
    }
}

bool familyRenameWaiting(const QString& dataDir, const QString& from, const QString& to)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    LocalStore::Query q = store->query(
        QStringLiteral("SELECT 1 FROM family_rename WHERE old = ?1 AND new = ?2 AND waiting = 1 LIMIT 1"));
    q->bindAll({ Variant(from), Variant(to) });
    return q->next();
}

QStringList doWaitingFamilyRenames(const QString& dataDir, const QString& tgtDir,
    const std::function<bool(const QString&)>& named,
    const std::function<void(const QString&, const QString&)>& renamed)
{
    QStringList undone;
    LocalStore* store = LocalStore::of(dataDir);
    if (tgtDir.isEmpty() || !store)
        return undone;
    // Copied out so that the query is gone before markDone updates the same table and the
    // callbacks run.
    std::vector<std::pair<qint64, FamilyRenameEntry>> waiting;
    try {
        LocalStore::Query q = store->query(
            QStringLiteral("SELECT seq, id, old, new, waiting FROM family_rename WHERE waiting = 1 ORDER BY seq"));
        while (q->next())
            waiting.emplace_back(q->integerAt(0), entryAt(*q));
    } catch (const AppError& e) {
        // They stay waiting, to be done when a database is taken again.
        lib_Exclamation(QStringLiteral("The family folder renames waiting for this database could not be read from "
                                       "the local record (")
            + e.description()
            + QStringLiteral("), so none was done now. They are done when a database is taken again.\n")
            + store->path());
        return undone;
    }
    for (const auto& [seq, e] : waiting) {
        // Such an entry keeps waiting and is not reported in undone, which lists only folders
        // whose rename was tried and failed.
        if (!named(e.to) || named(e.from))
            continue;
        const QDir dir(tgtDir);
        const QString from = dir.filePath(e.from), to = dir.filePath(e.to);
        const QFileInfo old(from);
        // With no real folder under the old name there is nothing to move, and the entry is still
        // marked done. A symbolic link is left alone in the same way.
        if (old.isDir() && !old.isSymLink()) {
            if (fs::renameNoReplace(from, to) != fs::RenameResult::Done) {
                undone << e.from + QStringLiteral(" -> ") + e.to;
                // Skips markDone, so the rename is tried again at the next call.
                continue;
            }
            renamed(from, to);
        }
        // Should this update fail, the entry stays waiting; a later call that finds no folder
        // under the old name then only marks it.
        markDone(*store, seq);
    }
    return undone;
}

QString presentFamilyFolderName(
    const QString& dataDir, const QString& name, const std::function<int32_t(const QString&)>& idNamed)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return {};
    // In the order they were made: a name given up and later taken again goes with the later one.
    QString present = name;
    // Each search starts above the last seq used. With 1: A to B and 2: B to C, the name A becomes
    // B, then C. As seq only rises, renames in a circle, such as A to B and B to A, end as well.
    qint64 after = 0;
    for (;;) {
        qint64 seq = 0;
        int32_t id = 0;
        QString to;
        {
            LocalStore::Query q = store->query(
                QStringLiteral("SELECT seq, id, new FROM family_rename WHERE old = ?1 AND seq > ?2 AND waiting = 0 "
                               "ORDER BY seq LIMIT 1"));
            q->bind(1, Variant(present)).bindInt64(2, after);
            if (!q->next())
                break;
            seq = q->integerAt(0);
            id = int32_t(q->integerAt(1));
            to = q->textAt(2);
        }
        // Moved on before the test below, or a rename passed over by continue would be found again
        // without end.
        after = seq;
        const int32_t holder = idNamed(present);
        // If the log has ID 5 giving up this name and idNamed now gives 9, the rename is passed
        // over and a later one from the same name is tried. A logged ID of 0 counts only while
        // nobody holds the name.
        if (holder != 0 && holder != id)
            continue; // the name belongs to another child now
        present = to;
    }
    // A chain that leads back to its start gives an empty string too, just like a name that was
    // never renamed.
    return present == name ? QString() : present;
}

} // namespace qv
