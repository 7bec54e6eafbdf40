#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qv {

// The family IDs of the last database this PC shared with another: the copy it last exported or
// imported. Only an ID both databases held then names one child on both; an ID given out since
// on each side is another child on each. Kept in the data folder as "_FamilyCommon.log".
using CommonFamilyIds = std::optional<std::set<int32_t>>; // nullopt: none recorded yet

QString commonFamilyIdsPath();
CommonFamilyIds readCommonFamilyIds(const QString& path);
// Through a temporary file; false when it could not be written.
bool writeCommonFamilyIds(const QString& path, const std::vector<int32_t>& ids);

inline bool isCommonFamilyId(const CommonFamilyIds& common, int32_t id)
{
    return common && common->count(id) > 0;
}

} // namespace qv
