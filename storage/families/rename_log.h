#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

// The family folder renames of this PC (its Families window and the replayed "NTD" lines), newest
// last, so that a copy another PC made into a folder's old name goes into its present one. Kept in
// the data folder as "_FamilyRenames.log", one "ID<tab>old<tab>new" line each, the newest
// kMaxFamilyRenames only. A rename this PC could not do yet (its database, declining the other
// PC's, still names the old name) is kept with a fourth field "waiting", and done when a database
// that names the new name is taken.
struct FamilyRenameEntry {
    int32_t id = 0; // 0 when not known
    QString from, to;
    bool waiting = false;
    bool operator==(const FamilyRenameEntry&) const = default;
};
inline constexpr int kMaxFamilyRenames = 500;

QString familyRenameLogPath();
std::vector<FamilyRenameEntry> readFamilyRenames(const QString& path);
// Adds them through a temporary file; false when the log could not be written.
bool appendFamilyRenames(const QString& path, const std::vector<FamilyRenameEntry>& entries);

// Rewrites the log with that waiting entry done; false when it could not.
bool markFamilyRenameDone(const QString& path, const FamilyRenameEntry& entry);

// The folder name that name has now, following the renames from it; "" when it was not renamed.
// A rename counts only when idNamed(its old name) gives its ID, or 0 for no family when the ID is
// not known: a new family under an old name is another child.
QString presentFamilyFolderName(const std::vector<FamilyRenameEntry>& renames, const QString& name,
    const std::function<int32_t(const QString&)>& idNamed);

// After a database was taken: the waiting renames whose new name it names, and whose old one it
// does not, are done in tgtDir (never over a folder there) and logged as done. renamed(from, to)
// follows each folder renamed. Gives the renames that could not be done, as "old -> new".
QStringList doWaitingFamilyRenames(const QString& logPath, const QString& tgtDir,
    const std::function<bool(const QString&)>& named,
    const std::function<void(const QString&, const QString&)>& renamed);

} // namespace qv
