#pragma once

#include "platform/database.h"

#include <QSet>
#include <QString>
#include <memory>

namespace qv {

// Program-wide state of storage and exchange; one user-interface thread, nothing locks these.
extern bool gblnPortableCopy; // a settings read has found the administrator file
extern std::unique_ptr<Database> gobjDbConn; // the one connection, open from start-up to shut-down
extern QString gstrPrivacyText; // the privacy text last read by GetPrivacyText
extern QString gstrBatchfile;   // this PC's current batch file, "" while batch files are off
extern QSet<QString> gRefusedRecordsTold; // data folders whose unusable record a replay of this run has named

// Back to the start-of-run values (closes the connection); for tests.
void resetStorageGlobals();

} // namespace qv
