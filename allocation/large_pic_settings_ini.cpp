#include "allocation/large_pic_settings_ini.h"

#include "platform/variant.h"
#include "storage/settings.h"

namespace qv {

QString IniLargePicSettings::read(const QString& key)
{
    return GetIniSetting(key);
}

void IniLargePicSettings::save(const QString& key, const QString& value)
{
    // A failed write has been shown to the user; the window carries on with what it has.
    SaveIniSetting(key, Variant(value));
}

} // namespace qv
