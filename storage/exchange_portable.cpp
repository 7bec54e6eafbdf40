#include "storage/exchange_portable.h"

#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/profile_strings.h"
#include "storage/batch_identity.h"
#include "storage/batch_replay.h"
#include "storage/exchange_common.h"
#include "storage/portable_copy.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace qv {

using namespace exchange;

namespace {

qint16 progressValue(qsizetype n)
{
    return static_cast<qint16>(std::min<qsizetype>(n, 32767));
}

// The first free "title (n).ext" beside path.
QString freeNameBeside(const QString& path)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(u'.');
    const QString title = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QFileInfo candidate(lib_CombinePath(fi.absolutePath(), title + QStringLiteral(" (%1)").arg(n) + ext));
        if (!candidate.exists() && !candidate.isSymLink())
            return candidate.filePath();
    }
}

// PortCopyOrigCopyDir as the portable copy reads it: from its administrator file first (a blank
// there stands for none), else from its settings file.
QString portableOrigCopyDir(const QString& portableDir, const QString& iniPath)
{
    const QString key = QStringLiteral("PortCopyOrigCopyDir");
    const QString adminPath = lib_CombinePath(portableDir, QLatin1String(kExeName) + QStringLiteral("P.ini"));
    if (lib_FileExists(adminPath)) {
        const QString locked = lib_ReadProfileString(QStringLiteral("Settings"), key, QString(), adminPath);
        if (!locked.isEmpty())
            return lib_Trim(locked);
    }
    return lib_Trim(lib_ReadProfileString(QStringLiteral("Settings"), key, QString(), iniPath));
}

// The path a photo would take in folder (which exists), with the links on the way resolved, so that
// two folders that are one through a link name one place.
QString resolvedTarget(const QString& folder, const QString& name)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(folder) : canonical) + u'/' + name;
}

// Where a photo of the portable photo folder goes back to, and whether that is the place its path
// or the blocks name (false when a path that does not stay inside the source folder left it at the
// top instead).
struct Home {
    QString folder;
    bool named = true;
};

// The incoming photo takes its own name where the portable copy's replayed commands name it. A
// different photo of this PC that held the name steps aside to a free name (noted in *aside); one
// that came in earlier in this run keeps it, and the later one takes a free name, as does a photo
// left at the top of the source folder because its own path could not be taken.
Placed placeIncoming(const QString& path, const Home& home, const QString& sourceDir, QSet<QString>* placedNow,
    QStringList* aside, const QHash<QString, PhotoIdentity>& first)
{
    const QString name = QFileInfo(path).fileName();
    const QString target = lib_CombinePath(home.folder, name);
    const QString resolved = resolvedTarget(home.folder, name);
    const QFileInfo held(target);
    const bool takeTheName = home.named && !placedNow->contains(resolved) && held.isFile() && !held.isSymLink()
        && QFileInfo(path).canonicalFilePath() != held.canonicalFilePath() && !sameContent(path, target);
    // The photo here as it was before the portable copy's steps: the replayed blocks take it from there.
    if (takeTheName && isEarlierSelf(target, QDir(sourceDir).relativeFilePath(target).replace(u'/', u'\\'), first))
        return reportedKill("ImportFromPortableCopy", path) ? Placed::Discarded : Placed::Failed;
    if (takeTheName) {
        const QString free = freeNameBeside(target);
        if (lib_NameFile(target, free)) {
            if (reportedMove("ImportFromPortableCopy", path, target, false)) {
                placedNow->insert(resolved);
                *aside << QDir(sourceDir).relativeFilePath(target) + QStringLiteral(" is now ")
                        + QFileInfo(free).fileName();
                return Placed::Moved;
            }
            lib_NameFile(free, target);
            return Placed::Failed;
        }
    }
    QString finalPath;
    const Placed placed = moveKeepingBoth(path, home.folder, name, &finalPath);
    if (placed == Placed::Moved)
        placedNow->insert(resolvedTarget(home.folder, QFileInfo(finalPath).fileName()));
    return placed;
}

