#pragma once

#include <QString>
#include <QStringList>

namespace qv::bench {

// Writes `count` camera-sized JPEGs (4000 x 3000, written by FreeImage) into `folder`, each with
// an EXIF block like a camera's (IFD0, a thumbnail directory, the Exif sub-IFD with a maker note)
// whose DateTimeOriginal is expectedDate(i). Files already there are kept. Returns the paths.
QStringList makeJpegCorpus(const QString& folder, int count);
QString expectedDate(int i);

} // namespace qv::bench
