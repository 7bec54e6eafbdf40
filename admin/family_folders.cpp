/*
 * Carries out the folder steps of FamilyFolderOps on the real file system, through one object that
 * lives until the program ends.
 */
#include "admin/family_folders.h"

#include "foundation/file_operations.h"
#include "platform/file_system.h"

#include <QFileInfo>

namespace qv {

namespace {

class RealFamilyFolderOps final : public FamilyFolderOps {
public:
    bool exists(const QString& path) override
    {
        const QFileInfo info(path);
        // isDir follows a link, so a link whose target is gone is caught by isSymLink.
        return info.isDir() || info.isSymLink();
    }
    bool rename(const QString& from, const QString& to) override
    {
        return fs::renameNoReplace(from, to) == fs::RenameResult::Done;
    }
    bool remove(const QString& path) override
    {
        QString folder = path;
        return lib_Deltree(folder, false, 0, false);
    }
};

} // namespace

FamilyFolderOps& FamilyFolderOps::real()
{
    static RealFamilyFolderOps ops;
    return ops;
}

} // namespace qv
