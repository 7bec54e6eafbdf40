#include "storage/local/store.h"

#include "platform/file_system.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace qv {

namespace {

// The start-up checks a store of up to this many pages (some months of records, a few hundredths of a
// second) whole; SQLite's check of a larger one cannot be cut short and would make the start grow with
// its rows. A look-up that meets a damaged page fails.
constexpr qint64 kCheckPages = 1024;

// "QvLS" in the file's header: a file of another program, or one made by hand, is never taken
// for the store.
constexpr int kApplicationId = 0x51764c53;

// What the replay of a batch file put on record for its next steps before the first of them acted:
// never facts (no look-up reads them); the replay settles them by what the files show.
const char* const kPlanSchema[] = {
    "CREATE TABLE replay_plan (unit INTEGER PRIMARY KEY, photo TEXT NOT NULL, renamed TEXT NOT NULL, "
    "turned INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE replay_plan_row (unit INTEGER NOT NULL, kind INTEGER NOT NULL, pc TEXT NOT NULL, "
    "photo TEXT NOT NULL, family TEXT NOT NULL, rest TEXT NOT NULL, id INTEGER NOT NULL, size INTEGER NOT NULL, "
    "hash INTEGER NOT NULL, target TEXT NOT NULL)",
    "CREATE INDEX replay_plan_row_unit ON replay_plan_row (unit)",
};

const char* const kSchema[] = {
    "CREATE TABLE store_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
    "CREATE TABLE replay_save (pc TEXT NOT NULL, photo TEXT NOT NULL, size INTEGER NOT NULL, hash INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX replay_save_key ON replay_save (pc, photo, size, hash)",
    "CREATE INDEX replay_save_identity ON replay_save (size, hash)",
    "CREATE INDEX replay_save_photo ON replay_save (photo)",
    "CREATE TABLE replay_copy (pc TEXT NOT NULL, photo TEXT NOT NULL, family TEXT NOT NULL, rest TEXT NOT NULL, "
    "size INTEGER NOT NULL, hash INTEGER NOT NULL)",
    "CREATE INDEX replay_copy_at ON replay_copy (pc, family, rest, photo, size, hash)",
    "CREATE INDEX replay_copy_identity ON replay_copy (size, hash)",
    "CREATE TABLE replay_tag (pc TEXT NOT NULL, photo TEXT NOT NULL, id INTEGER NOT NULL, size INTEGER NOT NULL, "
    "hash INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX replay_tag_key ON replay_tag (pc, photo, id, size, hash)",
    "CREATE INDEX replay_tag_identity ON replay_tag (size, hash)",
    "CREATE TABLE family_known (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, identity TEXT NOT NULL, "
    "name TEXT NOT NULL)",
    "CREATE UNIQUE INDEX family_known_key ON family_known (id, identity)",
    "CREATE INDEX family_known_identity ON family_known (identity)",
    "CREATE INDEX family_known_name ON family_known (name)",
    "CREATE TABLE family_deleted (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, identity TEXT NOT NULL, "
    "name TEXT NOT NULL)",
    "CREATE UNIQUE INDEX family_deleted_key ON family_deleted (id, identity)",
    "CREATE TABLE renamed_import (import INTEGER PRIMARY KEY, ended INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE renamed_photo (import INTEGER NOT NULL, theirs TEXT NOT NULL, ours TEXT NOT NULL, "
    "theirs_name TEXT NOT NULL, size INTEGER NOT NULL, hash INTEGER NOT NULL)",
    "CREATE INDEX renamed_photo_theirs ON renamed_photo (theirs)",
    "CREATE INDEX renamed_photo_name ON renamed_photo (theirs_name)",
    "CREATE INDEX renamed_photo_import ON renamed_photo (import)",
    "CREATE INDEX renamed_photo_identity ON renamed_photo (size, hash)",
};
// Added by schema 2; a store of schema 1 gets them when it is first opened: the family folders renamed here.
const char* const kSchema2[] = {
    ("CREATE TABLE family_rename (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, old TEXT NOT NULL, "
     "new TEXT NOT NULL, waiting INTEGER NOT NULL DEFAULT 0)"),
    "CREATE INDEX family_rename_old ON family_rename (old, seq)",
    "CREATE INDEX family_rename_waiting ON family_rename (waiting, seq)",
};
// Added by schema 3: the families another PC's save asked of a photo that was filed to them here
// already (by this PC or another replay): that save holds the filing too.
const char* const kSchema3[] = {
    ("CREATE TABLE replay_held (pc TEXT NOT NULL, photo TEXT NOT NULL, id INTEGER NOT NULL, size INTEGER NOT NULL, "
     "hash INTEGER NOT NULL)"),
    "CREATE UNIQUE INDEX replay_held_key ON replay_held (pc, photo, id, size, hash)",
    "CREATE INDEX replay_held_photo ON replay_held (photo, id)",
    "CREATE INDEX replay_held_identity ON replay_held (size, hash)",
};
const char* const kTables[] = { "store_meta", "replay_save", "replay_copy", "replay_tag", "family_known",
    "family_deleted", "renamed_import", "renamed_photo", "family_rename", "replay_held" };

void settle(Database& db)
{
    // The data folder may sit on a share: every commit reaches the disk before the step it records.
    db.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

qint64 pragmaNumber(Database& db, const char* pragma)
{
    Statement st = db.prepare(QStringLiteral("PRAGMA ") + QLatin1String(pragma));
    return st.next() ? st.integerAt(0) : 0;
}

// Lines of a text record, ended by CR, LF or CR LF, read a megabyte at a time.
bool forEachLine(const QString& path, const std::function<void(const QString&)>& take, QString* why)
{
    QFile file;
    const ReadResult opened = openRegularFile(path, file);
    if (opened != ReadResult::Ok) {
        *why = path + QStringLiteral(": ") + readResultText(opened);
        return false;
    }
    QByteArray pending;
    bool afterCr = false;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                *why = path + QStringLiteral(": ") + file.errorString();
                return false;
            }
            break;
        }
        qsizetype from = 0;
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const char c = chunk[i];
            if (c != '\r' && c != '\n')
                continue;
            pending += chunk.mid(from, i - from);
            from = i + 1;
            if (c == '\n' && afterCr && pending.isEmpty()) {
                afterCr = false; // the LF of a CR LF
                continue;
            }
            afterCr = c == '\r';
            take(QString::fromUtf8(pending));
            pending.clear();
        }
        pending += chunk.mid(from);
        if (from < chunk.size())
            afterCr = false;
    }
    if (!pending.isEmpty())
        take(QString::fromUtf8(pending)); // a last line cut short: its fields show whether it is whole
    return true;
}

