#include "storage/exchange/database_transfer.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/trace_log.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/message_presenter.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/exchange_host.h"
#include "storage/families/changes.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/families/untag.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

const QString kDbFileName = QLatin1String(kExeName) + QStringLiteral("Data.mdb");
QString s_importNote;

double dateOrZero(const Variant& v)
{
    return v.isNull() || v.isEmpty() || v.isText() ? 0.0 : v.toDouble();
}

QString textOrEmpty(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

MsgAnswer askYesNo(const QString& text)
{
    return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::No);
}

void tellUnreadable(const QString& path, const QString& reason)
{
    lib_Exclamation(QStringLiteral("The database copy in the transfer folder could not be used:@%1@%2@"
                                   "Neither database was changed.")
                        .arg(path, reason));
}

// Written straight under this PC's own hidden name: the library's copy goes through a temporary
// name without the PC's mark, which another PC's clean-up could take while it is written.
bool copyStraight(const QString& source, const QString& target)
{
    QFile in(source), out(target);
    QString why;
    if (!in.open(QIODevice::ReadOnly))
        why = in.errorString();
    else if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        why = out.errorString();
    while (why.isEmpty() && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            why = in.errorString();
        else if (out.write(chunk) != chunk.size())
            why = out.errorString();
    }
    if (why.isEmpty() && (!out.flush() || ::fsync(out.handle()) != 0))
        why = out.errorString();
    if (why.isEmpty())
        return true;
    if (out.isOpen()) {
        out.close();
        QFile::remove(target);
    }
    lib_ErrorHandler(QStringLiteral("ExportDatabase"), kErrLibGeneral,
        QStringLiteral("%1 could not be copied to %2 (%3).").arg(source, target, why), true);
    return false;
}

QString ownerMark(const QString& owner)
{
    QString mark;
    for (const QChar c : owner)
        mark += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar(u'_');
    return mark;
}

// The hidden names an export of owner makes in the folder of path: ".part-" while the copy is
// written and stamped, ".new-" once it is whole, until it has its place.
QString hiddenPrefix(const QString& path, const char* kind, const QString& owner)
{
    const QFileInfo info(path);
    return QStringLiteral(".") + info.fileName() + QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-')
        + ownerMark(owner) + QLatin1Char('-');
}

// A free hidden name in the folder of path, for a file about to be made there. In a folder that
// other PCs write too, the name carries this PC's name and process: the name is freed again before
// the file is made, and a random part alone may come out alike on two machines.
QString freeNameBeside(const QString& path, const QString& owner = {}, const char* kind = "new")
{
    const QFileInfo info(path);
    QString mark;
    if (!owner.isEmpty())
        mark = ownerMark(owner) + QStringLiteral("-%1-").arg(::getpid());
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QLatin1String(kind) + QLatin1Char('-') + mark + QStringLiteral("XXXXXX"));
    if (!probe.open())
        return {};
    return probe.fileName(); // removed again when probe goes
}

bool localChangedSinceExport()
{
    return dateOrZero(GetDbParam(QStringLiteral("LastDbUpdate")))
        > dateOrZero(GetDbParam(QStringLiteral("LastExport")));
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Earlier builds left a receipt beside the transfer copy under each PC's mark; this PC's own is
// no use to anyone now.
void removeOwnReceipt(const QString& target, const QString& pcName)
{
    const QFileInfo info(target);
    const QString receipt = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".receipt-")
        + ownerMark(pcName);
    if (fs::kindOf(receipt) == fs::Kind::File)
        QFile::remove(receipt);
}

// Which version of the transfer copy this is, as the takers' markers name it: its PC and export stamp.
QString versionOf(const QString& from, const Variant& exported)
{
    return from + u'\t' + QString::number(dateOrZero(exported), 'g', 17);
}

// Whether this PC's database is that version of the transfer copy: an import leaves the copy's
// parameter row here, so a copy taken before is known even where its marker was lost.
bool holdsVersion(const QString& from, const Variant& exported)
{
    return !from.isEmpty() && textOrEmpty(GetDbParam(QStringLiteral("LastExportFromPC"))) == from
        && dateOrZero(GetDbParam(QStringLiteral("LastExport"))) == dateOrZero(exported);
}

