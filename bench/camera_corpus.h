#pragma once

#include <QString>
#include <QStringList>

namespace qv::bench {

// Camera-sized JPEGs (4000 x 3000, quality 90, 4:2:0, an EXIF block with DateTimeOriginal) in folder,
// named IMG_0000.jpg and on. Files already there are kept, so a second run reuses the corpus.
QStringList makeCameraCorpus(const QString& folder, int count);

} // namespace qv::bench