// The folder of the source folder a photo of the portable photo folder goes back to: the one it
// came from, kept below the photo folder, or for a photo at its top where the blocks name it. A
// path that does not stay inside the source folder leaves the photo at its top.
Home homeFolder(const QString& path, const QString& photoDir, const QString& srcDir, const PortableNamedPlaces& named)
{
    const QString rel = QDir(photoDir).relativeFilePath(QFileInfo(path).absolutePath());
    QString sub;
    if (!rel.isEmpty() && rel != QLatin1String(".")) {
        sub = QString(rel).replace(u'/', u'\\');
    } else {
        const QString place = named.placeOf(QFileInfo(path).fileName());
        sub = place.left(std::max<qsizetype>(place.lastIndexOf(u'\\'), 0));
    }
    if (sub.isEmpty())
        return { srcDir, true };
    const std::optional<QString> folder = checkedBatchJoin(srcDir, sub);
    return folder ? Home { *folder, true } : Home { srcDir, false };
}

// Why the folders cannot be used together, or "". With the source folder inside the portable copy
// folder, the main PC's photos and the portable copy's could not be told apart.
QString layoutProblem(const QString& srcDir, const QString& portableDir)
{
    if (!isSameOrInsideFolder(srcDir, portableDir))
        return {};
    return QStringLiteral("The Source Dir (") + srcDir + QStringLiteral(") lies inside the Portable Copy transfer dir (")
        + portableDir
        + QStringLiteral("), so the photos of this PC and those of the Portable Copy cannot be told apart; nothing was "
                         "imported. Choose folders apart from each other in Options.");
}

// A photo whose place lies in the portable copy folder would stay out of the source list there.
QString homeProblem(const QString& path, const Home& home, const QString& srcDir, const QString& portableDir)
{
    if (!isSameOrInsideFolder(home.folder, portableDir))
        return {};
    return QStringLiteral("The photo ") + path + QStringLiteral(" would go back to ") + home.folder
        + QStringLiteral(", inside the Portable Copy transfer dir (") + portableDir
        + QStringLiteral("), whose photos the Source Dir (") + srcDir
        + QStringLiteral(") does not list; nothing was imported.");
}

// "n files imported", and how many of them were here already as the same files.
QString importedText(int moved, int alreadyHere)
{
    QString text = countText(moved + alreadyHere, QStringLiteral("imported"));
    if (alreadyHere > 0)
        text += alreadyHere == 1 ? QStringLiteral(" (1 of them was here already, the same file)")
                                 : QStringLiteral(" (%1 of them were here already, the same files)").arg(alreadyHere);
    return text;
}

} // namespace

