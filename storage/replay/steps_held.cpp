#include "storage/replay/steps.h"

#include "storage/families/family.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

void ReplaySteps::noteFiledAlready(const QString& here, const QString& renamed, const QString& sender,
    const QString& key, const std::optional<PhotoIdentity>& identity)
{
    if (renamed.isEmpty())
        return;
    QList<qint32> asked = allocationTagIds(QFileInfo(renamed).fileName());
    for (const qint32 id : allocationTagIds(QFileInfo(here).fileName()))
        asked.removeAll(id);
    if (asked.isEmpty())
        return;
    const QString untagged = untaggedFileName(QFileInfo(here).fileName());
    const QDir dir = QFileInfo(here).dir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (RemoveFamIDs(name) != untagged)
            continue;
        const QList<qint32> ids = allocationTagIds(name);
        QList<qint32> met;
        for (const qint32 id : asked)
            if (ids.contains(id) && !m_c.record.addedTag(sender, key, id, identity))
                met << id;
        if (met.isEmpty() || (identity && !m_c.photos.isThat(dir.filePath(name), *identity)))
            continue;
        for (const qint32 id : std::as_const(met))
            m_c.record.noteHeld(sender, key, id, identity);
        return;
    }
}

} // namespace qv
