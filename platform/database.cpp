/*
 * Wraps SQLite connections, statements and transactions so that values travel as Variants and
 * errors surface as AppError. Database opens and configures a connection and hands out Statements,
 * which point back to it for error texts and change counts and so depend on it staying alive. Data
 * goes in through bind(), next() steps to a row, and value() turns a cell into a Variant by
 * declared type and storage. Dates pass through the two text converters in both directions.
 * Transaction brackets several calls and rolls them back unless commit() succeeded.
 */
#include "platform/database.h"

#include <QCollator>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace qv {

namespace {

const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
constexpr int kProgressSteps = 1000;

// The collation LOCALE: text as the user's language sorts it, case ignored as NOCASE does. The C
// locale would sort by code points, "Émile" after "Zoë"; it takes the common order instead.
int localeCompare(void* collator, int n1, const void* a, int n2, const void* b)
{
    // SQLite passes lengths in bytes and does not promise a closing NUL, so both lengths must be
    // handed on.
    return static_cast<const QCollator*>(collator)->compare(
        QString::fromUtf8(static_cast<const char*>(a), n1), QString::fromUtf8(static_cast<const char*>(b), n2));
}

void addLocaleCollation(sqlite3* db)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // SQLite keeps this pointer for as long as the collation is registered, and the lambda below
    // deletes it when the connection closes.
    auto* collator = new QCollator(locale);
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    sqlite3_create_collation_v2(
        db, "LOCALE", SQLITE_UTF8, collator, &localeCompare, [](void* c) { delete static_cast<QCollator*>(c); });
}

// The connection's own message is preferred because it is more specific. A failed open can leave
// no connection at all, and then the general text for the result code is used.
QString errorText(sqlite3* db, int rc)
{
    if (db) {
        const char* msg = sqlite3_errmsg(db);
        if (msg && *msg)
            return QString::fromUtf8(msg);
    }
    return QString::fromUtf8(sqlite3_errstr(rc));
}

enum class DeclKind { None, Date, YesNo, Integer, Real, Text };

// Matches parts of the declared type, ignoring case, and the first hit wins, so the order of the
// tests matters: "VARCHAR(20)" gives Text, "DATETIME" gives Date. A computed column such as
// count(*) has no declared type and gives None.
DeclKind declKind(const char* decl)
{
    if (!decl)
        return DeclKind::None;
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("DATE") || d.contains("TIME"))
        return DeclKind::Date;
    if (d.contains("YESNO") || d.contains("BOOL"))
        return DeclKind::YesNo;
    if (d.contains("INT"))
        return DeclKind::Integer;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return DeclKind::Real;
    if (d.contains("CHAR") || d.contains("TEXT") || d.contains("CLOB"))
        return DeclKind::Text;
    return DeclKind::None;
}

// 2147483647 still comes back as Int32, while 2147483648 becomes a Double, which is exact for
// whole numbers up to 2 to the power of 53.
Variant integerVariant(sqlite3_int64 v)
{
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant::int32(static_cast<int32_t>(v));
    return Variant::number(static_cast<double>(v));
}

} // namespace

// The whole part counts days from 1899-12-30 and the size of the fraction is the time of day, also
// for negative dates. So 2.5 gives "1900-01-01 12:00:00.000" and -1.25 gives "1899-12-29
// 06:00:00.000".
QString dateStorageText(OleDate date)
{
    double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += date >= 0 ? 1 : -1;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    const QString timeText = time.toString(QStringLiteral("hh:mm:ss.zzz"));
    // Day zero stands for a bare time of day: 0.25 is stored as "06:00:00.000", without a date.
    if (whole == 0.0)
        return timeText;
    const QDate day = kOleEpoch.addDays(static_cast<qint64>(whole));
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + timeText;
}

