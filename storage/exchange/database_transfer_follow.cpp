#include "storage/exchange/database_transfer.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/exchange/database_transfer_internal.h"
#include "storage/exchange_host.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/families/untag.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace qv {

using namespace detail;

namespace {

bool isFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/');
}

// A child the database taken names otherwise (the same identity): its folder here takes the new
// name, as its copies and tag go by the ID.
// Gives those that could not be renamed, as "old -> new".
QStringList renameFoldersOfRenamedFamilies(const FamilyChanges& changes, QStringList* done)
{
    QStringList undone;
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (tgtDir.isEmpty())
        return undone;
    for (const FamilyChange& c : changes.changes) {
        // Also a rename still to come in a batch file: that file may not come in with this database (Import
        // unallocated files takes none), and another PC's file may rename the folder otherwise first; its
        // replay finds the folder renamed.
        if (c.kind != FamilyChange::Kind::Renamed || !isFolderName(c.from) || !isFolderName(c.to))
            continue;
        const QString from = QDir(tgtDir).filePath(c.from), to = QDir(tgtDir).filePath(c.to);
        if (fs::kindOf(from) != fs::Kind::Folder)
            continue;
        if (entryExists(to) || !renameNoReplace(from, to)) {
            undone << c.from + QStringLiteral(" -> ") + c.to;
            continue;
        }
        appendFamilyRenames(GetAppDataDir(), { { c.id, c.from, c.to, false } });
        if (ExchangeHost* host = exchangeHost())
            host->familyFolderRenamed(from, to);
        *done << c.from + QStringLiteral(" -> ") + c.to;
    }
    return undone;
}

// A database of the previous version gave each family an identity made from its ID and its name
// when each PC first opened it: a family renamed on one PC before the upgrade, the rename still
// waiting in a batch file for the other, has two such identities. Where the waiting rename names
// the change, the two are one child (for the comparison only; the incoming rows stay as they are).
std::vector<FamilyNameRow> withLegacyRenames(const std::vector<FamilyNameRow>& before,
    const std::vector<FamilyNameRow>& after, const std::vector<std::pair<QString, QString>>& waiting)
{
    std::vector<FamilyNameRow> out = after;
    for (FamilyNameRow& now : out) {
        const auto was
            = std::find_if(before.begin(), before.end(), [&](const FamilyNameRow& b) { return b.id == now.id; });
        if (was == before.end() || was->identity == now.identity || was->name() == now.name())
            continue;
        const bool legacy = was->identity == legacyFamilyIdentity(was->id, was->firstName, was->lastName)
            && now.identity == legacyFamilyIdentity(now.id, now.firstName, now.lastName);
        const bool renamed = std::any_of(waiting.begin(), waiting.end(),
            [&](const std::pair<QString, QString>& r) { return r.first == was->name() && r.second == now.name(); });
        if (legacy && renamed)
            now.identity = was->identity;
    }
    return out;
}

// The family folders whose delete another PC's batch file asked for and a replay here kept, as this
// PC's families still named them then.
QStringList folderDeletesKept(const QString& dataDir)
{
    QStringList out;
    const QDir done(QDir(dataDir).filePath(QLatin1String(kBatchDoneFolder)));
    const QString kept = QStringLiteral("Results: ") + QLatin1String(kOutcomeFamilyHeld);
    for (const QString& name : done.entryList({ QStringLiteral("*_Batchfile_*.log") }, QDir::Files)) {
        QStringList lines;
        if (readBatchLines(done.filePath(name), &lines).result != BatchRead::Result::Ok)
            continue;
        for (qsizetype i = 3; i + 2 < lines.size(); ++i)
            if (batchCodeFromLine(lines[i]) == BatchCode::DTD && lines[i + 2] == kept && !out.contains(lines[i + 1]))
                out << lines[i + 1];
    }
    return out;
}

// A photo back in the list because its family's ID names another child now: the copies its filing made in
// that family's folder go with it (to the Trash; the photo stays in the list), whether the folder's name is
// the other child's now or no family's, so that no copy of it stays filed without a tag that records it.
// Gives the copies taken, for each kind of folder.
struct CopiesTaken {
    QStringList reused; // from a folder whose name is another child's now
    QStringList unnamed; // from a folder no family names now
};

