/*
 * Ties a family's ID to a lasting identity and carries that pair between the family database, the
 * local store and batch files. New families get a random identity, while rows without one get an
 * identity computed from their ID and name, by the same function wherever it is needed. The local
 * store keeps two tables of such pairs, the known and the deleted families, which outlast the
 * database. Without a store the look-ups come back empty and the writers give false; a query that
 * fails in a plain look-up raises AppError, while the writers turn it into false.
 */
#include "storage/families/identity.h"

#include "platform/database.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <map>

namespace qv {

namespace {

const QString kLinePrefix = QStringLiteral("Family\t");
// The namespace of the legacy identities: fixed, so that every PC makes the same one.
const QUuid kLegacyNamespace(QStringLiteral("6f1c2a4e-3b7d-5e90-8a1f-2c4d6e8f0a13"));

// Null and Empty both become an empty string, so legacyFamilyIdentity makes the same identity from
// either.
QString text(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

} // namespace

QString newFamilyIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A version 5 UUID is a hash of the namespace and the key, so equal input gives an equal identity
// without anything being stored. The key is the ID and both names with tabs between, such as 12,
// tab, Ann, tab, Lee. Changing the order, the separator or the namespace would give the same row
// another identity than the one already stored or exchanged.
QString legacyFamilyIdentity(int32_t id, const QString& firstName, const QString& lastName)
{
    const QString key = QString::number(id) + u'\t' + firstName + u'\t' + lastName;
    return QUuid::createUuidV5(kLegacyNamespace, key).toString(QUuid::WithoutBraces);
}

// The text must come back unchanged from parsing and printing, so braces, capital hex digits and
// the null UUID are refused. With one spelling for each identity, plain string comparison is
// enough.
bool isFamilyIdentity(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull()
        && QUuid::fromString(text).toString(QUuid::WithoutBraces) == text;
}

void upgradeFamilyIdentities(Database& db)
{
    const bool hasColumn = db.columnNames(QStringLiteral("tblFamilies"))
                               .contains(QLatin1String(kFamilyIdentityColumn), Qt::CaseInsensitive);
    if (hasColumn) {
        // When no row lacks an identity the function ends here, before a transaction is opened, so
        // a repeated call writes nothing.
        Statement missing
            = db.prepare(QStringLiteral("SELECT 1 FROM tblFamilies WHERE FamilyUID IS NULL OR FamilyUID = '' LIMIT 1"));
        if (!missing.next())
            return;
    }
    // The new column and the identities that fill it go in with one commit.
    Transaction tx(db);
    if (!hasColumn)
        db.exec(QStringLiteral("ALTER TABLE tblFamilies ADD COLUMN FamilyUID TEXT"));
    // The rows are collected first, and the select goes out of scope before the updates change the
    // very column it filters on.
    std::vector<std::pair<int32_t, QString>> made;
    {
        Statement rows = db.prepare(QStringLiteral(
            "SELECT FamilyID, FirstName, LastName FROM tblFamilies WHERE FamilyUID IS NULL OR FamilyUID = ''"));
        while (rows.next())
            made.emplace_back(int32_t(rows.value(0).toDouble()),
                legacyFamilyIdentity(int32_t(rows.value(0).toDouble()), text(rows.value(1)), text(rows.value(2))));
    }
    for (const auto& [id, identity] : made)
        db.run(QStringLiteral("UPDATE tblFamilies SET FamilyUID = ?1 WHERE FamilyID = ?2"),
            { Variant(identity), Variant::int32(id) });
    tx.commit();
}

QString knownFamiliesPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(LocalStore::fileName());
}

namespace {

// Expects the columns id, identity and name in this order, with parameters already bound, since it
// steps the query itself.
std::vector<KnownFamily> knownRows(LocalStore::Query& q)
{
    std::vector<KnownFamily> out;
    while (q->next())
        out.push_back({ int32_t(q->integerAt(0)), q->textAt(1), q->textAt(2) });
    return out;
}

} // namespace

std::vector<KnownFamily> readKnownFamilies(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return {};
    LocalStore::Query q = store->query(QStringLiteral("SELECT id, identity, name FROM family_known ORDER BY seq"));
    return knownRows(q);
}

// There is one query for each entry of ids, so the result follows the order of ids and is sorted
// by seq only within one ID. For 7 and 3, the rows of 7 come first. One ID can have several rows,
// because a row is unique by ID and identity together.
std::vector<KnownFamily> knownFamiliesWithIds(const QString& dataDir, const std::vector<int32_t>& ids)
{
    std::vector<KnownFamily> out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out;
    for (const int32_t id : ids) {
        LocalStore::Query q
            = store->query(QStringLiteral("SELECT id, identity, name FROM family_known WHERE id = ?1 ORDER BY seq"));
        q->bind(1, Variant::int32(id));
        for (KnownFamily& k : knownRows(q))
            out.push_back(std::move(k));
    }
    return out;
}

std::optional<KnownFamily> knownFamilyNamed(const QString& dataDir, const QString& name)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return std::nullopt;
    // When several rows carry the name, the highest seq wins. An update of a name in
    // noteKnownFamilies leaves seq as it was, so a row does not become newer by being renamed.
    LocalStore::Query q = store->query(
        QStringLiteral("SELECT id, identity, name FROM family_known WHERE name = ?1 ORDER BY seq DESC LIMIT 1"));
    q->bind(1, Variant(name));
    std::vector<KnownFamily> rows = knownRows(q);
    return rows.empty() ? std::nullopt : std::optional<KnownFamily>(rows.front());
}