// The statements of one taking-in, each prepared once.
class Prepared {
public:
    // again: the store holds rows already, which the taking-in must not add twice.
    explicit Prepared(Database& db, bool again = false)
        : m_db(db)
    {
        if (again) {
            m_renamedBefore = pragmaLike(db, "SELECT coalesce(max(rowid), 0) FROM renamed_photo");
            m_renamesBefore = pragmaLike(db, "SELECT coalesce(max(seq), 0) FROM family_rename");
        }
    }
    Statement& operator()(const char* sql)
    {
        auto it = m_all.find(sql);
        if (it == m_all.end())
            it = m_all.emplace(sql, std::make_unique<Statement>(m_db.prepare(QLatin1String(sql)))).first;
        it->second->reset();
        return *it->second;
    }
    Database& db() { return m_db; }
    // The rows there before this taking-in began (0 for a new store).
    qint64 renamedBefore() const { return m_renamedBefore; }
    qint64 renamesBefore() const { return m_renamesBefore; }

private:
    static qint64 pragmaLike(Database& db, const char* sql)
    {
        Statement st = db.prepare(QLatin1String(sql));
        return st.next() ? st.integerAt(0) : 0;
    }
    Database& m_db;
    qint64 m_renamedBefore = 0, m_renamesBefore = 0;
    std::map<const char*, std::unique_ptr<Statement>> m_all;
};

