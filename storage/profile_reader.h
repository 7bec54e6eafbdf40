#pragma once

#include <QString>

// A minimal stand-in for the profile-string layer until it is available here.
namespace qv::provisional {

QString lib_ReadProfileString(
    const QString& section, const QString& key, const QString& defaultValue, const QString& file);
bool lib_WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& file);

} // namespace qv::provisional
