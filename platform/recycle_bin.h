#pragma once

#include <QString>
#include <vector>

namespace qv {

// The freedesktop Trash. moveToTrash returns false, with a reason, when the file did not
// reach a Trash folder; the file is then where it was.
class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    virtual bool moveToTrash(const QString& path, QString* error) = 0;
    // Trashes the file at path as if it had been originalPath (where a restore puts it back):
    // for an old version that stepped aside under a temporary name.
    virtual bool moveToTrashAs(const QString& path, const QString& originalPath, QString* error)
    {
        (void)originalPath;
        return moveToTrash(path, error);
    }
    // A file in the Trash, with the file name (no folder) it had before.
    struct Trashed {
        QString name, path;
    };
    // What the Trash holds, where it can tell the names: none when it cannot.
    virtual std::vector<Trashed> trashedFiles() const { return {}; }
    static RecycleBin& real();
};

} // namespace qv
