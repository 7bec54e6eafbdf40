#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace qv {

// The family-list item values an allocated photo's tag names: each family ID in turn, and -999
// for "P" (private). The tag is the one directly before the extension of the file name, as a
// save writes it; folders of the path are never read, so a folder named like a tag selects
// nothing. A name without such a tag gives nothing; a number too large for an ID is left out.
std::vector<int32_t> AllocationTagValues(const QString& path);

} // namespace qv
