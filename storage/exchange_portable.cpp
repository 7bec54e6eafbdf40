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

// The incoming photo takes its own name, which the portable copy's replayed commands use. A
// different photo of this PC that held the name steps aside to a free name (noted in *aside);
// one that came in earlier in this run keeps it, and the later one takes a free name.
Placed placeIncoming(const QString& path, const QString& folder, const QString& sourceDir, QSet<QString>* placedNow,
    QStringList* aside, const QHash<QString, PhotoIdentity>& first)
{
    const QString name = QFileInfo(path).fileName();
    const QString target = lib_CombinePath(folder, name);
    const QFileInfo held(target);
    const bool takeTheName = !placedNow->contains(target) && held.isFile() && !held.isSymLink()
        && QFileInfo(path).canonicalFilePath() != held.canonicalFilePath() && !sameContent(path, target);
    // The photo here as it was before the portable copy's steps: the replayed blocks take it from there.
    if (takeTheName && isEarlierSelf(target, QDir(sourceDir).relativeFilePath(target).replace(u'/', u'\\'), first))
        return reportedKill("ImportFromPortableCopy", path) ? Placed::Discarded : Placed::Failed;
    if (takeTheName) {
        const QString free = freeNameBeside(target);
        if (lib_NameFile(target, free)) {
            if (reportedMove("ImportFromPortableCopy", path, target, false)) {
                placedNow->insert(target);
                *aside << QDir(sourceDir).relativeFilePath(target) + QStringLiteral(" is now ")
                        + QFileInfo(free).fileName();
                return Placed::Moved;
            }
            lib_NameFile(free, target);
            return Placed::Failed;
        }
    }
    const Placed placed = moveKeepingBoth(path, folder, name);
    if (placed == Placed::Moved)
        placedNow->insert(target);
    return placed;
}

// The folder of the source folder a photo of the portable photo folder goes back to: the one it
// came from, kept below the photo folder, or for a photo at its top where the blocks name it. A
// path that does not stay inside the source folder leaves the photo at its top.
QString homeFolder(
    const QString& path, const QString& photoDir, const QString& srcDir, const PortableNamedPlaces& named)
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
        return srcDir;
    const std::optional<QString> folder = checkedBatchJoin(srcDir, sub);
    return folder ? *folder : srcDir;
}

} // namespace

ExchangeOutcome ImportFromPortableCopy(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString portableDir = GetIniSetting(QStringLiteral("PortableCopyXfrDir"));
    const QString srcDir = lib_Trim(GetIniSetting(QStringLiteral("SrcDir")));
    if (portableDir.isEmpty())
        return out;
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

    const QString origDir = lib_Trim(
        lib_ReadProfileString(QStringLiteral("Settings"), QStringLiteral("PortCopyOrigCopyDir"), QString(), iniPath));
    if (origDir.isEmpty()) {
        // Resolved, an empty value would name the portable copy folder itself.
        systemExclamation(QStringLiteral("The Portable Copy settings file (") + iniPath
            + QStringLiteral(
                ") does not name its folder of allocated photos (PortCopyOrigCopyDir); nothing was imported."));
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
    for (const QString& path : filesBelow(photoDir)) {
        // A source folder inside the photo folder: its photos are at home already.
        if (isPhotoFileName(QFileInfo(path).fileName()) && !isSameOrInsideFolder(path, srcDir))
            photos << path;
    }
    ProgressBarShow(progressValue(photos.size()), QStringLiteral("Importing from Portable Copy device..."));
    int number = 0;
    QSet<QString> placedNow;
    QStringList steppedAside;
    for (const QString& path : photos) {
        if (gblnCancelJob) {
            ProgressBarHide();
            return out;
        }
        ++number;
        // Each photo goes back to its place in the source folder, where the replayed commands name it.
        const QString home = homeFolder(path, photoDir, srcDir, named);
        if (!lib_DirExists(home))
            reportedMakePath("ImportFromPortableCopy", home);
        if (!lib_DirExists(home))
            ++out.failed;
        else
            tally(placeIncoming(path, home, srcDir, &placedNow, &steppedAside, first), &out.count, &out.failed);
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
    gstrMsg = countText(out.count, QStringLiteral("imported"));
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be moved)").arg(out.failed);
    lib_Information(gstrMsg, 1);
    return out;
}

} // namespace qv
