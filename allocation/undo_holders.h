#pragma once

#include "storage/batch/identity.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>

namespace qv {

// Another PC's save of a photo holds its filing to a family here when that PC's replay filed it or
// met it filed so already (the local store's rows): this PC's undo leaves such a filing as it is.

// Of ids, the families of the photo (at photoBack, its tag-free path under srcDir) that other PCs'
// saves hold here; nullopt when the local store of dataDir cannot be read.
// identity is read only when a row of the photo's name is met. By family: the PCs holding it.
std::optional<QMap<qint32, QStringList>> familiesHeldByOthers(const QString& dataDir, const QString& srcDir,
    const QString& photoBack, const QList<qint32>& ids,
    const std::function<std::optional<PhotoIdentity>()>& identity);
// This PC's undo left the filings to those saves: they are theirs alone from now on. False when the
// local store cannot be written.
bool leaveFilingsToOthers(const QString& dataDir, const QString& srcDir, const QString& photoBack,
    const QList<qint32>& ids, const std::optional<PhotoIdentity>& identity);

} // namespace qv