CopiesTaken takeCopiesOfUntaggedPhotos(
    const FamilyChanges& changes, const UntagResult& untag, const QString& srcDir, const QString& tgtDir)
{
    CopiesTaken out;
    if (tgtDir.isEmpty())
        return out;
    for (const FamilyChange& c : changes.changes) {
        const QString folder = QDir(tgtDir).filePath(c.from);
        if ((c.kind != FamilyChange::Kind::OtherChild && c.kind != FamilyChange::Kind::IdGivenAgain)
            || !isFolderName(c.from) || !QFileInfo(folder).isDir())
            continue;
        QStringList& taken = c.to == c.from ? out.reused : out.unnamed;
        for (qsizetype i = 0; i < untag.formerPaths.size() && i < untag.untagged.size(); ++i) {
            if (!allocationTagIds(QFileInfo(untag.formerPaths[i]).fileName()).contains(c.id))
                continue;
            const QString photo = QDir(srcDir).filePath(untag.untagged[i]);
            const QString plain = RemoveFamIDs(QFileInfo(photo).fileName());
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QStringList copies;
            while (it.hasNext())
                if (const QString copy = it.next(); it.fileName() == plain && sameContent(copy, photo))
                    copies << copy;
            for (const QString& copy : copies) {
                try {
                    if (lib_KillFile(copy, false))
                        taken << QDir(tgtDir).relativeFilePath(copy);
                } catch (const AppError& e) {
                    lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
                }
            }
        }
    }
    return out;
}

// A family new to this PC's families (one deleted here by another PC's batch file, brought back by a
// database that kept it) whose folder here holds no copy of a photo still tagged for it: the photo
// loses that ID and comes back to the list, so that no tag names a family without its copy.
UntagResult untagPhotosWithoutCopies(const std::vector<FamilyNameRow>& before,
    const std::vector<FamilyNameRow>& after, const std::set<int32_t>& otherChildren, const QString& tgtDir)
{
    UntagResult out;
    if (tgtDir.isEmpty() || lib_Val(Variant(GetIniSetting(QStringLiteral("BatchOnly")))).isTrue())
        return out;
    for (const FamilyNameRow& f : after) {
        if (otherChildren.count(f.id) || !isFolderName(f.name())
            || std::any_of(before.begin(), before.end(), [&](const FamilyNameRow& b) { return b.id == f.id; }))
            continue;
        const QString folder = QDir(tgtDir).filePath(f.name());
        const auto noCopy = [&](const QString& photo) {
            const QString plain = RemoveFamIDs(QFileInfo(photo).fileName());
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                if (it.next(), it.fileName() == plain)
                    return false;
            return true;
        };
        const UntagResult one = untagPhotosOf(sourceListPhotos(), { f.id }, noCopy);
        out.untagged += one.untagged;
        out.formerPaths += one.formerPaths;
        out.kept += one.kept;
    }
    return out;
}

// A photo that lost an ID here is filed so for no PC's save any more: a replay's row of that filing
// would have a later undo take back, or a later save take over, what this PC files again.
void forgetFilingsOfUntagged(const UntagResult& untag, const QString& srcDir)
{
    const QString dataDir = GetAppDataDir();
    if (untag.formerPaths.isEmpty() || dataDir.isEmpty()
        || !QFileInfo::exists(QDir(dataDir).filePath(LocalStore::fileName())))
        return;
    ReplayRecord record(dataDir);
    bool ok = record.begin();
    for (qsizetype i = 0; ok && i < untag.formerPaths.size() && i < untag.untagged.size(); ++i) {
        const QString now = QDir(srcDir).filePath(untag.untagged[i]);
        const QList<qint32> left = allocationTagIds(QFileInfo(now).fileName());
        const QString key = QDir(srcDir).relativeFilePath(RemoveFamIDs(untag.formerPaths[i])).replace(u'/', u'\\');
        const std::optional<PhotoIdentity> identity = identityOfFile(now);
        for (const qint32 id : allocationTagIds(QFileInfo(untag.formerPaths[i]).fileName()))
            ok = ok && (left.contains(id) || record.forgetFiling(key, id, identity));
    }
    if (ok && record.commit())
        return;
    record.rollback();
    lib_ErrorHandler(QStringLiteral("ImportDatabase"), 0,
        QStringLiteral("The local store could not be written for the photos back in the list: ") + record.failure(),
        true);
}

void addNoteLine(QString* note, const QString& line)
{
    *note += (note->isEmpty() ? QString() : QStringLiteral("\n")) + line;
}

} // namespace

