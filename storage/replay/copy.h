#pragma once

#include "storage/batch/identity.h"
#include "storage/families/family.h"
#include "storage/replay/photo_check.h"
#include "storage/replay/replay.h"

#include <QString>

namespace qv {

inline constexpr char kOutcomeNothingRemoved[] = "target file not found, nothing removed";
inline constexpr char kOutcomeCopyKept[] = "failed, the copy here is kept (see the message)";

// What a DTF may do with the copy at its path here.
enum class CopyRemoval {
    Remove, // this PC's copy of the photo the block names
    Absent, // nothing there: nothing to remove
    OtherCopy, // not what this PC makes from that photo
    StillSorted, // the photo here is still sorted to that family
    NoPhoto, // the photo is not here to check the copy against
};

struct CopyRemovalAsk {
    QString copy; // full path here, after a family folder rename
    QString argument; // the target argument, relative, as the copy block named it here
    PhotoIdentity photo; // the photo the copy was made from
    qint16 sizeCode = 0, qualityCode = 0; // what this PC's copy block makes for that family
    qint32 familyId = -1; // the family of the folder, 0 or less when unknown
};

// Judges a DTF that carries its photo's identity: the photo is looked for where the replay last
// saw it, else beside the copy's name in the source folder, under any allocation tag.
CopyRemoval judgeCopyRemoval(
    const CopyRemovalAsk& ask, const ReplaySettings& settings, ReplayFileOps& ops, ReplayPhotoCheck& photos);

// The text a kept copy is named with in the closing message.
QString copyKeptText(CopyRemoval why);

} // namespace qv
