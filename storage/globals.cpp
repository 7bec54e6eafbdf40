/*
 * Defines the shared storage state and sets it back for a fresh run, together with the message
 * state kept by the settings code.
 */
#include "storage/globals.h"

#include "storage/settings.h"

namespace qv {

bool gblnPortableCopy = false;
std::unique_ptr<Database> gobjDbConn;
QString gstrPrivacyText;
QString gstrBatchfile;
QSet<QString> gRefusedRecordsTold;

void resetStorageGlobals()
{
    gblnPortableCopy = false;
    gobjDbConn.reset();
    gstrPrivacyText.clear();
    gstrBatchfile.clear();
    gRefusedRecordsTold.clear();
    resetSettingsMessages();
}

} // namespace qv