// A copy this PC exported or took before, which its database here no longer holds: it was exported
// after anything the database here made or took, so another database was put in place of the one that
// made or took it (by hand: another PC's copy, a backup). The copy is then taken as another PC's copy
// would be, asking as ever when the database here changed, or the families it carries would reach
// every PC but this one.
bool copyNotHeldHere(const IncomingDatabase& rows)
{
    return dateOrZero(incomingParam(rows, QStringLiteral("LastExport")))
        > dateOrZero(GetDbParam(QStringLiteral("LastExport")));
}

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

bool hasJournal(const QString& path)
{
    return QFileInfo::exists(path + QStringLiteral("-journal")) || QFileInfo::exists(path + QStringLiteral("-wal"));
}

} // namespace

QString exportedDatabasePath()
{
    const QString xfr = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfr.isEmpty())
        return {};
    return QDir(QDir(xfr).filePath(QStringLiteral("Database"))).filePath(kDbFileName);
}

Variant GetExportedDbParam(const QString& column)
{
    const QString path = exportedDatabasePath();
    if (path.isEmpty() || !entryExists(path))
        return {};
    IncomingDatabase rows;
    const QString reason = readIncomingDatabase(path, &rows);
    if (!reason.isEmpty() && !entryExists(path))
        return {}; // taken by another PC while it was read
    if (!reason.isEmpty())
        throw AppError(kErrDatabase, QStringLiteral("Database"), reason);
    bool found = false;
    const Variant value = incomingParam(rows, column, &found);
    if (!found)
        throw AppError(kErrDatabase, QStringLiteral("Database"),
            QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                           "or ordinal: %1")
                .arg(column));
    return value;
}

namespace {

// The families of the waiting copy that this PC's copy would make go or rename, when there are any.
QString exportQuestion(const std::vector<FamilyNameRow>& waiting, bool ownNewer = false)
{
    const std::vector<FamilyNameRow> local = localFamilyNames();
    const FamilyChanges changes = familyChanges(waiting, local, sourceListPhotos(), local);
    QString text = ownNewer
        ? QStringLiteral("A database (family details) that this PC exported was found, newer than the one on this "
                         "computer now (was another copy put in its place by hand?). You will need to choose which "
                         "copy to keep (and the changes in the other copy will be lost).")
        : QStringLiteral("An updated database (family details) from another PC was found but has not yet "
                         "been imported. Given you have updated the database on this PC, you will need to "
                         "choose which copy to keep (and the changes in the other copy will be lost).");
    if (!changes.empty())
        text += QStringLiteral("\n\n")
            + changes.text(QStringLiteral("These families of the other PC's copy will go or change their name:"))
            + QStringLiteral("\n");
    return text + QLatin1Char('\n') + QStringLiteral("Continue to export the copy from this PC?");
}

// A file by its device, inode, size and last write: a copy keeps them while it is renamed from name
// to name, and a new copy that gets a freed inode again differs in the rest.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    time_t mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> fileKey(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileKey { st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
}

// Who made the copy at path, read whole and checked; the key tells which file was read.
struct CopyMaker {
    FileKey key;
    QString from; // LastExportFromPC
    QString unreadable; // why the copy cannot be read, or ""
    std::vector<FamilyNameRow> families;
    Variant exported; // LastExport
    Variant updated; // LastDbUpdate
};

std::optional<CopyMaker> copyMaker(const QString& path)
{
    const auto before = fileKey(path);
    if (!before)
        return std::nullopt;
    IncomingDatabase rows;
    CopyMaker maker { *before, {}, readIncomingDatabase(path, &rows) };
    if (maker.unreadable.isEmpty()) {
        maker.from = textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC")));
        maker.exported = incomingParam(rows, QStringLiteral("LastExport"));
        maker.updated = incomingParam(rows, QStringLiteral("LastDbUpdate"));
        maker.families = copyFamilyNames(rows);
    }
    // Replaced while it was read: look again.
    if (fileKey(path) != before)
        return std::nullopt;
    return maker;
}

// A copy set beside the transfer copy's name, visible, for the user to settle.
void keepBeside(const QString& path, const QString& source, const QString& why)
{
    for (int n = 1; n < 100; ++n) {
        const QString kept = source + QStringLiteral(".kept-%1").arg(n);
        if (fs::renameNoReplace(path, kept) == fs::RenameResult::Done) {
            lib_Exclamation(why + QStringLiteral("@") + kept);
            return;
        }
    }
}

