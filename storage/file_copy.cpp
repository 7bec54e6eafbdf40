/*
 * Copies a file so that the target changes only at the final commit, and reserves unused names
 * beside a path. In the copy, the errors of both files end up in one text, which decides the
 * message and the result.
 */
#include "storage/file_copy.h"

#include "foundation/message_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace qv {

bool copyFileReplacing(const QString& source, const QString& target)
{
    QString error;
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
    } else if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
    } else {
        char buffer[1 << 16];
        qint64 n;
        while ((n = in.read(buffer, sizeof buffer)) > 0) {
            // n stays positive here, so control goes on to commit, which fails after a write error
            // and supplies the message.
            if (out.write(buffer, n) != n)
                break;
        }
        // After a read error commit is not called, so the partial copy is discarded.
        if (n < 0)
            error = in.errorString();
        else if (!out.commit())
            error = out.errorString();
    }
    if (error.isEmpty())
        return true;
    showAppBox(MsgIcon::Exclamation,
        QStringLiteral("Could not copy the file@%1@to@%2@%3")
            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target), error));
    return false;
}

QString temporaryNameBeside(const QString& path)
{
    const QFileInfo info(path);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-XXXXXX"));
    // The empty file must outlive this object to hold the name; the caller has to use or delete
    // it. For "a.jpg" it is ".a.jpg.new-" and six characters.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

} // namespace qv
