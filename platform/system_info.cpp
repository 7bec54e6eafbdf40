/*
 * Reads the root file system's id, cut to its low 32 bits, and turns errno values into text.
 */
#include "platform/system_info.h"

#include <cstring>
#include <sys/statvfs.h>

namespace qv {

bool rootFileSystemId(uint32_t* id)
{
    struct statvfs st;
    if (::statvfs("/", &st) != 0)
        return false;
    *id = static_cast<uint32_t>(st.f_fsid);
    return true;
}

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace qv
