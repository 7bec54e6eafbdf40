#pragma once

#include "imaging/large_pic_settings.h"

namespace qv {

// The large-picture window's settings in the section "Settings" of the settings file. It lives
// here because imaging does not reach down into storage; the main window hands it to frmLargePic.
class IniLargePicSettings final : public LargePicSettings {
public:
    QString read(const QString& key) override;
    void save(const QString& key, const QString& value) override;
};

} // namespace qv
