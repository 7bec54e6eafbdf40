#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The portable copy's batch files, which only the PC that imports it receives, go on to the other
// PCs of the transfer folder as the laptop's own. Before they move into the data folder a copy of
// each is kept in the data folder's "Batchfiles to pass on"; once the replay has taken a file (it
// is gone from the data folder) its copy goes into the transfer folder, marked as taken by this PC
// first, so that this PC never takes it back and every other PC takes it as another PC's file. The
// laptop's current file goes on under a closed name, as the laptop's next export would have named it.

// Keeps the copies of the batch files at paths when this PC shares a transfer folder with batch
// files on; false when one could not be kept, and then none is kept of them: the batch files stay on
// the portable copy, since moved here and replayed they would never reach the other PCs.
bool keepToPassOn(const QStringList& paths);
// Puts the kept copies whose file the replay took into the transfer folder; how many went.
int passOnReplayed();

} // namespace qv
