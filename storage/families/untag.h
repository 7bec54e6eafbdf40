#pragma once

#include "storage/families/changes.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <set>

namespace qv {

// After a database was taken in which IDs name other children than before: the photos of the
// source list tagged with such an ID lose it from their tag (the whole tag when no family is left
// in it), so that none is named for another child; they come back to the list to be filed again,
// and their copies stay in the folders they were made in.
struct UntagResult {
    QStringList untagged; // the photos' new names
    QStringList formerPaths; // the full paths they had
    QStringList kept; // photos left as they were: a photo of the new name is there
};
// only, when given, picks the photos (by full path) to untag among those tagged so.
UntagResult untagPhotosOf(const TaggedPhotoSource& source, const std::set<int32_t>& ids,
    const std::function<bool(const QString& path)>& only = {});

} // namespace qv
