/*
 * Deletes, puts aside or turns a source photo and tells the other computers through the batch
 * file. Each action checks that the photo exists, reads its identity, lets BlockFirst write a note
 * and the batch block, and only then touches the photo; success removes the note, failure also
 * cuts the block back. If the program stops in between, the note remains, and finishPhotoAction
 * uses it to make the change that the batch file already announces. There is one note path, so one
 * change at a time can be pending.
 */
#include "allocation/photo_actions.h"

#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/exchange/common.h"
#include "storage/globals.h"
#include "storage/photo_copy.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

namespace {

// Tells the user when the path is no longer a file, so callers can return without a message of
// their own.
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

// Used after the change has been made, so a failure is only logged; with batch files off or no
// batch file named, nothing is logged either.
void writeBlock(BatchCode code, const QString& path, const std::optional<PhotoIdentity>& photo)
{
    if (!WriteBatchBlock(code, { path }, photo) && batchFilesOn() && !gstrBatchfile.isEmpty())
        lib_DebugPrint(QStringLiteral("No batch command could be written for ") + path);
}

QString notePath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_Photo change waiting.txt"));
}

// The block of a change about to be made, written before it: the note first (where the batch file
// ends now, the change, the photo as it is), then the block. The change is then made and the note
// goes (done()); a change that fails cuts the block back (undo()).
class BlockFirst {
public:
    // Ends in one of three states: writeLater (nothing written yet), refused (the caller must not
    // make the change), or noted, in which case the caller has to finish with done() or undo().
    BlockFirst(BatchCode code, const QString& path, const std::optional<PhotoIdentity>& photo,
        const QString& folder = {})
    {
        if (!photo) {
            // No batch file, or a photo whose identity cannot be read: the block follows, as before.
            writeLater = true;
            return;
        }
        BatchFileWriter writer = OpenBatchfile();
        // Taken before the block is added: this length is where undo() cuts, and what
        // finishPhotoAction compares with.
        m_at = writer.size();
        QSaveFile note(notePath());
        // Five lines: batch file length, code, identity, path, folder. finishPhotoAction reads
        // them by position, so the order must stay the same in both; the folder is empty except
        // for a photo put aside.
        const QByteArray text = QByteArray::number(m_at) + '\n' + batchCodeText(code).toLatin1() + '\n'
            + identityLine(*photo).toLatin1() + '\n' + path.toUtf8() + '\n' + folder.toUtf8() + '\n';
        // Without its block no other PC would hear of the change: it is not made.
        if (m_at < 0 || !note.open(QIODevice::WriteOnly) || note.write(text) != text.size() || !note.commit()) {
            refused = true;
            return;
        }
        // Set before the block is added, because undo() does nothing without it and a half-written
        // block could not be cut off.
        m_noted = true;
        if (!writer.add(code, { path }, photo)) {
            // Closed first, so the writer no longer holds the file when undo() shortens it.
            writer.close();
            undo();
            refused = true;
        }
    }
    // The box of a refused change.
    static void tell(const QString& path, const char* change)
    {
        showAppBox(MsgIcon::Exclamation,
            QStringLiteral("The photo %1 was not %2: the batch file that tells the other computers could not be "
                           "written (the disk may be full). Nothing was changed.")
                .arg(path, QLatin1String(change)));
    }
    void done()
    {
        if (m_noted)
            QFile::remove(notePath());
    }
    void undo()
    {
        if (!m_noted)
            return;
        // Everything after m_at goes, so nothing else may be appended to the batch file between
        // the constructor and this call. The note goes last: until then a start-up can still see
        // what was pending.
        QFile::resize(gstrBatchfile, m_at);
        QFile::remove(notePath());
    }
    // The caller reads both flags: refused before the change, writeLater after it.
    bool writeLater = false; // the block follows the change
    bool refused = false;

private:
    qint64 m_at = -1;
    bool m_noted = false;
};

} // namespace

// True only when the photo is gone. stop is set to true when the batch file could not be written
// and is otherwise left alone, so the caller has to initialise it.
bool deleteSourcePhoto(const QString& path, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    BlockFirst block(BatchCode::DS, path, photo);
    if (block.refused) {
        BlockFirst::tell(path, "deleted");
        if (stop)
            *stop = true;
        return false;
    }
    bool deleted = false;
    try {
        // Success needs both the call's own result and a path that is really missing afterwards.
        deleted = lib_KillFile(path, false) && fs::kindOf(path) == fs::Kind::Missing;
    } catch (const AppError& e) {
        block.undo();
        lib_ErrorHandler(QStringLiteral("frmMain.cmdDelete_Click"), e.number(), e.description(), true);
        return false;
    }
    if (!deleted) {
        // The block is withdrawn before the box opens, so it does not stand in the batch file
        // while the user reads the message.
        block.undo();
        showAppBox(
            MsgIcon::Exclamation, QStringLiteral("The photo %1 could not be deleted; it stays in the list.").arg(path));
        return false;
    }
    block.done();
    if (block.writeLater)
        writeBlock(BatchCode::DS, path, photo);
    return true;
}

