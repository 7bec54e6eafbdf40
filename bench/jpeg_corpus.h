#pragma once

#include <QString>
#include <QStringList>

namespace qv::bench {

// Writes `count` camera-sized JPEGs (4000 x 3000, written by FreeImage) into `folder`, each with
// an EXIF block like a camera's (IFD0, a thumbnail directory, the Exif sub-IFD with a maker note)
// whose DateTimeOriginal is expectedDate(i). Files already there are kept. Returns the paths.
QStringList makeJpegCorpus(const QString& folder, int count);
QString expectedDate(int i);

// The source folder of a large list: `distinct` photos written as makeJpegCorpus writes them into
// folder + "/distinct" (with previews: each also carries a 160 x 120 JPEG preview in its EXIF block,
// and every staleEvery-th of them a 120 x 160 one, as a photo rotated since its camera wrote it),
// then `count` names IMG_xxxxx.JPG in folder + "/src", hard links to those photos in turn.
// Files already there are kept. Returns the paths of the names in src.
QStringList makeLinkedCorpus(const QString& folder, int count, int distinct, bool previews, int staleEvery);

} // namespace qv::bench
