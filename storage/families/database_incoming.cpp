/*
 * Moves family data between a database file and an IncomingDatabase held in memory, in both
 * directions. On the way in, a file's bytes are opened as an in-memory image, then judged step by
 * step: damage, form, schema, rows; the first step to give a non-empty reason ends the work and
 * leaves *out empty. On the way out, a new file is made from the built-in schema, optionally
 * filled with such rows, and synced before success is reported. Both directions rely on the order
 * of kFamiliesColumns and kParamsColumns, because values are matched to columns by position alone.
 */
#include "storage/families/database_incoming.h"

#include "platform/database.h"
#include "platform/regular_file.h"
#include "storage/families/database.h"
#include "storage/families/identity.h"

#include <QFile>
#include <QSet>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

// Stands outside namespace qv because Q_INIT_RESOURCE declares an external function, which inside
// a namespace would get the wrong name and fail to link.
static void initStorageResources()
{
    Q_INIT_RESOURCE(storage);
}

namespace qv {

namespace {

// Enough for a quick check and a read of a database of many thousand families.
constexpr qint64 kStepBudget = 200'000'000;

// What checkedValue accepts for a column. Text and TextRequired differ only in that the second
// refuses Null.
enum class Kind { Id, Text, TextRequired, YesNo, Date, Integer };

// The exact, case-sensitive comparison works because callers pass names from kFamiliesColumns, not
// the file's own spelling. Names not listed here count as yes/no, so a new column of another type
// needs its own line.
Kind familyKind(const QString& column)
{
    if (column == QLatin1String("FamilyID"))
        return Kind::Id;
    if (column == QLatin1String("FirstName"))
        return Kind::TextRequired;
    if (column == QLatin1String("LastName") || column == QLatin1String("Parent"))
        return Kind::Text;
    if (column == QLatin1String("StartDate") || column == QLatin1String("EndDate"))
        return Kind::Date;
    return Kind::YesNo;
}

// The fallback here is Date, which covers the two session ends as well as LastDbUpdate and
// LastExport. LastExportFromPC is matched by its full name, so it does not draw LastExport into
// Text.
Kind paramKind(const QString& column)
{
    if (column == QLatin1String("LastExportFromPC") || column == QLatin1String("PrivacyText"))
        return Kind::Text;
    if (column == QLatin1String("DBversion") || column.endsWith(QLatin1String("Priv")))
        return Kind::Integer;
    return Kind::Date;
}

// Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Keeps the given order, so result column i is columns[i]; the reading and binding loops count on
// that.
QString selectList(const QStringList& columns)
{
    QStringList q;
    for (const QString& c : columns)
        q << quoted(c);
    return q.join(QStringLiteral(", "));
}

// The value in column index of the row as the fresh database will hold it; false when the stored
// value is not of the column's type.
bool checkedValue(const Statement& row, int index, Kind kind, Variant* out)
{
    using S = Statement::Storage;
    // SQLite can store a value of another type than the column declares, so the test is on how
    // this very value is stored.
    const S s = row.storage(index);
    if (s == S::Null) {
        *out = Variant::null();
        // Null passes for Text, Date and Integer only. A caller that cannot use a Null integer
        // must test for it itself, as the sequence check in readRows does.
        return kind != Kind::Id && kind != Kind::TextRequired && kind != Kind::YesNo;
    }
    switch (kind) {
    case Kind::Id:
    case Kind::Integer: {
        if (s != S::Integer)
            return false;
        const qint64 v = row.integerAt(index);
        // Checked before the narrowing to 32 bits: 2147483648 is refused rather than wrapped to a
        // negative number. An Id must also be at least 1.
        if (v > std::numeric_limits<qint32>::max() || v < (kind == Kind::Id ? 1 : std::numeric_limits<qint32>::min()))
            return false;
        *out = Variant::int32(qint32(v));
        return true;
    }
    case Kind::YesNo: {
        if (s != S::Integer)
            return false;
        const qint64 v = row.integerAt(index);
        // Both -1 and 1 are taken as true, so either way of storing "yes" ends up as the same
        // boolean.
        if (v < -1 || v > 1)
            return false;
        *out = Variant::boolean(v != 0);
        return true;
    }
    case Kind::Text:
    case Kind::TextRequired: {
        if (s != S::Text)
            return false;
        const QString t = row.textAt(index);
        // The limit counts UTF-8 bytes, not characters: 40,000 letters "é" make 80,000 bytes and
        // are refused, although 40,000 is below 65,536.
        if (t.toUtf8().size() > kMaxIncomingTextBytes)
            return false;
        *out = Variant(t);
        return true;
    }
    case Kind::Date: {
        if (s != S::Text)
            return false;
        OleDate d;
        if (!dateFromStorageText(row.textAt(index), &d))
            return false;
        *out = Variant::date(d);
        return true;
    }
    }
    // Each Kind returns within the switch; this only gives the function an end.
    return false;
}

bool sameNamesIgnoringCase(const QStringList& a, const QStringList& b)
{
    QSet<QString> la, lb;
    for (const QString& s : a)
        la.insert(s.toLower());
    for (const QString& s : b)
        lb.insert(s.toLower());
    // The size test refuses names in a that differ only in case: { "X", "x" } against { "x" }
    // gives equal sets, but 1 is not 2. So a must be the list from the file and b our own.
    return la == lb && la.size() == a.size();
}

// "" when the table has exactly our columns, none of them hidden or generated.
QString checkColumns(Database& db, const QString& table, const QStringList& expected)
{
    // table_xinfo also lists the hidden and generated columns that table_info leaves out. A table
    // that does not exist yields no rows and so fails the comparison of names below.
    Statement info = db.prepare(QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?1)"));
    info.bind(1, table);
    QStringList names;
    bool hidden = false;
    while (info.next()) {
        names << info.textAt(0);
        hidden = hidden || info.integerAt(1) != 0;
    }
    if (hidden)
        return QStringLiteral("its table %1 has hidden or generated columns").arg(table);
    if (!sameNamesIgnoringCase(names, expected))
        return QStringLiteral("its table %1 does not have the expected columns").arg(table);
    return {};
}

// Why a copy of a later build's form cannot be taken, named before its columns are judged.
QString laterForm(Database& db)
{
    // Only an integer above kDatabaseForm is refused here: 3 is, 2 is not. A missing row or a
    // value of another type gives "", leaving the verdict to the checks that follow.
    try {
        Statement st = db.prepare(QStringLiteral("SELECT DBversion FROM _tblParams LIMIT 1"));
        if (!st.next() || st.storage(0) != Statement::Storage::Integer || st.integerAt(0) <= kDatabaseForm)
            return {};
        return QStringLiteral("it was exported by a newer version of Quorvantelmisk (database form %1, this PC's is "
                              "%2). Upgrade Quorvantelmisk on this PC to the version the other PC runs, then import "
                              "again")
            .arg(st.integerAt(0))
            .arg(kDatabaseForm);
    } catch (const AppError&) {
        return {}; // no such column or table: the schema check says what is wrong
    }
}

QString checkSchema(Database& db)
{
    QStringList tables, others;
    // SQLite's own automatic indexes, made for a UNIQUE constraint for instance, have rows here
    // too and count among the others, so a table with one is refused.
    Statement st = db.prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_schema"));
    while (st.next()) {
        const QString type = st.textAt(0);
        const QString name = st.textAt(1);
        const QString sql = st.textAt(2).simplified();
        // A virtual table is also listed with type "table"; only its CREATE text tells it apart,
        // hence this test comes first.
        if (type == QLatin1String("table") && sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            others << name;
        else if (type == QLatin1String("table"))
            tables << name;
        else
            others << name;
    }
    if (!others.isEmpty())
        return QStringLiteral("it holds views, triggers, indexes or virtual tables (%1)")
            .arg(others.join(QStringLiteral(", ")));
    QStringList ours;
    for (const QString& t : std::as_const(tables)) {
        // SQLite makes this table itself once a table uses AUTOINCREMENT, so its presence is
        // neither required nor refused.
        if (t.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0)
            ours << t;
    }
    if (!sameNamesIgnoringCase(ours, { QStringLiteral("tblFamilies"), QStringLiteral("_tblParams") }))
        return QStringLiteral("it holds the tables %1 instead of tblFamilies and _tblParams")
            .arg(ours.join(QStringLiteral(", ")));
    QString reason = checkColumns(
        db, QStringLiteral("tblFamilies"), kFamiliesColumns + QStringList { QLatin1String(kFamilyIdentityColumn) });
    // When both column lists fail, the reason from the first, current list is kept.
    if (!reason.isEmpty() && checkColumns(db, QStringLiteral("tblFamilies"), kFamiliesColumns).isEmpty())
        reason.clear(); // from a build before identities
    if (reason.isEmpty())
        reason = checkColumns(db, QStringLiteral("_tblParams"), kParamsColumns);
    return reason;
}

// Runs only after checkSchema has passed, since the queries name the columns outright. On failure
// *out may be partly filled; readIncomingDatabase empties it.
QString readRows(Database& db, IncomingDatabase* out)
{
    {
        Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM _tblParams"));
        count.next();
        const qint64 n = count.integerAt(0);
        if (n == 0)
            return QStringLiteral("its parameter row is missing");
        if (n != 1)
            return QStringLiteral("it has %1 parameter rows instead of one").arg(n);
    }
    Statement params = db.prepare(QStringLiteral("SELECT %1 FROM _tblParams").arg(selectList(kParamsColumns)));
    params.next();
    for (int i = 0; i < kParamsColumns.size(); ++i) {
        Variant v;
        if (!checkedValue(params, i, paramKind(kParamsColumns[i]), &v))
            return QStringLiteral("its parameter %1 holds a value of the wrong type or length").arg(kParamsColumns[i]);
        out->params.push_back(v);
    }
    const bool withIdentity = db.columnNames(QStringLiteral("tblFamilies"))
                                  .contains(QLatin1String(kFamilyIdentityColumn), Qt::CaseInsensitive);
    // Taken from the missing column, not from DBversion.
    out->olderForm = !withIdentity;
    // Selecting NULL for a missing identity column keeps it at the same index in both forms. ORDER
    // BY 1 sorts by FamilyID, and the "family %1" in the messages is the place in that order: with
    // IDs 3, 7 and 12, a bad value in 7 is reported as family 2.
    Statement families
        = db.prepare(QStringLiteral("SELECT %1, %2 FROM tblFamilies ORDER BY 1")
                         .arg(selectList(kFamiliesColumns),
                             withIdentity ? quoted(QLatin1String(kFamilyIdentityColumn)) : QStringLiteral("NULL")));
    QSet<QString> identities;
    while (families.next()) {
        std::vector<Variant> row;
        row.reserve(size_t(kFamiliesColumns.size()));
        for (int i = 0; i < kFamiliesColumns.size(); ++i) {
            Variant v;
            if (!checkedValue(families, i, familyKind(kFamiliesColumns[i]), &v))
                return QStringLiteral("family %1 holds a value of the wrong type or length in %2")
                    .arg(out->families.size() + 1)
                    .arg(kFamiliesColumns[i]);
            row.push_back(v);
        }
        Variant given;
        if (!checkedValue(families, int(kFamiliesColumns.size()), Kind::Text, &given))
            return QStringLiteral("family %1 holds a value of the wrong type or length in %2")
                .arg(out->families.size() + 1)
                .arg(QLatin1String(kFamilyIdentityColumn));
        QString identity = given.isNull() ? QString() : given.text();
        // Null and "" both get an identity derived from FamilyID, FirstName and LastName, which
        // are row[0], row[1] and row[2] by the order of kFamiliesColumns.
        if (identity.isEmpty())
            identity = legacyFamilyIdentity(
                qint32(row[0].toDouble()), row[1].displayText(), row[2].isNull() ? QString() : row[2].displayText());
        // The set holds stored and derived identities alike, so a derived one that equals a stored
        // one is refused too.
        if (!isFamilyIdentity(identity) || identities.contains(identity))
            return QStringLiteral("family %1 holds an identity that is not one or that another family holds")
                .arg(out->families.size() + 1);
        identities.insert(identity);
        // Both lists grow together and only once the whole row has passed, so the same index means
        // the same family.
        out->identities.push_back(identity);
        out->families.push_back(std::move(row));
    }
    const bool hasSequence = !db.columnNames(QStringLiteral("sqlite_sequence")).isEmpty();
    if (hasSequence) {
        Statement seq = db.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'tblFamilies'"));
        if (seq.next()) {
            Variant v;
            // Null needs its own test because Kind::Integer lets it through. With no row for
            // tblFamilies the sequence stays 0, meaning unknown.
            if (!checkedValue(seq, 0, Kind::Integer, &v) || v.isNull())
                return QStringLiteral("its record of the last family number is not a number");
            out->familySequence = qint64(v.toDouble());
        }
    }
    return {};
}

// Returns "" when the resource cannot be opened; makeFromSchema tests for that before it creates a
// file.
QString schemaText()
{
    initStorageResources();
    QFile f(QStringLiteral(":/storage/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString readIncomingDatabase(const QString& path, IncomingDatabase* out)
{
    *out = {};
    QByteArray image;
    const ReadResult read = readRegularFile(path, kMaxIncomingDatabaseBytes, &image);
    if (read != ReadResult::Ok)
        return readResultText(read, kMaxIncomingDatabaseBytes);
    // Declared outside the try so that the handler can still ask whether the step budget ran out;
    // it is null when the opening itself threw.
    std::unique_ptr<Database> db;
    try {
        db = Database::openUntrusted(image, path, kStepBudget, kMaxIncomingTextBytes * 4);
        image = {};
        const QString check = db->quickCheck();
        if (check != QLatin1String("ok"))
            return QStringLiteral("the file is damaged (%1)").arg(check);
        // Comes before checkSchema, or a later form with added columns would be reported as having
        // unexpected columns instead of as newer.
        QString reason = laterForm(*db);
        if (reason.isEmpty())
            reason = checkSchema(*db);
        if (reason.isEmpty())
            reason = readRows(*db, out);
        if (!reason.isEmpty())
            *out = {};
        return reason;
    } catch (const AppError& e) {
        *out = {};
        // A spent budget surfaces as an AppError like others, so it is asked about first to give
        // the clearer reason.
        if (db && db->budgetSpent())
            return QStringLiteral("reading it takes too long");
        return e.description();
    }
}

namespace {

QString syncedOrRemoved(const QString& target)
{
    // fsync acts on the file, not on the descriptor that wrote it, so a fresh read-only one will
    // do. SQLite's connection must be closed by then.
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced) {
        QFile::remove(target);
        return QStringLiteral("the new database could not be written to the disk");
    }
    return {};
}

// rows null: the parameter row the schema makes and no family.
QString makeFromSchema(const IncomingDatabase* rows, const QString& target)
{
    // Fetched before the file is created, so a missing schema leaves nothing behind at target.
    const QString schema = schemaText();
    if (schema.isEmpty())
        return QStringLiteral("the program's database schema is missing");
    {
        QFile made(target);
        // NewOnly makes an existing target an error and leaves it untouched; the removals further
        // down therefore only ever meet a file created here. SQLite takes the empty file as a new
        // database.
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return made.errorString();
    }
    try {
        auto db = Database::open(target);
        db->exec(schema);
        if (!rows) {
            // Closes the connection before the sync; in the other branch the end of the try block
            // does this.
            db.reset();
            return syncedOrRemoved(target);
        }
        Transaction tx(*db);
        // The schema brings a parameter row of its own. Left in place it would make two, and
        // readRows refuses a copy with any number but one.
        db->exec(QStringLiteral("DELETE FROM _tblParams"));
        {
            QStringList marks;
            for (int i = 1; i <= kParamsColumns.size(); ++i)
                marks << QStringLiteral("?%1").arg(i);
            Statement ins = db->prepare(QStringLiteral("INSERT INTO _tblParams (%1) VALUES (%2)")
                                            .arg(selectList(kParamsColumns), marks.join(QStringLiteral(", "))));
            // rows->params must hold a value for each column, in the order of kParamsColumns.
            for (int i = 0; i < kParamsColumns.size(); ++i)
                ins.bind(i + 1, rows->params.at(size_t(i)));
            ins.execute();
        }
        QStringList marks;
        for (int i = 1; i <= kFamiliesColumns.size() + 1; ++i)
            marks << QStringLiteral("?%1").arg(i);
        Statement ins
            = db->prepare(QStringLiteral("INSERT INTO tblFamilies (%1) VALUES (%2)")
                              .arg(selectList(kFamiliesColumns + QStringList { QLatin1String(kFamilyIdentityColumn) }),
                                  marks.join(QStringLiteral(", "))));
        for (size_t r = 0; r < rows->families.size(); ++r) {
            const std::vector<Variant>& row = rows->families[r];
            // SQLite refuses new bindings on a statement that has run until it is reset.
            ins.reset();
            for (int i = 0; i < kFamiliesColumns.size(); ++i)
                ins.bind(i + 1, row.at(size_t(i)));
            // identities may be shorter than families or hold blanks; the gaps are filled by the
            // same derivation as in readRows, so a family gets the same identity on either path.
            const QString identity = r < rows->identities.size() ? rows->identities[r] : QString();
            ins.bind(int(kFamiliesColumns.size()) + 1,
                identity.isEmpty() ? Variant(legacyFamilyIdentity(qint32(row[0].toDouble()), row[1].displayText(),
                    row[2].isNull() ? QString() : row[2].displayText()))
                                   : Variant(identity));
            ins.execute();
        }
        if (rows->familySequence > 0) {
            // Numbers handed out on the other PC are not handed out again.
            const Variant seq = Variant::int32(qint32(rows->familySequence)); // an integer, as readers check
            // Inserting explicit IDs already moved seq to the highest of them, and this only ever
            // raises it: with highest ID 40 and a sequence of 57 the next new family gets 58, not
            // 41.
            db->run(
                QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'tblFamilies' AND seq < ?1"), { seq });
            // Without families no row for the table exists yet, so the update above matches
            // nothing and the number has to be inserted.
            db->run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT 'tblFamilies', ?1 "
                                   "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tblFamilies')"),
                { seq });
        }
        tx.commit();
    } catch (const AppError& e) {
        // The connection is already closed here, as db was destroyed on leaving the try block.
        QFile::remove(target);
        return e.description();
    }
    return syncedOrRemoved(target);
}

} // namespace

QString writeFreshDatabase(const IncomingDatabase& rows, const QString& target)
{
    return makeFromSchema(&rows, target);
}

// The target name must be free: createFromSchema lets its QTemporaryFile remove the probe file
// before it passes the name on.
QString writeSchemaDatabase(const QString& target)
{
    return makeFromSchema(nullptr, target);
}

// found separates a stored Null, which sets it to true, from an unknown column. Rows that were
// never filled have no params, so the second loop condition ends the search at once and found is
// false.
Variant incomingParam(const IncomingDatabase& rows, const QString& column, bool* found)
{
    for (int i = 0; i < kParamsColumns.size() && size_t(i) < rows.params.size(); ++i) {
        if (kParamsColumns[i].compare(column, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return rows.params[size_t(i)];
        }
    }
    if (found)
        *found = false;
    return {};
}

} // namespace qv