// "size:hash" of the replay's text record, or "-" for none.
std::pair<qint64, qint64> replayIdentity(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    bool sizeOk = false, hashOk = false;
    const qint64 size = text.left(colon).toLongLong(&sizeOk);
    const quint64 hash = text.mid(colon + 1).toULongLong(&hashOk);
    if (colon <= 0 || !sizeOk || !hashOk || size < 0)
        return { -1, 0 };
    return { size, storedHash(hash) };
}

void takeReplayText(Prepared& db, const QString& line)
{
    const QStringList f = line.split(u'\t');
    const QString kind = f.value(0);
    // A line cut short by a kill is short of fields and adds nothing.
    if (kind == QLatin1String("save") && f.size() == 4) {
        const auto [size, hash] = replayIdentity(f[3]);
        Statement& st = db("INSERT OR IGNORE INTO replay_save (pc, photo, size, hash) VALUES (?1, ?2, ?3, ?4)");
        st.bind(1, Variant(f[1])).bind(2, Variant(f[2])).bindInt64(3, size).bindInt64(4, hash).execute();
    } else if (kind == QLatin1String("copy") && f.size() == 6) {
        const auto [size, hash] = replayIdentity(f[5]);
        Statement& st
            = db("INSERT INTO replay_copy (pc, photo, family, rest, size, hash) SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
                 "WHERE NOT EXISTS (SELECT 1 FROM replay_copy WHERE pc = ?1 AND family = ?3 AND rest = ?4 "
                 "AND photo = ?2 AND size = ?5 AND hash = ?6)");
        st.bind(1, Variant(f[1])).bind(2, Variant(f[2])).bind(3, Variant(f[3])).bind(4, Variant(f[4]));
        st.bindInt64(5, size).bindInt64(6, hash).execute();
    } else if (kind == QLatin1String("-copy") && f.size() == 5) {
        Statement& st = db("DELETE FROM replay_copy WHERE pc = ?1 AND family = ?3 AND rest = ?4 "
                           "AND (?2 = '' OR photo = ?2)");
        st.bindAll({ Variant(f[1]), Variant(f[2]), Variant(f[3]), Variant(f[4]) }).execute();
    } else if (kind == QLatin1String("tag") && f.size() == 5) {
        bool ok = false;
        const int id = f[3].toInt(&ok);
        if (!ok)
            return;
        const auto [size, hash] = replayIdentity(f[4]);
        Statement& st = db("INSERT OR IGNORE INTO replay_tag (pc, photo, id, size, hash) VALUES (?1, ?2, ?3, ?4, ?5)");
        st.bind(1, Variant(f[1])).bind(2, Variant(f[2])).bind(3, Variant::int32(id));
        st.bindInt64(4, size).bindInt64(5, hash).execute();
    } else if (kind == QLatin1String("-tag") && f.size() == 4) {
        bool ok = false;
        const int id = f[3].toInt(&ok);
        if (!ok)
            return;
        Statement& st = db("DELETE FROM replay_tag WHERE pc = ?1 AND photo = ?2 AND id = ?3");
        st.bindAll({ Variant(f[1]), Variant(f[2]), Variant::int32(id) }).execute();
    }
}

bool isUuidText(const QString& text)
{
    return text.size() == 36 && QUuid::fromString(text).toString(QUuid::WithoutBraces) == text.toLower()
        && !QUuid::fromString(text).isNull();
}

void takeFamiliesText(Prepared& db, const QString& line)
{
    const QStringList parts = line.split(u'\t');
    bool ok = false;
    const int id = parts.value(0).toInt(&ok);
    if (parts.size() != 3 || !ok || id <= 0 || !isUuidText(parts[1]))
        return;
    Statement& st = db("INSERT INTO family_known (id, identity, name) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (id, identity) DO UPDATE SET name = excluded.name "
                       "WHERE excluded.name <> ''");
    st.bindAll({ Variant::int32(id), Variant(parts[1]), Variant(parts[2]) }).execute();
}

