#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

// The family folder renames of this PC (its Families window and the replayed "NTD" lines), newest
// last, so that a copy another PC made into a folder's old name goes into its present one. Kept in
// the data folder as "_FamilyRenames.log", one "ID<tab>old<tab>new" line each, the newest
// kMaxFamilyRenames only.
struct FamilyRenameEntry {
    int32_t id = 0; // 0 when not known
    QString from, to;
    bool operator==(const FamilyRenameEntry&) const = default;
};
inline constexpr int kMaxFamilyRenames = 500;

QString familyRenameLogPath();
std::vector<FamilyRenameEntry> readFamilyRenames(const QString& path);
// Adds them through a temporary file; false when the log could not be written.
bool appendFamilyRenames(const QString& path, const std::vector<FamilyRenameEntry>& entries);

// The folder name that name has now, following the renames from it; "" when it was not renamed.
// A rename counts only when idNamed(its old name) gives its ID, or 0 for no family when the ID is
// not known: a new family under an old name is another child.
QString presentFamilyFolderName(const std::vector<FamilyRenameEntry>& renames, const QString& name,
    const std::function<int32_t(const QString&)>& idNamed);

} // namespace qv
