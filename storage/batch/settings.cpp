// The batch file writers and names on the program's settings and data folder.
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/globals.h"
#include "storage/settings.h"

namespace qv {

bool batchFilesOn()
{
    return batchFilesOn(GetIniSetting(QStringLiteral("CreateBatchs")));
}

// Sets gstrBatchfile, which OpenBatchfile and WriteBatchBlock read, so it has to run before either
// of them.
void SetBatchfileName(bool close)
{
    gstrBatchfile
        = setBatchfileNameIn(GetAppDataDir(), GetIniSetting(QStringLiteral("PCname")), close, seam<Clock>().now());
}

BatchFileWriter OpenBatchfile()
{
    BatchFileWriter writer;
    writer.open(gstrBatchfile, GetIniSetting(QStringLiteral("SrcDir")), GetIniSetting(QStringLiteral("TgtDir")));
    return writer;
}

// Opens a writer for this one block. False means that the block was not added, also when there is
// no file name or the feature is off; the setting is asked for at each call, so a change applies
// from the next block.
bool WriteBatchBlock(BatchCode code, const QStringList& arguments, const std::optional<PhotoIdentity>& photo)
{
    if (gstrBatchfile.isEmpty() || !batchFilesOn())
        return false;
    BatchFileWriter writer = OpenBatchfile();
    return writer.add(code, arguments, photo);
}

void CleanupOldBatchfiles()
{
    cleanupOldBatchfilesIn(GetAppDataDir(), seam<Clock>().now());
}

} // namespace qv