struct RenamedTaking {
    qint64 import = 0; // of the entries that follow; 0 before any begin line
};

void takeRenamedText(Prepared& db, RenamedTaking& t, const QString& line)
{
    if (line.startsWith(QLatin1String("Import begun\t"))) {
        db("INSERT INTO renamed_import (ended) VALUES (0)").execute();
        t.import = db.db().lastInsertId();
        return;
    }
    if (line.startsWith(QLatin1String("Import ended\t"))) {
        if (t.import > 0) {
            Statement& st = db("UPDATE renamed_import SET ended = 1 WHERE import = ?1");
            st.bindInt64(1, t.import).execute();
        }
        t.import = 0;
        return;
    }
    const QStringList parts = line.split(u'\t');
    if (parts.size() != 5 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2] != QLatin1String("Photo")
        || parts[4].size() != 16)
        return;
    bool sizeOk = false, hashOk = false;
    const qint64 size = parts[3].toLongLong(&sizeOk);
    const quint64 hash = parts[4].toULongLong(&hashOk, 16);
    if (!sizeOk || !hashOk || size < 0)
        return;
    Statement& st = db("INSERT INTO renamed_photo (import, theirs, ours, theirs_name, size, hash) "
                       "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE NOT EXISTS (SELECT 1 FROM renamed_photo WHERE theirs = ?2 "
                       "AND ours = ?3 AND size = ?5 AND hash = ?6 AND rowid <= ?7)");
    st.bindInt64(7, db.renamedBefore()).bindInt64(1, t.import).bind(2, Variant(parts[0])).bind(3, Variant(parts[1]));
    st.bind(4, Variant(parts[0].section(u'\\', -1))).bindInt64(5, size).bindInt64(6, storedHash(hash)).execute();
}

void takeRenamesText(Prepared& db, const QString& line)
{
    const QStringList parts = line.split(u'\t');
    bool ok = false;
    const int id = parts.value(0).toInt(&ok);
    const bool waiting = parts.size() == 4 && parts[3] == QLatin1String("waiting");
    if ((parts.size() != 3 && !waiting) || !ok || parts[1].isEmpty() || parts[2].isEmpty() || parts[1] == parts[2])
        return;
    Statement& st = db("INSERT INTO family_rename (id, old, new, waiting) SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS "
                       "(SELECT 1 FROM family_rename WHERE id = ?1 AND old = ?2 AND new = ?3 AND seq <= ?5)");
    st.bindAll({ Variant::int32(id), Variant(parts[1]), Variant(parts[2]), Variant::int32(waiting ? 1 : 0) });
    st.bindInt64(5, db.renamesBefore()).execute();
}

