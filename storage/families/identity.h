#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

class Database;

// A family's identity: made once when the family is added, kept in its row (column FamilyUID),
// never given to another child. Whether two databases mean the same child by an ID, and whether a
// changed name is a rename, is decided by it alone.
inline constexpr char kFamilyIdentityColumn[] = "FamilyUID";

QString newFamilyIdentity();
// The identity of a row of a database from a build without identities. Every PC makes it alike from
// what each copy of one database holds for the row (its ID and its name when first opened here), so
// two PCs holding one copy agree without ever having exchanged; two unrelated databases agree only
// where the same ID names the same name.
QString legacyFamilyIdentity(int32_t id, const QString& firstName, const QString& lastName);
bool isFamilyIdentity(const QString& text);

// Gives an open database the identity column when it lacks it, and every row without an identity
// its legacy one. Throws AppError when the database cannot be changed.
void upgradeFamilyIdentities(Database& db);

// A family as this PC has known it: from its own database, a database it took, a batch file.
struct KnownFamily {
    int32_t id = 0;
    QString identity;
    QString name;
    bool operator==(const KnownFamily&) const = default;
};
// Kept in the data folder's local store (knownFamiliesPath gives its path): it outlives every
// database swap, so an ID a family had here is never given to another one.
QString knownFamiliesPath(const QString& dataDir);
// The whole record, oldest first (for checks; the program looks up what it needs).
std::vector<KnownFamily> readKnownFamilies(const QString& dataDir);
// Those of these IDs, oldest first.
std::vector<KnownFamily> knownFamiliesWithIds(const QString& dataDir, const std::vector<int32_t>& ids);
// The newest known under that folder name.
std::optional<KnownFamily> knownFamilyNamed(const QString& dataDir, const QString& name);
// The highest ID known here, 0 for none.
int32_t highestKnownFamilyId(const QString& dataDir);
// Adds the pairs of ID and identity not known yet (and a known pair's new name) in one commit;
// false when the record could not be written.
bool noteKnownFamilies(const QString& dataDir, const std::vector<KnownFamily>& families);
// The families deleted on this PC, kept in the local store: a database another PC exported before it
// took the delete does not bring them back.
std::vector<KnownFamily> readDeletedFamilies(const QString& dataDir);
// The same, read from the store as it is where it cannot be written now (a full disk at the start);
// nullopt when it cannot be read at all, why then says why.
std::optional<std::vector<KnownFamily>> readDeletedFamiliesAsTheyAre(const QString& dataDir, QString* why);
bool noteDeletedFamily(const QString& dataDir, const KnownFamily& family);
// The families of an open database.
std::vector<KnownFamily> databaseFamilies(Database& db);
// The identity the open database gives id, "" for none (or no database open).
QString databaseFamilyIdentity(int32_t id);
// Before a family is added: the database's counter goes above every ID known here, so the next
// AUTOINCREMENT ID was never any family's.
void reserveFamilyIds(Database& db, int32_t highestKnown);

// Beside a block of a batch file, after its arguments: "Family<TAB>ID<TAB>identity" for each family
// the block names. A reader that knows nothing of the line skips it, as it skips a photo's line.
QString familyLine(int32_t id, const QString& identity);
std::optional<std::pair<int32_t, QString>> familyFromLine(const QString& line);
bool isFamilyLine(const QString& line);
inline constexpr qsizetype kMaxFamilyLineBytes = 64;
// The family lines right after the block whose arguments end before line next.
QHash<int32_t, QString> familiesAfterBlock(const QStringList& lines, qsizetype next);
// The lines a block of code (a batch code's text) with these arguments carries: the families of the
// new tag of a rename of a photo (from the open database), the family a deleted folder was (from
// the record of known families; raises AppError when that record cannot be read).
QByteArray familyLinesFor(const QString& code, const QStringList& arguments);

} // namespace qv
