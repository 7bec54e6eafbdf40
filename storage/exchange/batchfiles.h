#pragma once

#include "storage/exchange_host.h"

namespace qv {

// What an exchange command did, for the caller and the tests.
struct ExchangeOutcome {
    bool ran = false; // got past its setting and folder checks and questions
    int count = 0; // files exported, imported, copied or moved
    int failed = 0; // files the library refused or could not handle
    bool database = false; // the database was exported or imported
};

// "Export batchfiles": closes this PC's current batch file, keeps an export record of each own
// batch file in "Batchfiles Done", moves them into the transfer folder's "Batchfiles" (never
// replacing a file there), exports the database and hands on the flag file.
ExchangeOutcome ExportBatchfiles(ExchangeHost& host);
// "Import batchfiles": the flag-file warning, then the other PCs' batch files from "Batchfiles"
// into the data folder (never replacing one there), the database import, and Refresh when
// something came in.
ExchangeOutcome ImportBatchfiles(ExchangeHost& host);

} // namespace qv
