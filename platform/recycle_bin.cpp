#include "platform/recycle_bin.h"

#include <QFile>

namespace qv {

namespace {
class TrashBin final : public RecycleBin {
public:
    bool moveToTrash(const QString& path, QString* error) override
    {
        QFile file(path);
        if (file.moveToTrash())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
};
} // namespace

RecycleBin& RecycleBin::real()
{
    static TrashBin bin;
    return bin;
}

} // namespace qv