// The text records that lie in the data folder, each as (name, present).
bool textPresent(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QStringList textNames()
{
    return { LocalStore::replayTextName(), LocalStore::familiesTextName(), LocalStore::renamedTextName(),
        LocalStore::renamesTextName() };
}

// Takes one text record into the store's tables; false (why set) when it cannot be read.
bool takeText(Prepared& db, const QDir& dir, const QString& name, QString* why)
{
    const QString p = dir.filePath(name);
    if (!textPresent(p))
        return true;
    if (name == LocalStore::replayTextName())
        return forEachLine(
            p, [&](const QString& line) { takeReplayText(db, line); }, why);
    if (name == LocalStore::familiesTextName())
        return forEachLine(
            p, [&](const QString& line) { takeFamiliesText(db, line); }, why);
    if (name == LocalStore::renamedTextName()) {
        RenamedTaking t;
        return forEachLine(
            p, [&](const QString& line) { takeRenamedText(db, t, line); }, why);
    }
    return forEachLine(
        p, [&](const QString& line) { takeRenamesText(db, line); }, why);
}

bool takeRenamesText(Database& database, const QDir& dir, QString* why)
{
    Prepared db(database);
    return takeText(db, dir, LocalStore::renamesTextName(), why);
}

// Takes the text records into a new store's tables; false (why set) when one cannot be read.
bool takeTexts(Database& database, const QDir& dir, QString* why)
{
    Prepared db(database);
    for (const QString& name : textNames())
        if (!takeText(db, dir, name, why))
            return false;
    return true;
}

// What tells a text record taken in from one written again under its name: its size, time and file.
QString textStamp(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2.%3:%4")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(quint64(st.st_ino));
}

void noteTextsTaken(Database& db, const QDir& dir, const QStringList& names)
{
    for (const QString& name : names)
        if (const QString p = dir.filePath(name); isRegularFile(p))
            db.run(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, ?2)"),
                { Variant(QStringLiteral("taken ") + name), Variant(textStamp(p)) });
}

// A free name beside the store for a text record taken in: its taken name, or that with a number.
QString freeTakenName(const QDir& dir, const QString& name)
{
    QString taken = dir.filePath(LocalStore::takenName(name));
    for (int n = 2; textPresent(taken); ++n)
        taken = dir.filePath(LocalStore::takenName(name) + QStringLiteral(".%1").arg(n));
    return taken;
}

// Once the store holds them, the text records go beside it under their taken names.
void putTextsAside(const QDir& dir)
{
    for (const QString& name : textNames()) {
        const QString from = dir.filePath(name);
        if (isRegularFile(from))
            fs::renameNoReplace(from, freeTakenName(dir, name));
    }
}

// A text record written again after the store took it in (the previous version ran here a while) is
// taken in as well, once: rows the store holds already are not added again. One made into the store
// and then cut short before it went aside only goes aside now.
QString takeTextsAgain(Database& database, const QDir& dir)
{
    QStringList again;
    for (const QString& name : textNames()) {
        const QString p = dir.filePath(name);
        if (!isRegularFile(p))
            continue;
        Statement st = database.prepare(QStringLiteral("SELECT value FROM store_meta WHERE key = ?1"));
        st.bind(1, Variant(QStringLiteral("taken ") + name));
        const std::optional<QString> stamp = st.next() ? std::optional<QString>(st.textAt(0)) : std::nullopt;
        const bool taken = stamp ? *stamp == textStamp(p) : !textPresent(dir.filePath(LocalStore::takenName(name)));
        if (!taken)
            again << name;
    }
    if (!again.isEmpty()) {
        QString why;
        try {
            Transaction tx(database);
            Prepared db(database, true);
            for (const QString& name : std::as_const(again))
                if (!takeText(db, dir, name, &why))
                    return QStringLiteral("a record of the older version cannot be read: ") + why;
            noteTextsTaken(database, dir, again);
            tx.commit();
        } catch (const AppError& e) {
            return QStringLiteral("a record of the older version could not be taken in: ") + e.description();
        }
    }
    putTextsAside(dir);
    return {};
}

