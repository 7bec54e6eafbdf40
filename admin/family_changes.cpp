#include "admin/family_changes.h"

#include "admin/admin_host.h"
#include "admin/family_delete_journal.h"
#include "admin/family_folders.h"
#include "admin/family_rename_journal.h"
#include "admin/family_rules.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/families/changes.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace qv {

namespace {

const QString kFamilyGone
    = QStringLiteral("This family is no longer in the database (it was changed elsewhere). The list is read again.");

// The target folder when it is an existing absolute folder; "" otherwise, so nothing is joined onto
// the working folder.
QString usableTargetFolder()
{
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    const QFileInfo info(tgtDir);
    return (!tgtDir.isEmpty() && info.isAbsolute() && info.isDir()) ? tgtDir : QString();
}

bool settingIsOne(const char* key)
{
    return lib_Val(Variant(GetIniSetting(QLatin1String(key)))).toDouble() == 1.0;
}

Variant todayDate()
{
    return Variant::date(oleFromDateTime(QDateTime(seam<Clock>().now().date(), QTime(0, 0))));
}

Variant textOrNull(const QString& text)
{
    return text.isEmpty() ? Variant::null() : Variant(text);
}

// A date box for the row: today when empty, none (after a message) when it is not a date.
std::optional<Variant> boxDate(const QString& text, const QString& label)
{
    if (lib_Trim(text).isEmpty())
        return todayDate();
    if (const auto date = readFamilyDateText(text))
        return Variant::date(*date);
    lib_Exclamation(QStringLiteral("The ") + label + QStringLiteral(" '") + text
        + QStringLiteral("' is not a date. Write it as day/month/year, for example 31/12/2026."));
    return std::nullopt;
}

struct Namesake {
    int32_t id;
    QString firstName;
    Variant lastName;
    bool current;
    Variant endDate;
};

std::vector<Namesake> findNamesakes(const std::optional<int32_t>& exceptId, const QString& first, const Variant& last)
{
    // The name columns compare ignoring case.
    QString sql = QStringLiteral("SELECT FamilyID, FirstName, LastName, \"Current\", EndDate FROM tblFamilies"
                                 " WHERE FirstName=?1 AND ");
    sql += last.isNull() ? QStringLiteral("LastName IS NULL") : QStringLiteral("LastName=?2");
    if (exceptId)
        sql += QStringLiteral(" AND FamilyID<>?3");
    sql += QStringLiteral(" ORDER BY FamilyID");
    Statement st = DbConn().prepare(sql);
    st.bind(1, Variant(first));
    if (!last.isNull())
        st.bind(2, last);
    if (exceptId)
        st.bind(3, Variant::int32(*exceptId));
    std::vector<Namesake> out;
    while (st.next()) {
        const Variant lastName = st.value(2);
        out.push_back({ static_cast<int32_t>(st.value(0).toDouble()), st.value(1).displayText(),
            lastName.isText() && !lastName.text().isEmpty() ? lastName : Variant::null(), st.value(3).isTrue(),
            st.value(4).isDate() ? st.value(4) : Variant::null() });
    }
    return out;
}

using FolderMove = FolderRename;

// The folder renames a list of family renames needs on this PC, in order; none (after a message)
// when a new name is taken by a folder that stays. A family name that is no folder name moves nothing.
std::optional<std::vector<FolderMove>> planFolderMoves(const QString& tgtDir, const std::vector<FolderMove>& names)
{
    std::vector<FolderMove> moves;
    if (tgtDir.isEmpty())
        return moves;
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    QSet<QString> vacated;
    QSet<QString> claimed;
    auto present
        = [&](const QString& path) { return claimed.contains(path) || (!vacated.contains(path) && ops.exists(path)); };
    for (const FolderMove& n : names) {
        if (n.from == n.to || !isSingleFolderName(n.from) || !isSingleFolderName(n.to))
            continue;
        const QString from = lib_CombinePath(tgtDir, n.from);
        const QString to = lib_CombinePath(tgtDir, n.to);
        if (!present(from))
            continue;
        if (present(to)) {
            lib_Exclamation(QStringLiteral("The folder '") + n.from + QStringLiteral("' cannot be renamed to '") + n.to
                + QStringLiteral("', because a folder of that name already exists in ") + tgtDir
                + QStringLiteral(". Nothing was saved."));
            return std::nullopt;
        }
        claimed.remove(from);
        vacated.insert(from);
        vacated.remove(to);
        claimed.insert(to);
        moves.push_back({ from, to });
    }
    return moves;
}

void undoMoves(const std::vector<FolderMove>& moves, size_t done)
{
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    for (size_t i = done; i-- > 0;)
        ops.rename(moves[i].to, moves[i].from);
}

// ids: the families a start-up finished a change of. Only their rows are noted as held: a database
// copied here by hand meanwhile must still show to the follow that comes after.
void markDatabaseChanged(const std::optional<std::vector<int32_t>>& ids = std::nullopt)
{
    if (ids)
        noteFamilyRowsHeld(GetAppDataDir(), *ids);
    else
        noteFamiliesHeld(GetAppDataDir());
    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
    WriteFamilyIDsCsv();
}

QString flagAssignments()
{
    QString out;
    for (const char* column : kFamilyFlagColumns)
        out += QStringLiteral(", \"%1\"=?").arg(QLatin1String(column));
    return out;
}

// The row of the edit: updated when stored is given, else added. False when the stored row is gone.
bool writeFamilyRow(Database& db, const FamilyEdit& edit, const std::optional<int32_t>& stored, const QString& first,
    const Variant& last, const QString& parent, const Variant& date)
{
    const bool current = edit.flags[kFlagCurrent];
    const QString dateColumn = current ? QStringLiteral("StartDate") : QStringLiteral("EndDate");
    QString sql;
    if (stored) {
        sql = QStringLiteral("UPDATE tblFamilies SET FirstName=?, LastName=?, Parent=?") + flagAssignments()
            + QStringLiteral(", %1=?").arg(dateColumn) + (current ? QStringLiteral(", EndDate=NULL") : QString())
            + QStringLiteral(" WHERE FamilyID=?");
    } else {
        // A new family: an ID no family here ever had, and an identity of its own.
        reserveFamilyIds(db, highestKnownFamilyId(GetAppDataDir()));
        QString columns = QStringLiteral("FamilyUID, FirstName, LastName, Parent");
        QString marks = QStringLiteral("?, ?, ?, ?");
        for (const char* column : kFamilyFlagColumns) {
            columns += QStringLiteral(", \"%1\"").arg(QLatin1String(column));
            marks += QStringLiteral(", ?");
        }
        sql = QStringLiteral("INSERT INTO tblFamilies (%1, %2) VALUES (%3, ?)").arg(columns, dateColumn, marks);
    }
    Statement st = db.prepare(sql);
    int position = 1;
    if (!stored)
        st.bind(position++, Variant(newFamilyIdentity()));
    st.bind(position++, Variant(first));
    st.bind(position++, last);
    st.bind(position++, textOrNull(parent));
    for (const bool flag : edit.flags)
        st.bind(position++, Variant::boolean(flag));
    st.bind(position++, date);
    if (stored)
        st.bind(position++, Variant::int32(*stored));
    return st.execute() != 0;
}

// The family folders as the undo rows name them: under TgtDir as it is set, also when the folder
// is not on this PC (its copies were made by the other PCs only).
std::vector<UndoTargetEdit> undoEditsFor(const std::vector<FolderMove>& names)
{
    AdminHost* host = adminHost();
    const QString tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    if (!host || tgtDir.isEmpty() || !QFileInfo(tgtDir).isAbsolute())
        return {};
    std::vector<FolderRename> folders;
    for (const FolderMove& n : names)
        if (isSingleFolderName(n.from) && isSingleFolderName(n.to))
            folders.push_back({ lib_CombinePath(tgtDir, n.from), lib_CombinePath(tgtDir, n.to) });
    return host->undoTargetEdits(folders);
}

QByteArray renameBlocks(const FamilyRenameRecord& record)
{
    QByteArray bytes;
    for (const FolderMove& n : record.names)
        if (const auto block = formatBatchBlock(BatchCode::NTD, { n.from, n.to }))
            bytes += *block;
    return bytes;
}

// The "NTD" blocks of the record in one write, so that a kill leaves all of them or none.
void writeRenameBlocks(const FamilyRenameRecord& record)
{
    if (record.batchFile.isEmpty() || record.names.empty())
        return;
    std::vector<std::pair<BatchCode, QStringList>> blocks;
    for (const FolderMove& n : record.names)
        blocks.push_back({ BatchCode::NTD, { n.from, n.to } });
    BatchFileWriter writer;
    if (!writer.open(record.batchFile, GetIniSetting(QStringLiteral("SrcDir")), GetIniSetting(QStringLiteral("TgtDir")))
        || !writer.addAll(blocks))
        lib_Exclamation(QStringLiteral("The renaming of the family folder could not be written to the batch file ")
            + record.batchFile + QStringLiteral("; the other PCs will not rename it."));
}

// Whether the blocks of the record are in its batch file already, as a finished step left them.
bool renameBlocksWritten(const FamilyRenameRecord& record)
{
    const QByteArray blocks = renameBlocks(record);
    QFile file(record.batchFile);
    if (blocks.isEmpty() || !file.open(QIODevice::ReadOnly))
        return blocks.isEmpty();
    const qint64 size = file.size();
    if ((record.batchSize >= 0 && size != record.batchSize + blocks.size()) || size < blocks.size())
        return false;
    file.seek(size - blocks.size());
    return file.read(blocks.size()) == blocks;
}

// Cuts off what a kill left of the blocks, so they are written whole once.
void cutBackBatchFile(const FamilyRenameRecord& record)
{
    const QFileInfo info(record.batchFile);
    if (!info.exists())
        return;
    if (record.batchSize < 0)
        QFile::remove(record.batchFile);
    else if (info.size() > record.batchSize)
        QFile::resize(record.batchFile, record.batchSize);
}

// Copies other PCs make into a folder's old name follow it to the new one.
void logRenames(const FamilyRenameRecord& record)
{
    std::vector<FamilyRenameEntry> entries;
    for (const FamilyRenameRecord::Row& r : record.rows)
        entries.push_back({ r.id, FormatFamilyName(r.oldFirst, r.oldLast.isEmpty() ? Variant() : Variant(r.oldLast)),
            FormatFamilyName(r.newFirst, r.newLast.isEmpty() ? Variant() : Variant(r.newLast)) });
    if (!entries.empty() && !appendFamilyRenames(GetAppDataDir(), entries))
        lib_DebugPrint(QStringLiteral("SaveFamily: \tthe renames could not be recorded in ") + GetAppDataDir(), true,
            GetDebugFilePath());
}

} // namespace

