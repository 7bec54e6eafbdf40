/*
 * Decides at start-up which batch file name the program goes on with. A current file that is not
 * regular or is too large is first renamed away; one with too many lines leads to two questions,
 * and only a Yes to the second turns the feature off. An empty result means off, and every other
 * way out returns the current path.
 */
#include "storage/batch/startup.h"

#include "foundation/message_box.h"
#include "platform/message_presenter.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv {

qint64 countBatchfileLines(const QString& path)
{
    QFile f;
    if (openRegularFile(path, f) != ReadResult::Ok)
        return -1;
    qint64 lines = 0;
    // Kept outside the block loop, so that a CR ending one block and an LF starting the next still
    // count as one line end.
    bool pendingCr = false;
    bool openLine = false; // characters since the last line end
    constexpr qint64 kBlock = 1 << 16;
    while (true) {
        const QByteArray block = f.read(kBlock);
        if (block.isEmpty())
            break;
        for (const char c : block) {
            if (c == '\n') {
                // The CR before this LF has already counted the line. "a\r\nb" gives 1 at the CR,
                // nothing at the LF, and 2 with the open last line.
                if (!pendingCr)
                    ++lines;
                pendingCr = false;
                openLine = false;
            } else if (c == '\r') {
                ++lines;
                pendingCr = true;
                openLine = false;
            } else {
                pendingCr = false;
                openLine = true;
            }
        }
    }
    return openLine ? lines + 1 : lines;
}

namespace {
// Every answer but Yes counts as No.
bool askYesNo(const QString& title, const QString& text)
{
    return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::Yes, title) == MsgAnswer::Yes;
}
} // namespace

QString checkBatchStartup(const BatchStartupInput& in)
{
    if (!batchFilesOn(in.createBatchs))
        return {};
    const QString current = QDir(in.dataDir).filePath(batchCurrentFileName(in.pcName));
    const QFileInfo currentInfo(current);
    if (currentInfo.exists() || currentInfo.isSymLink()) {
        // A pipe or device would hang the count and the writer; a huge file would take the memory.
        const qint64 size = regularFileSize(current);
        // A dangling link gets here too, through isSymLink() above.
        if (size < 0 || size > kMaxBatchfileBytes) {
            const QString reason = size < 0 ? readResultText(ReadResult::NotRegular)
                                            : readResultText(ReadResult::TooLarge, kMaxBatchfileBytes);
            // setBatchfileAside runs while the arguments are built, so the file has been renamed,
            // or not, before the box opens and the text can tell which.
            lib_SystemBox(MsgIcon::Exclamation, refusedBatchfileText(current, reason, setBatchfileAside(current)),
                MsgButtons::Ok, MsgAnswer::Ok, in.title);
            return current;
        }
    }
    // Nothing is asked when a folder is unset, the administrator file fixes the setting, or there
    // is no current file.
    if (in.srcDir.isEmpty() || in.tgtDir.isEmpty() || in.createBatchsLocked || !QFileInfo::exists(current))
        return current;
    // Exactly 2500 lines pass without a question, 2501 do not. An unreadable file counts as -1 and
    // passes too.
    if (countBatchfileLines(current) <= kLargeBatchfileLines)
        return current;
    if (askYesNo(in.title,
            QStringLiteral("There are a large number of entries in the current batchfile.  Are you "
                           "sure that you intended the batch feature to be on?")))
        return current;
    if (!askYesNo(in.title, QStringLiteral("Shall I turn the feature off and delete the current batchfile?")))
        return current;
    // Either callback may be empty, and calling an empty std::function would throw.
    if (in.turnOff)
        in.turnOff();
    if (in.trash)
        in.trash(current);
    return {};
}

} // namespace qv
