#pragma once

#include <QString>

#include <optional>

namespace qv {

// The common dialogs. Each returns "" (or nothing) when the user cancels.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual QString pickFolder(const QString& title, const QString& startFolder) = 0;
    // filter in Qt's form, e.g. "Photos (*.jpg *.gif)"
    virtual QString openFile(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString saveFile(const QString& title, const QString& suggestedPath, const QString& filter) = 0;
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;
    static Dialogs& real();
};

} // namespace qv