bool dateFromStorageText(const QString& text, OleDate* out)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(?:(\d{4})-(\d{2})-(\d{2}))?(?:(?:^|[ T])(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    // Date and time are both optional in the pattern, so it also matches an empty string; the test
    // for two empty captures rejects that. On any false return, *out is left untouched.
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(4).isEmpty()))
        return false;
    qint64 days = 0;
    if (!m.captured(1).isEmpty()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!d.isValid())
            return false;
        days = kOleEpoch.daysTo(d);
    }
    qint64 ms = 0;
    if (!m.captured(4).isEmpty()) {
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59)
            return false;
        QString frac = m.captured(7);
        // The digits are padded on the right because they are a decimal fraction: ".5" becomes
        // "500", that is 500 ms and not 5.
        frac = frac.leftJustified(3, QLatin1Char('0'));
        ms = ((h * 60LL + mi) * 60 + s) * 1000 + (m.captured(7).isEmpty() ? 0 : frac.toInt());
    }
    // Before the epoch the time is subtracted, mirroring dateStorageText: "1899-12-29 06:00" is
    // day -1 with fraction 0.25 and gives -1.25. Adding it would give -0.75, which is a different
    // moment.
    const double f = ms / kMsPerDay;
    *out = days >= 0 ? days + f : days - f;
    return true;
}

// --- Database -------------------------------------------------------------------------------

std::unique_ptr<Database> Database::open(const QString& path, Mode mode)
{
    // A link whose target is gone does not count as existing, so isSymLink() is asked too; such a
    // link gets this first message, and a path with nothing there gets the next one.
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isFile())
        throw AppError(kErrDatabase, QStringLiteral("Database"),
            QStringLiteral("The database '%1' is not a regular file (a folder or a named pipe, say).").arg(path));
    if (!info.isFile())
        throw AppError(kErrDatabase, QStringLiteral("Database"), QStringLiteral("Could not find file '%1'.").arg(path));
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, SQLite does not make a missing file. SQLITE_OPEN_NOMUTEX drops
    // its locking per connection, so two threads must not use one connection at the same time.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        const QString msg = errorText(db, rc);
        sqlite3_close(db);
        throw AppError(kErrDatabase, QStringLiteral("Database"), msg);
    }
    std::unique_ptr<Database> out(new Database(db, path));
    sqlite3_busy_timeout(db, 2000);
    sqlite3_extended_result_codes(db, 1);
    addLocaleCollation(db);
    // Reading the journal mode also reads the file header, so a file that is not a database fails here.
    if (mode == Mode::ReadWrite)
        out->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    else
        out->exec(QStringLiteral("PRAGMA schema_version"));
    return out;
}

bool Database::lockedByAnother(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 500);
    // Opening alone takes no lock; reading the schema table needs a shared one, and that is what
    // another program's exclusive lock refuses after the 500 ms wait.
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The low byte holds the primary result code. Any other failure, such as a file that is not a
    // database, counts as not locked.
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// SQLite calls this about every 1000 virtual-machine steps, and a nonzero return interrupts the
// running statement. The check is therefore coarse: with a budget of 1500, the first call (1000)
// goes on and the second (2000) stops. The count is not reset between statements.
int Database::onProgress(void* self)
{
    auto* db = static_cast<Database*>(self);
    db->m_steps += kProgressSteps;
    return db->budgetSpent() ? 1 : 0;
}

std::unique_ptr<Database> Database::openUntrusted(
    const QByteArray& image, const QString& name, qint64 stepBudget, int maxValueBytes)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = errorText(db, rc);
        sqlite3_close(db);
        throw AppError(kErrDatabase, QStringLiteral("Database"), msg);
    }
    std::unique_ptr<Database> out(new Database(db, name));
    sqlite3_extended_result_codes(db, 1);
    // The defences SQLite advises for database files from an unknown source.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 200);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
    // Zero attached databases makes ATTACH fail on this connection.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    out->m_budget = stepBudget;
    // The handler keeps the raw pointer, which stays valid because the Database lives on the heap
    // and cannot be copied or moved. The budget is set first, since its default of -1 means no
    // limit.
    sqlite3_progress_handler(db, kProgressSteps, &Database::onProgress, out.get());
    if (image.isEmpty())
        throw AppError(kErrDatabase, QStringLiteral("Database"), QStringLiteral("file is not a database"));
    // The buffer must come from SQLite's allocator because SQLITE_DESERIALIZE_FREEONCLOSE makes
    // SQLite free it. That holds when deserializing fails as well, so freeing it here would be a
    // double free.
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(image.size())));
    if (!bytes)
        throw AppError(kErrDatabase, QStringLiteral("Database"), QStringLiteral("out of memory"));
    std::memcpy(bytes, image.constData(), size_t(image.size()));
    if (sqlite3_deserialize(
            db, "main", bytes, image.size(), image.size(), SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE)
        != SQLITE_OK)
        out->fail({});
    out->exec(QStringLiteral("PRAGMA cell_size_check=ON"));
    out->exec(QStringLiteral("PRAGMA schema_version")); // reads the header: a file that is not a database fails here
    return out;
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