// Our copy at fresh and the one at target change places: the displaced one ends at fresh. Where
// the file system cannot swap in one step (FAT, some network shares), the one at target is taken
// out of the name first; a copy that another PC puts in meanwhile stays, and the one taken out
// is kept beside it. False with err ENOENT when target was gone.
bool swapIn(const QString& fresh, const QString& target, int* err)
{
    if (fs::exchange(fresh, target, err))
        return true;
    if (*err != EINVAL && *err != ENOSYS && *err != EOPNOTSUPP)
        return false;
    const QString aside = fresh + QStringLiteral(".out");
    if (fs::renameNoReplace(target, aside, err) != fs::RenameResult::Done)
        return false;
    if (fs::renameNoReplace(fresh, target, err) == fs::RenameResult::Done)
        return fs::renameNoReplace(aside, fresh, err) == fs::RenameResult::Done;
    if (fs::renameNoReplace(aside, target, err) != fs::RenameResult::Done)
        keepBeside(aside, target,
            QStringLiteral("Another PC put a database copy in the transfer folder meanwhile. The copy that was "
                           "there before is kept as:"));
    *err = ENOENT;
    return false;
}

enum class Placed { Yes, Declined, Failed };

// Puts this PC's fresh copy in under the transfer copy's name. The look at a copy already there
// and the move into place are one step: a rename that never replaces, or a swap that keeps the
// displaced copy under our own name, to be removed only when it is this PC's own earlier copy or
// one the user chose to replace. So two PCs exporting at once give one copy and one question.
// approved holds the copies the user already chose to replace.
Placed placeExport(const QString& fresh, const QString& target, const QString& pcName, std::vector<FileKey> approved)
{
    const auto mine = fileKey(fresh);
    if (!mine)
        return Placed::Failed;
    const auto isApproved = [&](const CopyMaker& m) {
        return m.from == pcName || std::find(approved.begin(), approved.end(), m.key) != approved.end();
    };
    const auto ask = [&](const CopyMaker& m) {
        if (askYesNo(exportQuestion(m.families)) == MsgAnswer::Yes) {
            approved.push_back(m.key);
            return true;
        }
        lib_Information(
            QStringLiteral("Don't forget to import the other copy by running one of the import functions."), 3);
        return false;
    };
    bool declined = false;
    int err = 0;
    for (int round = 0; round < 64; ++round) {
        if (fileKey(fresh) != mine) {
            // Held here: a copy this export displaced.
            const auto held = copyMaker(fresh);
            if (held && held->unreadable.isEmpty() && !declined && (isApproved(*held) || ask(*held))) {
                QFile::remove(fresh);
                return Placed::Yes;
            }
            declined = true;
            // Put it back; when our copy sits there still, the two change places again.
            const auto back = fs::renameNoReplace(fresh, target, &err);
            if (back == fs::RenameResult::Done)
                return Placed::Declined;
            if (back != fs::RenameResult::TargetExists || (!swapIn(fresh, target, &err) && err != ENOENT))
                break;
            continue;
        }
        if (declined) {
            QFile::remove(fresh);
            return Placed::Declined;
        }
        const auto placed = fs::renameNoReplace(fresh, target, &err);
        if (placed == fs::RenameResult::Done)
            return Placed::Yes;
        if (placed != fs::RenameResult::TargetExists)
            break;
        const auto there = copyMaker(target);
        if (!there)
            continue; // taken or replaced meanwhile
        if (!there->unreadable.isEmpty()) {
            QFile::remove(fresh);
            tellUnreadable(target, there->unreadable);
            return Placed::Declined;
        }
        if (!isApproved(*there) && !ask(*there)) {
            QFile::remove(fresh);
            return Placed::Declined;
        }
        if (!swapIn(fresh, target, &err) && err != ENOENT)
            break;
    }
    if (fileKey(fresh) == mine) {
        QFile::remove(fresh);
        lib_ErrorHandler(QStringLiteral("ExportDatabase"), kErrLibGeneral,
            QStringLiteral("The database could not be put in %1 (%2).").arg(target, fs::errorText(err)), true);
    } else {
        lib_Exclamation(QStringLiteral("The database copy of another PC could not be put back in the transfer "
                                       "folder; it is kept as:@%1")
                            .arg(fresh));
    }
    return Placed::Failed;
}