int32_t highestKnownFamilyId(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return 0;
    // max() gives one row even for an empty table, with Null as its value, so getting a row does
    // not mean that a family is known.
    LocalStore::Query q = store->query(QStringLiteral("SELECT max(id) FROM family_known"));
    return q->next() ? int32_t(q->integerAt(0)) : 0;
}

bool noteKnownFamilies(const QString& dataDir, const std::vector<KnownFamily>& families)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    try {
        Transaction tx(store->db());
        for (const KnownFamily& f : families) {
            // An unusable entry is passed over and does not make the call fail; the others are
            // still written.
            if (f.id <= 0 || !isFamilyIdentity(f.identity))
                continue;
            QString name = f.name;
            // Stored names hold no tabs or line ends. knownFamilyNamed compares with this form, so
            // a name that had a tab is found only with a blank in its place.
            name.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
            // A pair already known takes a new name only when that name is not empty and differs,
            // so an entry without a name cannot wipe out a known one.
            LocalStore::Query q
                = store->query(QStringLiteral("INSERT INTO family_known (id, identity, name) VALUES (?1, ?2, ?3) "
                                              "ON CONFLICT (id, identity) DO UPDATE SET name = excluded.name "
                                              "WHERE excluded.name <> '' AND excluded.name <> name"));
            q->bindAll({ Variant::int32(f.id), Variant(f.identity), Variant(name) }).execute();
        }
        tx.commit();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

// Reads FamilyUID, so upgradeFamilyIdentities must have run on a database that lacked the column;
// otherwise prepare raises.
std::vector<KnownFamily> databaseFamilies(Database& db)
{
    std::vector<KnownFamily> out;
    Statement st = db.prepare(QStringLiteral("SELECT FamilyID, FamilyUID, FirstName, LastName FROM tblFamilies"));
    while (st.next()) {
        const int32_t id = int32_t(st.value(0).toDouble());
        const Variant last = st.value(3);
        QString identity = text(st.value(1));
        // The same identity the upgrade would store for this row, so the result does not depend on
        // whether the row has been filled yet.
        if (identity.isEmpty())
            identity = legacyFamilyIdentity(id, text(st.value(2)), text(last));
        out.push_back({ id, identity,
            FormatFamilyName(text(st.value(2)), last.isNull() || last.isEmpty() ? Variant() : Variant(text(last))) });
    }
    return out;
}

// A failed query also gives an empty string, so the caller cannot tell it from an ID that has no
// row.
QString databaseFamilyIdentity(int32_t id)
{
    if (!gobjDbConn)
        return {};
    try {
        Statement st = gobjDbConn->prepare(
            QStringLiteral("SELECT FamilyUID, FirstName, LastName FROM tblFamilies WHERE FamilyID = ?1"));
        st.bind(1, Variant::int32(id));
        if (!st.next())
            return {};
        const QString identity = text(st.value(0));
        return identity.isEmpty() ? legacyFamilyIdentity(id, text(st.value(1)), text(st.value(2))) : identity;
    } catch (const AppError&) {
        return {};
    }
}

// SQLite keeps the largest ID given out in sqlite_sequence and continues one above it. With
// highest 40, a counter at 12 is raised to 40 and the next ID is 41, while a counter at 50 stays.
// The table's row appears only with its first insert, so the second statement adds it when it is
// missing; after a successful update it does nothing.
void reserveFamilyIds(Database& db, int32_t highest)
{
    if (highest <= 0)
        return;
    const Variant seq = Variant::int32(highest);
    db.run(QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'tblFamilies' AND seq < ?1"), { seq });
    db.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT 'tblFamilies', ?1 "
                          "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tblFamilies')"),
        { seq });
}

