#include "storage/exchange/database_transfer.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/ole_date.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/exchange/database_transfer_internal.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/replay/family.h"
#include "storage/replay/held.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace qv {

using namespace detail;

namespace {

QString s_importNote;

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

bool hasJournal(const QString& path)
{
    return QFileInfo::exists(path + QStringLiteral("-journal")) || QFileInfo::exists(path + QStringLiteral("-wal"));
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

// The families of the incoming copy that this PC deleted: they stay deleted. Their names, for the
// closing box: the name here, and the other PC's where it differs ("Dan Davis here, Danny Davis on pcB").
QStringList dropFamiliesDeletedHere(IncomingDatabase* rows, const QString& otherPc)
{
    const std::vector<KnownFamily> gone = readDeletedFamilies(GetAppDataDir());
    const std::vector<FamilyNameRow> there = copyFamilyNames(*rows);
    QStringList names;
    for (size_t i = rows->families.size(); i-- > 0;) {
        const QString identity = i < rows->identities.size() ? rows->identities[i] : QString();
        const auto it = std::find_if(gone.begin(), gone.end(),
            [&](const KnownFamily& k) { return !identity.isEmpty() && k.identity == identity; });
        if (it == gone.end())
            continue;
        const auto theirs = std::find_if(
            there.begin(), there.end(), [&](const FamilyNameRow& f) { return f.identity == identity; });
        if (theirs != there.end() && theirs->name() != it->name)
            names.prepend(it->name + QStringLiteral(" here, ") + theirs->name() + QStringLiteral(" on ") + otherPc);
        else
            names.prepend(it->name);
        rows->families.erase(rows->families.begin() + qsizetype(i));
        if (i < rows->identities.size())
            rows->identities.erase(rows->identities.begin() + qsizetype(i));
    }
    return names;
}

// What the closing box of an import that replaced the database is to say, kept in the local store until the
// box was shown: an import cut short after its swap says it at the next start.
const QString kImportNoteKey = QStringLiteral("database import note");

} // namespace

namespace detail {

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

} // namespace detail

QString importedDatabaseNote()
{
    return s_importNote;
}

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
    // A taken mark of this PC cut short while it was written, whichever command took the copy.
    removeOrphanMarks(QFileInfo(source).absolutePath(), pcName);
    removeOwnReceipt(source, pcName);
    finishCutStamp(source, pcName);
    // The shared copy never leaves its name: an import cut short leaves it waiting for every PC as before.
    // Its rows are read whole into memory, and what is imported is that one copy even when another PC
    // replaces it meanwhile; the taken mark names the version read.
    const QFileInfo sourceInfo(source);
    const QString taken
        = sourceInfo.absolutePath() + QStringLiteral("/.") + sourceInfo.fileName() + QStringLiteral(".taken-") + pcName;
    settleKeptCopies(source, pcName, true);
    if (entryExists(taken))
        putBackTaken(taken, source); // left by an import of an earlier build cut short
    IncomingDatabase rows;
    QString reason;
    for (int attempt = 0;; ++attempt) {
        const auto key = fileKey(source);
        if (!key)
            return false;
        rows = {};
        reason = readIncomingDatabase(source, &rows);
        if (fileKey(source) == key)
            break;
        if (attempt == 2)
            return false; // replaced again and again while read: the next import takes it
    }
    if (!reason.isEmpty()) {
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
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Taken);

    const QString otherPc = textOrEmpty(incomingParam(rows, QStringLiteral("LastExportFromPC")));
    // The deletes left this PC with its last export when nothing changed here since; a copy made after
    // that export kept the families on purpose.
    const bool keptThere = textOrEmpty(GetDbParam(QStringLiteral("LastExportFromPC"))) == pcName
        && !localChangedSinceExport()
        && dateOrZero(incomingParam(rows, QStringLiteral("LastExport")))
            > dateOrZero(GetDbParam(QStringLiteral("LastExport")));
    const QStringList stayDeleted
        = dropFamiliesDeletedHere(&rows, otherPc.isEmpty() ? QStringLiteral("the other PC") : otherPc);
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
        lib_Exclamation(QStringLiteral("The families database of the other PC was not imported: it changes families "
                                       "whose folders are in the target folder %1, which is not there now. It waits "
                                       "in the transfer folder until the folder is back.")
                            .arg(tgt));
        return false;
    }
    const bool changedHere = localChangedSinceExport();
    const bool asked = changedHere || changes.risky();
    if (asked) {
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
            // Its families are not wanted here: the batch files of that PC that wait for one of them wait no more.
            noteDatabaseCame(GetAppDataDir(), otherPc,
                dateTimeFromOle(dateOrZero(incomingParam(rows, QStringLiteral("LastExport")))));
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
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, written));
        return false;
    }

    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Written);
    // The families that go with the local database stay known here: their IDs are never given again.
    if (!noteKnownFamilies(GetAppDataDir(), databaseFamilies(DbConn()))) {
        QFile::remove(fresh);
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
        lib_Exclamation(QStringLiteral("The database could not be replaced:@%1@%2").arg(local, failure));
        return false;
    }
    seam<DatabaseExportSteps>().reached(DatabaseExportSteps::Replaced);
    // The batch files of that PC closed before this export wait no more for families it lacks.
    noteDatabaseCame(GetAppDataDir(), otherPc,
        dateTimeFromOle(dateOrZero(incomingParam(rows, QStringLiteral("LastExport")))));
    const FoldersFollowed followed = followFamilies(before, after, changes, waiting);
    s_importNote = followed.note;
    // Families that go unasked are named: the other PC may have kept deleted one that this PC kept on purpose.
    QStringList went;
    for (const FamilyChange& c : changes.changes)
        if (c.kind == FamilyChange::Kind::Goes)
            went << c.from;
    if (!asked && !went.isEmpty())
        s_importNote += (s_importNote.isEmpty() ? QString() : QStringLiteral("\n"))
            + QStringLiteral("These families of this PC are not in the database of %1 and went with it: %2")
                  .arg(otherPc.isEmpty() ? QStringLiteral("the other PC") : otherPc, went.join(u", "));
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
        const QString other = otherPc.isEmpty() ? QStringLiteral("the other PC") : otherPc;
        s_importNote += (s_importNote.isEmpty() ? QString() : QStringLiteral("\n"))
            + (keptThere ? QStringLiteral("Families deleted on this PC stay deleted (%1 kept them on purpose after "
                                          "it took the delete): %2. The two PCs now differ in them: the next export "
                                          "takes the delete to %1 again, and its import names them.")
                               .arg(other, stayDeleted.join(u", "))
                         : QStringLiteral("Families deleted on this PC stay deleted (the other PC's copy was made "
                                          "before it took the delete): ")
                    + stayDeleted.join(u", "));
    }
    // From here a start-up takes this database as the one this PC holds (until then it does the above again),
    // and tells what this import did if its closing box was not shown.
    keepImportNote(s_importNote);
    // A follow cut short by the local store is done again from the families this PC held before.
    if (followed.unfinished)
        setFollowWaiting(GetAppDataDir(), true);
    else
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
    return true;
}

} // namespace qv