SaveResult SaveFamily(const FamilyEdit& edit)
{
    // The record of every ID this PC held keeps an ID from being given twice: no change without it.
    if (const QString refusal = LocalStore::refusal(GetAppDataDir()); !refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return { SaveOutcome::NotSaved };
    }
    std::optional<int32_t> id;
    std::optional<FamilyRecord> stored;
    if (!edit.familyID.isEmpty()) {
        id = familyIdFromKey(QStringLiteral("K") + edit.familyID);
        if (id)
            stored = ReadFamily(*id);
    }
    // Names as stored pass as they are; what the user typed keeps to the name characters.
    const QString fault = stored ? nameFault(edit.firstName, edit.lastName, stored->FirstName,
                              stored->LastName.isNull() ? QString() : stored->LastName.displayText())
                                 : nameFault(edit.firstName, edit.lastName);
    if (!fault.isEmpty()) {
        lib_Exclamation(fault);
        return { SaveOutcome::NamesRefused };
    }
    const QString parent = lib_Trim(edit.parent);
    for (const QChar c : parent) {
        if (c.unicode() < 32 || c.unicode() == 127) {
            lib_Exclamation(
                QStringLiteral("The parent's name may not hold a tab, a line break or another control character"));
            return { SaveOutcome::NotSaved };
        }
    }
    const bool current = edit.flags[kFlagCurrent];
    const std::optional<Variant> date = current ? boxDate(edit.startDate, QStringLiteral("start date"))
                                                : boxDate(edit.endDate, QStringLiteral("end date"));
    if (!date)
        return { SaveOutcome::NotSaved };

    const QString tgtDir = usableTargetFolder();
    const QString first = lib_Trim(edit.firstName);
    const Variant last = textOrNull(lib_Trim(edit.lastName));

    if (!edit.familyID.isEmpty() && !stored) {
        lib_Exclamation(kFamilyGone);
        return { SaveOutcome::FamilyGone };
    }

    const std::vector<Namesake> namesakes = findNamesakes(id, first, last);
    std::vector<FolderMove> renames; // family names, old and new
    if (!namesakes.empty()) {
        for (const Namesake& n : namesakes) {
            if (n.current) {
                lib_Exclamation(
                    QStringLiteral("Sorry, there is already a current family with that first name/last name"));
                return { SaveOutcome::NotSaved };
            }
        }
        for (const Namesake& n : namesakes)
            renames.push_back({ FormatFamilyName(n.firstName, n.lastName),
                FormatFamilyName(n.firstName, retiredLastName(n.lastName, n.endDate)) });
        if (!lib_Question(QStringLiteral("There is already a family with that first name/last name (listed as "
                                         "non-current).  Do you wish to continue with this name in which case the "
                                         "existing one will be renamed as ")
                    + renames.front().to + QLatin1Char('.'),
                0, true))
            return { SaveOutcome::NotSaved };
    }
    if (stored)
        renames.push_back({ FormatFamilyName(stored->FirstName, stored->LastName), FormatFamilyName(first, last) });

    // A renamed family's folder is renamed with it; with the target folder away (a share not
    // connected) the database would name a folder that is not there when it comes back.
    const bool renamesFolder
        = std::any_of(renames.begin(), renames.end(), [](const FolderMove& r) { return r.from != r.to; });
    if (renamesFolder && tgtDir.isEmpty() && !(settingIsOne("CreateBatchs") && settingIsOne("BatchOnly"))) {
        lib_Exclamation(QStringLiteral("The target folder is not set or cannot be found, so the family's folder "
                                       "cannot be renamed with it. Nothing was saved."));
        return { SaveOutcome::NotSaved };
    }
    const std::optional<std::vector<FolderMove>> moves = planFolderMoves(tgtDir, renames);
    if (!moves)
        return { SaveOutcome::NotSaved };

    // What the step is about to do, kept until it has finished, so a start-up after a kill can
    // finish it or take it back.
    FamilyRenameRecord record;
    std::vector<FolderMove> changed;
    for (const FolderMove& r : renames)
        if (r.from != r.to)
            changed.push_back(r);
    if (!changed.empty()) {
        std::vector<int32_t> ids;
        QStringList folders;
        for (const Namesake& n : namesakes)
            ids.push_back(n.id);
        if (stored)
            ids.push_back(*id);
        for (const FolderMove& r : changed)
            folders << r.from;
        if (AdminHost* host = adminHost();
            host && !host->familiesFree(ids, folders, QStringLiteral("Nothing was saved: ")))
            return { SaveOutcome::NotSaved };
    }
    const bool journal = !changed.empty();
    const QString journalPath = familyRenameJournalPath();
    if (journal) {
        for (const Namesake& n : namesakes)
            record.rows.push_back({ n.id, n.firstName, n.lastName.isNull() ? QString() : n.lastName.text(), n.firstName,
                retiredLastName(n.lastName, n.endDate) });
        if (stored)
            record.rows.push_back(
                { *id, stored->FirstName, stored->LastName.isNull() ? QString() : stored->LastName.text(), first,
                    last.isNull() ? QString() : last.text() });
        record.folders = *moves;
        record.undoEdits = undoEditsFor(changed);
        if (batchFilesOn() && !gstrBatchfile.isEmpty()) {
            record.names = changed;
            record.batchFile = gstrBatchfile;
            record.batchSize = QFileInfo::exists(gstrBatchfile) ? QFileInfo(gstrBatchfile).size() : -1;
        }
        if (!writeFamilyRenameJournal(journalPath, record)) {
            lib_Exclamation(QStringLiteral("The family could not be renamed: ") + journalPath
                + QStringLiteral(" cannot be written. Nothing was saved."));
            return { SaveOutcome::NotSaved };
        }
    }
    const auto dropJournal = [&] {
        if (journal)
            QFile::remove(journalPath);
    };

    Database& db = DbConn();
    std::optional<Transaction> tx;
    int32_t savedId = 0;
    try {
        tx.emplace(db);
        for (const Namesake& n : namesakes)
            db.run(QStringLiteral("UPDATE tblFamilies SET LastName=? WHERE FamilyID=?"),
                { Variant(retiredLastName(n.lastName, n.endDate)), Variant::int32(n.id) });
        if (!writeFamilyRow(db, edit, stored ? id : std::nullopt, first, last, parent, *date)) {
            tx.reset();
            dropJournal();
            lib_Exclamation(kFamilyGone);
            return { SaveOutcome::FamilyGone };
        }
        savedId = stored ? *id : static_cast<int32_t>(db.lastInsertId());
    } catch (...) {
        tx.reset();
        dropJournal();
        throw;
    }

    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    for (size_t i = 0; i < moves->size(); ++i) {
        if (!ops.rename((*moves)[i].from, (*moves)[i].to)) {
            undoMoves(*moves, i);
            tx.reset();
            dropJournal();
            lib_Exclamation(QStringLiteral("The folder '") + (*moves)[i].from
                + QStringLiteral("' could not be renamed to '") + (*moves)[i].to
                + QStringLiteral("' (it may be in use). Nothing was saved."));
            return { SaveOutcome::NotSaved };
        }
    }
    AdminHost* host = adminHost();
    if (host && !host->applyUndoTargetEdits(record.undoEdits, false)) {
        undoMoves(*moves, moves->size());
        tx.reset();
        dropJournal();
        lib_Exclamation(QStringLiteral("The undo file could not be written, so the family was not renamed. Nothing "
                                       "was saved."));
        return { SaveOutcome::NotSaved };
    }
    // The start-up knows a database copied here by hand from the families this PC last noted: noted only
    // after the commit, a full disk would leave the old names there, and a copy holding them again would
    // leave the folders under the new ones. Noted from the uncommitted rows, before the commit.
    if (LocalStore::of(GetAppDataDir()) && !noteFamiliesHeld(GetAppDataDir())) {
        undoMoves(*moves, moves->size());
        if (host)
            host->applyUndoTargetEdits(record.undoEdits, true);
        tx.reset();
        dropJournal();
        lib_Exclamation(QStringLiteral("The family could not be saved: the local store cannot be written (is the disk "
                                       "full?). Nothing was saved."));
        return { SaveOutcome::NotSaved };
    }
    try {
        // Stamped with the row: a kill right after the commit still leaves the change to be exported.
        SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
        tx->commit();
    } catch (...) {
        undoMoves(*moves, moves->size());
        if (host)
            host->applyUndoTargetEdits(record.undoEdits, true);
        tx.reset();
        dropJournal();
        throw;
    }

    // The other PCs rename their folders too, whether or not this PC has them.
    writeRenameBlocks(record);
    logRenames(record);
    markDatabaseChanged();
    dropJournal();
    return { SaveOutcome::Saved, savedId };
}