namespace detail {

// What taking after in place of before does to this PC's families; the IDs new to it are checked against
// those of families it held once.
FamilyChanges changesTaken(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const std::vector<std::pair<QString, QString>>& waiting)
{
    std::vector<int32_t> newIds;
    for (const FamilyNameRow& f : after)
        if (std::none_of(before.begin(), before.end(), [&](const FamilyNameRow& b) { return b.id == f.id; }))
            newIds.push_back(f.id);
    FamilyChanges out = familyChanges(before, withLegacyRenames(before, after, waiting), sourceListPhotos(), before,
        knownFamiliesWithIds(GetAppDataDir(), newIds));
    // A returning family's former name matters only with its folder here.
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    std::erase_if(out.changes, [&](const FamilyChange& c) {
        return c.kind == FamilyChange::Kind::Renamed && std::find(newIds.begin(), newIds.end(), c.id) != newIds.end()
            && (tgtDir.isEmpty() || !isFolderName(c.from)
                || fs::kindOf(QDir(tgtDir).filePath(c.from)) != fs::Kind::Folder);
    });
    return out;
}

// The family folders follow a database that took the place of before: renamed families' folders take
// the new name, the photos of an ID that names another child now come back to the list and their copies
// leave a folder of that name, the folders whose delete a replay here kept go, and the other folders no
// family names any more are named.
FoldersFollowed followFamilies(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const FamilyChanges& changes, const std::vector<std::pair<QString, QString>>& waiting)
{
    FoldersFollowed out;
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    // Renames this PC kept waiting while its database named the old names are done now.
    QStringList undone = doWaitingFamilyRenames(
        GetAppDataDir(), tgtDir,
        [&after](const QString& name) {
            return std::any_of(after.begin(), after.end(), [&](const FamilyNameRow& f) { return f.name() == name; });
        },
        [&out](const QString& from, const QString& to) {
            out.renamed << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
            if (ExchangeHost* host = exchangeHost())
                host->familyFolderRenamed(from, to);
        });
    undone += renameFoldersOfRenamedFamilies(changes, &out.renamed);
    // No photo here stays named for a child its ID does not name any more.
    std::set<int32_t> otherChildren;
    for (const FamilyChange& c : changes.changes)
        if (c.kind == FamilyChange::Kind::OtherChild || c.kind == FamilyChange::Kind::IdGivenAgain)
            otherChildren.insert(c.id);
    const UntagResult untag = untagPhotosOf(sourceListPhotos(), otherChildren);
    if (ExchangeHost* host = exchangeHost(); host && !untag.formerPaths.isEmpty())
        host->photosUntagged(untag.formerPaths);
    forgetFilingsOfUntagged(untag, sourceListPhotos().dir);
    const CopiesTaken takenCopies = takeCopiesOfUntaggedPhotos(changes, untag, sourceListPhotos().dir, tgtDir);
    const UntagResult uncopied = untagPhotosWithoutCopies(before, after, otherChildren, tgtDir);
    if (ExchangeHost* host = exchangeHost(); host && !uncopied.formerPaths.isEmpty())
        host->photosUntagged(uncopied.formerPaths);
    forgetFilingsOfUntagged(uncopied, sourceListPhotos().dir);
    QStringList unnamed = foldersNoLongerNamed(before, after, tgtDir, waiting);
    // The other PC deleted these families with their folders: with the database that left them out, the
    // folders kept here go too.
    QStringList folderDeletes;
    const auto idNamed = [&after](const QString& name) {
        const auto it
            = std::find_if(after.begin(), after.end(), [&](const FamilyNameRow& f) { return f.name() == name; });
        return it == after.end() ? int32_t(0) : it->id;
    };
    QString unreadRenames;
    for (const QString& deleted : folderDeletesKept(GetAppDataDir())) {
        // Kept under the name the other PC gave it, or under the one this PC gave the folder since.
        QString folder = deleted;
        if (!unnamed.contains(deleted)) {
            try {
                folder = presentFamilyFolderName(GetAppDataDir(), deleted, idNamed);
            } catch (const AppError& e) {
                // Without the renames no folder is known for sure: the deletes wait for the next import.
                unreadRenames = e.description();
                out.unfinished = true;
                break;
            }
        }
        if (folder.isEmpty() || !unnamed.contains(folder))
            continue;
        try {
            const auto checked = checkedBatchJoin(tgtDir, folder);
            QString path = checked.value_or(QString());
            if (checked && !folder.contains(u'\\') && lib_Deltree(path, false, 0, false)) {
                unnamed.removeAll(folder);
                folderDeletes << folder;
            }
        } catch (const AppError& e) {
            lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
        }
    }
    if (!unreadRenames.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("The folders of families deleted on the other PC were left here, as the family folder "
                           "renames of this PC could not be read from the local record (%1); they go once it "
                           "can be read, at the next start or exchange command.")
                .arg(unreadRenames));
    // A folder that could not take its family's new name is said once, with that.
    unnamed.removeIf([&undone](const QString& folder) {
        return std::any_of(undone.begin(), undone.end(),
            [&](const QString& line) { return line.startsWith(folder + QStringLiteral(" -> ")); });
    });
    if (!unnamed.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("No family names these family folders any more: ") + unnamed.join(u", ")
                + QStringLiteral(" (they stay as they are until the family's delete comes in another PC's batch file; "
                                 "if no PC deleted the family, move or delete them yourself)"));
    if (!untag.untagged.isEmpty() || !untag.kept.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("Photos filed to a family whose ID now names another child are back in the list, to be "
                           "filed again: ")
                + (untag.untagged + untag.kept).join(u", ")
                + (untag.kept.isEmpty() ? QString()
                                        : QStringLiteral(" (a photo of the same name is there for: ")
                            + untag.kept.join(u", ") + QStringLiteral(", which keep their names)")));
    if (!uncopied.untagged.isEmpty() || !uncopied.kept.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("Photos filed to a family that came back with this database, whose folder here holds no "
                           "copy of them, are back in the list, to be filed again: ")
                + (uncopied.untagged + uncopied.kept).join(u", ")
                + (uncopied.kept.isEmpty() ? QString()
                                           : QStringLiteral(" (a photo of the same name is there for: ")
                            + uncopied.kept.join(u", ") + QStringLiteral(", which keep their names)")));
    if (!folderDeletes.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("The folders of families deleted on the other PC went to the Trash here too: ")
                + folderDeletes.join(u", "));
    if (!takenCopies.reused.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("Their copies went to the Trash from the folders of that name, which are another "
                           "child's now: ")
                + takenCopies.reused.join(u", "));
    if (!takenCopies.unnamed.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("Their copies went to the Trash from the folders of the families they were filed to: ")
                + takenCopies.unnamed.join(u", "));
    if (!undone.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("These family folders could not take their new name, as a folder of that name is "
                           "there already; rename them yourself: ")
                + undone.join(u", "));
    return out;
}

} // namespace detail

