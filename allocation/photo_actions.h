#pragma once

#include <QString>

namespace qv {

// One photo of the source list deleted, put aside or turned, with its batch block. Each reports its
// own failure to the user and then changes nothing else: no batch block is written for a photo that
// was not changed. A photo changed whose block could not be written is named to the user, counts as
// changed, and sets *stop: the caller changes no more photos. User-interface thread only; never throws.

// To the Trash; the name is taken literally.
bool deleteSourcePhoto(const QString& path, bool* stop = nullptr);
// Into folder (made when missing) under its own name, or the first free "name (2).jpg", ... when that
// is taken: a photo already there is never replaced.
bool putAsideSourcePhoto(const QString& path, const QString& folder, bool* stop = nullptr);
// Turned 90 degrees losslessly; right is clockwise. A file that is no JPEG is left as it is and
// gets no block (reported only when its name says JPEG).
bool rotateSourcePhoto(const QString& path, bool right, bool* stop = nullptr);

// Where a delete, put aside or turn notes the photo until its batch block is written.
QString photoActionJournalPath();
// At start-up: a photo a kill left changed without its batch block gets the block now; one the kill
// left as it was, nothing. What could not be written is returned for a box ("" when all is well).
QString RecoverPhotoAction(const QString& journalPath = photoActionJournalPath());

} // namespace qv