void RecoverFamilyRename(const std::function<bool(const std::vector<UndoTargetEdit>&, bool)>& undoFile)
{
    const QString path = familyRenameJournalPath();
    QString why;
    const std::optional<FamilyRenameRecord> record = readFamilyRenameJournal(path, &why);
    if (!record) {
        if (why.isEmpty())
            return;
        const QString aside = path + QStringLiteral(".unreadable");
        const bool moved = renameNoReplace(path, aside);
        lib_Exclamation(QStringLiteral("The record of a family rename that did not finish, ") + path
            + QStringLiteral(", cannot be read (") + why + QStringLiteral(")")
            + (moved ? QStringLiteral("; it was moved to ") + aside : QString())
            + QStringLiteral(". Check the family folders in the target folder against the Families window."));
        return;
    }
    // The rows change in one transaction: the first tells whether it was committed.
    bool committed = false;
    if (!record->rows.empty()) {
        const FamilyRenameRecord::Row& row = record->rows.front();
        if (const std::optional<FamilyRecord> now = ReadFamily(row.id))
            committed = now->FirstName == row.newFirst
                && (now->LastName.isNull() ? QString() : now->LastName.displayText()) == row.newLast;
    }
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    bool undosOk = true;
    if (committed) {
        for (const FolderRename& f : record->folders)
            if (ops.exists(f.from) && !ops.exists(f.to))
                ops.rename(f.from, f.to);
        logRenames(*record);
        undosOk = !undoFile || undoFile(record->undoEdits, false);
        if (!record->batchFile.isEmpty() && !renameBlocksWritten(*record)) {
            cutBackBatchFile(*record);
            writeRenameBlocks(*record);
        }
        std::vector<int32_t> ids;
        for (const FamilyRenameRecord::Row& row : record->rows)
            ids.push_back(row.id);
        markDatabaseChanged(ids);
    } else {
        for (size_t i = record->folders.size(); i-- > 0;) {
            const FolderRename& f = record->folders[i];
            if (ops.exists(f.to) && !ops.exists(f.from))
                ops.rename(f.to, f.from);
        }
        undosOk = !undoFile || undoFile(record->undoEdits, true);
        cutBackBatchFile(*record);
        // A transaction killed before its journal was complete leaves a journal SQLite ignores
        // (the database was not touched) and would keep out a database import: a write clears it.
        if (QFileInfo::exists(GetDatabasePath() + QStringLiteral("-journal"))) {
            Database& db = DbConn();
            Statement version = db.prepare(QStringLiteral("PRAGMA user_version"));
            const qint64 value = version.next() ? qint64(version.value(0).toDouble()) : 0;
            db.exec(QStringLiteral("PRAGMA user_version=%1").arg(value));
        }
    }
    QStringList what;
    for (const FolderRename& n : record->names.empty() ? record->folders : record->names)
        what << QFileInfo(n.from).fileName() + QStringLiteral(" -> ") + QFileInfo(n.to).fileName();
    lib_DebugPrint(QStringLiteral("RecoverFamilyRename: \t")
            + (committed ? QStringLiteral("finished ") : QStringLiteral("taken back "))
            + what.join(QStringLiteral(", ")) + (undosOk ? QString() : QStringLiteral(" (undo file not changed)")),
        true, GetDebugFilePath());
    QFile::remove(path);
}

