/*
 * Supplies the replay with the program's settings, family names and paths. ProcessBatchfiles asks
 * an optional gate, gathers the settings afresh and hands them to runBatchReplay with the file
 * operations and a host; heldBatchfilesOfProgram uses the same settings for its own check. The
 * family look-ups here read the program's database, and most of the care goes into what a database
 * error turns into.
 */
#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/startup.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/globals.h"
#include "storage/replay/held.h"
#include "storage/replay/ops.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>

// The replay and the start-up check on the program's settings, database and file operations.
namespace qv {

namespace {

qint16 settingShort(const QString& key)
{
    return qint16(lib_Val(Variant(GetIniSetting(key))).toDouble());
}

// An id without a family gives "", while a database error is raised. familyName catches that
// error; excludedFolderName lets it through, so programReplaySettings can raise too.
QString familyFolderName(qint32 id)
{
    Statement st = DbConn().prepare(QStringLiteral("SELECT FirstName, LastName FROM tblFamilies WHERE FamilyID=?"));
    st.bind(1, Variant::int32(id));
    if (!st.next())
        return {};
    return FormatFamilyName(st.value(QStringLiteral("FirstName")).text(), st.value(QStringLiteral("LastName")));
}

// The family folder excluded from resizing, or "" when none is set or found.
QString excludedFolderName()
{
    const qint32 id = qint32(lib_Val(Variant(GetIniSetting(QStringLiteral("ResizeExclFam")))).toDouble());
    // Zero or less means that no family is excluded, and the database is then not asked.
    return id <= 0 ? QString() : familyFolderName(id);
}

} // namespace

QString ProgramReplayHost::familyName(qint32 id)
{
    try {
        return familyFolderName(id);
    } catch (const AppError&) {
        return {}; // the report goes on with the family's number
    }
}

QString ProgramReplayHost::familyIdentity(qint32 id)
{
    return databaseFamilyIdentity(id);
}

// 0 says that the database was read and has no such family, -1 that it could not be read. Callers
// need both, since only 0 shows that the family is not here.
qint32 ProgramReplayHost::familyIdOfIdentity(const QString& identity)
{
    try {
        Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID FROM tblFamilies WHERE FamilyUID = ?"));
        st.bind(1, Variant(identity));
        return st.next() ? qint32(st.value(0).toDouble()) : 0;
    } catch (const AppError&) {
        return -1;
    }
}

QString putAsideFolder()
{
    return QDir::homePath() + QStringLiteral("/Temp/QVtemp");
}

namespace {
std::function<bool()>& replayGate()
{
    // A static inside the function is made at first use, so a gate can be set even while other
    // static objects are still being initialised.
    static std::function<bool()> gate;
    return gate;
}
} // namespace

void setReplayGate(std::function<bool()> gate)
{
    replayGate() = std::move(gate);
}

ReplaySettings programReplaySettings()
{
    ReplaySettings s;
    s.dataDir = GetAppDataDir();
    s.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    s.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    s.putAsideDir = putAsideFolder();
    s.pcName = GetIniSetting(QStringLiteral("PCname"));
    s.ownBatchfile = gstrBatchfile;
    s.batchOnly = lib_Val(Variant(GetIniSetting(QStringLiteral("BatchOnly")))).isTrue();
    s.targetResize = lib_Val(Variant(GetIniSetting(QStringLiteral("TargetResize")))).isTrue();
    s.resizeSize = settingShort(QStringLiteral("TargetResizeMD"));
    s.resizeQuality = settingShort(QStringLiteral("TargetResizeQ"));
    s.excludedFolder = excludedFolderName();
    s.title = QLatin1String(kExeName);
    return s;
}

HeldBatchfiles heldBatchfilesOfProgram()
{
    ProgramReplayHost host(GetDebugFilePath());
    try {
        return heldBatchfilesHere(programReplaySettings(), host);
    } catch (const AppError&) {
        // An error gives the same empty result as no held batch files, so the caller cannot tell
        // the two apart.
        return {};
    }
}

bool ProcessBatchfiles()
{
    // Tested before the gate: a call made during a replay starts no second one, and its true does
    // not look like a refusal.
    if (batchReplayRunning())
        return true;
    // Without a gate the run goes ahead. The settings are read after it, so they include whatever
    // the gate changed.
    if (replayGate() && !replayGate()())
        return false;
    const ReplaySettings s = programReplaySettings();
    LibReplayOps ops;
    ProgramReplayHost host(GetDebugFilePath());
    // ops and host live only until this returns, so the replay must not keep references to them.
    return runBatchReplay(s, ops, host);
}

} // namespace qv
