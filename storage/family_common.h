#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qv {

// The family IDs this PC knows another PC's database held too: those of every database it
// imported, and those of an export of its own once the other PC's receipt says it was taken. Only
// such an ID names one child on both; an ID given out since on each side is another child on
// each. Kept in the data folder as "_FamilyCommon.log": the common IDs on the first line, the last
// export not yet known taken ("exported", its stamp, its IDs) on the second.
using CommonFamilyIds = std::optional<std::set<int32_t>>; // nullopt: none recorded yet

QString commonFamilyIdsPath();
CommonFamilyIds readCommonFamilyIds(const QString& path);
// Each through a temporary file; false when the record could not be written.
bool noteImportedFamilies(const QString& path, const std::vector<int32_t>& ids);
bool noteExportedFamilies(const QString& path, const QString& stamp, const std::vector<int32_t>& ids);
// The export of that stamp was taken by another PC: its IDs are common from now on.
bool noteExportTaken(const QString& path, const QString& stamp);

inline bool isCommonFamilyId(const CommonFamilyIds& common, int32_t id)
{
    return common && common->count(id) > 0;
}

} // namespace qv