namespace {
// Whether the delete's block is still to be written to its batch file. A block of its own that ends the
// file (perhaps cut short by a kill) is cut back and written again; one followed by later blocks is
// whole. Blocks this PC wrote after a failed write of it (a full disk) stay.
bool deleteBlockMissing(const FamilyDeleteRecord& record)
{
    QFile file(record.batchFile);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    file.close();
    qint64 from = record.batchSize;
    if (from < 0) {
        // The delete began the file: its blocks start after the header's three lines.
        from = 0;
        for (int n = 0; n < 3; ++n) {
            const qsizetype end = bytes.indexOf('\n', from);
            if (end < 0) {
                QFile::remove(record.batchFile);
                return true;
            }
            from = end + 1;
        }
    }
    const QStringList lines = splitBatchLines(bytes.mid(from));
    if (lines.isEmpty() || batchCodeFromLine(lines.front()) != BatchCode::DTD)
        return true;
    qsizetype after = 2; // past the code and the name: the family lines belong to the block
    while (after < lines.size() && lines[after].startsWith(QLatin1String("Family\t")))
        ++after;
    if (after < lines.size())
        return lines.value(1) != record.name;
    QFile::resize(record.batchFile, from);
    return true;
}

// The row, its batch block and the database's stamp; again after a kill, its block then written whole once.
void finishFamilyDelete(const FamilyDeleteRecord& record, bool leftByEarlierRun)
{
    if (ReadFamily(record.id)) {
        // The record keeps the family's name and identity, for the delete's batch block and for good.
        noteKnownFamilies(GetAppDataDir(), databaseFamilies(DbConn()));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID=?"), { Variant::int32(record.id) });
    }
    const bool blockMissing = !record.batchFile.isEmpty() && deleteBlockMissing(record);
    // Another PC's database exported before it took the delete does not bring the family back.
    if (const std::vector<KnownFamily> known = knownFamiliesWithIds(GetAppDataDir(), { record.id }); !known.empty())
        noteDeletedFamily(GetAppDataDir(), { record.id, known.back().identity, record.name });
    // Into the batch file the delete began in: at a start-up the current one is not chosen yet.
    if (blockMissing) {
        BatchFileWriter writer;
        QString why;
        bool written = false;
        try {
            written = writer.open(record.batchFile, GetIniSetting(QStringLiteral("SrcDir")),
                          GetIniSetting(QStringLiteral("TgtDir")))
                && writer.add(BatchCode::DTD, { record.name });
        } catch (const AppError& e) {
            why = QStringLiteral(" (") + e.description() + u')';
        }
        if (!written)
            lib_Exclamation(QStringLiteral("The delete of the family folder could not be written to the batch file ")
                + record.batchFile + why + QStringLiteral("; the other PCs will not delete it."));
    }
    markDatabaseChanged(leftByEarlierRun ? std::optional(std::vector<int32_t> { record.id }) : std::nullopt);
}
} // namespace