// A copy this PC took to import and did not, back under its name. When a newer copy waits there,
// the one taken goes only if the same PC made both; else it is kept beside it and the user told.
void putBackTaken(const QString& taken, const QString& source)
{
    if (renameNoReplace(taken, source))
        return;
    const auto waiting = copyMaker(source);
    const auto held = copyMaker(taken);
    if (waiting && held && waiting->unreadable.isEmpty() && held->unreadable.isEmpty() && waiting->from == held->from) {
        QFile::remove(taken);
        return;
    }
    keepBeside(taken, source,
        QStringLiteral("Two database copies from other PCs were waiting in the transfer folder. "
                       "The one not imported is kept as:"));
}

} // namespace

namespace {

// Stamps the copy at path as this PC's export; the local database is stamped only once the copy is
// in its place, so a copy that never gets there leaves it as it was.
QString stampCopy(const QString& path, const Variant& when, const QString& pcName)
{
    try {
        const auto db = Database::open(path);
        if (db->run(QStringLiteral("UPDATE _tblParams SET LastExport = ?1, LastExportFromPC = ?2, DBversion = ?3"),
                { when, Variant(pcName), Variant::int32(kDatabaseForm) })
            != 1)
            return QStringLiteral("the copy has no parameter row");
    } catch (const AppError& e) {
        return e.description();
    }
    return {};
}

// What an export of this PC that was cut short left beside the transfer copy: its own copies go,
// and one it had taken out of another PC's way goes back under the copy's name, or is kept beside
// it when a copy waits there already.
void clearOwnLeftovers(const QString& target, const QString& pcName)
{
    const QFileInfo info(target);
    const QDir dir(info.absolutePath());
    if (!dir.exists())
        return;
    const QString running = QStringLiteral("-%1-").arg(::getpid());
    for (const char* kind : { "part", "new" }) {
        const QString prefix = hiddenPrefix(target, kind, pcName);
        const QStringList found
            = dir.entryList({ prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : found) {
            if (name.mid(prefix.size()).startsWith(running.mid(1)))
                continue; // this process's own, still at work
            const QString path = dir.filePath(name);
            if (qstrcmp(kind, "part") == 0 || name.endsWith(QLatin1String("-journal"))) {
                QFile::remove(path);
                continue;
            }
            // Ours, empty or unreadable (a name probe, a copy cut short): nothing to keep.
            const auto held = copyMaker(path);
            if (!held || !held->unreadable.isEmpty() || held->from == pcName) {
                QFile::remove(path);
                continue;
            }
            if (fs::renameNoReplace(path, target) != fs::RenameResult::Done)
                keepBeside(path, target,
                    QStringLiteral("An export from this PC that was cut short had taken another PC's database copy "
                                   "out of the transfer folder's way. It is kept as:"));
        }
    }
}

} // namespace

namespace {

// An export killed after its copy was placed, before this PC's database was stamped: the copy
// waiting there is this PC's own and newer than the stamp, so the stamp is finished from it. A
// database changed otherwise than the copy is not known to be the one exported (one may have been put
// in its place by hand since): the next export asks.
void finishCutStamp(const QString& target, const QString& pcName)
{
    const auto there = copyMaker(target);
    if (!there || !there->unreadable.isEmpty() || there->from != pcName
        || dateOrZero(there->exported) <= dateOrZero(GetDbParam(QStringLiteral("LastExport")))
        || dateOrZero(there->updated) != dateOrZero(GetDbParam(QStringLiteral("LastDbUpdate"))))
        return;
    SetDbParam(QStringLiteral("LastExport"), there->exported);
    SetDbParam(QStringLiteral("LastExportFromPC"), pcName);
}

// Copies kept beside the transfer copy wait for the user: named again at every exchange, with
// what to do. One from another PC goes back under the copy's name once that is free, for the
// import to take as any other.
void settleKeptCopies(const QString& target, const QString& pcName, bool importing)
{
    const QFileInfo info(target);
    const QDir dir(info.absolutePath());
    QStringList waiting;
    for (const QString& name :
        dir.entryList({ info.fileName() + QStringLiteral(".kept-*") }, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        // This PC's own export, kept by another PC's clash: superseded by this PC's database.
        if (const auto kept = copyMaker(path); kept && kept->unreadable.isEmpty() && kept->from == pcName) {
            QFile::remove(path);
            continue;
        }
        if (importing && !entryExists(target)) {
            const auto kept = copyMaker(path);
            if (kept && kept->unreadable.isEmpty() && kept->from != pcName && renameNoReplace(path, target))
                continue;
        }
        waiting << path;
    }
    if (!waiting.isEmpty())
        lib_Exclamation(QStringLiteral("A database copy of another PC is kept in the transfer folder and was not "
                                       "imported:@%1@To import it, delete the copy named %2 there once every PC "
                                       "has imported it, then rename the kept copy to that name and run an import; if "
                                       "its families are not wanted, delete it.")
                            .arg(waiting.join(u'\n'), info.fileName()));
}

} // namespace

DatabaseExportSteps& DatabaseExportSteps::real()
{
    static DatabaseExportSteps none;
    return none;
}

bool ExportDatabase()
{
    const QString target = exportedDatabasePath();
    if (target.isEmpty())
        return false;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    clearOwnLeftovers(target, pcName);
    removeOwnReceipt(target, pcName);
    finishCutStamp(target, pcName);
    settleKeptCopies(target, pcName, false);
    if (!localChangedSinceExport())
        return false;

    // Asked before anything is written when another PC's copy waits already.
    std::vector<FileKey> approved;
    if (const auto there = copyMaker(target)) {
        if (!there->unreadable.isEmpty()) {
            // Possibly still being written by another PC: leave it alone.
            tellUnreadable(target, there->unreadable);
            return false;
        }
        // A copy exported after anything the database here made or took: another database was put in
        // place of the one that made or took it (by hand), and the copy's changes are not here.
        const bool newerThanHere = dateOrZero(there->exported) > dateOrZero(GetDbParam(QStringLiteral("LastExport")));
        if (there->from != pcName && !newerThanHere
            && (takenMark(target, pcName) == versionOf(there->from, there->exported)
                || holdsVersion(there->from, there->exported))) {
            approved.push_back(there->key); // taken here already: it waits only for other PCs
        } else if (there->from != pcName || newerThanHere) {
            if (askYesNo(exportQuestion(there->families, there->from == pcName)) != MsgAnswer::Yes) {
                lib_Information(
                    QStringLiteral("Don't forget to import the other copy by running one of the import functions."), 3);
                return false;
            }
            approved.push_back(there->key);
        }
    }

    const QString folder = QFileInfo(target).absolutePath();
    try {
        lib_MakePath(folder);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("ExportDatabase"), e.number(), e.description(), true);
        return false;
    }

