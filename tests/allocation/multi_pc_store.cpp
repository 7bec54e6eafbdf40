#include "multi_pc_world.h"
#include "storage/batch/identity.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/families/family.h"
#include "storage/local/store.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <sqlite3.h>

namespace qv::test::multi_pc {

namespace {

// A read-only look at a PC's local store, beside the program's own connection.
class StoreReader {
public:
    explicit StoreReader(const QString& path)
    {
        if (QFileInfo::exists(path)
            && sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~StoreReader() { sqlite3_close(m_db); }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Each row of the query, its columns as text; bound texts go to ?1, ?2, ...
    std::vector<QStringList> rows(const char* sql, const QStringList& bound = {}) const
    {
        std::vector<QStringList> out;
        sqlite3_stmt* st = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return out;
        }
        std::vector<QByteArray> keep;
        for (int i = 0; i < bound.size(); ++i) {
            keep.push_back(bound[i].toUtf8());
            sqlite3_bind_text(st, i + 1, keep.back().constData(), int(keep.back().size()), SQLITE_TRANSIENT);
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = sqlite3_column_text(st, c);
                row << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString());
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

QStringList ModelWorld::storeRowsMatchFiles(int p) const
{
    QStringList out;
    const QString pc = m_pcs[p].name + QStringLiteral(": ");
    const StoreReader store(m_pcs[p].data + u'/' + LocalStore::fileName());
    const QMap<int, QString> folders = familyFolders(p);
    const auto folderOf = [&](const QString& family) {
        if (family.startsWith(QLatin1String("folder ")))
            return family.mid(7);
        return folders.value(family.toInt());
    };

    // A drop an undo put on record before its file operation, whose file is gone, is made before the
    // record is read again (a disk that was full may have kept it from being made at once).
    QSet<QString> dropped;
    for (const QStringList& r : store.rows(
             "SELECT kind, pc, photo, family, rest, id, target FROM replay_plan_row WHERE unit = -2 AND kind IN (3, 4)"))
        if (!QFileInfo::exists(r[6]))
            dropped << (r[0] == QLatin1String("3") ? r.mid(1, 4) : QStringList { r[1], r[2], r[5] }).join(u'|');

    for (const QStringList& r : store.rows("SELECT pc, photo, family, rest FROM replay_copy")) {
        const QString folder = folderOf(r[2]);
        if (folder.isEmpty() || dropped.contains(r.join(u'|')))
            continue; // its family went
        if (namedAsKeptDeleted(p, folder))
            continue; // its folder went with the family's delete, which the next start finishes
        if (!QFileInfo::exists(m_pcs[p].tgt + u'/' + folder + u'/' + slashed(r[3])))
            out << pc
                    + QStringLiteral("the local store records the copy %1/%2 of %3's photo %4, and no copy is there")
                          .arg(folder, slashed(r[3]), r[0], r[1]);
    }

    const std::vector<Photo> photos = photosOf(p);
    std::vector<PhotoIdentity> identities;
    for (const Photo& ph : photos)
        identities.push_back(identityOfBytes(ph.bytes));
    for (const QStringList& r : store.rows("SELECT pc, photo, id, size, hash FROM replay_tag")) {
        const qint64 size = r[3].toLongLong();
        const PhotoIdentity identity { size, quint64(r[4].toLongLong()) };
        const QString plain = QFileInfo(slashed(r[1])).fileName();
        bool found = false, carries = false;
        for (size_t i = 0; i < photos.size(); ++i)
            if (size < 0 ? photos[i].plain == plain : identities[i] == identity) {
                found = true;
                carries = carries || photos[i].tag.ids.contains(r[2].toInt());
            }
        // A photo no longer here (deleted, put aside, or turned by this PC's user) carries nothing.
        if (found && !carries && !dropped.contains(QStringList { r[0], r[1], r[2] }.join(u'|')))
            out << pc
                    + QStringLiteral("the local store records ID %1 added to %2's photo %3, and no photo of it here "
                                     "carries it")
                          .arg(r[2], r[0], r[1]);
    }
    return out;
}

QStringList ModelWorld::storeRecordsTrue(int p, bool stopped)
{
    QStringList out = storeRowsMatchFiles(p);
    const QString pc = m_pcs[p].name + QStringLiteral(": ");
    const StoreReader store(m_pcs[p].data + u'/' + LocalStore::fileName());
    const QMap<int, QString> folders = familyFolders(p);

    // The processed copies this step wrote (before replayRecordsTrue takes them as seen).
    const QDir done(m_pcs[p].data + u'/' + QLatin1String(kBatchDoneFolder));
    bool replayed = false;
    const QMultiHash<QString, QString> keptAs = readRenamedPhotos(m_pcs[p].data);
    const std::map<QString, QByteArray> after = stateOf(p);
    QMultiHash<QString, QString> takenBack; // writer, copy of each DTF replayed this step
    const QStringList doneNames = done.entryList(QDir::Files, QDir::Name);
    for (const QString& name : doneNames) {
        const QByteArray bytes = TempTree::read(done.filePath(name));
        if (m_doneSeen[p].value(name) == bytes)
            continue;
        const QString title = QFileInfo(name).completeBaseName();
        for (const DoneBlock& b : doneBlocks(bytes))
            if (b.code == BatchCode::DTF)
                takenBack.insert(title.mid(title.lastIndexOf(u'_') + 1), b.args.value(0));
    }
    for (const QString& name : doneNames) {
        const QByteArray bytes = TempTree::read(done.filePath(name));
        if (m_doneSeen[p].value(name) == bytes)
            continue;
        const QString title = QFileInfo(name).completeBaseName();
        const QString writer = title.mid(title.lastIndexOf(u'_') + 1);
        // The copy an export keeps of this PC's own batch file is no replay.
        replayed = replayed
            || (writer != m_pcs[p].name && (m_doneAtKill.count(p) == 0 || m_doneAtKill.at(p).value(name) != bytes));
        const std::vector<DoneBlock> blocks = doneBlocks(bytes);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const DoneBlock& b = blocks[i];
            // A folder a replayed rename moved: later lines under the old name (a delete, an undo) follow it.
            if (b.code == BatchCode::NTD && b.result == QLatin1String("ok") && !stopped
                && store
                       .rows("SELECT 1 FROM family_rename WHERE old = ?1 AND new = ?2 AND waiting = 0",
                           { b.args.value(0), b.args.value(1) })
                       .empty())
                out << pc
                        + QStringLiteral("NTD %1 recorded ok in %2 renamed the folder, and the local store's renames "
                                         "lack it")
                              .arg(b.args.join(" -> "), name);
            if (b.code != BatchCode::CS || b.result != QLatin1String("ok") || keptAs.contains(b.args.value(0)))
                continue;
            const QString copy = QStringLiteral("tgt/") + slashed(b.args.value(1));
            if (!after.count(copy) || m_before[p].count(copy))
                continue;
            // Taken back by an undo of that PC this step, under this or another name of the copy's folder: its
            // row went with it (a copy there now is another's).
            bool back = false;
            for (const QString& undone : takenBack.values(writer))
                back = back || undone == b.args.value(1) || copiedByFamilyId(blocks, i, undone, folders);
            if (back)
                continue;
            const QString folder = b.args.value(1).section(u'\\', 0, 0);
            const int id = folders.key(folder, 0);
            QStringList families { id > 0 ? QString::number(id) : QStringLiteral("folder ") + folder };
            // A family a database taken later in the step took out: the row keeps the ID the copy was made for.
            for (size_t k = i + 1; id == 0 && k < blocks.size(); ++k)
                if (blocks[k].code == BatchCode::NS && blocks[k].args.value(0) == b.args.value(0)) {
                    for (const qint32 t : allocationTagIds(blocks[k].args.value(1)))
                        families << QString::number(t);
                    break;
                }
            // A row still planned (a full disk kept the step's commit from taking it in) is settled by the
            // files before the record is read again.
            bool rowed = false;
            for (const QString& family : families)
                rowed = rowed
                    || !store
                            .rows("SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?2 AND rest = ?3 UNION ALL "
                                  "SELECT 1 FROM replay_plan_row WHERE unit >= 0 AND kind = 1 AND pc = ?1 AND "
                                  "family = ?2 AND rest = ?3",
                                { writer, family, b.args.value(1).section(u'\\', 1) })
                            .empty();
            if (!rowed)
                out << pc
                        + QStringLiteral("CS %1 recorded ok in %2 made %3, and the local store has no row of it")
                              .arg(b.args.join(" -> "), name, copy);
        }
    }

    const std::vector<QStringList> planned
        = store.rows("SELECT (SELECT COUNT(*) FROM replay_plan) + (SELECT COUNT(*) FROM replay_plan_row)");
    const int rows = planned.empty() ? 0 : planned.front().value(0).toInt();
    m_plannedRows.resize(m_pcs.size());
    // Killed, or on a full disk, where the store cannot take the rows out, the next replay goes on from them.
    if (rows > 0 && !stopped && replayed)
        out << pc
                + QStringLiteral("%1 planned rows outlive a replay that ran whole (%2 after the step before)")
                      .arg(rows)
                      .arg(m_plannedRows[size_t(p)]);
    m_plannedRows[size_t(p)] = rows;
    return out;
}

bool ModelWorld::replayedSinceKill(int p) const
{
    const QDir done(m_pcs[size_t(p)].data + u'/' + QLatin1String(kBatchDoneFolder));
    const auto left = m_doneAtKill.find(p);
    // The copy of an export of its own is no replay.
    const QString own = u'_' + m_pcs[size_t(p)].name + QStringLiteral(".log");
    for (const QString& name : done.entryList(QDir::Files))
        if (!name.endsWith(own)
            && (left == m_doneAtKill.end() || left->second.value(name) != TempTree::read(done.filePath(name))))
            return true;
    return false;
}

QStringList ModelWorld::takenFilesHeld(int p)
{
    QStringList out;
    m_marked.resize(m_pcs.size());
    QSet<QString> marked;
    const QDir batches(m_xfr + QStringLiteral("/Batchfiles"));
    for (const QString& name : batches.entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files)) {
        const QString identity = sharedFileIdentity(batches.filePath(name));
        if (identity.isEmpty() || takenMark(batches.filePath(name), m_pcs[size_t(p)].name) != identity)
            continue;
        marked.insert(name);
        if (m_marked[size_t(p)].contains(name))
            continue;
        // pcA imports the laptop's files, replays them and passes them on, marked taken so that it never takes them
        // back.
        if (p == 0 && name.endsWith(QLatin1String("_laptop.log")))
            continue;
        bool held = false;
        QDirIterator it(m_pcs[size_t(p)].data, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (!held && it.hasNext())
            held = it.next().endsWith(name);
        if (!held)
            out << m_pcs[size_t(p)].name
                    + QStringLiteral(": the batch file %1 is marked taken by this PC, which holds no copy of it")
                          .arg(name);
    }
    m_marked[size_t(p)] = marked;
    return out;
}

} // namespace qv::test::multi_pc
