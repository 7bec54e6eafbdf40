/*
 * Loads a batch file in one bounded read, checks the raw bytes against the line limits, and only
 * then splits them into strings. A caller that gets Refused passes the path to setBatchfileAside
 * and hands the new path, empty on failure, to refusedBatchfileText for the message.
 */
#include "storage/batch/read.h"

#include "platform/regular_file.h"
#include "storage/batch/file.h"

#include <QFileInfo>

namespace qv {

BatchRead readBatchLines(const QString& path, QStringList* lines)
{
    using R = BatchRead::Result;
    // Cleared first, so the caller holds no lines after any result but Ok.
    lines->clear();
    QByteArray bytes;
    const ReadResult read = readRegularFile(path, kMaxBatchfileBytes, &bytes);
    if (read != ReadResult::Ok) {
        const QString reason = readResultText(read, kMaxBatchfileBytes);
        if (read == ReadResult::Missing)
            return { R::Missing, reason };
        return { read == ReadResult::Unreadable ? R::Unreadable : R::Refused, reason };
    }
    qsizetype count = 0;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    // Checks the line from start to end, its line end excluded, and returns the reason for refusal
    // or an empty string. The length is tested before count goes up, hence count + 1 in that
    // message.
    auto line = [&](qsizetype end) -> QString {
        if (end - start > kMaxBatchLineBytes)
            return QStringLiteral("line %1 is longer than %2 characters").arg(count + 1).arg(kMaxBatchLineBytes);
        if (++count > kMaxBatchLines)
            return QStringLiteral("it has more than %1 lines").arg(kMaxBatchLines);
        return {};
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        if (const QString refused = line(i); !refused.isEmpty())
            return { R::Refused, refused };
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end is held to the same limits.
    if (start < n) {
        if (const QString refused = line(n); !refused.isEmpty())
            return { R::Refused, refused };
    }
    *lines = splitBatchLines(bytes);
    return {};
}

QString setBatchfileAside(const QString& path)
{
    for (int n = 1; n <= 100; ++n) {
        const QString aside = path + (n == 1 ? QStringLiteral(".refused") : QStringLiteral(".refused-%1").arg(n));
        const QFileInfo taken(aside);
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to see
        // that the name is taken.
        if (taken.exists() || taken.isSymLink())
            continue;
        // A failed rename moves on to the next number; after .refused-100 the result is empty.
        if (renameNoReplace(path, aside))
            return aside;
    }
    return {};
}

QString refusedBatchfileText(const QString& path, const QString& reason, const QString& asidePath)
{
    QString text = QStringLiteral("This batchfile cannot be processed: ") + reason + QStringLiteral(".\n") + path;
    if (asidePath.isEmpty())
        text += QStringLiteral("\nIt could not be renamed out of the way; remove it yourself.");
    else
        text += QStringLiteral("\nIt was renamed to ") + QFileInfo(asidePath).fileName()
            + QStringLiteral(" and will not be read again.");
    return text;
}

QString cutForDisplay(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars - 3) + QStringLiteral("...");
}

} // namespace qv