    const QString source = GetDatabasePath();
    // Written and stamped beside the transfer copy under a name of our own: another PC's import may
    // take the copy away at any moment, and never finds it half-written.
    const QString part = freeNameBeside(target, pcName, "part");
    const QString fresh = part.isEmpty() ? QString() : freeNameBeside(target, pcName);
    CloseDatabase();
    bool copied = false;
    try {
        copied = !fresh.isEmpty() && copyStraight(source, part);
    } catch (...) {
        OpenDatabase();
        QFile::remove(part);
        throw;
    }
    OpenDatabase();
    if (!copied) {
        QFile::remove(part);
        return false;
    }
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Copied);
    const Variant stamp = Variant::date(oleFromDateTime(seam<Clock>().now()));
    if (const QString why = stampCopy(part, stamp, pcName); !why.isEmpty()) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        lib_Exclamation(QStringLiteral("The database could not be exported:@%1@%2").arg(part, why));
        return false;
    }
    if (!renameNoReplace(part, fresh)) {
        QFile::remove(part);
        lib_Exclamation(QStringLiteral("The database could not be exported:@%1").arg(fresh));
        return false;
    }
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Stamped);
    // The questions of the placing come with the database open again.
    if (placeExport(fresh, target, pcName, approved) != Placed::Yes)
        return false;
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Placed);
    SetDbParam(QStringLiteral("LastExport"), stamp);
    SetDbParam(QStringLiteral("LastExportFromPC"), pcName);
    return true;
}

QString importedDatabaseNote()
{
    return s_importNote;
}

