/*
 * Asks the replay record in the data folder which other PCs' saves hold a photo's filings, and
 * hands such filings over to them. Both functions name the photo by the same key, so the second
 * changes the rows the first has met. The query reports failure as nullopt, distinct from an empty
 * map; the handover is one transaction, committed whole or rolled back.
 */
#include "allocation/undo_holders.h"

#include "platform/app_error.h"
#include "storage/local/store.h"
#include "storage/replay/record.h"

#include <QDir>

namespace qv {

namespace {

// The record's key of the photo: its path below the source folder, as a batch file names it.
QString photoKey(const QString& srcDir, const QString& photoBack)
{
    // With srcDir /src, the photo /src/2020/a.jpg gets the key 2020\a.jpg.
    return QDir(srcDir).relativeFilePath(photoBack).replace(u'/', u'\\');
}

bool storeThere(const QString& dataDir)
{
    return !dataDir.isEmpty() && QFileInfo::exists(QDir(dataDir).filePath(LocalStore::fileName()));
}

} // namespace

std::optional<QMap<qint32, QStringList>> familiesHeldByOthers(const QString& dataDir, const QString& srcDir,
    const QString& photoBack, const QList<qint32>& ids,
    const std::function<std::optional<PhotoIdentity>()>& identity)
{
    QMap<qint32, QStringList> held;
    // A data folder whose replays never ran keeps no record: nothing is held.
    if (ids.isEmpty() || !storeThere(dataDir))
        return held;
    ReplayRecord record(dataDir);
    if (!record.usable())
        return std::nullopt;
    try {
        const QString key = photoKey(srcDir, photoBack);
        // The outer optional tells whether identity() was called, the inner one whether it gave an
        // identity, so a failed read is not repeated for the next family.
        std::optional<std::optional<PhotoIdentity>> read;
        for (const qint32 id : ids) {
            if (!record.heldByOthers(QString(), key, id, std::nullopt))
                continue;
            if (!read)
                read = identity();
            if (const QStringList pcs = record.othersHolding(QString(), key, id, *read); !pcs.isEmpty())
                held.insert(id, pcs);
        }
    } catch (const AppError&) {
        return std::nullopt;
    }
    return held;
}

bool leaveFilingsToOthers(const QString& dataDir, const QString& srcDir, const QString& photoBack,
    const QList<qint32>& ids, const std::optional<PhotoIdentity>& identity)
{
    if (ids.isEmpty())
        return true;
    ReplayRecord record(dataDir);
    if (!record.begin())
        return false;
    const QString key = photoKey(srcDir, photoBack);
    bool ok = true;
    // After the first failure ok stays false and the remaining families are not tried; the
    // rollback takes back the earlier ones.
    for (const qint32 id : ids)
        ok = ok && record.leaveToHolders(QString(), key, id, identity);
    if (ok && record.commit())
        return true;
    record.rollback();
    return false;
}

} // namespace qv
