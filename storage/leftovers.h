#pragma once

#include <cstdint>

namespace qv {

// Clears what a killed run left behind: the temporary copy names in the folders it wrote (noted
// in the data folder's copy journal) and in the data folder, the half-made database files of an
// interrupted import or first start there, and every file the program left under a temporary name
// before renaming it into place (settings, undo file, batch files, the family list in the source
// folder); all to the Trash. A temporary copy name this machine's ended runs made goes whatever its
// age; another PC's marked one is left to that PC; an unmarked one (an older build's) goes only
// when last changed more than a minute ago. From then on this run's temporary copy names carry its
// mark (setCopyTempOwner) and the folders of copies are noted again. Call once at start-up, before
// anything is copied. Returns how many files went. cutoffNs (ns since 1970, UTC) replaces the
// minute for tests.
int RemoveLeftoverFiles(int64_t cutoffNs = -1);

} // namespace qv
