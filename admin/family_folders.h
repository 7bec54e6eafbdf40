#pragma once

#include <QString>

namespace qv {

// What the Families window does to family folders; a seam, so tests can make a step fail.
// Paths are literal full paths. User-interface thread only.
class FamilyFolderOps {
public:
    virtual ~FamilyFolderOps() = default;
    // A folder (or a link to one) of that name exists.
    virtual bool exists(const QString& path) = 0;
    // Renames, never replacing what is at to.
    virtual bool rename(const QString& from, const QString& to) = 0;
    // Moves the folder with everything in it to the Trash.
    virtual bool remove(const QString& path) = 0;
    static FamilyFolderOps& real();
};

} // namespace qv
