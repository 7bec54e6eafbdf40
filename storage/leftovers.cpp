#include "storage/leftovers.h"

#include "foundation/copy_leftovers.h"
#include "foundation/file_operations.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

namespace qv {

namespace {

// The hidden names an import copies the incoming database to before it takes the local one's place.
int removeImportLeftovers(const QString& folder, int64_t cutoffNs)
{
    static const QRegularExpression re(
        QStringLiteral("^\\.%1Data\\.mdb\\.new-[A-Za-z0-9]{6}$").arg(QLatin1String(kExeName)));
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (!re.match(name).hasMatch() || !fs::isPlainFile(path) || fs::changeTime(path) >= cutoffNs)
            continue;
        try {
            removed += lib_KillFile(path, false) ? 1 : 0;
        } catch (const AppError&) {
        }
    }
    return removed;
}

} // namespace

int RemoveLeftoverFiles(int64_t cutoffNs)
{
    const QString data = GetAppDataDir();
    if (fs::kindOf(data) != fs::Kind::Folder)
        return 0;
    if (cutoffNs < 0)
        cutoffNs = (QDateTime::currentMSecsSinceEpoch() - 60 * 1000) * int64_t(1000000);
    const int copies = lib_RemoveCopyLeftovers(data + QStringLiteral("/Copy folders.txt"), { data }, cutoffNs);
    return copies + removeImportLeftovers(data, cutoffNs);
}

} // namespace qv
