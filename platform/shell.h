#pragma once

#include <QString>

namespace qv {

// Opens a file or folder with the program the desktop associates with it. Never a command line.
class ShellOpen {
public:
    virtual ~ShellOpen() = default;
    virtual bool open(const QString& path) = 0;
    // A web or mail address, with the desktop's browser or mail program.
    virtual bool openUrl(const QString& url) = 0;
    static ShellOpen& real();
};

} // namespace qv
