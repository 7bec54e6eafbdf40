#pragma once

#include "storage/exchange_batchfiles.h"
#include "storage/exchange_host.h"

namespace qv {

// "Import From Portable Copy" (frmMain.ImportFromPortableCopy): the photos of the portable
// copy's folder of allocated photos (PortCopyOrigCopyDir in its settings file, which must name
// a folder inside the portable copy folder) moved into the top of the source folder, its batch
// files of other PCs into the data folder, Refresh, and its undo files to the Trash. Only photo
// files are moved, never links; a name taken in the source folder is never written over (the
// same bytes and the incoming one goes, else it takes a free name). ran: the user said Yes to
// the first question. count: the photos moved in.
ExchangeOutcome ImportFromPortableCopy(ExchangeHost& host);

} // namespace qv