void FollowReplacedDatabase()
{
    const QString dataDir = GetAppDataDir();
    if (const QString kept = keptImportNote(); !kept.isEmpty()) {
        lib_Exclamation(QStringLiteral("The last import of the families database was cut short before it could say "
                                       "what it did:\n\n")
            + kept);
        keepImportNote({});
    }
    const std::optional<std::vector<FamilyNameRow>> held = familiesHeld(dataDir);
    if (!held) {
        if (LocalStore::of(dataDir))
            noteFamiliesHeld(dataDir);
        return;
    }
    // Families deleted on this PC stay deleted, as with an import; the next export carries the deletes. One
    // copied back with its folder is the user's to keep.
    QStringList stayDeleted;
    {
        const std::vector<KnownFamily> gone = readDeletedFamilies(dataDir);
        const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
        const auto folderHere = [&](const QString& name) {
            const auto path = isSafeBatchName(name) ? checkedBatchJoin(tgtDir, name) : std::nullopt;
            return !tgtDir.isEmpty() && path && QFileInfo(*path).isDir();
        };
        // With the target folder away, whether a folder came back with the database cannot be told.
        const bool away = !tgtDir.isEmpty() && fs::kindOf(tgtDir) != fs::Kind::Folder;
        std::vector<int32_t> ids;
        for (const FamilyNameRow& f : away ? std::vector<FamilyNameRow>() : localFamilyNames())
            if (std::any_of(gone.begin(), gone.end(), [&](const KnownFamily& k) { return k.identity == f.identity; })
                && !folderHere(f.name())) {
                ids.push_back(f.id);
                stayDeleted << f.name();
            }
        if (!ids.empty()) {
            SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
            SetDbParam(QStringLiteral("LastExport"), Variant());
            Transaction tx(DbConn());
            for (const int32_t id : ids)
                DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = ?"), { Variant::int32(id) });
            tx.commit();
        }
    }
    const std::vector<FamilyNameRow> after = localFamilyNames();
    const auto key = [](const FamilyNameRow& f) { return std::make_tuple(f.id, f.identity, f.firstName, f.lastName); };
    std::vector<std::tuple<int32_t, QString, QString, QString>> was, now;
    for (const FamilyNameRow& f : *held)
        was.push_back(key(f));
    for (const FamilyNameRow& f : after)
        now.push_back(key(f));
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    if (was == now && stayDeleted.isEmpty()) {
        setFollowWaiting(dataDir, false);
        return;
    }
    // A target folder away (a share not connected) shows no folders to follow: the next start with it
    // there does it, whatever changes the database meanwhile.
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (!tgtDir.isEmpty() && fs::kindOf(tgtDir) != fs::Kind::Folder) {
        setFollowWaiting(dataDir, true);
        return;
    }
    const std::vector<FamilyNameRow>& before = *held;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    std::vector<std::pair<QString, QString>> waiting = waitingFolderRenames(dataDir, pcName);
    if (const QString copy = exportedDatabasePath(); !copy.isEmpty())
        for (auto& r : waitingFolderRenames(
                 QDir(QFileInfo(copy).absolutePath() + QStringLiteral("/../Batchfiles")).absolutePath(), pcName))
            waiting.push_back(std::move(r));
    const FamilyChanges changes = changesTaken(before, after, waiting);
    // Folders that followed a database the local store could not note (a full disk) would be taken for
    // those of the families before it at the next start, and a database put back meanwhile would leave
    // them under names no family has: they follow it once the store can be written.
    if (!setFollowWaiting(dataDir, true)) {
        QStringList kept, renamedFrom;
        for (const FamilyChange& c : changes.changes)
            if (c.kind == FamilyChange::Kind::Renamed && !tgtDir.isEmpty() && isFolderName(c.from)
                && fs::kindOf(QDir(tgtDir).filePath(c.from)) == fs::Kind::Folder) {
                kept << c.from + QStringLiteral(" -> ") + c.to;
                renamedFrom << c.from;
            }
        for (const QString& folder : foldersNoLongerNamed(before, after, tgtDir, waiting))
            if (!renamedFrom.contains(folder))
                kept << folder;
        lib_Exclamation(QStringLiteral("The families database is not the one this PC had when the program last ran, "
                                       "and the family folders cannot follow it now: the local store cannot be "
                                       "written (is the disk full?). They follow it at the next start with room on "
                                       "the disk.")
            + (kept.isEmpty() ? QString()
                              : QStringLiteral("\n\nUntil then these family folders keep their names: ")
                        + kept.join(u", ")));
        return;
    }
    const FoldersFollowed followed = followFamilies(before, after, changes, waiting);
    setFollowWaiting(dataDir, followed.unfinished);
    if (!followed.unfinished)
        noteFamiliesHeld(dataDir);
    try {
        WriteFamilyIDsCsv();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("FollowReplacedDatabase"), e.number(), e.description(), true);
    }
    QString note = followed.note;
    if (!stayDeleted.isEmpty())
        addNoteLine(&note,
            QStringLiteral("Families deleted on this PC stay deleted (the other PC's copy was made before it took the "
                           "delete): ")
                + stayDeleted.join(u", "));
    if (!followed.renamed.isEmpty())
        addNoteLine(&note,
            QStringLiteral("These family folders took the new name of their family: ") + followed.renamed.join(u", "));
    lib_DebugPrint(
        QStringLiteral("FollowReplacedDatabase: \t") + QString(note).replace(u'\n', u' '), true, GetDebugFilePath());
    if (note.isEmpty())
        return;
    lib_Exclamation(QStringLiteral("The families database is not the one this PC had when the program last ran (it "
                                   "was copied here by hand, or an import of it was cut short). The family folders "
                                   "follow it now, as an import of it does:\n\n")
        + note);
}

// The program stayed open while the target folder was away: an exchange command, before it acts, has the
// family folders follow the replaced database once the folder is back.
void FollowWaitingReplacedDatabase()
{
    if (!followIsWaiting(GetAppDataDir()))
        return;
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (!tgtDir.isEmpty() && fs::kindOf(tgtDir) != fs::Kind::Folder)
        return;
    FollowReplacedDatabase();
}

} // namespace qv
