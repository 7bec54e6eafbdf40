/*
 * Settles whether a save from another PC asks for families its photo already has here, and whether
 * turns made on this PC explain a differing identity. The families a save newly asks for are the
 * tag IDs of its new name less those of the name here. noteFiledAlready looks for them on files in
 * the photo's folder and puts the ones it finds on record, asking turnedHere when a file's
 * identity differs, while holdsAsked puts its question to the record alone.
 */
#include "storage/replay/steps.h"

#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/families/family.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

std::optional<PhotoIdentity> ReplaySteps::noteFiledAlready(const QString& here, const QString& renamed,
    const QString& sender, const QString& key, const std::optional<PhotoIdentity>& identity)
{
    if (renamed.isEmpty())
        return std::nullopt;
    // Renaming "a(#3#).jpg" to "a(#3#7#).jpg" asks for 7 alone.
    QList<qint32> asked = allocationTagIds(QFileInfo(renamed).fileName());
    for (const qint32 id : allocationTagIds(QFileInfo(here).fileName()))
        asked.removeAll(id);
    if (asked.isEmpty())
        return std::nullopt;
    const QString untagged = untaggedFileName(QFileInfo(here).fileName());
    const QDir dir = QFileInfo(here).dir();
    // The listing may include the file at here itself, but its IDs are already out of asked, so it
    // can't match.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (RemoveFamIDs(name) != untagged)
            continue;
        const QList<qint32> ids = allocationTagIds(name);
        QList<qint32> met;
        for (const qint32 id : asked)
            if (ids.contains(id) && !m_c.record.addedTag(sender, key, id, identity))
                met << id;
        if (met.isEmpty())
            continue;
        // Turned here before the other PC's save came: the same photo, known here by another identity.
        // Its rows hold by the name alone, met by that PC's undo and by this PC's alike.
        std::optional<PhotoIdentity> turned;
        if (identity && !m_c.photos.isThat(dir.filePath(name), *identity)) {
            turned = identityOfFile(dir.filePath(name));
            if (!turned || !turnedHere(key, *identity, *turned))
                continue;
        }
        for (const qint32 id : std::as_const(met))
            m_c.record.noteHeld(sender, key, id, turned ? std::nullopt : identity);
        // The first file that matches ends the search. An empty result means either that the
        // identity was not changed by a turn or that nothing was held.
        return turned;
    }
    return std::nullopt;
}

bool ReplaySteps::holdsAsked(const QString& here, const QString& renamed, const QString& sender, const QString& key,
    const std::optional<PhotoIdentity>& identity) const
{
    const QList<qint32> had = allocationTagIds(QFileInfo(here).fileName());
    // A rename that adds no family passes without a look at the record.
    for (const qint32 id : allocationTagIds(QFileInfo(renamed).fileName()))
        if (!had.contains(id) && !m_c.record.holdsFiling(sender, key, id, identity))
            return false;
    return true;
}

bool ReplaySteps::turnedHere(const QString& key, const PhotoIdentity& named, const PhotoIdentity& here)
{
    // Read once for the life of the object, so steps written to the batch files later are not
    // seen.
    if (!m_ownSteps) {
        const QString& pc = m_c.settings.pcName;
        QStringList files; // oldest first: those exported, then those waiting
        const QDir done(QDir(m_c.settings.dataDir).filePath(QLatin1String(kBatchDoneFolder)));
        // Exported names carry ten characters before "_Batchfile_", which mid(10) drops to compare
        // the rest like a waiting file's name.
        for (const QString& name : done.entryList({ QStringLiteral("*_Batchfile_*.log") }, QDir::Files, QDir::Name))
            if (isBatchFileOfPc(name.mid(10), pc))
                files << done.filePath(name);
        const QDir data(m_c.settings.dataDir);
        for (const QString& name : data.entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files, QDir::Name))
            if (isBatchFileOfPc(name, pc))
                files << data.filePath(name);
        m_ownSteps = photoSteps(files);
    }
    return stepsLeadTo(m_ownSteps->value(key), named, here);
}

} // namespace qv
