#pragma once

#include <QString>
#include <cstdint>

namespace qv {

// The 32-bit id of the root file system (statvfs("/").f_fsid), the stand-in for the volume
// serial number of the system drive. False when it cannot be read.
bool rootFileSystemId(uint32_t* id);
// The system's text for an errno value.
QString systemErrorText(int err);

} // namespace qv
