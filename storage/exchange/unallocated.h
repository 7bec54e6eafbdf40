#pragma once

#include "storage/exchange/batchfiles.h"
#include "storage/exchange_host.h"

namespace qv {

// "Export unallocated files": every photo of the list tagged "BLACK" copied (resized when
// UnallocResize is on) into the transfer folder's "Unallocated" at its folder relative to the
// source folder; a photo already there is left. Then the database export and the flag file,
// unless the job was cancelled. count: the photos really copied now.
ExchangeOutcome ExportUnallocated(ExchangeHost& host);
// "Import unallocated files": the flag-file warning, the import question, the duplicate
// questions, then every file of "Unallocated" moved into the source folder at its relative
// folder (duplicates deleted on request), the database import and Refresh. A file whose name
// is taken there is never written over: the same bytes and the incoming one goes, different
// bytes and both are kept, the incoming one under a free name. count: the files moved in.
ExchangeOutcome ImportUnallocated(ExchangeHost& host);
// The photos an import of unallocated files cut short (a cancel) moved in under a free name that another
// PC filed after it sent them, its batchfile replayed here before they came: the closing words that ask
// the user to file them here too, "" for none. Its repeat names them as well.
QString filedBeforeCutImportText(const QString& dataDir, const QString& srcDir, const QString& pcName);

} // namespace qv
