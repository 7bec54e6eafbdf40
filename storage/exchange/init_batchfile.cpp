#include "storage/exchange/init_batchfile.h"

#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "platform/clock.h"
#include "storage/batch/file.h"
#include "storage/batch/startup.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/globals.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

namespace qv {

bool InitBatchfile()
{
    lib_EventTimer(1);
    gstrBatchfile.clear();
    BatchStartupInput in;
    in.createBatchs = GetIniSetting(QStringLiteral("CreateBatchs"), &in.createBatchsLocked);
    in.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    in.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    in.dataDir = GetAppDataDir();
    in.pcName = GetIniSetting(QStringLiteral("PCname"));
    in.title = QLatin1String(kExeName);
    in.turnOff = [] { return SaveIniSetting(QStringLiteral("CreateBatchs"), Variant("0")); };
    in.trash = [](const QString& path) { return lib_KillFile(path, false); };
    gstrBatchfile = checkBatchStartup(in);
    // A PC that writes batch files uses the transfer folder from its first start: the other PCs' files
    // then wait for it even before its first import.
    if (!gstrBatchfile.isEmpty())
        registerSharingPc(GetIniSetting(QStringLiteral("BatchXfrDir")), in.pcName, in.dataDir);
    const qint32 ms = lib_EventTimer(5);
    lib_DebugPrint(QStringLiteral("InitBatchfile: \t") + lib_FormatValue(9, Variant(0), Variant(int(ms))), true,
        GetDebugFilePath());
    // The family folders follow a replaced database before a replay files into them.
    FollowWaitingReplacedDatabase();
    return ProcessBatchfiles();
}

} // namespace qv