// For a positive ID the longest line is 7 characters of prefix, 10 digits, a tab and 36 characters
// of identity: 54 bytes, within kMaxFamilyLineBytes.
QString familyLine(int32_t id, const QString& identity)
{
    return kLinePrefix + QString::number(id) + u'\t' + identity;
}

// The line must come without its line end, because a trailing carriage return would make the
// identity 37 characters long and so refused.
std::optional<std::pair<int32_t, QString>> familyFromLine(const QString& line)
{
    if (!line.startsWith(kLinePrefix))
        return std::nullopt;
    const QStringList parts = line.mid(kLinePrefix.size()).split(u'\t');
    bool ok = false;
    const int32_t id = parts.value(0).toInt(&ok);
    // The size is tested first, so parts[1] is read only when it exists.
    if (parts.size() != 2 || !ok || id <= 0 || !isFamilyIdentity(parts[1]))
        return std::nullopt;
    return std::make_pair(id, parts[1]);
}

bool isFamilyLine(const QString& line)
{
    return line.startsWith(kLinePrefix);
}

// The run ends at the first line without the prefix. A line that has the prefix but cannot be
// parsed is skipped without ending it, and when an ID appears twice the later line wins.
QHash<int32_t, QString> familiesAfterBlock(const QStringList& lines, qsizetype next)
{
    QHash<int32_t, QString> out;
    for (qsizetype k = next; k < lines.size() && isFamilyLine(lines[k]); ++k)
        if (const auto f = familyFromLine(lines[k]))
            out.insert(f->first, f->second);
    return out;
}

QByteArray familyLinesFor(const QString& code, const QStringList& arguments)
{
    if (!gobjDbConn)
        return {};
    if (code == QLatin1String("DTD") && !arguments.isEmpty()) {
        // A deleted family is gone from the database: the record still knows it. A record that
        // cannot be read raises, so that no delete goes out without the family it was.
        if (const auto known = knownFamilyNamed(GetAppDataDir(), arguments[0]))
            return (familyLine(known->id, known->identity) + QStringLiteral("\r\n")).toUtf8();
        return {};
    }
    QList<qint32> ids;
    try {
        if (code == QLatin1String("NS") && arguments.size() >= 2)
            ids = allocationTagIds(arguments[1]);
    } catch (const AppError&) {
        return {};
    }
    QByteArray out;
    // Lines follow the order of the tag. An ID that has no valid identity in the open database
    // gets no line, and the rest still go out.
    for (const qint32 id : ids) {
        const QString identity = databaseFamilyIdentity(id);
        if (isFamilyIdentity(identity))
            out += (familyLine(id, identity) + QStringLiteral("\r\n")).toUtf8();
    }
    return out;
}

std::vector<KnownFamily> readDeletedFamilies(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return {};
    LocalStore::Query q = store->query(QStringLiteral("SELECT id, identity, name FROM family_deleted ORDER BY seq"));
    return knownRows(q);
}

// With the store open this is the plain read: why stays untouched and a failed query raises.
// Otherwise why is written to, so it must not be null.
std::optional<std::vector<KnownFamily>> readDeletedFamiliesAsTheyAre(const QString& dataDir, QString* why)
{
    if (LocalStore::of(dataDir))
        return readDeletedFamilies(dataDir);
    // Fetched before the attempt to open for reading, so that the store's own reason, when there
    // is one, takes precedence over that attempt's.
    const QString problem = LocalStore::problem(dataDir);
    const std::unique_ptr<Database> db = LocalStore::openForReading(dataDir, why);
    if (!db) {
        *why = problem.isEmpty() ? *why : problem;
        return std::nullopt;
    }
    std::vector<KnownFamily> out;
    try {
        Statement st = db->prepare(QStringLiteral("SELECT id, identity, name FROM family_deleted ORDER BY seq"));
        while (st.next())
            out.push_back({ int32_t(st.integerAt(0)), st.textAt(1), st.textAt(2) });
    } catch (const AppError& e) {
        *why = e.description();
        return std::nullopt;
    }
    return out;
}

// Unlike noteKnownFamilies, an unusable ID or identity gives false here, and a repeated pair takes
// the new name even when it is empty.
bool noteDeletedFamily(const QString& dataDir, const KnownFamily& family)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store || family.id <= 0 || !isFamilyIdentity(family.identity))
        return false;
    QString name = family.name;
    name.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    try {
        LocalStore::Query q
            = store->query(QStringLiteral("INSERT INTO family_deleted (id, identity, name) VALUES (?1, ?2, ?3) "
                                          "ON CONFLICT (id, identity) DO UPDATE SET name = excluded.name"));
        q->bindAll({ Variant::int32(family.id), Variant(family.identity), Variant(name) }).execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace qv
