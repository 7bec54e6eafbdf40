#include "allocation/photo_actions.h"

#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "storage/batch/file.h"
#include "storage/exchange/common.h"
#include "storage/globals.h"
#include "storage/photo_copy.h"

#include <QFileInfo>

namespace qv {

namespace {

bool stillThere(const QString& path)
{
    if (fs::kindOf(path) == fs::Kind::File)
        return true;
    showAppBox(MsgIcon::Exclamation,
        QStringLiteral("The photo %1 is no longer there (another program may have moved or deleted it); "
                       "nothing was done with it.")
            .arg(path));
    return false;
}

// Read before the photo goes or turns, so that the other PC acts only on this very photo.
std::optional<PhotoIdentity> identityForBatch(const QString& path)
{
    return batchFilesOn() && !gstrBatchfile.isEmpty() ? identityOfFile(path) : std::nullopt;
}

// The photo has changed here already: when its block cannot be written, the user is told which photo
// the other PCs will not change, and the caller does no more.
bool writeBlock(BatchCode code, const QString& path, const std::optional<PhotoIdentity>& photo, const QString& done,
    const QString& todo)
{
    if (!batchFilesOn() || gstrBatchfile.isEmpty() || WriteBatchBlock(code, { path }, photo))
        return true;
    lib_DebugPrint(QStringLiteral("No batch command could be written for ") + path);
    showAppBox(MsgIcon::Exclamation,
        QStringLiteral("The photo %1 was %2 here, but the batch file %3 could not be written (is the disk full?), so "
                       "the other PCs will not %4 it: %4 it on them too. The work stopped here.")
            .arg(path, done, gstrBatchfile, todo));
    return false;
}

} // namespace

bool deleteSourcePhoto(const QString& path, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    bool deleted = false;
    try {
        deleted = lib_KillFile(path, false) && fs::kindOf(path) == fs::Kind::Missing;
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.cmdDelete_Click"), e.number(), e.description(), true);
        return false;
    }
    if (!deleted) {
        showAppBox(
            MsgIcon::Exclamation, QStringLiteral("The photo %1 could not be deleted; it stays in the list.").arg(path));
        return false;
    }
    if (!writeBlock(BatchCode::DS, path, photo, QStringLiteral("deleted"), QStringLiteral("delete")) && stop)
        *stop = true;
    return true;
}

bool putAsideSourcePhoto(const QString& path, const QString& folder, bool* stop)
{
    if (!stillThere(path))
        return false;
    try {
        lib_MakePath(folder);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.cmdMoveToTemp_Click"), e.number(), e.description(), true);
        return false;
    }
    const auto photo = identityForBatch(path);
    // Reports its own failure; the same bytes already put aside count as put aside.
    if (exchange::moveKeepingBoth(path, folder, QFileInfo(path).fileName()) == exchange::Placed::Failed)
        return false;
    if (!writeBlock(BatchCode::MS, path, photo, QStringLiteral("put aside"), QStringLiteral("put aside")) && stop)
        *stop = true;
    return true;
}

bool rotateSourcePhoto(const QString& path, bool right, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    if (!RotateJpegFile(path, right)) {
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            showAppBox(MsgIcon::Exclamation,
                QStringLiteral("The photo %1 could not be turned; it was left as it was.").arg(path));
        return false;
    }
    if (!writeBlock(right ? BatchCode::RSR : BatchCode::RSL, path, photo, QStringLiteral("turned"),
            QStringLiteral("turn"))
        && stop)
        *stop = true;
    return true;
}

} // namespace qv
