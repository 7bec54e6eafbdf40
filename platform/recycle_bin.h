#pragma once

#include <QString>

namespace qv {

// The freedesktop Trash. moveToTrash returns false, with a reason, when the file did not
// reach a Trash folder; the file is then where it was.
class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    virtual bool moveToTrash(const QString& path, QString* error) = 0;
    static RecycleBin& real();
};

} // namespace qv