DeleteOutcome DeleteFamily(int32_t familyID, const std::function<bool()>& confirm)
{
    if (const QString refusal = LocalStore::refusal(GetAppDataDir()); !refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return DeleteOutcome::NotDeleted;
    }
    const QString tgtDir = usableTargetFolder();
    // A PC that only writes batch files may have no target folder at all: the other PCs remove theirs.
    if (tgtDir.isEmpty() && !(settingIsOne("CreateBatchs") && settingIsOne("BatchOnly"))) {
        lib_Exclamation(QStringLiteral("The target folder is not set or cannot be found, so the family's folder "
                                       "cannot be deleted with it. Nothing was deleted."));
        return DeleteOutcome::NotDeleted;
    }
    if (!confirm())
        return DeleteOutcome::NotDeleted;
    // A delete that waits for the target folder is finished first, or keeps its record.
    if (QFileInfo::exists(familyDeleteJournalPath())) {
        RecoverFamilyDelete();
        if (QFileInfo::exists(familyDeleteJournalPath()))
            return DeleteOutcome::NotDeleted;
    }
    const std::optional<FamilyRecord> stored = ReadFamily(familyID);
    if (!stored) {
        lib_Exclamation(kFamilyGone);
        return DeleteOutcome::FamilyGone;
    }
    const QString name = FormatFamilyName(stored->FirstName, stored->LastName);
    if (AdminHost* host = adminHost();
        host && !host->familiesFree({ familyID }, { name }, QStringLiteral("Nothing was deleted: ")))
        return DeleteOutcome::NotDeleted;
    if (!isSingleFolderName(name)) {
        if (!lib_Question(QStringLiteral("The family name '") + name
                    + QStringLiteral("' cannot be a folder name, so no folder was removed. Delete the family from the "
                                     "database anyway?"),
                0, false))
            return DeleteOutcome::NotDeleted;
    }
    // Kept until the delete has finished, so that a start-up after a kill finishes it.
    FamilyDeleteRecord record { familyID, name, QString(), QString(), -1 };
    if (isSingleFolderName(name) && !tgtDir.isEmpty())
        record.folder = lib_CombinePath(tgtDir, name);
    if (settingIsOne("CreateBatchs") && !gstrBatchfile.isEmpty()) {
        record.batchFile = gstrBatchfile;
        record.batchSize = QFileInfo::exists(gstrBatchfile) ? QFileInfo(gstrBatchfile).size() : -1;
    }
    // The delete's batch block names the family from the record of known families: a record that
    // cannot be read stops the delete before anything is done.
    if (!record.batchFile.isEmpty()) {
        try {
            knownFamilyNamed(GetAppDataDir(), name);
        } catch (const AppError& e) {
            lib_Exclamation(QStringLiteral("The local record of the families could not be read (") + e.description()
                + QStringLiteral("). Nothing was deleted.\n") + knownFamiliesPath(GetAppDataDir()));
            return DeleteOutcome::NotDeleted;
        }
    }
    const QString journal = familyDeleteJournalPath();
    if (!writeFamilyDeleteJournal(journal, record)) {
        lib_Exclamation(QStringLiteral("The record of the delete could not be written in ") + journal
            + QStringLiteral(" (is the disk full?). Nothing was deleted."));
        return DeleteOutcome::NotDeleted;
    }
    // The row goes in a transaction that is committed once the folder went: a database that cannot
    // be written (a full disk) leaves everything as it was.
    std::optional<Transaction> rowGone;
    try {
        rowGone.emplace(DbConn());
        // The record keeps the family's name and identity, for the delete's batch block and for good.
        noteKnownFamilies(GetAppDataDir(), databaseFamilies(DbConn()));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID=?"), { Variant::int32(familyID) });
    } catch (const AppError& e) {
        rowGone.reset();
        QFile::remove(journal);
        lib_Exclamation(QStringLiteral("The family could not be deleted from the database (") + e.description()
            + QStringLiteral("). Nothing was deleted."));
        return DeleteOutcome::NotDeleted;
    }
    if (!record.folder.isEmpty()) {
        const QString folder = record.folder;
        FamilyFolderOps& ops = seam<FamilyFolderOps>();
        if (ops.exists(folder) && !ops.remove(folder)) {
            if (!lib_Question(QStringLiteral("The folder '") + folder
                        + QStringLiteral("' could not be removed. Delete the family from the database anyway and leave "
                                         "its folder as it is?"),
                    0, false)) {
                rowGone.reset();
                QFile::remove(journal);
                return DeleteOutcome::NotDeleted;
            }
        }
        // The folder is dealt with: a start-up after a kill finishes the rest without the target folder.
        FamilyDeleteRecord rest = record;
        rest.folder.clear();
        writeFamilyDeleteJournal(journal, rest);
    }
    try {
        rowGone->commit();
    } catch (const AppError& e) {
        // The folder is in the Trash: the record stays, and the next start-up finishes the delete.
        lib_Exclamation(QStringLiteral("The family's folder went to the Trash, but the database could not be changed (")
            + e.description() + QStringLiteral("). The delete is finished when the program starts next: ") + name);
        return DeleteOutcome::NotDeleted;
    }
    finishFamilyDelete(record, false);
    QFile::remove(journal);
    return DeleteOutcome::Deleted;
}

