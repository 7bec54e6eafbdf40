#include "storage/exchange/portable_import.h"

#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/profile_strings.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/exchange/pass_on.h"
#include "storage/exchange/portable_copy.h"
#include "storage/exchange/removed_here.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/replay.h"
#include "storage/replay/resume.h"
#include "storage/settings.h"

#include <QDateTime>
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

// A setting as the portable copy reads it: from its administrator file first (a blank there stands
// for none), else from its settings file.
QString portableSetting(const QString& portableDir, const QString& iniPath, const QString& key)
{
    const QString adminPath = lib_CombinePath(portableDir, QLatin1String(kExeName) + QStringLiteral("P.ini"));
    if (lib_FileExists(adminPath)) {
        const QString locked = lib_ReadProfileString(QStringLiteral("Settings"), key, QString(), adminPath);
        if (!locked.isEmpty())
            return lib_Trim(locked);
    }
    return lib_Trim(lib_ReadProfileString(QStringLiteral("Settings"), key, QString(), iniPath));
}

QString portableOrigCopyDir(const QString& portableDir, const QString& iniPath)
{
    return portableSetting(portableDir, iniPath, QStringLiteral("PortCopyOrigCopyDir"));
}

QString lastFolderName(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The Portable Copy's commands name its copies below a folder called after its own Source Dir (with
// Assign SrcDir subdir to tgt dir, or for the photos at the top of it with Assign file subdir to tgt
// dir): a Source Dir of another name than this PC's puts them beside this PC's copies. Then the note
// for the first question, else "".
QString sourceDirNameNote(const QString& portableDir, const QString& iniPath, const QString& srcDir)
{
    const QString theirs = lastFolderName(portableSetting(portableDir, iniPath, QStringLiteral("SrcDir")));
    const QString ours = lastFolderName(srcDir);
    if (theirs.isEmpty() || ours.isEmpty() || theirs == ours)
        return {};
    const bool byFile
        = lib_Val(Variant(portableSetting(portableDir, iniPath, QStringLiteral("AssnSubToTgt")))).isTrue();
    const QString srcSub = portableSetting(portableDir, iniPath, QStringLiteral("AssnSrcSubToTgt"));
    // Unset, it is on unless the file subfolder is (the defaults of its first start).
    const bool bySrcDir = srcSub.isEmpty() ? !byFile : lib_Val(Variant(srcSub)).isTrue();
    if (!byFile && !bySrcDir)
        return {};
    const QString tgtDir = QDir::cleanPath(GetIniSetting(QStringLiteral("TgtDir")));
    const QString setting
        = byFile ? QStringLiteral("Assign file subdir to tgt dir") : QStringLiteral("Assign SrcDir subdir to tgt dir");
    return QStringLiteral("The Portable Copy's Source Dir is named \"") + theirs
        + QStringLiteral("\", this computer's \"") + ours + QStringLiteral("\". With ") + setting
        + QStringLiteral(" on, the family copies of its photos")
        + (byFile ? QStringLiteral(" from the top of its Source Dir") : QString()) + QStringLiteral(" would go into ")
        + tgtDir + QStringLiteral("/<family>/") + theirs + QStringLiteral("/, beside the ") + tgtDir
        + QStringLiteral("/<family>/") + ours
        + QStringLiteral("/ of this computer's copies. Give both Source Dirs one name (as the README's step 2 says) "
                         "and import then; No leaves everything as it is.");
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
    QString theirs; // the path it could not take, when not named
};

// What became of one incoming photo.
enum class Arrival {
    Moved,
    Renamed,
    SameFile,
    EarlierSelf,
    TurnedHere,
    SortedHere,
    ImportedBefore,
    RemovedHere,
    Failed
};

struct Arrivals {
    int moved = 0, sameFiles = 0, earlierSelves = 0, failed = 0, importedBefore = 0;
    int earlierSelvesLeft = 0; // of earlierSelves, those whose batch file No left unprocessed
    QStringList earlierSelfArguments;
    QStringList beforeFiles; // "name, processed here on date"
    QStringList leftFiles; // batch files No left in the data folder
    QStringList stayingFiles; // batch files left on the portable copy, their name taken in the data folder
    QStringList stayedFiles; // batch files left on the portable copy: their copies to pass on could not be kept
    QStringList renamed; // "theirs is now ours"
    QStringList sortedHere; // "theirs: here as ours"
    QStringList sortedHereArguments; // theirs, one for each of sortedHere
    QStringList turnedHere; // theirs, here turned and not on the laptop
    // Of those, the ones whose batch file No left unprocessed: nothing named them yet.
    QStringList sortedHereLeft, turnedHereLeft;
    QStringList atTheTop; // "theirs: ... as ours"
    QStringList removedHere; // "theirs (why)": deleted or put aside on this PC, left in the portable copy
    QStringList sameTrashed; // theirs, here as the same file: the incoming one went to the Trash
};

// The photos of a folder that carry an allocation tag and would be name without it.
QStringList taggedFormsOf(const QString& folder, const QString& name)
{
    QStringList out;
    const QString title = lib_ExtractFileTitle(name, false);
    // Wildcard characters in a name are plain: such a title has its folder read whole.
    const bool plain = !title.contains(u'*') && !title.contains(u'?') && !title.contains(u'[');
    const QStringList filter = plain ? QStringList { title + QStringLiteral("(#*") } : QStringList {};
    for (const QString& entry : QDir(folder).entryList(filter, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (entry != name && RemoveFamIDs(entry) == name && !QFileInfo(QDir(folder).filePath(entry)).isSymLink())
            out << entry;
    }
    return out;
}

// The incoming photo goes where the portable copy's replayed commands name it. Nothing of this PC
// is renamed or replaced: the photo already there as it is, or as it was before the portable copy's
// own turns and saves, or sorted here under a tagged name, is that photo, and the incoming one goes
// to the Trash (the replay does the rest, or names it as sorted on both PCs). Any other photo of the
// name keeps it, and the incoming one takes a free name, on record first so that the replay finds
// it; so does the later of two incoming photos of one name, and one left at the top of the source
// folder because its own path could not be taken.
Arrival placeIncoming(const QString& path, const Home& home, const QString& sourceDir, QSet<QString>* placedNow,
    const QHash<QString, QList<PhotoStep>>& steps, const QSet<QString>& importedBefore, const RemovedHere& removed,
    Arrivals* arrivals)
{
    const QString name = QFileInfo(path).fileName();
    // Deleted or put aside here while the laptop sorted it: brought back, it would be held twice.
    if (const QString why = removed.why(path, name); !why.isEmpty()) {
        arrivals->removedHere << QDir::toNativeSeparators(path) + QStringLiteral(" (") + why + u')';
        return Arrival::RemovedHere;
    }
    const QString target = lib_CombinePath(home.folder, name);
    const QString resolved = resolvedTarget(home.folder, name);
    const QString argument = QDir(sourceDir).relativeFilePath(target).replace(u'/', u'\\');
    // A photo of a batch file processed here before is here from that import, whatever else it is.
    const bool before = importedBefore.contains(argument);
    const auto discard = [&](Arrival why) {
        return reportedKill("ImportFromPortableCopy", path) ? (before ? Arrival::ImportedBefore : why)
                                                            : Arrival::Failed;
    };
    const auto incoming = identityOfFile(path);
    const QFileInfo held(target);
    if (home.named && !placedNow->contains(resolved)) {
        if (held.isFile() && !held.isSymLink()) {
            if (QFileInfo(path).canonicalFilePath() == held.canonicalFilePath())
                return Arrival::SameFile;
            if (sameContent(path, target)) {
                const Arrival arrival = discard(Arrival::SameFile);
                if (arrival == Arrival::SameFile)
                    arrivals->sameTrashed << argument;
                return arrival;
            }
            if (incoming && isEarlierSelf(target, *incoming, argument, steps)) {
                if (!before)
                    arrivals->earlierSelfArguments << argument;
                return discard(Arrival::EarlierSelf);
            }
            // Turned here and not on the laptop: the replay names the photo rather than doubling it.
            const TurnApart apart = turnApart(path, target);
            if (apart == TurnApart::Yes) {
                if (!before)
                    arrivals->turnedHere << argument;
                return discard(Arrival::TurnedHere);
            }
            if (apart == TurnApart::CannotTell)
                return Arrival::Failed; // under a free name it may be this photo twice
        }
        bool unsure = false;
        for (const QString& tagged : taggedFormsOf(home.folder, name)) {
            const QString there = lib_CombinePath(home.folder, tagged);
            bool same = sameContent(path, there) || (incoming && isEarlierSelf(there, *incoming, argument, steps));
            if (!same) {
                const TurnApart apart = turnApart(path, there);
                same = apart == TurnApart::Yes;
                unsure = unsure || apart == TurnApart::CannotTell;
            }
            if (same) {
                if (!before) {
                    arrivals->sortedHere << argument + QStringLiteral(": here already as ") + tagged;
                    arrivals->sortedHereArguments << argument;
                }
                return discard(Arrival::SortedHere);
            }
        }
        if (unsure)
            return Arrival::Failed;
    }
    const QString relFolder = QDir(sourceDir).relativeFilePath(home.folder);
    const QString folderArg = relFolder.isEmpty() || relFolder == QLatin1String(".")
        ? QString()
        : QString(relFolder).replace(u'/', u'\\') + u'\\';
    const auto onRecord = [&](const QString& placedAt) {
        const QString nameHere = QFileInfo(placedAt).fileName();
        if (nameHere == name || !home.named)
            return true;
        return incoming
            && appendRenamedPhotos(GetAppDataDir(), { { folderArg + name, folderArg + nameHere, *incoming } });
    };
    QString finalPath;
    const Placed placed = moveKeepingBoth(path, home.folder, name, &finalPath, onRecord);
    if (placed == Placed::Discarded)
        return Arrival::SameFile;
    if (placed == Placed::Failed)
        return Arrival::Failed;
    placedNow->insert(resolvedTarget(home.folder, QFileInfo(finalPath).fileName()));
    const QString nameHere = QFileInfo(finalPath).fileName();
    if (!home.named) {
        arrivals->atTheTop << home.theirs
                + QStringLiteral(": its folder cannot be used here, so it is at the top of "
                                 "the Source Dir as ")
                + nameHere;
        return Arrival::Renamed;
    }
    if (nameHere != name) {
        arrivals->renamed << argument + QStringLiteral(" is now ") + nameHere;
        return Arrival::Renamed;
    }
    return Arrival::Moved;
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
        return { srcDir, true, {} };
    const std::optional<QString> folder = checkedBatchJoin(srcDir, sub);
    return folder ? Home { *folder, true, {} } : Home { srcDir, false, sub + u'\\' + QFileInfo(path).fileName() };
}

// Why the folders cannot be used together, or "". With the source folder inside the portable copy
// folder, the main PC's photos and the portable copy's could not be told apart.
QString layoutProblem(const QString& srcDir, const QString& portableDir)
{
    if (!isSameOrInsideFolder(srcDir, portableDir))
        return {};
    return QStringLiteral("The Source Dir (") + srcDir
        + QStringLiteral(") lies inside the Portable Copy transfer dir (") + portableDir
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

// The lines that say what a batch file does: those of a processed copy but its results and its
// processed count.
QStringList commandLines(QStringList lines)
{
    if (lines.size() > 2)
        lines.removeAt(2);
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Results: ")); });
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// When the batch file was processed here before: the time stamp of its processed copy in
// "Batchfiles Done" ("yymmddhhnn" and its name) that holds its commands.
std::optional<QDateTime> processedBefore(const QString& dataDir, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QDir done(lib_CombinePath(dataDir, QLatin1String(kBatchDoneFolder)));
    QStringList incoming;
    if (readBatchLines(path, &incoming).result != BatchRead::Result::Ok)
        return std::nullopt;
    incoming = commandLines(incoming);
    for (const QString& entry : done.entryList({ QStringLiteral("??????????") + name }, QDir::Files, QDir::Name)) {
        if (!entry.endsWith(name) || entry.size() != name.size() + 10)
            continue;
        QStringList processed;
        if (readBatchLines(done.filePath(entry), &processed).result != BatchRead::Result::Ok
            || commandLines(processed) != incoming)
            continue;
        QDateTime when = QDateTime::fromString(QStringLiteral("20") + entry.left(10), QStringLiteral("yyyyMMddHHmm"));
        if (!when.isValid())
            when = QFileInfo(done.filePath(entry)).lastModified();
        return when;
    }
    return std::nullopt;
}

QString listed(const QString& heading, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    QStringList shown = lines.mid(0, 15);
    if (lines.size() > 15)
        shown << QStringLiteral("and %1 more").arg(lines.size() - 15);
    return QStringLiteral("\r\n\r\n") + heading + QStringLiteral("\r\n") + shown.join(QStringLiteral("\r\n"));
}

// "n files imported", how many of them were here already as the same files, and which were not.
QString importedText(const Arrivals& a)
{
    const int sorted = static_cast<int>(a.sortedHere.size() + a.sortedHereLeft.size());
    const int turned = static_cast<int>(a.turnedHere.size() + a.turnedHereLeft.size());
    const int here = a.sameFiles + a.earlierSelves + a.importedBefore + sorted + turned;
    // Only the photos that came in are counted as imported; the others are told apart.
    QString text = countText(a.moved, QStringLiteral("imported"));
    QStringList parts;
    if (a.sameFiles > 0)
        parts << (a.sameFiles == 1 ? QStringLiteral("1 was here already, the same file")
                                   : QStringLiteral("%1 were here already, the same files").arg(a.sameFiles));
    if (a.importedBefore > 0)
        parts << (a.importedBefore == 1
                ? QStringLiteral("1 was imported before, with its batch file")
                : QStringLiteral("%1 were imported before, with their batch files").arg(a.importedBefore));
    const int turnedNow = a.earlierSelves - a.earlierSelvesLeft;
    if (turnedNow > 0)
        parts << (turnedNow == 1
                ? QStringLiteral("1 was here as it was before the Portable Copy turned it, and is turned here now")
                : QStringLiteral("%1 were here as they were before the Portable Copy turned them, and are turned here "
                                 "now")
                      .arg(turnedNow));
    if (a.earlierSelvesLeft > 0)
        parts << (a.earlierSelvesLeft == 1
                ? QStringLiteral("1 is here as it was before the Portable Copy turned it, and is left unturned with "
                                 "its batch file")
                : QStringLiteral("%1 are here as they were before the Portable Copy turned them, and are left "
                                 "unturned with their batch files")
                      .arg(a.earlierSelvesLeft));
    if (turned > 0)
        parts << (turned == 1 ? QStringLiteral("1 was here turned on this computer only")
                              : QStringLiteral("%1 were here turned on this computer only").arg(turned));
    if (sorted > 0)
        parts << (sorted == 1 ? QStringLiteral("1 was sorted on this computer too")
                              : QStringLiteral("%1 were sorted on this computer too").arg(sorted));
    if (a.failed > 0)
        text += QStringLiteral(" (%1 could not be moved)").arg(a.failed);
    if (here > 0)
        text += QStringLiteral("\r\nNot imported, as this computer holds them already: ") + parts.join(QStringLiteral("; "))
            + u'.';
    text += listed(QStringLiteral("Here already as the same file, so the Portable Copy's copy went to this computer's "
                                  "Trash:"),
        a.sameTrashed);
    text += listed(QStringLiteral("Sorted on this computer too, so not placed a second time (the list of photos not "
                                  "found names the families on both):"),
        a.sortedHere);
    text += listed(QStringLiteral("Turned on this computer and not on the Portable Copy, so not placed a second time "
                                  "(the Portable Copy's commands about them are left undone and named):"),
        a.turnedHere);
    text += listed(QStringLiteral("Sorted on this computer too, so not placed a second time (their batch file is left "
                                  "unprocessed, so the families on both are not named yet):"),
        a.sortedHereLeft);
    text += listed(QStringLiteral("Turned on this computer and not on the Portable Copy, so not placed a second time "
                                  "(their batch file is left unprocessed):"),
        a.turnedHereLeft);
    text += listed(QStringLiteral("Placed under a new name, as another photo here has the name:"), a.renamed);
    text += listed(QStringLiteral("Placed at the top of the Source Dir:"), a.atTheTop);
    text += listed(QStringLiteral("Left in the Portable Copy's folder, as this computer deleted or put them aside:"),
        a.removedHere);
    text += listed(
        QStringLiteral("Imported before, so not processed again (their photos are here from then):"), a.beforeFiles);
    text += listed(QStringLiteral("Left unprocessed (No to \"Process it now?\", or the replay did not take them): "
                                  "nothing of them is done here yet, and they wait in the data folder for the next "
                                  "Refresh:"),
        a.leftFiles);
    text += listed(QStringLiteral("Left in the Portable Copy's folder, as a batch file of that name still waited in "
                                  "this computer's data folder: import from the Portable Copy again once that one is "
                                  "processed:"),
        a.stayingFiles);
    text += listed(QStringLiteral("Left on the Portable Copy, as they could not be kept here to pass on to the other "
                                  "PCs: nothing of them is done here yet; import from the Portable Copy again once "
                                  "the error above is mended:"),
        a.stayedFiles);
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
    if (const QString refusal = LocalStore::refusal(GetAppDataDir()); !refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return out;
    }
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
    const QString nameNote = sourceDirNameNote(portableDir, iniPath, srcDir);
    const QString found = QStringLiteral("Portable Copy device found. Do you want to import its files & batchfiles?");
    if (!systemQuestion(nameNote.isEmpty() ? found : found + QStringLiteral("\r\n\r\n") + nameNote, false))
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
    const QHash<QString, QList<PhotoStep>> steps = photoSteps(incomingBatchFiles);
    // A batch file processed here before (the folder is a plain copy of one imported already) is not
    // asked about again: it is named, and so are its photos, as imported before.
    Arrivals arrivals;
    QStringList beforeFiles;
    for (const QString& path : std::as_const(incomingBatchFiles))
        if (const auto when = processedBefore(GetAppDataDir(), path)) {
            beforeFiles << path;
            arrivals.beforeFiles << QFileInfo(path).fileName() + QStringLiteral(", processed here on ")
                    + when->toString(QStringLiteral("dd MMM yyyy HH:mm"));
        }
    QSet<QString> importedBefore;
    for (const QString& argument : photoSteps(beforeFiles).keys())
        importedBefore.insert(argument);
    for (const QString& path : std::as_const(beforeFiles))
        incomingBatchFiles.removeAll(path);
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
    int number = 0;
    QSet<QString> placedNow;
    const RemovedHere removed(GetAppDataDir(), GetIniSetting(QStringLiteral("PCname")));
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (gblnCancelJob) {
            ProgressBarHide();
            return out;
        }
        ++number;
        const Home& home = homes.at(i);
        if (!lib_DirExists(home.folder))
            reportedMakePath("ImportFromPortableCopy", home.folder);
        Arrival arrival = Arrival::Failed;
        if (lib_DirExists(home.folder))
            arrival = placeIncoming(photos.at(i), home, srcDir, &placedNow, steps, importedBefore, removed, &arrivals);
        switch (arrival) {
        case Arrival::Moved:
        case Arrival::Renamed:
            ++arrivals.moved;
            break;
        case Arrival::SameFile:
            ++arrivals.sameFiles;
            break;
        case Arrival::EarlierSelf:
            ++arrivals.earlierSelves;
            break;
        case Arrival::ImportedBefore:
            ++arrivals.importedBefore;
            break;
        case Arrival::SortedHere:
        case Arrival::TurnedHere:
        case Arrival::RemovedHere:
            break;
        case Arrival::Failed:
            ++arrivals.failed;
            break;
        }
        ProgressBarStep(progressValue(number), 0);
    }
    ProgressBarHide();
    out.count = arrivals.moved;
    out.failed = arrivals.failed;

    const QString dataDir = GetAppDataDir();
    int batchFiles = 0;
    // A name taken in the data folder (the last trip's file, left unprocessed) keeps the file on the
    // portable copy: kept to pass on, it would reach the other PCs though this PC never replayed it.
    for (qsizetype i = incomingBatchFiles.size() - 1; i >= 0; --i) {
        const QString name = QFileInfo(incomingBatchFiles.at(i)).fileName();
        // Coming in under a name none here holds, it continues no processed copy of that name.
        if (QFileInfo::exists(lib_CombinePath(dataDir, name))
            || !noteCopiesEnded(lib_CombinePath(dataDir, QLatin1String(kBatchDoneFolder)), name)) {
            arrivals.stayingFiles.prepend(name);
            incomingBatchFiles.removeAt(i);
        }
    }
    const bool kept = keepToPassOn(incomingBatchFiles);
    for (const QString& path : incomingBatchFiles) {
        if (!kept)
            break;
        ++batchFiles;
        reportedMove("ImportFromPortableCopy", path, lib_CombinePath(dataDir, QFileInfo(path).fileName()), false);
    }
    if (batchFiles > 0 || !photos.isEmpty())
        host.refresh();
    passOnReplayed();
    // What No to "Process it now?" left: the files wait in the data folder, and nothing of theirs is done.
    QStringList left;
    for (const QString& path : std::as_const(incomingBatchFiles)) {
        const QString there = lib_CombinePath(dataDir, QFileInfo(path).fileName());
        if (!kept && QFileInfo::exists(path)) {
            left << path;
            arrivals.stayedFiles << QFileInfo(path).fileName();
        } else if (!QFileInfo::exists(path) && QFileInfo::exists(there)) {
            left << there;
            arrivals.leftFiles << QFileInfo(path).fileName();
        }
    }
    if (!left.isEmpty()) {
        const QHash<QString, QList<PhotoStep>> leftSteps = photoSteps(left);
        for (const QString& argument : std::as_const(arrivals.earlierSelfArguments))
            if (leftSteps.contains(argument))
                ++arrivals.earlierSelvesLeft;
        for (qsizetype i = arrivals.sortedHere.size() - 1; i >= 0; --i)
            if (leftSteps.contains(arrivals.sortedHereArguments.at(i)))
                arrivals.sortedHereLeft.prepend(arrivals.sortedHere.takeAt(i));
        for (qsizetype i = arrivals.turnedHere.size() - 1; i >= 0; --i)
            if (leftSteps.contains(arrivals.turnedHere.at(i)))
                arrivals.turnedHereLeft.prepend(arrivals.turnedHere.takeAt(i));
    }
    for (const QString& path : filesIn(folder, QStringLiteral("_Undos_*.log")))
        reportedKill("ImportFromPortableCopy", path);

    lib_SetHourglass(false);
    gstrMsg = importedText(arrivals);
    // A box that names photos stays until it is read.
    const bool listsPhotos = !arrivals.renamed.isEmpty() || !arrivals.sortedHere.isEmpty()
        || !arrivals.sortedHereLeft.isEmpty() || !arrivals.turnedHereLeft.isEmpty() || !arrivals.atTheTop.isEmpty()
        || !arrivals.turnedHere.isEmpty() || !arrivals.beforeFiles.isEmpty() || !arrivals.leftFiles.isEmpty()
        || !arrivals.removedHere.isEmpty() || !arrivals.stayingFiles.isEmpty() || !arrivals.stayedFiles.isEmpty();
    lib_Information(gstrMsg, listsPhotos ? 0 : 1);
    return out;
}

} // namespace qv
