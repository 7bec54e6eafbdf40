#pragma once

#include <QString>

namespace qv {

// One photo of the source list deleted, put aside or turned, with its batch block. Each reports its
// own failure to the user and then changes nothing else: no batch block is written for a photo that
// was not changed. A photo whose block cannot be written is not changed either: the user is told, and
// *stop is set, so the caller changes no more photos. User-interface thread only; never throws.

// To the Trash; the name is taken literally.
bool deleteSourcePhoto(const QString& path, bool* stop = nullptr);
// Into folder (made when missing) under its own name, or the first free "name (2).jpg", ... when that
// is taken: a photo already there is never replaced.
bool putAsideSourcePhoto(const QString& path, const QString& folder, bool* stop = nullptr);
// Turned 90 degrees losslessly; right is clockwise. A file that is no JPEG is left as it is and
// gets no block (reported only when its name says JPEG).
bool rotateSourcePhoto(const QString& path, bool right, bool* stop = nullptr);

// With batch files on, each of the three notes itself in the data folder before it writes its block,
// and the block goes before the change, so that no other PC misses a change made here. A run killed
// between the block and the change leaves the note: the start-up makes the change the block tells
// of, once it finds the photo there as it was, and returns what it did (one line), else "".
QString finishPhotoAction();

} // namespace qv
