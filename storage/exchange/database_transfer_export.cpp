#include "storage/exchange/database_transfer.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/exchange/database_transfer_internal.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace qv {

using namespace detail;

namespace {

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

} // namespace qv