namespace {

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

// A family of this PC that went, its folder name now another child's: the copies of the photos
// untagged for it leave that folder (to the Trash; the photos stay in the list), so that no copy of
// them stays filed for the other child. The copies kept in a folder no family names stay.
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

// The families of the incoming copy that this PC deleted: they stay deleted (the other PC exported
// before it took the delete). Their names, for the closing box.
QStringList dropFamiliesDeletedHere(IncomingDatabase* rows)
{
    const std::vector<KnownFamily> gone = readDeletedFamilies(GetAppDataDir());
    QStringList names;
    for (size_t i = rows->families.size(); i-- > 0;) {
        const QString identity = i < rows->identities.size() ? rows->identities[i] : QString();
        const auto it = std::find_if(gone.begin(), gone.end(),
            [&](const KnownFamily& k) { return !identity.isEmpty() && k.identity == identity; });
        if (it == gone.end())
            continue;
        names.prepend(it->name);
        rows->families.erase(rows->families.begin() + qsizetype(i));
        if (i < rows->identities.size())
            rows->identities.erase(rows->identities.begin() + qsizetype(i));
    }
    return names;
}

QStringList takeCopiesFromReusedFolders(
    const FamilyChanges& changes, const UntagResult& untag, const QString& srcDir, const QString& tgtDir)
{
    QStringList out;
    if (tgtDir.isEmpty())
        return out;
    for (const FamilyChange& c : changes.changes) {
        const QString folder = QDir(tgtDir).filePath(c.from);
        if (c.kind != FamilyChange::Kind::OtherChild || c.to != c.from || !QFileInfo(folder).isDir())
            continue;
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
                        out << QDir(tgtDir).relativeFilePath(copy);
                } catch (const AppError& e) {
                    lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
                }
            }
        }
    }
    return out;
}

// What the closing box of an import that replaced the database is to say, kept in the local store until the
// box was shown: an import cut short after its swap says it at the next start.
const QString kImportNoteKey = QStringLiteral("database import note");

void keepImportNote(const QString& note)
{
    LocalStore* store = LocalStore::of(GetAppDataDir());
    if (!store)
        return;
    try {
        if (note.isEmpty())
            store->query(QStringLiteral("DELETE FROM store_meta WHERE key = ?1"))
                ->bind(1, Variant(kImportNoteKey))
                .execute();
        else
            store->query(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, ?2)"))
                ->bindAll({ Variant(kImportNoteKey), Variant(note) })
                .execute();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
    }
}

QString keptImportNote()
{
    LocalStore* store = LocalStore::of(GetAppDataDir());
    if (!store)
        return {};
    try {
        LocalStore::Query q = store->query(QStringLiteral("SELECT value FROM store_meta WHERE key = ?1"));
        q->bind(1, Variant(kImportNoteKey));
        return q->next() ? q->textAt(0) : QString();
    } catch (const AppError&) {
        return {};
    }
}

// What taking after in place of before does to this PC's families; the IDs new to it are checked against
// those of families it held once.
FamilyChanges changesTaken(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const std::vector<std::pair<QString, QString>>& waiting)
{
    std::vector<int32_t> newIds;
    for (const FamilyNameRow& f : after)
        if (std::none_of(before.begin(), before.end(), [&](const FamilyNameRow& b) { return b.id == f.id; }))
            newIds.push_back(f.id);
    return familyChanges(before, withLegacyRenames(before, after, waiting), sourceListPhotos(), before,
        knownFamiliesWithIds(GetAppDataDir(), newIds));
}

void addNoteLine(QString* note, const QString& line)
{
    *note += (note->isEmpty() ? QString() : QStringLiteral("\n")) + line;
}

struct FoldersFollowed {
    QString note; // for the closing box, a line for each kind
    QStringList renamed; // "old -> new"
};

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
    const QStringList takenCopies = takeCopiesFromReusedFolders(changes, untag, sourceListPhotos().dir, tgtDir);
    QStringList unnamed = foldersNoLongerNamed(before, after, tgtDir, waiting);
    // The other PC deleted these families with their folders: with the database that left them out, the
    // folders kept here go too.
    QStringList folderDeletes;
    const auto idNamed = [&after](const QString& name) {
        const auto it
            = std::find_if(after.begin(), after.end(), [&](const FamilyNameRow& f) { return f.name() == name; });
        return it == after.end() ? int32_t(0) : it->id;
    };
    for (const QString& deleted : folderDeletesKept(GetAppDataDir())) {
        // Kept under the name the other PC gave it, or under the one this PC gave the folder since.
        const QString folder
            = unnamed.contains(deleted) ? deleted : presentFamilyFolderName(GetAppDataDir(), deleted, idNamed);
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
    if (!folderDeletes.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("The folders of families deleted on the other PC went to the Trash here too: ")
                + folderDeletes.join(u", "));
    if (!takenCopies.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("Their copies went to the Trash from the folders of that name, which are another "
                           "child's now: ")
                + takenCopies.join(u", "));
    if (!undone.isEmpty())
        addNoteLine(&out.note,
            QStringLiteral("These family folders could not take their new name, as a folder of that name is "
                           "there already; rename them yourself: ")
                + undone.join(u", "));
    return out;
}

} // namespace