ExchangeOutcome ImportFromPortableCopy(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString portableDir = GetIniSetting(QStringLiteral("PortableCopyXfrDir"));
    const QString srcDir = lib_Trim(GetIniSetting(QStringLiteral("SrcDir")));
    if (portableDir.isEmpty())
        return out;
    if (isSameOrInsideFolder(portableDir, GetAppDataDir()) && isSameOrInsideFolder(GetAppDataDir(), portableDir)) {
        lib_Exclamation(ownDataFolderAsPortableText(portableDir) + QStringLiteral(" Nothing was imported."));
        return out;
    }
    const QString iniPath = lib_CombinePath(portableDir, QLatin1String(kExeName) + QStringLiteral(".ini"));
    if (!lib_FileExists(iniPath)) {
        lib_Exclamation(QStringLiteral("Can not see any Portable Copy device\r\n(looking for INI file at Portable Copy "
                                       "transfer dir as specified in Settings) ie. ")
            + iniPath + QStringLiteral(")"));
        return out;
    }
    if (!systemQuestion(
            QStringLiteral("Portable Copy device found. Do you want to import its files & batchfiles?"), false))
        return out;
    out.ran = true;

    const QString origDir = portableOrigCopyDir(portableDir, iniPath);
    if (origDir.isEmpty()) {
        // Resolved, an empty value would name the portable copy folder itself.
        systemExclamation(QStringLiteral("The Portable Copy settings file (") + iniPath
            + QStringLiteral(
                ") does not name its folder of allocated photos (PortCopyOrigCopyDir); nothing was imported."));
        return out;
    }
    // The rule the portable copy's own save follows, so that both PCs take or refuse one value alike.
    if (const QString problem = portableAllocatedDirProblem(origDir, portableDir, QString()); !problem.isEmpty()) {
        systemExclamation(problem + QStringLiteral(" Nothing was imported."));
        return out;
    }
    const QString photoDir = portableAllocatedDir(origDir, portableDir);
    if (!systemQuestion(
            QStringLiteral("Import files from ") + photoDir + QStringLiteral("  to  ") + srcDir + QStringLiteral("?"),
            false))
        return out;
    if (!lib_DirExists(photoDir)) {
        systemExclamation(QStringLiteral("Portable Copy Source Dir (") + photoDir + QStringLiteral(") does not exist"));
        return out;
    }
    if (!liesInside(photoDir, portableDir)) {
        systemExclamation(QStringLiteral("Portable Copy Source Dir (") + photoDir
            + QStringLiteral(") does not lie inside the Portable Copy transfer dir (") + portableDir
            + QStringLiteral("); nothing was imported."));
        return out;
    }
    if (srcDir.isEmpty() || !lib_DirExists(srcDir)) {
        systemExclamation(QStringLiteral("Source Dir (") + srcDir + QStringLiteral(") does not exist"));
        return out;
    }

    if (const QString problem = layoutProblem(srcDir, portableDir); !problem.isEmpty()) {
        systemExclamation(problem);
        return out;
    }

    HourglassGuard hourglass;
    const QString folder = QFileInfo(iniPath).absolutePath();
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    QStringList incomingBatchFiles;
    for (const QString& path : filesIn(folder, QStringLiteral("_Batchfile_*.log"))) {
        if (!isOwnBatchFileName(QFileInfo(path).fileName(), pcName) && !QFileInfo(path).isSymLink())
            incomingBatchFiles << path;
    }
    // Closed files are named by the time they closed, the current one last.
    incomingBatchFiles.sort();
    PortableNamedPlaces named;
    named.read(incomingBatchFiles);
    const QHash<QString, PhotoIdentity> first = firstIdentities(incomingBatchFiles);
    QStringList photos;
    QList<Home> homes;
    for (const QString& path : filesBelow(photoDir)) {
        if (!isPhotoFileName(QFileInfo(path).fileName()))
            continue;
        // Each photo goes back to its place in the source folder, where the replayed commands name it.
        photos << path;
        homes << homeFolder(path, photoDir, srcDir, named);
        if (const QString problem = homeProblem(path, homes.last(), srcDir, portableDir); !problem.isEmpty()) {
            lib_SetHourglass(false);
            systemExclamation(problem);
            return out;
        }
    }
    ProgressBarShow(progressValue(photos.size()), QStringLiteral("Importing from Portable Copy device..."));
    int number = 0, alreadyHere = 0;
    QSet<QString> placedNow;
    QStringList steppedAside;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (gblnCancelJob) {
            ProgressBarHide();
            return out;
        }
        ++number;
        const Home& home = homes.at(i);
        if (!lib_DirExists(home.folder))
            reportedMakePath("ImportFromPortableCopy", home.folder);
        if (!lib_DirExists(home.folder)) {
            ++out.failed;
        } else {
            const Placed placed = placeIncoming(photos.at(i), home, srcDir, &placedNow, &steppedAside, first);
            tally(placed, &out.count, &out.failed);
            alreadyHere += placed == Placed::Discarded ? 1 : 0;
        }
        ProgressBarStep(progressValue(number), 0);
    }
    ProgressBarHide();
    if (!steppedAside.isEmpty()) {
        lib_Exclamation(QStringLiteral("Photos coming from the Portable Copy device had the names of other photos in "
                                       "the source folder. Each incoming photo took its name; the photo that was "
                                       "there is kept under a new name:\r\n")
            + steppedAside.join(QStringLiteral("\r\n")));
    }

    const QString dataDir = GetAppDataDir();
    int batchFiles = 0;
    for (const QString& path : incomingBatchFiles) {
        ++batchFiles;
        reportedMove("ImportFromPortableCopy", path, lib_CombinePath(dataDir, QFileInfo(path).fileName()), false);
    }
    if (batchFiles > 0 || !photos.isEmpty())
        host.refresh();
    for (const QString& path : filesIn(folder, QStringLiteral("_Undos_*.log")))
        reportedKill("ImportFromPortableCopy", path);

    lib_SetHourglass(false);
    gstrMsg = importedText(out.count, alreadyHere);
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be moved)").arg(out.failed);
    lib_Information(gstrMsg, 1);
    return out;
}

} // namespace qv
