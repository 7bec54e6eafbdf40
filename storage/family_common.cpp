#include "storage/family_common.h"

#include "platform/regular_file.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>

namespace qv {

namespace {
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
}

QString commonFamilyIdsPath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_FamilyCommon.log"));
}

CommonFamilyIds readCommonFamilyIds(const QString& path)
{
    QByteArray bytes;
    if (readRegularFile(path, kMaxBytes, &bytes) != ReadResult::Ok)
        return std::nullopt;
    std::set<int32_t> ids;
    for (const QByteArray& part : bytes.trimmed().split(',')) {
        if (part.trimmed().isEmpty())
            continue;
        bool ok = false;
        const int32_t id = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt; // a damaged record knows nothing
        ids.insert(id);
    }
    return ids;
}

bool writeCommonFamilyIds(const QString& path, const std::vector<int32_t>& ids)
{
    QByteArray bytes;
    for (const int32_t id : std::set<int32_t>(ids.begin(), ids.end())) {
        if (!bytes.isEmpty())
            bytes += ',';
        bytes += QByteArray::number(id);
    }
    bytes += "\r\n";
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace qv