void importedDatabaseNoteShown()
{
    if (!keptImportNote().isEmpty())
        keepImportNote({});
}

bool ImportDatabase()
{
    s_importNote.clear();
    const QString source = exportedDatabasePath();
    // The families a database takes away stay known in the local store: without it none is taken.
    if (source.isEmpty() || !LocalStore::of(GetAppDataDir()))
        return false;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    clearOwnLeftovers(source, pcName);
    removeOwnReceipt(source, pcName);
    finishCutStamp(source, pcName);
    // An import takes the copy out of its name before it reads it again (below): what is imported
    // is what is removed, while a copy another PC exports meanwhile waits under the name.
    const QFileInfo sourceInfo(source);
    const QString taken
        = sourceInfo.absolutePath() + QStringLiteral("/.") + sourceInfo.fileName() + QStringLiteral(".taken-") + pcName;
    settleKeptCopies(source, pcName, true);
    if (entryExists(taken))
        putBackTaken(taken, source); // left by an import cut short
    if (!entryExists(source))
        return false;
    // Read once, checked, and never opened in place: what is checked is what goes live.
    IncomingDatabase rows;
    const QString reason = readIncomingDatabase(source, &rows);
    if (!reason.isEmpty()) {
        if (!entryExists(source))
            return false; // taken by another PC while it was read
        tellUnreadable(source, reason);
        return false;
    }
    if (textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))) == pcName && !copyNotHeldHere(rows))
        return false;
    // Taken here already, and waiting for the other PCs that use the folder.
    const QString version = versionOf(textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))),
        incomingParam(rows, QStringLiteral("LastExport")));
    if (takenMark(source, pcName) == version && !copyNotHeldHere(rows))
        return false;
    // Taken by this PC before it ran this build: its marker then was of the older form.
    if (previousBuildTakenMark(source, pcName) == version
        && holdsVersion(textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))),
            incomingParam(rows, QStringLiteral("LastExport")))) {
        setTakenMark(source, pcName, version);
        return false;
    }

    if (!renameNoReplace(source, taken))
        return false; // taken by another PC meanwhile
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Taken);
    const auto putBack = [&] { putBackTaken(taken, source); };
    rows = {};
    if (const QString again = readIncomingDatabase(taken, &rows); !again.isEmpty()) {
        putBack();
        tellUnreadable(source, again);
        return false;
    }
    // Swapped for this PC's own copy between the look and the take.
    if (textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))) == pcName && !copyNotHeldHere(rows)) {
        putBack();
        return false;
    }

    const QStringList stayDeleted = dropFamiliesDeletedHere(&rows);
    const std::vector<FamilyNameRow> before = localFamilyNames();
    const std::vector<FamilyNameRow> after = copyFamilyNames(rows);
    // The batch files still in the transfer folder come in after the database.
    std::vector<std::pair<QString, QString>> waiting = waitingFolderRenames(GetAppDataDir(), pcName);
    for (auto& r :
        waitingFolderRenames(QDir(sourceInfo.absolutePath() + QStringLiteral("/../Batchfiles")).absolutePath(), pcName))
        waiting.push_back(std::move(r));
    const FamilyChanges changes = changesTaken(before, after, waiting);
    // The family folders follow the families taken: with the target folder away (a share not connected) the
    // copy waits for it, as a family's rename does.
    if (const QString tgt = GetIniSetting(QStringLiteral("TgtDir")); !changes.empty() && !tgt.isEmpty()
        && fs::kindOf(tgt) != fs::Kind::Folder
        && !lib_Val(Variant(GetIniSetting(QStringLiteral("BatchOnly")))).isTrue()) {
        putBack();
        lib_Exclamation(QStringLiteral("The families database of the other PC was not imported: it changes families "
                                       "whose folders are in the target folder %1, which is not there now. It waits "
                                       "in the transfer folder until the folder is back.")
                            .arg(tgt));
        return false;
    }
    const bool changedHere = localChangedSinceExport();
    if (changedHere || changes.risky()) {
        QString question = changedHere
            ? QStringLiteral("An updated database (family details) was found for importing, however the existing "
                             "one on this computer has been updated since it was last exported. Do you want to "
                             "continue to import the new database and lose any changes made in the local one?")
            : QStringLiteral("An updated database (family details) from another PC was found for importing. Do "
                             "you want to import it?");
        if (!changes.empty())
            question += QStringLiteral("\n\n")
                + changes.text(QStringLiteral("These families on this PC will go or change their name:"));
        if (askYesNo(question) != MsgAnswer::Yes) {
            putBack();
            return false;
        }
    }

    // A fresh database from our own schema holding the incoming rows, made beside the local one so
    // that it takes the local one's name in one rename; the local one goes to the Trash.
    const QString local = GetDatabasePath();
    const QString fresh = freeNameBeside(local);
    const QString written
        = fresh.isEmpty() ? QStringLiteral("no temporary name is free") : writeFreshDatabase(rows, fresh);
    if (!written.isEmpty()) {
        putBack();
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, written));
        return false;
    }

    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Written);
    // The families that go with the local database stay known here: their IDs are never given again.
    if (!noteKnownFamilies(GetAppDataDir(), databaseFamilies(DbConn()))) {
        QFile::remove(fresh);
        putBack();
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2")
                            .arg(local, knownFamiliesPath(GetAppDataDir()) + QStringLiteral(" cannot be written")));
        return false;
    }
    CloseDatabase();
    QString failure;
    if (hasJournal(local)) {
        failure = QStringLiteral("a journal file lies beside the local database");
    } else {
        try {
            if (!lib_MoveFile(fresh, local, true))
                failure = QStringLiteral("%1 could not be moved to %2.").arg(fresh, local);
        } catch (const AppError& e) {
            failure = e.description();
        }
    }
    OpenDatabase();
    if (!failure.isEmpty()) {
        QFile::remove(fresh);
        putBack();
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, failure));
        return false;
    }
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Replaced);
    s_importNote = followFamilies(before, after, changes, waiting).note;
    if (rows.olderForm)
        s_importNote += (s_importNote.isEmpty() ? QString() : QStringLiteral("\n"))
            + QStringLiteral("The families came from %1, which runs an older version of Quorvantelmisk (database form "
                             "1, this PC's is %2). Upgrade Quorvantelmisk on %1: until then it cannot import the "
                             "families this PC exports.")
                  .arg(textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC"))))
                  .arg(kDatabaseForm);
    if (!stayDeleted.isEmpty()) {
        // This database differs from the other PC's now: the next export carries the deletes to it,
        // however close the clocks of the two exports.
        SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
        SetDbParam(QStringLiteral("LastExport"), Variant());
        s_importNote += (s_importNote.isEmpty() ? QString() : QStringLiteral("\n"))
            + QStringLiteral("Families deleted on this PC stay deleted (the other PC's copy was made before it "
                             "took the delete): ")
            + stayDeleted.join(u", ");
    }
    // From here a start-up takes this database as the one this PC holds (until then it does the above again),
    // and tells what this import did if its closing box was not shown.
    keepImportNote(s_importNote);
    noteFamiliesHeld(GetAppDataDir());
    // The family ID list in the source folder follows the families now in force.
    try {
        WriteFamilyIDsCsv();
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("ImportDatabase"), e.number(), e.description(), true);
    }
    // Taken: the newest copy stays in the transfer folder for every PC that has not taken it yet,
    // those that start to use the folder later included; a newer one put there meanwhile replaces it.
    setTakenMark(source, pcName, version);
    if (renameNoReplace(taken, source))
        return true;
    bool removed = false;
    try {
        removed = lib_KillFile(taken, true);
    } catch (const AppError&) {
    }
    if (!removed)
        lib_Exclamation(
            QStringLiteral("The imported database copy could not be removed from the transfer folder:@%1").arg(taken));
    return true;
}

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
        std::vector<int32_t> ids;
        for (const FamilyNameRow& f : localFamilyNames())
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
    if (was == now && stayDeleted.isEmpty())
        return;
    // A target folder away (a share not connected) shows no folders to follow: the next start does it.
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (!tgtDir.isEmpty() && fs::kindOf(tgtDir) != fs::Kind::Folder)
        return;
    const std::vector<FamilyNameRow>& before = *held;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    std::vector<std::pair<QString, QString>> waiting = waitingFolderRenames(dataDir, pcName);
    if (const QString copy = exportedDatabasePath(); !copy.isEmpty())
        for (auto& r : waitingFolderRenames(
                 QDir(QFileInfo(copy).absolutePath() + QStringLiteral("/../Batchfiles")).absolutePath(), pcName))
            waiting.push_back(std::move(r));
    const FamilyChanges changes = changesTaken(before, after, waiting);
    const FoldersFollowed followed = followFamilies(before, after, changes, waiting);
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

} // namespace qv
