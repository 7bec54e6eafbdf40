#pragma once

#include "platform/database.h"

#include <QHash>
#include <QString>
#include <memory>

namespace qv {

// What this PC records of the exchange: what the replays made here for other PCs (replay_save,
// replay_copy, replay_tag), the families other PCs' saves asked here that were filed already
// (replay_held), every family identity it held (family_known), the families deleted here
// (family_deleted), the family folders renamed here (family_rename), and the photos an import kept under
// another name (renamed_import, renamed_photo). One SQLite file in the data folder, beside the families
// database and never exchanged. Every row is on record before the step it describes: committed, or
// planned in replay_plan and replay_plan_row (never read as facts; the replay settles them by what the
// files show). Lookups go through indices, so a year of rows costs what none does.
//
// A photo's identity is its size and the 64-bit hash of its bytes (the hash kept as the signed
// integer of the same bits); a row without one (written from a batch file of an older build) has
// size -1.
class LocalStore {
public:
    static QString fileName();
    // The schema this build reads and writes; a store of a higher one is refused, never changed.
    static constexpr int kSchemaVersion = 3;
    // The older text records, taken into the store when it is made and kept beside it renamed.
    static QString replayTextName();
    static QString familiesTextName();
    static QString renamedTextName();
    static QString renamesTextName();
    static QString takenName(const QString& textName);

    // The store of that data folder, opened once (and made at its first use, from the text records
    // there). nullptr when it cannot be used; problem() then says why.
    static LocalStore* of(const QString& dataDir);
    // The same, for a holder that keeps it over other calls.
    static std::shared_ptr<LocalStore> shared(const QString& dataDir);
    // Why the store of that data folder cannot be used, "" when it can.
    static QString problem(const QString& dataDir);
    // The box text for a store that cannot be used, with what the user can do; "" when it can.
    static QString refusal(const QString& dataDir);
    // The store file as it is, read-only, for a look-up where it cannot be written (a full disk at the
    // start); nullptr when it cannot be read as this build's, why then says why.
    static std::unique_ptr<Database> openForReading(const QString& dataDir, QString* why);
    // Closes the open stores (a test's data folder goes); those still held close when let go.
    static void closeAll();
    // A store that could not be used is tried again at the next look-up, not a while later (a test
    // whose disk has room again at once).
    static void forgetProblems();

    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    Database& db() { return *m_db; }
    QString path() const { return m_path; }

    // A statement prepared once per store, reset when the query object goes.
    class Query {
    public:
        explicit Query(Statement& st)
            : m_st(st)
        {
        }
        ~Query() { m_st.reset(); }
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;
        Statement* operator->() { return &m_st; }
        Statement& operator*() { return m_st; }

    private:
        Statement& m_st;
    };
    Query query(const QString& sql);

private:
    LocalStore(std::unique_ptr<Database> db, QString path);
    std::unique_ptr<Database> m_db;
    QString m_path;
    QHash<QString, std::shared_ptr<Statement>> m_statements;
};

// The identity's hash as the store keeps it.
inline qint64 storedHash(quint64 hash)
{
    return static_cast<qint64>(hash);
}

} // namespace qv