QString makeStore(const QDir& dir, const QString& path)
{
    const QString fresh = path + QStringLiteral(".new");
    // A store cut short while it was made: the text records were not touched yet.
    for (const QString& leftover : { fresh, fresh + QStringLiteral("-journal") })
        if (isRegularFile(leftover))
            QFile::remove(leftover);
    if (textPresent(fresh))
        return fresh + QStringLiteral(" is in the way (it is not a regular file)");
    {
        QFile made(fresh);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fresh + QStringLiteral(": ") + made.errorString();
    }
    QString why;
    try {
        std::unique_ptr<Database> db = Database::open(fresh);
        settle(*db);
        Transaction tx(*db);
        for (const char* sql : kSchema)
            db->exec(QLatin1String(sql));
        for (const char* sql : kSchema2)
            db->exec(QLatin1String(sql));
        for (const char* sql : kSchema3)
            db->exec(QLatin1String(sql));
        db->exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
        db->exec(QStringLiteral("PRAGMA user_version=%1").arg(LocalStore::kSchemaVersion));
        if (!takeTexts(*db, dir, &why))
            return QStringLiteral("a record of the older version cannot be read: ") + why;
        db->run(QStringLiteral("INSERT INTO store_meta (key, value) VALUES ('texts taken', '1')"));
        noteTextsTaken(*db, dir, textNames());
        // Without the replay's text record, this data folder's replays were of the previous version,
        // which kept none: the replay rebuilds it from its processed copies.
        db->run(QStringLiteral("INSERT INTO store_meta (key, value) VALUES ('processed copies read', ?1)"),
            { Variant(QString(textPresent(dir.filePath(LocalStore::replayTextName())) ? "1" : "0")) });
        tx.commit();
    } catch (const AppError& e) {
        QFile::remove(fresh);
        return e.description();
    }
    if (fs::renameNoReplace(fresh, path) != fs::RenameResult::Done) {
        QFile::remove(fresh);
        return path + QStringLiteral(" could not be put in place");
    }
    fs::syncFolder(dir.path());
    putTextsAside(dir);
    return {};
}

// A store of an earlier schema gets what it lacks, with the text records it did not take yet, in one
// transaction: a kill leaves it as it was.
QString upgrade(Database& db, const QDir& dir, qint64 version)
{
    QString why;
    try {
        Transaction tx(db);
        if (version < 2) {
            for (const char* sql : kSchema2)
                db.exec(QLatin1String(sql));
            if (!takeRenamesText(db, dir, &why))
                return QStringLiteral("a record of the older version cannot be read: ") + why;
            noteTextsTaken(db, dir, { LocalStore::renamesTextName() });
        }
        if (version < 3)
            for (const char* sql : kSchema3)
                db.exec(QLatin1String(sql));
        db.exec(QStringLiteral("PRAGMA user_version=%1").arg(LocalStore::kSchemaVersion));
        tx.commit();
    } catch (const AppError& e) {
        return QStringLiteral("it could not be brought up to this version: ") + e.description();
    }
    return {};
}

// What the user can do about a store that cannot be used.
enum class Trouble { Damaged, Held, Unwritable };

// The stores opened in this run, by data folder (tests use many; the program one).
struct Opened {
    std::shared_ptr<LocalStore> store;
    QString problem;
    Trouble trouble = Trouble::Damaged;
    dev_t device = 0;
    ino_t inode = 0;
    std::chrono::steady_clock::time_point triedAt;
};

// Whether path is still the file the store was opened on (not moved away or replaced).
bool sameFile(const QString& path, const Opened& o)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == o.device && st.st_ino == o.inode;
}

QHash<QString, Opened>& opened()
{
    static QHash<QString, Opened> all;
    return all;
}

} // namespace

QString LocalStore::fileName()
{
    return QStringLiteral("QuorvantelmiskLocal.db");
}

QString LocalStore::replayTextName()
{
    return QStringLiteral("_Replayed here.log");
}

QString LocalStore::familiesTextName()
{
    return QStringLiteral("_FamilyIdentities.log");
}

QString LocalStore::renamedTextName()
{
    return QStringLiteral("_Photos renamed on import.log");
}

QString LocalStore::renamesTextName()
{
    return QStringLiteral("_FamilyRenames.log");
}

QString LocalStore::takenName(const QString& textName)
{
    return textName + QStringLiteral(".taken");
}

LocalStore::LocalStore(std::unique_ptr<Database> db, QString path)
    : m_db(std::move(db))
    , m_path(std::move(path))
{
}

LocalStore::~LocalStore()
{
    m_statements.clear(); // before the connection
}

LocalStore::Query LocalStore::query(const QString& sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.insert(sql, std::make_shared<Statement>(m_db->prepare(sql)));
    return Query(**it);
}

