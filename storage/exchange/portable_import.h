#pragma once

#include "storage/exchange/batchfiles.h"
#include "storage/exchange_host.h"

namespace qv {

// "Import From Portable Copy" (frmMain.ImportFromPortableCopy): the photos of the portable
// copy's folder of allocated photos (PortCopyOrigCopyDir in its settings file, relative to the
// portable copy folder, and naming a folder inside it) moved back into the source folder at the
// paths they had there (a subfolder made when missing; a photo at the top of the photo folder goes
// where the rename blocks of the portable copy's batch files name it), its batch files of other
// PCs into the data folder, Refresh, and its undo files to the Trash. Only photo files are moved,
// never links; nothing in the source folder is renamed or written over: an incoming photo that
// is there already (the same bytes, or its earlier self that the portable copy's own blocks lead
// from, or under a tagged name) goes to the Trash; one whose name holds another photo takes a free
// name, put on the renamed-on-import record before it moves so that the replay finds it, and so
// does the later of two incoming photos of one name, and a photo whose path could not be taken and that
// is left at the top of the source folder. The portable copy folder may lie inside the source
// folder; the source folder inside it is refused, as is a photo whose place would lie inside it,
// before anything moves. ran: the user said Yes to the first question. count: the photos moved in.
ExchangeOutcome ImportFromPortableCopy(ExchangeHost& host);

} // namespace qv
