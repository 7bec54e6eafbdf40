#pragma once

#include "platform/app_error.h"
#include "platform/variant.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// The number of every error of the database layer, as the old provider reported an unspecified
// failure; the description carries SQLite's own message.
inline constexpr long kErrDatabase = -2147467259L;

class Statement;

// One connection to a SQLite file. Values cross the boundary as Variants, converted by the
// column's declared type:
//   DATETIME  -> Date, stored as text "yyyy-MM-dd hh:mm:ss.zzz", or "hh:mm:ss.zzz" for a time of day
//   YESNO     -> Bool, stored as -1 or 0
//   INTEGER   -> Int32 (a value beyond 32 bits comes back as Double)
//   REAL      -> Double
//   TEXT      -> Text
// SQL NULL is Null both ways; Empty binds as NULL. Every failure throws AppError(kErrDatabase).
// One thread; a Statement must not outlive its Database.
class Database {
public:
    enum class Mode { ReadWrite, ReadOnly };

    // Opens an existing file (never creates one) with journal_mode=DELETE and a busy timeout. Its
    // statements may sort text by the collation LOCALE: as the user's language sorts it, case ignored.
    static std::unique_ptr<Database> open(const QString& path, Mode mode = Mode::ReadWrite);
    // True when another connection holds a lock on the file that keeps this program from even
    // reading it (as an open transaction of another program does).
    static bool lockedByAnother(const QString& path);
    // A read-only connection to a database file's bytes that come from outside, held in memory:
    // no triggers, no views, no functions from its schema, values of at most maxValueBytes, and
    // every statement together may run at most stepBudget virtual-machine steps (then it fails).
    static std::unique_ptr<Database> openUntrusted(
        const QByteArray& image, const QString& name, qint64 stepBudget, int maxValueBytes);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Statement prepare(const QString& sql);
    // Runs statements without values (schema, pragmas, transactions).
    void exec(const QString& sql);
    // Runs one statement with bound values to its end; returns the rows changed.
    int run(const QString& sql, std::initializer_list<Variant> values = {});

    qint64 lastInsertId() const;
    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // "ok" when the file passes the check; otherwise SQLite's first complaint.
    QString quickCheck();
    QString integrityCheck();
    // Writes a compacted copy of the whole database to a new file.
    void vacuumInto(const QString& target);

    // The table's column names in their declared order; empty when there is no such table.
    QStringList columnNames(const QString& table);
    QStringList tableNames();
    // Names of views and triggers, which a file from outside must not bring in.
    QStringList viewAndTriggerNames();

    [[noreturn]] void fail(const QString& what) const;
    // True once an untrusted connection has used up its step budget.
    bool budgetSpent() const { return m_budget >= 0 && m_steps > m_budget; }

private:
    static int onProgress(void* self);
    qint64 m_budget = -1;
    qint64 m_steps = 0;

    Database(sqlite3* db, QString path)
        : m_db(db)
        , m_path(std::move(path))
    {
    }
    sqlite3* m_db;
    QString m_path;
};

// A prepared statement. bind() takes 1-based positions; value() finds a column by name
// ignoring case, as the old provider did.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int position, const Variant& value);
    Statement& bindAll(std::initializer_list<Variant> values);
    // A whole 64-bit number (a Variant carries a double, which cannot hold every one).
    Statement& bindInt64(int position, qint64 value);
    // The highest position a value can be bound to.
    int parameterCount() const;
    // Steps once: true with a row to read, false at the end.
    bool next();
    // Steps to the end; returns the rows changed.
    int execute();
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString& name) const; // -1 when absent
    Variant value(int index) const;
    // The value as stored, whatever the column declares.
    enum class Storage { Null, Integer, Real, Text, Blob };
    Storage storage(int index) const;
    qint64 integerAt(int index) const;
    QString textAt(int index) const;
    // Throws when the row has no such column.
    Variant value(const QString& name) const;

private:
    friend class Database;
    Statement(Database* db, sqlite3_stmt* stmt)
        : m_db(db)
        , m_stmt(stmt)
    {
    }
    Database* m_db;
    sqlite3_stmt* m_stmt;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& m_db;
    bool m_done = false;
};

// The stored text forms of dates; fromStorageText returns false for anything else.
QString dateStorageText(OleDate date);
bool dateFromStorageText(const QString& text, OleDate* out);

} // namespace qv
