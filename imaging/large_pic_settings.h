#pragma once

#include <QString>

namespace qv {

// The large-picture window's three settings ("FormRectEP1", "FormRectEP2", "FormOpenEP"); the main
// window implements it over the settings file. A missing key reads as "".
class LargePicSettings {
public:
    virtual ~LargePicSettings() = default;
    virtual QString read(const QString& key) = 0;
    virtual void save(const QString& key, const QString& value) = 0;
};

} // namespace qv