LocalStore* LocalStore::of(const QString& dataDir)
{
    return shared(dataDir).get();
}

std::shared_ptr<LocalStore> LocalStore::shared(const QString& dataFolder)
{
    const QString dataDir = dataFolder.isEmpty() ? QString() : QDir::cleanPath(QDir(dataFolder).absolutePath());
    QHash<QString, Opened>& all = opened();
    if (const auto it = all.constFind(dataDir); it != all.constEnd()) {
        if (it->store && sameFile(it->store->path(), *it))
            return it->store;
        // A store that could not be used is tried again now and then, not at every look-up: making
        // it reads the text records whole.
        if (!it->store && !it->problem.isEmpty()
            && std::chrono::steady_clock::now() - it->triedAt < std::chrono::seconds(2))
            return {};
    }
    // Those no one holds any more give way, so that a run over many data folders keeps few open.
    for (auto it = all.begin(); all.size() > 4 && it != all.end();)
        it = it->store.use_count() <= 1 ? all.erase(it) : std::next(it);
    Opened& c = all[dataDir];
    c = {};
    c.triedAt = std::chrono::steady_clock::now();
    const QDir dir(dataDir);
    const QString path = dir.filePath(fileName());
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir()) {
        c.problem = QStringLiteral("the data folder is missing");
        return {};
    }
    if (!textPresent(path)) {
        c.problem = makeStore(dir, path);
        if (!c.problem.isEmpty())
            return {};
    }
    if (!isRegularFile(path)) {
        c.problem = QStringLiteral("it is not a regular file");
        return {};
    }
    if (QFileInfo(path).size() == 0) {
        c.problem = QStringLiteral("it is empty: a write to it was cut short (the PC stopped, or the disk was full)");
        return {};
    }
    std::unique_ptr<Database> db;
    // Which check failed, for the message; "read" until the store is known to be this program's.
    const char* doing = "read";
    int failedCode = SQLITE_OK; // of a write taken back, whose rollback clears the connection's
    try {
        db = Database::open(path);
        settle(*db);
        if (pragmaNumber(*db, "application_id") != kApplicationId) {
            c.problem = QStringLiteral("it is not this program's record (made by hand or by another program)");
            return {};
        }
        const qint64 version = pragmaNumber(*db, "user_version");
        if (version > kSchemaVersion) {
            c.problem = QStringLiteral("it was made by a newer version of the program (its schema %1, this version "
                                       "reads %2)")
                            .arg(version)
                            .arg(kSchemaVersion);
            return {};
        }
        // Pages damaged inside are found before anything is looked up in them, as far as the start-up
        // allows; look-ups that meet one later fail, never answer "not on record".
        doing = "checked";
        if (pragmaNumber(*db, "page_count") <= kCheckPages)
            if (const QString check = db->quickCheck(); check != QLatin1String("ok")) {
                c.problem = QStringLiteral("it is damaged (SQLite's check says: %1)").arg(check);
                return {};
            }
        // A store that cannot be written is refused before a step counts on writing it.
        doing = "written";
        db->exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            db->run(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES ('write check', '1')"));
        } catch (const AppError&) {
            failedCode = sqlite3_extended_errcode(db->handle()) & 0xff;
            // A full disk rolls the transaction back by itself: the write's error is the reason, not the rollback's.
            if (!sqlite3_get_autocommit(db->handle()))
                db->exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        db->exec(QStringLiteral("ROLLBACK"));
        doing = "read";
        if (version < kSchemaVersion) {
            c.problem = upgrade(*db, dir, version);
            if (!c.problem.isEmpty())
                return {};
        }
        const QStringList tables = db->tableNames();
        for (const char* t : kTables)
            if (!tables.contains(QLatin1String(t), Qt::CaseInsensitive)) {
                c.problem = QStringLiteral("it is damaged (the table %1 is missing)").arg(QLatin1String(t));
                return {};
            }
        // The replay's planned rows: only a build that plans reads them, and an older one may leave
        // them, so they come with no schema of their own.
        if (!tables.contains(QLatin1String("replay_plan"), Qt::CaseInsensitive)) {
            Transaction tx(*db);
            for (const char* sql : kPlanSchema)
                db->exec(QLatin1String(sql));
            tx.commit();
        }
        c.problem = takeTextsAgain(*db, dir);
        if (!c.problem.isEmpty())
            return {};
        c.store.reset(new LocalStore(std::move(db), path));
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            c.device = st.st_dev;
            c.inode = st.st_ino;
        }
    } catch (const AppError& e) {
        const int code = failedCode != SQLITE_OK ? failedCode
            : db                                 ? sqlite3_extended_errcode(db->handle()) & 0xff
                                                 : SQLITE_OK;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED || (!db && Database::lockedByAnother(path))) {
            c.trouble = Trouble::Held;
            c.problem = QStringLiteral("another program holds it (%1)").arg(e.description());
        } else if (QLatin1String(doing) == QLatin1String("written")) {
            c.trouble = Trouble::Unwritable;
            c.problem = QStringLiteral("it cannot be written (%1)").arg(e.description());
        } else if (QLatin1String(doing) == QLatin1String("checked")) {
            c.problem = QStringLiteral("it is damaged (SQLite's check failed: %1)").arg(e.description());
        } else {
            c.problem = QStringLiteral("it cannot be read: ") + e.description();
        }
        return {};
    }
    return c.store;
}