// Reads the connection's latest error, so call it straight after the failed call, before another
// SQLite call replaces the message.
void Database::fail(const QString& what) const
{
    const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
    throw AppError(kErrDatabase, QStringLiteral("Database"), what.isEmpty() ? msg : what + QStringLiteral(": ") + msg);
}

Statement Database::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Only the first statement in sql is compiled and the text after it is ignored; exec() runs
    // several.
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK)
        fail({});
    return Statement(this, stmt);
}

void Database::exec(const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied before sqlite3_free releases it.
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        throw AppError(kErrDatabase, QStringLiteral("Database"), msg);
    }
}

int Database::run(const QString& sql, std::initializer_list<Variant> values)
{
    Statement st = prepare(sql);
    st.bindAll(values);
    return st.execute();
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

static QString firstCheckLine(Database& db, const QString& pragma)
{
    Statement st = db.prepare(pragma);
    return st.next() ? st.value(0).displayText() : QStringLiteral("no answer");
}

QString Database::quickCheck()
{
    return firstCheckLine(*this, QStringLiteral("PRAGMA quick_check(1)"));
}

QString Database::integrityCheck()
{
    return firstCheckLine(*this, QStringLiteral("PRAGMA integrity_check(1)"));
}

void Database::vacuumInto(const QString& target)
{
    // Binding the target spares quoting the path. SQLite refuses a target that already exists with
    // content, and refuses to run this inside a transaction.
    run(QStringLiteral("VACUUM INTO ?1"), { Variant(target) });
}

QStringList Database::columnNames(const QString& table)
{
    QStringList out;
    Statement st = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    st.bind(1, table);
    while (st.next())
        out << st.value(0).text();
    return out;
}

QStringList Database::tableNames()
{
    QStringList out;
    // An unescaped underscore matches any character in LIKE, so without ESCAPE a table called
    // "sqlitedata" would be left out too.
    Statement st = prepare(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    while (st.next())
        out << st.value(0).text();
    return out;
}

QStringList Database::viewAndTriggerNames()
{
    QStringList out;
    Statement st = prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN ('view','trigger')"));
    while (st.next())
        out << st.value(0).text();
    return out;
}

// --- Statement ------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
{
    // Clearing the source keeps the statement from being finalized twice; finalizing a null
    // pointer does nothing.
    other.m_stmt = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

// SQLite refuses to bind to a statement that has been stepped and not reset, so call reset()
// before using it again with new values.
Statement& Statement::bind(int position, const Variant& v)
{
    int rc = SQLITE_OK;
    switch (v.kind()) {
    case Variant::Kind::Empty:
    case Variant::Kind::Null:
        rc = sqlite3_bind_null(m_stmt, position);
        break;
    case Variant::Kind::Text: {
        const QByteArray t = v.text().toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because t is gone before the
        // statement is stepped.
        rc = sqlite3_bind_text(m_stmt, position, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    case Variant::Kind::Int16:
    case Variant::Kind::Int32:
    case Variant::Kind::Bool:
        rc = sqlite3_bind_int64(m_stmt, position, static_cast<sqlite3_int64>(v.toDouble()));
        break;
    case Variant::Kind::Double:
        rc = sqlite3_bind_double(m_stmt, position, v.toDouble());
        break;
    case Variant::Kind::Date: {
        const QByteArray t = dateStorageText(v.toDouble()).toUtf8();
        rc = sqlite3_bind_text(m_stmt, position, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
    return *this;
}

Statement& Statement::bindInt64(int position, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, position, static_cast<sqlite3_int64>(value)) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
    return *this;
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

Statement& Statement::bindAll(std::initializer_list<Variant> values)
{
    int i = 1;
    for (const Variant& v : values)
        bind(i++, v);
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // A lock that outlasts the busy timeout and a spent step budget both end here; fail() does not
    // return.
    m_db->fail({});
}

int Statement::execute()
{
    while (next()) { }
    // SQLite counts the rows of the latest completed INSERT, UPDATE or DELETE on the connection,
    // so the result has meaning only after one of these.
    return sqlite3_changes(m_db->handle());
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound
    // again NULL instead of its old value.
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

int Statement::columnIndex(const QString& name) const
{
    const int n = columnCount();
    // When two columns share a name, as in a join, the leftmost one is found.
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Variant Statement::value(int index) const
{
    const int type = sqlite3_column_type(m_stmt, index);
    if (type == SQLITE_NULL)
        return Variant::null();
    // SQLite reports a declared type only for a direct column reference. An expression such as
    // max(taken) has none, so a stored date then comes back as Text.
    const DeclKind decl = declKind(sqlite3_column_decltype(m_stmt, index));
    auto asText = [&] {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index)), sqlite3_column_bytes(m_stmt, index));
    };
    switch (decl) {
    case DeclKind::Date:
        // Text that is not in a stored date form is passed on unchanged as Text, and a number is
        // taken as a day count from the epoch.
        if (type == SQLITE_TEXT) {
            const QString t = asText();
            OleDate d;
            return dateFromStorageText(t, &d) ? Variant::date(d) : Variant(t);
        }
        return Variant::date(sqlite3_column_double(m_stmt, index));
    case DeclKind::YesNo:
        // Any nonzero number is true, so both -1 and 1 work. Text in such a column falls through
        // to the storage switch.
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return Variant::boolean(sqlite3_column_double(m_stmt, index) != 0.0);
        break;
    default:
        break;
    }
    // For the remaining declared types the stored form decides, so text in an INTEGER column stays
    // Text. A blob takes the default branch and is read as UTF-8.
    switch (type) {
    case SQLITE_INTEGER:
        return integerVariant(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return Variant::number(sqlite3_column_double(m_stmt, index));
    default:
        return Variant(asText());
    }
}

// Ask for this before textAt() or integerAt() on the same cell, since SQLite leaves the type
// undefined after a conversion.
Statement::Storage Statement::storage(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return Storage::Integer;
    case SQLITE_FLOAT:
        return Storage::Real;
    case SQLITE_TEXT:
        return Storage::Text;
    case SQLITE_BLOB:
        return Storage::Blob;
    default:
        return Storage::Null;
    }
}

qint64 Statement::integerAt(int index) const
{
    // SQLite converts where needed: NULL reads as 0 and the text "12abc" as 12.
    return sqlite3_column_int64(m_stmt, index);
}

QString Statement::textAt(int index) const
{
    // The text is fetched before its size, because fetching may convert the value and the size
    // must describe the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
}

Variant Statement::value(const QString& name) const
{
    const int i = columnIndex(name);
    // Throwing keeps a misspelt column name from passing for an SQL NULL.
    if (i < 0)
        throw AppError(kErrDatabase, QStringLiteral("Database"),
            QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                           "or ordinal: %1")
                .arg(name));
    return value(i);
}

// --- Transaction ----------------------------------------------------------------------------

Transaction::Transaction(Database& db)
    : m_db(db)
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the work. SQLite has no nested BEGIN, so a second Transaction on the same connection
    // throws.
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    // Calls SQLite directly because exec() can throw, which a destructor must not do; the result
    // is ignored.
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    // If COMMIT throws, m_done stays false and the destructor still rolls back.
    m_db.exec(QStringLiteral("COMMIT"));
    m_done = true;
}

} // namespace qv
