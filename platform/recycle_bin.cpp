/*
 * Moves files to the freedesktop Trash through Qt and checks afterwards where they landed. Both
 * ways of trashing go through trash(), which makes sure the data folder exists, lets Qt move the
 * file and accepts the result only inside a Trash "files" folder; otherwise undoStrayMove() tries
 * to put the file back. Trashing under another original path adds a rewrite of the info file.
 * Listing works the other way round, from the info files to the paths of the trashed files. The
 * object holds no state between calls.
 */
#include "platform/recycle_bin.h"

#include "platform/file_system.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <unistd.h>

namespace qv {

namespace {

// A "files" folder of a freedesktop Trash: the home Trash, or a top-level one of another
// file system ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
bool isTrashFilesFolder(const QString& folder, const QString& homeTrash)
{
    const QFileInfo files(folder);
    if (files.fileName() != QLatin1String("files"))
        return false;
    // With uid 1000, /mnt/.Trash/1000/files gives /mnt/.Trash/1000 here: its name is the uid and
    // its parent is ".Trash". /mnt/.Trash-1000/files matches by the name alone.
    const QString trashDir = files.absolutePath();
    if (QDir::cleanPath(trashDir) == QDir::cleanPath(homeTrash))
        return true;
    const QString uid = QString::number(::getuid());
    const QFileInfo top(trashDir);
    if (top.fileName() == QLatin1String(".Trash-") + uid)
        return true;
    return top.fileName() == uid && QFileInfo(top.absolutePath()).fileName() == QLatin1String(".Trash");
}

// Puts a file that Qt moved somewhere other than a Trash back where it was.
void undoStrayMove(const QString& original, const QString& moved)
{
    const QFileInfo m(moved);
    // The file goes back first; if that fails, its info file stays, so the record of where it came
    // from is not lost.
    if (fs::renameNoReplace(moved, original) != fs::RenameResult::Done)
        return;
    const QString trashDir = m.absolutePath() + QLatin1String("/..");
    QFile::remove(trashDir + QLatin1String("/info/") + m.fileName() + QLatin1String(".trashinfo"));
    QDir().rmdir(m.absolutePath());
    // The path is cleaned because "files/.." no longer resolves once the "files" folder is gone.
    // rmdir removes only empty folders, so folders with other content stay.
    QDir().rmdir(QDir::cleanPath(trashDir + QLatin1String("/info")));
}

// Points the info file of a trashed file at the name it is to be restored as.
void renameInInfo(const QString& inTrash, const QString& originalPath)
{
    const QFileInfo m(inTrash);
    QFile info(m.absolutePath() + QLatin1String("/../info/") + m.fileName() + QLatin1String(".trashinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    // Slashes stay as they are and the rest is percent-encoded: "/a/b c" becomes "Path=/a/b%20c".
    const QByteArray path = "Path=" + QUrl::toPercentEncoding(QFileInfo(originalPath).absoluteFilePath(), "/");
    for (QByteArray& line : lines)
        if (line.startsWith("Path="))
            line = path;
    // QSaveFile replaces the info file only on commit, so a failed write leaves the old one whole.
    QSaveFile out(info.fileName());
    if (out.open(QIODevice::WriteOnly)) {
        out.write(lines.join('\n'));
        out.commit();
    }
}

class TrashBin final : public RecycleBin {
public:
    bool moveToTrashAs(const QString& path, const QString& originalPath, QString* error) override
    {
        QString inTrash;
        if (!trash(path, &inTrash, error))
            return false;
        renameInInfo(inTrash, originalPath);
        return true;
    }
    bool moveToTrash(const QString& path, QString* error) override
    {
        QString inTrash;
        return trash(path, &inTrash, error);
    }

    std::vector<Trashed> trashedFiles() const override
    {
        std::vector<Trashed> out;
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dataHome.isEmpty())
            return out;
        const QDir trash(dataHome + QLatin1String("/Trash"));
        const QDir info(trash.filePath(QStringLiteral("info")));
        for (const QString& entry : info.entryList({ QStringLiteral("*.trashinfo") }, QDir::Files)) {
            QByteArray text;
            // An info file that is a link, too large or unreadable is skipped; the others are
            // still listed.
            if (readRegularFile(info.filePath(entry), 64 * 1024, &text) != ReadResult::Ok)
                continue;
            for (const QByteArray& line : text.split('\n'))
                if (line.startsWith("Path=")) {
                    // Qt writes the path as it is, a restore as the standard has it, percent-encoded.
                    const QByteArray raw = line.mid(5).trimmed();
                    const QString decoded = QUrl::fromPercentEncoding(raw);
                    // Encoding the decoded text again shows which form it was. "/a%20b" decodes to
                    // "/a b" and encodes back to the same bytes, so the decoded text is used; a
                    // raw "/a b" would encode to "/a%20b", which differs, so it is taken as it
                    // stands.
                    const QString original
                        = QUrl::toPercentEncoding(decoded, "/") == raw ? decoded : QString::fromUtf8(raw);
                    // ".trashinfo" has 10 characters, so "x.txt.trashinfo" leads to "files/x.txt".
                    out.push_back({ QFileInfo(original).fileName(),
                        trash.filePath(QStringLiteral("files/") + entry.chopped(10)) });
                    break;
                }
        }
        return out;
    }

private:
    static bool trash(const QString& path, QString* inTrashOut, QString* error)
    {
        // Qt 6.4 falls back to the current folder when the data folder does not exist yet.
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) {
            if (error)
                *error = QStringLiteral("No data folder for the Trash");
            return false;
        }
        QString& inTrash = *inTrashOut;
        if (!QFile::moveToTrash(path, &inTrash)) {
            if (error)
                *error = QStringLiteral("Could not move to the Trash: ") + path;
            return false;
        }
        const QString homeTrash = dataHome + QLatin1String("/Trash");
        // Success reported by Qt is not enough: the new path must be known, exist and lie directly
        // in a Trash "files" folder.
        if (!inTrash.isEmpty() && QFileInfo::exists(inTrash)
            && isTrashFilesFolder(QFileInfo(inTrash).absolutePath(), homeTrash))
            return true;
        if (!inTrash.isEmpty())
            undoStrayMove(path, inTrash);
        if (error)
            *error = QStringLiteral("The file did not reach a Trash folder: ") + path;
        return false;
    }
};

} // namespace

RecycleBin& RecycleBin::real()
{
    static TrashBin bin;
    return bin;
}

} // namespace qv
