#pragma once

namespace qv {

// The entry of the batch feature: the start-up check on the settings of the moment, this PC made
// one of the transfer folder's PCs when it writes batch files, then the replay of other PCs'
// files, whose result it returns.
bool InitBatchfile();

} // namespace qv
