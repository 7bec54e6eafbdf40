#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace qv::bench {

inline constexpr int kCorpusWidth = 4000;
inline constexpr int kCorpusHeight = 3000;
inline constexpr int kCorpusQuality = 90;
inline constexpr int kIndexBits = 12;

// Writes `count` camera-sized JPEGs (4000 x 3000, quality 90, written by FreeImage) into
// `folder`, each a detailed picture of its own that shows its index i, with an EXIF block like a camera's (IFD0, a
// thumbnail directory, the Exif sub-IFD with a maker note) whose DateTimeOriginal is
// expectedDate(i). Files already there are kept. Returns the paths.
QStringList makeJpegCorpus(const QString& folder, int count);
// Where the benchmarks keep the corpus between runs: <temp>/qv-bench-jpegs.
QString defaultCorpusFolder();
QString expectedDate(int i);

// The source folder of a large list: `distinct` pictures written as makeJpegCorpus writes them
// (picture i shows index i) into folder + "/distinct", then `count` names IMG_nnnnn.JPG in
// folder + "/src", hard links to picture n % distinct. With previews each picture also carries a
// 160 x 120 JPEG preview of itself in its EXIF block, and every staleEvery-th picture
// (i % staleEvery == staleEvery - 1) is turned a quarter clockwise after its preview was made, as
// a photo rotated since the camera wrote it: 3000 x 4000 with a stale landscape preview.
// Files already there are kept. Returns the paths of the names in src.
QStringList makeLinkedCorpus(const QString& folder, int count, int distinct, bool previews, int staleEvery);
bool isStaleInLinkedCorpus(int index, int staleEvery);

// The index a picture of the corpus shows, read from any upright scaled copy of it (a thumbnail,
// a resized copy); -1 when it shows none.
int indexShownIn(const QImage& picture);

} // namespace qv::bench