void RecoverFamilyDelete()
{
    const QString path = familyDeleteJournalPath();
    QString why;
    const std::optional<FamilyDeleteRecord> record = readFamilyDeleteJournal(path, &why);
    if (!record) {
        if (why.isEmpty())
            return;
        const QString aside = path + QStringLiteral(".unreadable");
        const bool moved = renameNoReplace(path, aside);
        lib_Exclamation(QStringLiteral("The record of a family delete that did not finish, ") + path
            + QStringLiteral(", cannot be read (") + why + QStringLiteral(")")
            + (moved ? QStringLiteral("; it was moved to ") + aside : QString())
            + QStringLiteral(". Check the family folders in the target folder against the Families window."));
        return;
    }
    const std::optional<FamilyRecord> row = ReadFamily(record->id);
    // Renamed since, or its ID given to another child by a database taken while the delete waited.
    if (row && FormatFamilyName(row->FirstName, row->LastName) != record->name) {
        QFile::remove(path);
        lib_Exclamation(QStringLiteral("The delete of the family ") + record->name
            + QStringLiteral(", which an earlier run of the program did not finish, was given up: the families "
                             "database names that family otherwise now. Delete it again if it should go."));
        return;
    }
    // With the target folder away (a share not connected) its folder would stay behind with no family:
    // the family stays, and the delete waits for a start-up that finds the target folder.
    if (row && !record->folder.isEmpty() && !QFileInfo(QFileInfo(record->folder).absolutePath()).isDir()) {
        lib_DebugPrint(QStringLiteral("RecoverFamilyDelete: \twaits for the target folder, ") + record->name, true,
            GetDebugFilePath());
        lib_Exclamation(QStringLiteral("The last run of the program ended while it deleted a family, and the target "
                                       "folder cannot be found now (a share not connected?). The family stays, with "
                                       "its folder if the delete had not reached it, until the target folder is there "
                                       "again; it is deleted at the next start, export or import after that: ")
            + record->name);
        return;
    }
    FamilyFolderOps& ops = seam<FamilyFolderOps>();
    if (!record->folder.isEmpty() && ops.exists(record->folder))
        ops.remove(record->folder);
    finishFamilyDelete(*record, true);
    lib_DebugPrint(QStringLiteral("RecoverFamilyDelete: \tfinished ") + record->name, true, GetDebugFilePath());
    lib_Information(QStringLiteral("The last run of the program ended while it deleted the family ") + record->name
            + QStringLiteral(". The delete was finished now."),
        3);
    QFile::remove(path);
}

