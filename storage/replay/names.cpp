/*
 * Keeps a replay on the right family folders when PCs name a family differently. Batch arguments
 * are turned to the folder's present name, a rename that this PC's database does not back is
 * logged as waiting, and one carried out is logged with its family's id. The look-up by folder
 * name behind these steps gives an id, 0 for no such family or -1 for a database that cannot be
 * read, so tests such as != 0 and <= 0 differ on purpose. A folder merge and two message texts
 * serve the renames that leave something over.
 */
#include "storage/replay/names.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "storage/batch/file.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/rename_log.h"
#include "storage/replay/ops.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

namespace qv {

QString presentTargetArgument(const QString& tgtDir, const QString& argument, ReplayHost& host)
{
    const qsizetype cut = argument.indexOf(u'\\');
    // No backslash (-1) and a leading one (0) both mean that there is no family folder to
    // translate.
    if (cut <= 0)
        return argument;
    const QString family = argument.left(cut);
    const auto named = isSafeBatchName(family) ? checkedBatchJoin(tgtDir, family) : std::nullopt;
    if (!named)
        return argument;
    const QString present = host.presentFamilyFolder(family);
    // The name from the rename log becomes part of a path too, so it passes the same checks as the
    // one from the batch file.
    const auto there
        = present.isEmpty() || !isSafeBatchName(present) ? std::nullopt : checkedBatchJoin(tgtDir, present);
    if (!there)
        return argument;
    // A folder under the old name stays the copy's while a family here has that name, or while
    // this PC's families cannot be read.
    if (QFileInfo(*named).exists() && host.familyIdNamed(family) != 0)
        return argument;
    if (!QFileInfo(*there).isDir() && host.familyIdNamed(present) <= 0)
        return argument;
    // The tail starts with the backslash itself: with "Ng, Ann" as the present name, "Lee,
    // Ann\a.jpg" becomes "Ng, Ann\a.jpg".
    return present + argument.mid(cut);
}

bool keptWaitingForDatabase(const QString& from, const QString& to, ReplayHost& host)
{
    const qint32 id = host.familyIdNamed(from);
    // The new name must give exactly 0, since -1 (database not readable) does not prove that no
    // family has it. The old name must give a real id, because that id goes into the log.
    if (host.familyIdNamed(to) != 0 || id <= 0)
        return false;
    appendFamilyRenames(GetAppDataDir(), { { id, from, to, true } });
    return true;
}

QString namesKeptText(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    return QStringLiteral("\n\nThese family folders were not renamed, because this PC's families database still "
                          "names them so: the other PC's families were declined here, or replaced by this PC's. "
                          "Each is renamed when a families database that gives it its new name is imported:\n")
        + folders.join(u'\n');
}

QString unnamedRenamedText(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    return QStringLiteral("No family names these family folders any more: ") + folders.join(QStringLiteral(", "))
        + QStringLiteral(" (renamed here as another PC renamed their family, which this PC's families database has "
                         "no more; they stay as they are until the family's delete comes in another PC's batch file; "
                         "if no PC deleted the family, move or delete them yourself)");
}

bool mergeFamilyFolder(const QString& from, const QString& to)
{
    const QFileInfo a(from), b(to);
    // isDir() follows links, so links are refused separately; otherwise the merge would move files
    // into or out of a folder elsewhere.
    if (!a.isDir() || a.isSymLink() || !b.isDir() || b.isSymLink())
        return false;
    // The list is complete before the first move, so the iterator never walks a tree that is
    // changing.
    QStringList files;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    for (const QString& file : std::as_const(files)) {
        // A link stays behind and keeps its folder from being removed, so the result is then
        // false.
        if (QFileInfo(file).isSymLink())
            continue;
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        // A move that fails is not counted here: the file left behind makes the last rmdir fail,
        // which is how the caller learns of it.
        if (QDir().mkpath(QFileInfo(target).path()))
            renameNoReplace(file, target);
    }
    // The folders left empty go, deepest first; one that still holds anything stays, and so does the old one.
    QStringList folders;
    QDirIterator dirs(from, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (dirs.hasNext())
        folders << dirs.next();
    // Length stands in for depth: a path is longer than its parent's, so from/a/b is removed
    // before from/a.
    std::sort(folders.begin(), folders.end(), [](const QString& x, const QString& y) { return x.size() > y.size(); });
    for (const QString& folder : std::as_const(folders))
        QDir().rmdir(folder);
    return QDir().rmdir(from);
}

void noteReplayedRename(ReplayHost& host, const QString& from, const QString& to)
{
    const QString oldName = QFileInfo(from).fileName();
    const QString newName = QFileInfo(to).fileName();
    // An unreadable database (-1) is logged as 0, a rename without a known family.
    appendFamilyRenames(GetAppDataDir(), { { qMax(host.familyIdNamed(newName), 0), oldName, newName } });
}

qint32 ProgramReplayHost::familyIdNamed(const QString& folderName)
{
    try {
        // Folder names are formatted in code, not in SQL, so rows are compared one by one and the
        // first match wins when two families share a name.
        Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies"));
        while (st.next()) {
            if (FormatFamilyName(st.value(1).displayText(), st.value(2)) == folderName)
                return qint32(st.value(0).toDouble());
        }
        return 0;
    } catch (const AppError&) {
        return -1;
    }
}

QString WatchedReplayHost::presentFamilyFolder(const QString& folderName)
{
    try {
        return m_host.presentFamilyFolder(folderName);
    } catch (const AppError& e) {
        // Only the first error's text is kept; later ones are raised on without replacing it.
        if (m_failure.isEmpty())
            m_failure = e.description();
        throw;
    }
}

// Raises when the rename log cannot be read: a failure is never "not renamed".
QString ProgramReplayHost::presentFamilyFolder(const QString& folderName)
{
    return presentFamilyFolderName(
        GetAppDataDir(), folderName, [this](const QString& name) { return qMax(familyIdNamed(name), 0); });
}

} // namespace qv
