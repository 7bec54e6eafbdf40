#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

// The family folder renames of this PC (its Families window and the replayed "NTD" lines), in the
// order they were made, so that a copy another PC made into a folder's old name goes into its
// present one. Kept in the data folder's local store, every one of them. A rename this PC could not
// do yet (its database, declining the other PC's, still names the old name) is kept waiting, and
// done when a database that names the new name is taken.
struct FamilyRenameEntry {
    int32_t id = 0; // 0 when not known
    QString from, to;
    bool waiting = false;
    bool operator==(const FamilyRenameEntry&) const = default;
};

// The look-ups raise AppError when the store fails: a failure is never "not renamed".
// Every rename of that data folder, oldest first (for tests and the checks of the model).
std::vector<FamilyRenameEntry> readFamilyRenames(const QString& dataDir);
// Adds them all or none; false when the store cannot be used or written.
bool appendFamilyRenames(const QString& dataDir, const std::vector<FamilyRenameEntry>& entries);
// Whether a rename of from to to waits.
bool familyRenameWaiting(const QString& dataDir, const QString& from, const QString& to);

// The folder name that name has now, following the renames from it; "" when it was not renamed.
// A rename counts only when idNamed(its old name) gives its ID, or 0 for no family when the ID is
// not known: a new family under an old name is another child.
QString presentFamilyFolderName(
    const QString& dataDir, const QString& name, const std::function<int32_t(const QString&)>& idNamed);

// After a database was taken: the waiting renames whose new name it names, and whose old one it
// does not, are done in tgtDir (never over a folder there) and marked done. renamed(from, to)
// follows each folder renamed. Gives the renames that could not be done, as "old -> new". When the
// store cannot be read, says so in a box and does none: they stay waiting.
QStringList doWaitingFamilyRenames(const QString& dataDir, const QString& tgtDir,
    const std::function<bool(const QString&)>& named,
    const std::function<void(const QString&, const QString&)>& renamed);

} // namespace qv