void FinishWaitingFamilyDelete()
{
    QString why;
    const std::optional<FamilyDeleteRecord> record = readFamilyDeleteJournal(familyDeleteJournalPath(), &why);
    if (record && !record->folder.isEmpty() && QFileInfo(QFileInfo(record->folder).absolutePath()).isDir())
        RecoverFamilyDelete();
}

void KeepDeletedFamiliesDeleted()
{
    // A full disk at the start leaves the store unwritable, and so unusable, but still readable.
    QString unread;
    const std::optional<std::vector<KnownFamily>> deleted = readDeletedFamiliesAsTheyAre(GetAppDataDir(), &unread);
    if (!deleted) {
        if (QFileInfo::exists(QDir(GetAppDataDir()).filePath(LocalStore::fileName())))
            lib_Exclamation(QStringLiteral("The families deleted on this PC cannot be read from the record of its "
                                           "exchange (")
                + unread
                + QStringLiteral("). A families database copied here by hand may name some of them again until the "
                                 "program starts with the record readable, which deletes them."));
        return;
    }
    const std::vector<KnownFamily>& gone = *deleted;
    // With the target folder away, whether a folder came back with the database cannot be told.
    const QString tgtDir = usableTargetFolder();
    if (gone.empty() || tgtDir.isEmpty())
        return;
    std::vector<KnownFamily> drop;
    for (const KnownFamily& f : databaseFamilies(DbConn())) {
        const bool deletedHere
            = std::any_of(gone.begin(), gone.end(), [&](const KnownFamily& g) { return g.identity == f.identity; });
        // A family copied back with its folder is the user's to keep.
        if (deletedHere && !(isSingleFolderName(f.name) && QFileInfo(lib_CombinePath(tgtDir, f.name)).exists()))
            drop.push_back(f);
    }
    if (drop.empty())
        return;
    QStringList names;
    try {
        Transaction rows(DbConn());
        for (const KnownFamily& f : drop) {
            DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID=?"), { Variant::int32(f.id) });
            names << f.name;
        }
        rows.commit();
        // However close the clocks, the next export sends this database to the other PCs.
        SetDbParam(QStringLiteral("LastExport"), Variant());
        markDatabaseChanged();
    } catch (const AppError& e) {
        // A full disk at the start: the user learns which families stay for now, and the next start drops them.
        QStringList kept;
        for (const KnownFamily& f : drop)
            kept << f.name;
        lib_DebugPrint(QStringLiteral("KeepDeletedFamiliesDeleted: \tnot changed, ") + e.description(), true,
            GetDebugFilePath());
        lib_Exclamation(QStringLiteral("The families database names families deleted on this PC, whose folders are "
                                       "gone from the target folder (was a database copied here by hand?), and it "
                                       "cannot be changed now (")
            + e.description() + QStringLiteral("). They are deleted when the program starts next: ")
            + kept.join(u", "));
        return;
    }
    lib_DebugPrint(QStringLiteral("KeepDeletedFamiliesDeleted: 	") + names.join(u", "), true, GetDebugFilePath());
    lib_Exclamation(QStringLiteral("The families database names families deleted on this PC, whose folders are gone "
                                   "from the target folder (was a database copied here by hand?). They stay "
                                   "deleted: ")
        + names.join(u", "));
}

} // namespace qv
