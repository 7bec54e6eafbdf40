#include "storage/exchange/database_transfer.h"

#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "platform/file_system.h"
#include "storage/batch/file.h"
#include "storage/exchange/database_transfer_internal.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

using namespace detail;

namespace {

const QString kDbFileName = QLatin1String(kExeName) + QStringLiteral("Data.mdb");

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

} // namespace

namespace detail {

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

// A free hidden name in the folder of path, for a file about to be made there. In a folder that
// other PCs write too, the name carries this PC's name and process: the name is freed again before
// the file is made, and a random part alone may come out alike on two machines.
QString freeNameBeside(const QString& path, const QString& owner, const char* kind)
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

std::optional<FileKey> fileKey(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileKey { st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
}

std::optional<CopyMaker> copyMaker(const QString& path)
{
    const auto before = fileKey(path);
    if (!before)
        return std::nullopt;
    IncomingDatabase rows;
    CopyMaker maker;
    maker.key = *before;
    maker.unreadable = readIncomingDatabase(path, &rows);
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

namespace {

// Whether the database here holds the rows of the copy at path, its export stamp aside. The change
// stamps alone cannot tell: two PCs' databases changed within one second carry the same one.
bool holdsRowsOf(const QString& path)
{
    IncomingDatabase copy, here;
    if (!readIncomingDatabase(path, &copy).isEmpty() || !readIncomingDatabase(GetDatabasePath(), &here).isEmpty())
        return false;
    for (qsizetype i = 0; i < kParamsColumns.size() && size_t(i) < copy.params.size() && size_t(i) < here.params.size();
         ++i)
        for (const char* stamp : { "LastExport", "LastExportFromPC", "DBversion" })
            if (kParamsColumns[i].compare(QLatin1String(stamp), Qt::CaseInsensitive) == 0)
                copy.params[size_t(i)] = here.params[size_t(i)];
    return copy.families == here.families && copy.identities == here.identities && copy.params == here.params
        && copy.familySequence == here.familySequence;
}

} // namespace

// An export killed after its copy was placed, before this PC's database was stamped: the copy
// waiting there is this PC's own and newer than the stamp, so the stamp is finished from it. A
// database changed otherwise than the copy is not known to be the one exported (one may have been put
// in its place by hand since): the next export asks.
void finishCutStamp(const QString& target, const QString& pcName)
{
    const auto there = copyMaker(target);
    if (!there || !there->unreadable.isEmpty() || there->from != pcName
        || dateOrZero(there->exported) <= dateOrZero(GetDbParam(QStringLiteral("LastExport")))
        || dateOrZero(there->updated) != dateOrZero(GetDbParam(QStringLiteral("LastDbUpdate")))
        || !holdsRowsOf(target))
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
        const auto kept = copyMaker(path);
        const bool readable = kept && kept->unreadable.isEmpty();
        // This PC's own export, kept by another PC's clash: superseded once the database here is that copy or
        // a later one. One newer (an older database was put back here) waits as another PC's would.
        if (readable && kept->from == pcName
            && dateOrZero(kept->exported) <= dateOrZero(GetDbParam(QStringLiteral("LastExport")))) {
            QFile::remove(path);
            continue;
        }
        if (importing && readable && !entryExists(target) && renameNoReplace(path, target))
            continue;
        waiting << path;
    }
    if (!waiting.isEmpty())
        lib_Exclamation(QStringLiteral("A database copy of another PC is kept in the transfer folder and was not "
                                       "imported:@%1@To import it, delete the copy named %2 there once every PC "
                                       "has imported it, then rename the kept copy to that name and run an import; if "
                                       "its families are not wanted, delete it.")
                            .arg(waiting.join(u'\n'), info.fileName()));
}

} // namespace detail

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

} // namespace qv