bool putAsideSourcePhoto(const QString& path, const QString& folder, bool* stop)
{
    if (!stillThere(path))
        return false;
    try {
        // The folder is made before the block is written, so a failure here leaves no block or
        // note to take back.
        lib_MakePath(folder);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.cmdMoveToTemp_Click"), e.number(), e.description(), true);
        return false;
    }
    const auto photo = identityForBatch(path);
    BlockFirst block(BatchCode::MS, path, photo, folder);
    if (block.refused) {
        BlockFirst::tell(path, "put aside");
        if (stop)
            *stop = true;
        return false;
    }
    // Reports its own failure; the same bytes already put aside count as put aside.
    if (exchange::moveKeepingBoth(path, folder, QFileInfo(path).fileName()) == exchange::Placed::Failed) {
        block.undo();
        return false;
    }
    block.done();
    if (block.writeLater)
        writeBlock(BatchCode::MS, path, photo);
    return true;
}

bool rotateSourcePhoto(const QString& path, bool right, bool* stop)
{
    if (!stillThere(path))
        return false;
    const auto photo = identityForBatch(path);
    // The direction is part of the code, RSR for right and RSL for left, and finishPhotoAction
    // derives it from there again.
    const BatchCode code = right ? BatchCode::RSR : BatchCode::RSL;
    BlockFirst block(code, path, photo);
    if (block.refused) {
        BlockFirst::tell(path, "turned");
        if (stop)
            *stop = true;
        return false;
    }
    if (!RotateJpegFile(path, right)) {
        block.undo();
        // The box appears only for the suffixes jpg and jpeg; for other files the turn fails
        // without a message.
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            showAppBox(MsgIcon::Exclamation,
                QStringLiteral("The photo %1 could not be turned; it was left as it was.").arg(path));
        return false;
    }
    block.done();
    if (block.writeLater)
        writeBlock(code, path, photo);
    return true;
}

// Completes a change that was cut short, going by the note. Returns the text for the user, or an
// empty string when there was no note or nothing was left to do.
QString finishPhotoAction()
{
    QFile note(notePath());
    if (!note.exists() || !note.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = note.read(64 * 1024).split('\n');
    note.close();
    bool ok = false;
    // A length that cannot be read leaves ok false, which rules out any action below. value()
    // gives an empty entry for a missing line, so a short note does no harm here.
    const qint64 at = lines.value(0).toLongLong(&ok);
    const auto code = batchCodeFromLine(QString::fromLatin1(lines.value(1)));
    const auto photo = identityFromLine(QString::fromLatin1(lines.value(2)));
    const QString path = QString::fromUtf8(lines.value(3));
    const QString folder = QString::fromUtf8(lines.value(4));
    QString done;
    // The block is in the batch file and the photo is still as it was: the change was not made.
    const bool blockThere = ok && !gstrBatchfile.isEmpty() && QFileInfo(gstrBatchfile).size() > at;
    // A photo already deleted or moved away has no identity here, and a turned one no longer
    // matches the noted identity, so a finished change is not made twice. With a noted length of
    // 1200, a batch file of 1350 holds the block; one of 1200 does not, and the photo is left
    // alone.
    const auto here = fs::kindOf(path) == fs::Kind::File ? identityOfFile(path) : std::nullopt;
    if (blockThere && code && photo && here && *here == *photo) {
        bool made = false;
        try {
            if (*code == BatchCode::DS)
                made = lib_KillFile(path, false);
            else if (*code == BatchCode::MS && !folder.isEmpty()) {
                lib_MakePath(folder);
                made = exchange::moveKeepingBoth(path, folder, QFileInfo(path).fileName())
                    != exchange::Placed::Failed;
            } else if (*code == BatchCode::RSR || *code == BatchCode::RSL)
                made = RotateJpegFile(path, *code == BatchCode::RSR);
        } catch (const AppError& e) {
            // After an exception made is still false, so the text below reports that the change
            // could not be finished.
            lib_ErrorHandler(QStringLiteral("finishPhotoAction"), e.number(), e.description(), true);
        }
        const QString what = *code == BatchCode::DS ? QStringLiteral("deleted")
            : *code == BatchCode::MS                ? QStringLiteral("put aside")
                                                    : QStringLiteral("turned");
        done = made ? QStringLiteral("The last run of the program was cut short while it changed a photo. Start-up "
                                     "finished it, as the batchfile already tells the other computers: %1 %2.")
                          .arg(path, what)
                    : QStringLiteral("The last run of the program was cut short while it changed a photo, and the "
                                     "start-up could not finish it: %1 is not %2 here, while the batchfile tells "
                                     "the other computers it is.")
                          .arg(path, what);
    }
    // Removed whatever the outcome, so a change that cannot be finished is tried and reported
    // once, not at every start.
    QFile::remove(notePath());
    return done;
}

} // namespace qv
