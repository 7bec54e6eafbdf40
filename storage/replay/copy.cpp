#include "storage/replay/copy.h"

#include "storage/progress_protocol.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

// The photo of that identity at path, or under any tagged form of its name in path's folder.
QString photoNear(const QString& path, const PhotoIdentity& photo, ReplayPhotoCheck& photos)
{
    if (path.isEmpty())
        return {};
    if (photos.isThat(path, photo))
        return path;
    const QFileInfo info(path);
    const QString plain = RemoveFamIDs(info.fileName());
    const QStringList names = QDir(info.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString candidate = QDir(info.path()).filePath(name);
        if (name != info.fileName() && RemoveFamIDs(name) == plain && photos.isThat(candidate, photo))
            return candidate;
    }
    return {};
}

QString findPhoto(const CopyRemovalAsk& ask, const ReplaySettings& s, ReplayPhotoCheck& photos)
{
    QStringList places { photos.lastSeen(ask.photo) };
    // The copy keeps the photo's name; below the family folder it may keep the photo's folder.
    const QString rest = ask.argument.section(u'\\', 1);
    const QString name = ask.argument.section(u'\\', -1);
    for (const QString& argument : { rest, name }) {
        if (const auto joined = checkedBatchJoin(s.srcDir, argument))
            places << *joined;
    }
    for (const QString& place : std::as_const(places)) {
        const QString found = photoNear(place, ask.photo, photos);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

CopyRemoval judgeCopyRemoval(
    const CopyRemovalAsk& ask, const ReplaySettings& settings, ReplayFileOps& ops, ReplayPhotoCheck& photos)
{
    const QFileInfo copy(ask.copy);
    if (!copy.exists() && !copy.isSymLink())
        return CopyRemoval::Absent;
    const QString photo = findPhoto(ask, settings, photos);
    // This PC sorted the photo to that family itself: its copy stays while its tag names the family.
    if (!photo.isEmpty() && ask.familyId > 0 && allocationTagIds(QFileInfo(photo).fileName()).contains(ask.familyId))
        return CopyRemoval::StillSorted;
    // The photo's own bytes, or, from an older build, the copy's own.
    if (photos.isThat(ask.copy, ask.photo))
        return CopyRemoval::Remove;
    if (photo.isEmpty())
        return CopyRemoval::NoPhoto;
    return ops.holdsCopy(photo, ask.copy, ask.sizeCode, ask.qualityCode) ? CopyRemoval::Remove : CopyRemoval::OtherCopy;
}

QString copyKeptText(CopyRemoval why)
{
    switch (why) {
    case CopyRemoval::OtherCopy:
        return QStringLiteral("not this computer's copy of the photo the batchfile undid");
    case CopyRemoval::StillSorted:
        return QStringLiteral("its photo is still filed to this family on this computer");
    case CopyRemoval::NoPhoto:
        return QStringLiteral("the photo it was made from is not on this computer to check it against");
    case CopyRemoval::Remove:
    case CopyRemoval::Absent:
        break;
    }
    return {};
}

} // namespace qv