QString LocalStore::problem(const QString& dataDir)
{
    if (of(dataDir))
        return {};
    return opened().value(QDir::cleanPath(QDir(dataDir).absolutePath())).problem;
}

QString LocalStore::refusal(const QString& dataDir)
{
    const QString why = problem(dataDir);
    if (why.isEmpty())
        return {};
    QString advice;
    switch (opened().value(QDir::cleanPath(QDir(dataDir).absolutePath())).trouble) {
    case Trouble::Held:
        advice = QStringLiteral("Close the program that has it open (a database viewer, a backup or a copy of this "
                                "program on another PC), and start the program again.");
        break;
    case Trouble::Unwritable:
        advice = QStringLiteral("Make room on the disk, or make the file and its folder writable again, and start "
                                "the program again.");
        break;
    case Trouble::Damaged:
        advice = QStringLiteral("Restore the file from a backup, or move it away to start an empty record (what it "
                                "knows of earlier replays is then lost), and start the program again.");
        break;
    }
    return QStringLiteral("The record of this PC's exchange with the other PCs cannot be used:\n%1\n%2\n\n"
                          "Nothing in it was changed. Until it can be used, the exports, the imports, the processing "
                          "of other PCs' batchfiles and changes to the families wait; sorting photos on this PC goes "
                          "on. ")
               .arg(QDir(dataDir).filePath(fileName()), why)
        + advice;
}

std::unique_ptr<Database> LocalStore::openForReading(const QString& dataDir, QString* why)
{
    const QString path = QDir(dataDir).filePath(fileName());
    if (!isRegularFile(path)) {
        *why = QStringLiteral("%1 is not there, or not a regular file").arg(path);
        return {};
    }
    try {
        std::unique_ptr<Database> db = Database::open(path, Database::Mode::ReadOnly);
        if (pragmaNumber(*db, "application_id") != kApplicationId
            || pragmaNumber(*db, "user_version") != kSchemaVersion) {
            *why = QStringLiteral("%1 is not this version's record").arg(path);
            return {};
        }
        return db;
    } catch (const AppError& e) {
        *why = e.description();
        return {};
    }
}

void LocalStore::closeAll()
{
    opened().clear();
}

void LocalStore::forgetProblems()
{
    QHash<QString, Opened>& all = opened();
    for (auto it = all.begin(); it != all.end();)
        it = it->store ? std::next(it) : all.erase(it);
}

} // namespace qv
