#include "allocation/photo_actions.h"

#include "allocation/recovery_journal.h"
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
#include "storage/settings.h"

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

const QByteArray kActionJournalKind = QByteArrayLiteral("Photo action");

// Written before the photo changes and gone once its block is in the batch file, so that a start-up
// after a kill between the two finds which photo changed without telling the other PCs.
class ActionJournal {
public:
    ActionJournal(BatchCode code, const QString& path, const std::optional<PhotoIdentity>& photo)
    {
        if (!photo)
            return;
        // Made first when new, so that the block's place is known: the file's end now.
        const qint64 offset = OpenBatchfile().size();
        QByteArray text = kActionJournalKind + "\r\n";
        for (const QString& line :
            { batchCodeText(code), path, identityLine(*photo), gstrBatchfile, GetIniSetting(QStringLiteral("SrcDir")),
                GetIniSetting(QStringLiteral("TgtDir")), QString::number(offset + 1) })
            text += line.toUtf8() + "\r\n";
        m_Writer.begin(photoActionJournalPath(), text);
    }
    ~ActionJournal() { m_Writer.end(); }
    ActionJournal(const ActionJournal&) = delete;
    ActionJournal& operator=(const ActionJournal&) = delete;

private:
    journal::Writer m_Writer;
};

// The photo has changed here, and the other PCs will not hear of it.
QString unsentText(BatchCode code, const QString& path, const QString& batchFile)
{
    const bool del = code == BatchCode::DS, aside = code == BatchCode::MS;
    const QString done = del ? QStringLiteral("deleted")
        : aside              ? QStringLiteral("put aside")
                             : QStringLiteral("turned");
    const QString todo = del ? QStringLiteral("delete") : aside ? QStringLiteral("put aside") : QStringLiteral("turn");
    return QStringLiteral("The photo %1 was %2 here, but the batch file %3 could not be written (is the disk full?), "
                          "so the other PCs will not %4 it: %4 it on them too.")
        .arg(path, done, batchFile, todo);
}

// The photo has changed here already: when its block cannot be written, the user is told which photo
// the other PCs will not change, and the caller does no more.
bool writeBlock(BatchCode code, const QString& path, const std::optional<PhotoIdentity>& photo)
{
    if (!batchFilesOn() || gstrBatchfile.isEmpty() || WriteBatchBlock(code, { path }, photo))
        return true;
    lib_DebugPrint(QStringLiteral("No batch command could be written for ") + path);
    showAppBox(MsgIcon::Exclamation, unsentText(code, path, gstrBatchfile) + QStringLiteral(" The work stopped here."));
    return false;
}

} // namespace

bool deleteSourcePhoto(const QString& path, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    ActionJournal journal(BatchCode::DS, path, photo);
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
    if (!writeBlock(BatchCode::DS, path, photo) && stop)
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
    ActionJournal journal(BatchCode::MS, path, photo);
    // Reports its own failure; the same bytes already put aside count as put aside.
    if (exchange::moveKeepingBoth(path, folder, QFileInfo(path).fileName()) == exchange::Placed::Failed)
        return false;
    if (!writeBlock(BatchCode::MS, path, photo) && stop)
        *stop = true;
    return true;
}

bool rotateSourcePhoto(const QString& path, bool right, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    ActionJournal journal(right ? BatchCode::RSR : BatchCode::RSL, path, photo);
    if (!RotateJpegFile(path, right)) {
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            showAppBox(MsgIcon::Exclamation,
                QStringLiteral("The photo %1 could not be turned; it was left as it was.").arg(path));
        return false;
    }
    if (!writeBlock(right ? BatchCode::RSR : BatchCode::RSL, path, photo) && stop)
        *stop = true;
    return true;
}

QString photoActionJournalPath()
{
    return GetAppDataDir() + QStringLiteral("/Photo action journal.txt");
}

QString RecoverPhotoAction(const QString& journalPath)
{
    QStringList said;
    for (const QString& found : journal::pending({ journalPath })) {
        std::optional<journal::Lines> lines = journal::Lines::read(found);
        const bool ours = lines && lines->next().toUtf8() == kActionJournalKind;
        const std::optional<BatchCode> code = ours ? batchCodeFromLine(lines->next()) : std::nullopt;
        const QString path = ours ? lines->next() : QString();
        const std::optional<PhotoIdentity> before = ours ? identityFromLine(lines->next()) : std::nullopt;
        const QString batchFile = ours ? lines->next() : QString();
        const QString srcDir = ours ? lines->next() : QString();
        const QString tgtDir = ours ? lines->next() : QString();
        const qint64 offset = ours ? lines->number() - 1 : -1;
        // Cut short while it was written: the photo had not been touched yet.
        if (!ours || !lines->ok || !code || !before) {
            fs::removeFile(found);
            continue;
        }
        // Still this very photo, as it was: the action never happened.
        const std::optional<PhotoIdentity> now
            = fs::kindOf(path) == fs::Kind::File ? identityOfFile(path) : std::nullopt;
        const bool changed = *code == BatchCode::RSR || *code == BatchCode::RSL ? now && *now != *before
                                                                                : fs::kindOf(path) == fs::Kind::Missing;
        if (changed) {
            bool failed = false;
            const QString done = journal::completeBatch(
                batchFile, srcDir, tgtDir, { { *code, { path } } }, offset, found, 0, &failed, { before });
            lib_DebugPrint(QStringLiteral("Recovery: \t") + path + QStringLiteral(": ") + done);
            if (failed)
                said << unsentText(*code, path, batchFile);
        }
        fs::removeFile(found);
    }
    return said.join(QStringLiteral("\r\n"));
}

} // namespace qv
