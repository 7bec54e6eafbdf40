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

int removeTemporaryNames(const QString& folder, const QRegularExpression& re, int64_t cutoffNs)
{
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
    // From now on this run's temporary names say whose they are.
    setCopyTempOwner(GetIniSetting(QStringLiteral("PCname")));
    if (cutoffNs < 0)
        cutoffNs = (QDateTime::currentMSecsSinceEpoch() - 60 * 1000) * int64_t(1000000);
    const int copies = lib_RemoveCopyLeftovers(data + QStringLiteral("/Copy folders.txt"), { data }, cutoffNs);
    // The names files are written under before they are renamed into place: in the data folder the
    // database an import or a first start makes (with its journal), the settings, undo, batch, flag,
    // family rename and copy journal files; in the source folder the family list.
    static const QRegularExpression inData(
        QStringLiteral("^(?:\\.%1Data\\.mdb\\.new-[A-Za-z0-9]{6}(?:-journal|-wal)?"
                       "|(?:%1\\.ini|WIN\\.INI|Copy folders\\.txt|_[A-Za-z]+(?:_.*)?\\.log)\\.[A-Za-z0-9]{6})$")
            .arg(QLatin1String(kExeName)));
    static const QRegularExpression inSource(QStringLiteral("^_FamilyIDs\\.csv\\.[A-Za-z0-9]{6}$"));
    int removed = copies + removeTemporaryNames(data, inData, cutoffNs);
    const QString src = GetIniSetting(QStringLiteral("SrcDir"));
    if (!src.isEmpty() && fs::kindOf(src) == fs::Kind::Folder)
        removed += removeTemporaryNames(src, inSource, cutoffNs);
    return removed;
}

} // namespace qv
