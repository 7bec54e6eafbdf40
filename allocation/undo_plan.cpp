/*
 * Undoes one level of saved rows in two passes. The first works out for each photo where it is,
 * which name it gets and which copies go or stay, checked against the other undo levels and other
 * PCs' saves, and journals the result. The second takes the photos one by one through rename, copy
 * removal, batch blocks and the hand-over of filings. The two passes share the record's photos and
 * a parallel work list; the same index is the photo number in the journal calls. The level's rows
 * are deleted after the last photo, and what becomes of the journal is settled after that.
 */
#include "allocation/undo_plan.h"

#include "allocation/save_plan.h"
#include "allocation/undo_holders.h"
#include "allocation/undo_journal.h"
#include "allocation/undos.h"
#include "foundation/conversion.h"
#include "foundation/message_box.h"
#include "foundation/value_format.h"
#include "platform/file_system.h"
#include "platform/seam.h"
#include "platform/variant.h"
#include "storage/batch/file.h"
#include "storage/exchange/portable_copy.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "storage/progress_protocol.h"
#include "storage/replay/units.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace qv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The family folder a row's copy is in, as the user knows the family.
QString familyFolderOf(const QString& tgtDir, const UndoItem& row)
{
    // With tgtDir /out, a copy at /out/Bo Lee/a.jpg gives "Bo Lee/a.jpg", and its first part is
    // the folder name. A copy outside tgtDir gives a path that starts with "..", which names no
    // family folder, so the family number is used instead.
    const QString below = QDir(tgtDir).relativeFilePath(row.TgtPathfile);
    return row.TgtPathfile.isEmpty() || below.startsWith(QLatin1String(".."))
        ? QStringLiteral("family %1").arg(row.FamilyID)
        : below.section(u'/', 0, 0);
}

QString setting(const char* key)
{
    return GetIniSetting(QLatin1String(key));
}

} // namespace

UndoSettings readUndoSettings()
{
    UndoSettings s;
    s.SrcDir = setting("SrcDir");
    s.TgtDir = setting("TgtDir");
    s.CreateBatchs = batchFilesOn(setting("CreateBatchs"));
    s.BatchOnly = lib_Val(Variant(setting("BatchOnly"))).isTrue();
    s.PortableCopy = gblnPortableCopy;
    // Needs both flags set above; otherwise PortCopyOrigCopyDir stays empty, and execute then
    // takes each photo from its current path.
    if (s.PortableCopy && s.CreateBatchs)
        s.PortCopyOrigCopyDir = GetPortCopyOrigCopyDir();
    s.journalPath = undoJournalPath();
    s.ResizeExclFam = static_cast<qint32>(lib_Val(Variant(setting("ResizeExclFam"))).toDouble());
    return s;
}

// The settings are held by value, so a change made after construction does not reach execute.
// gstrBatchfile, by contrast, is read while execute runs.
UndoPlan::UndoPlan(UndoSettings settings, std::function<QString(qint16 row)> currentPath)
    : m_S(std::move(settings))
    , m_CurrentPath(std::move(currentPath))
{
}

QString UndoPlan::clearedText(const Outcome& outcome)
{
    const auto files = [](qint32 n) {
        return QString::number(n) + ' ' + lib_FormatValue(2, Variant(n), Variant(QStringLiteral("target file")));
    };
    // The first count is written even when it is 0, the other two when they are above 0. With 3
    // handled, 1 not found and 0 stuck, the text has two parts joined by a comma.
    QString text = files(outcome.copiesHandled) + QStringLiteral(" cleared/undone");
    if (outcome.copiesNotFound > 0)
        text += QStringLiteral(", ") + files(outcome.copiesNotFound) + QStringLiteral(" not found");
    if (outcome.copiesStuck > 0)
        text += QStringLiteral(", ") + files(outcome.copiesStuck) + QStringLiteral(" could not be removed");
    for (const QString& kept : outcome.keptFiled)
        text += QStringLiteral(". ") + kept;
    return text;
}

UndoPlan::Outcome UndoPlan::execute(clsUndos& undos, qint16 level, const Callbacks& callbacks)
{
    Outcome out;
    const qint16 lower = undos.LevelIndexLower(level);
    const qint16 upper = undos.LevelIndexUpper(level);
    // Copied out of undos, because the work list below keeps pointers to these elements. The
    // vector must not grow or shrink after this loop.
    std::vector<UndoItem> rows;
    if (lower != 0 && undos.ItemUndoLevel(lower) == level)
        for (qint16 r = lower; r <= upper; ++r)
            rows.push_back(undos.item(r));

    BatchFileWriter batch;
    // Opened before any photo is touched, so that a failure leaves everything as it was. An empty
    // name counts as a failure, and a level without rows needs no batch file.
    if (m_S.CreateBatchs && !rows.empty()
        && (gstrBatchfile.isEmpty() || !batch.open(gstrBatchfile, m_S.SrcDir, m_S.TgtDir))) {
        lib_Exclamation(QStringLiteral("Nothing was undone: the batch file ") + gstrBatchfile
            + QStringLiteral(" cannot be opened."));
        return out;
    }
    out.started = true;

    // What newer levels recorded: their photos and copies are theirs to undo. A copy an older level
    // recorded for another photo stays that photo's.
    QSet<QString> newerTargets, newerPhotos;
    QHash<QString, QSet<QString>> olderOwners; // copy -> tag-free paths of the photos that recorded it
    QSet<qint16> newerRows;
    for (qint16 r = 1; r <= undos.UndoTop(); ++r) {
        const UndoItem& row = undos.item(r);
        // When level 2 is undone, rows of level 1 go into olderOwners, rows of level 2 into none
        // of the sets and rows of level 3 into the newer ones.
        if (row.UndoLevel < level && !row.TgtPathfile.isEmpty())
            olderOwners[row.TgtPathfile].insert(RemoveFamIDs(row.SrcPathfile));
        if (row.UndoLevel <= level)
            continue;
        if (!row.TgtPathfile.isEmpty())
            newerTargets.insert(row.TgtPathfile);
        // A newer save of the same photo is recognised by its tag-free path or by its
        // SrcFilesIndex; either match sets newerOwns below.
        newerPhotos.insert(RemoveFamIDs(row.SrcPathfile));
        newerRows.insert(row.SrcFilesIndex);
    }

    SaveFiles& files = seam<SaveFiles>();
    const bool portable = m_S.PortableCopy && m_S.CreateBatchs;
    // Every photo's work is worked out and journalled before the first step.
    struct PhotoWork {
        // A half-open range into rows: begin is the photo's first row, end is one past its last.
        size_t begin = 0, end = 0;
        std::vector<const UndoItem*> copies;
        QList<qint32> keptFamilies; // filed still for other PCs' saves
        QStringList keptLines; // what the result says of them
    };
    // Without a journal path there is no data folder either, and the lookup of other PCs' filings
    // is skipped.
    const QString dataDir = m_S.journalPath.isEmpty() ? QString() : QFileInfo(m_S.journalPath).absolutePath();
    std::vector<PhotoWork> works;
    UndoRecord record;
    record.srcDir = m_S.SrcDir;
    record.tgtDir = m_S.TgtDir;
    record.batchFile = m_S.CreateBatchs ? gstrBatchfile : QString();
    record.undoFile = undos.filePath();
    record.localCopies = m_S.localCopies();
    record.level = level;
    for (size_t i = 0; i < rows.size();) {
        PhotoWork w { i, i + 1, {}, {}, {} };
        // Relies on a photo's rows standing next to each other. SrcFilesIndex values 4, 4, 7 give
        // the ranges 0 to 2 and 2 to 3, so two photos.
        while (w.end < rows.size() && rows[w.end].SrcFilesIndex == rows[i].SrcFilesIndex)
            ++w.end;
        UndoRecord::Photo p;
        p.rowSource = rows[i].SrcPathfile;
        p.current = m_CurrentPath(rows[i].SrcFilesIndex);
        p.back = RemoveFamIDs(p.current);
        p.newerOwns = newerRows.contains(rows[i].SrcFilesIndex) || newerPhotos.contains(p.back);
        p.from = portable ? portableAllocatedPath(m_S.PortCopyOrigCopyDir, m_S.SrcDir,
                     QFileInfo(rows[i].SrcPathfile).absolutePath(), rows[i].Filename)
                          : p.current;
        // True when an older level recorded the target for a photo other than this one. When a.jpg
        // is undone, owners {a.jpg} give false and the copy may go; {b.jpg} or {a.jpg, b.jpg} give
        // true and it stays.
        const auto anotherPhotos = [&](const QString& target) {
            const auto owners = olderOwners.constFind(target);
            return owners != olderOwners.cend() && (owners->size() > 1 || !owners->contains(p.back));
        };
        // What another PC's save holds here too stays filed: its tag and its copy.
        QList<qint32> ids;
        for (size_t k = w.begin; k < w.end; ++k)
            if (rows[k].FamilyID != kPrivacyFamilyID)
                ids << rows[k].FamilyID;
        const bool here = fs::kindOf(p.current) == fs::Kind::File;
        // An empty map means that no other PC holds the photo, nullopt that this could not be
        // found out. The two must stay apart, since nullopt calls off the whole undo.
        const std::optional<QMap<qint32, QStringList>> held = portable || !here || dataDir.isEmpty()
            ? std::optional<QMap<qint32, QStringList>>(QMap<qint32, QStringList>())
            : familiesHeldByOthers(dataDir, m_S.SrcDir, p.back, ids, [&] { return identityOfFile(p.current); });
        if (!held) {
            lib_Exclamation(QStringLiteral("Nothing was undone: the local store in ") + dataDir
                + QStringLiteral(" cannot be read."));
            // started was set to true above and must be taken back on each early return from here
            // on. No file has been renamed or removed yet.
            out.started = false;
            return out;
        }
        p.here = p.back;
        if (!held->isEmpty() && !p.newerOwns) {
            // Starts with every tag in the name and takes out those still held; what remains is
            // stripped. With tags 3 and 5 and family 5 held elsewhere, off is {3} and the photo
            // keeps tag 5.
            QList<qint32> off = allocationTagIds(QFileInfo(p.current).fileName());
            for (const qint32 id : held->keys())
                off.removeAll(id);
            p.here = QFileInfo(p.current).dir().filePath(withoutTagIds(QFileInfo(p.current).fileName(), off));
            w.keptFamilies = held->keys();
            for (size_t k = w.begin; k < w.end; ++k)
                if (held->contains(rows[k].FamilyID))
                    w.keptLines << QFileInfo(p.back).fileName() + QStringLiteral(" stays filed to ")
                            + familyFolderOf(m_S.TgtDir, rows[k]) + QStringLiteral(": ")
                            + held->value(rows[k].FamilyID).join(QStringLiteral(", "))
                            + QStringLiteral(" filed it so too");
        }
        // A row is either left alone (no target, the privacy family, or a copy that belongs to
        // another level), listed as kept for another PC, or listed for removal.
        for (size_t k = w.begin; k < w.end; ++k)
            if (rows[k].TgtPathfile.isEmpty() || rows[k].FamilyID == kPrivacyFamilyID
                || newerTargets.contains(rows[k].TgtPathfile) || anotherPhotos(rows[k].TgtPathfile)) {
                continue;
            } else if (held->contains(rows[k].FamilyID)) {
                p.kept << rows[k].TgtPathfile;
            } else {
                w.copies.push_back(&rows[k]);
                // The size before the append is the index this copy is about to get, so this and
                // the identity entry must come before p.copies grows. The third copy is entered
                // under 2.
                if (!m_S.localCopies() && m_S.localCopy(rows[k].FamilyID))
                    p.onThisPc << int(p.copies.size());
                if (const auto copied = identityFromLine(rows[k].Photo))
                    p.copied.insert(int(p.copies.size()), *copied);
                p.copies << rows[k].TgtPathfile;
            }
        record.photos.push_back(std::move(p));
        works.push_back(std::move(w));
        // Read from the stored element because w has been moved from.
        i = works.back().end;
    }
    // Copies out of reach (a share not mounted) are never counted as gone: nothing is done.
    const auto localCopiesOf = [&](const PhotoWork& w) {
        return std::any_of(
            w.copies.cbegin(), w.copies.cend(), [&](const UndoItem* c) { return m_S.localCopy(c->FamilyID); });
    };
    const bool copiesToRemove = std::any_of(works.cbegin(), works.cend(), localCopiesOf);
    if (copiesToRemove && fs::kindOf(m_S.TgtDir) != fs::Kind::Folder) {
        lib_Exclamation(
            QStringLiteral("Nothing was undone: the target folder ") + m_S.TgtDir + QStringLiteral(" is not there."));
        out.started = false;
        return out;
    }
    UndoJournal journal;
    int err = 0;
    // The last point at which the undo can be called off as a whole. From here on a failure
    // concerns a single photo and started stays true.
    if (!m_S.journalPath.isEmpty() && !rows.empty() && !journal.begin(m_S.journalPath, record, &err)) {
        lib_Exclamation(QStringLiteral("Nothing was undone: the undo journal ") + m_S.journalPath
            + QStringLiteral(" cannot be written") + diskFullNote(err) + '.');
        out.started = false;
        return out;
    }

    QStringList problems;
    bool journalStays = false;
    for (size_t n = 0; n < works.size(); ++n) {
        const PhotoWork& w = works[n];
        const UndoRecord::Photo& p = record.photos[n];
        const UndoItem& first = rows[w.begin];
        // Called before the photo's outcome is known, so rows of photos that end up kept are
        // reported too.
        if (callbacks.familyRow)
            for (size_t k = w.begin; k < w.end; ++k)
                callbacks.familyRow(rows[k]);

        const qint16 r = first.SrcFilesIndex;
        const QString& current = p.current;
        const QString& back = p.back;
        const QString& from = p.from;
        bool ok = true;
        journal.started(int(n));
        // Checked again for each photo, as the target folder can go out of reach while the loop
        // runs. The photo then keeps its name too, so that name, copies and rows still agree.
        if (localCopiesOf(w) && fs::kindOf(m_S.TgtDir) != fs::Kind::Folder) {
            problems << QStringLiteral("The photo ") + from + QStringLiteral(" was left as it was: its copies in ")
                    + m_S.TgtDir + QStringLiteral(" cannot be reached.");
            ok = false;
        } else if (!p.newerOwns && from != p.here) {
            if (fs::kindOf(from) == fs::Kind::File) {
                QString why;
                if (!files.rename(from, p.here, &why)) {
                    problems << QStringLiteral("The photo ") + from + QStringLiteral(" could not be given its name ")
                            + QFileInfo(p.here).fileName() + QStringLiteral(" back (") + why
                            + QStringLiteral("); it keeps its allocation and its copies.");
                    ok = false;
                }
            } else if (fs::kindOf(p.here) != fs::Kind::File) {
                problems << QStringLiteral("The photo ") + from
                        + QStringLiteral(" is no longer there (another program may have moved or deleted it); "
                                         "nothing was done with it.");
                ok = false;
            }
            // Else it has its name back already: an undo that was cut short.
        }
        if (!ok) {
            // A kept photo leaves the loop before its copies and blocks are touched, and its index
            // in keptPhotos preserves its rows in the deletion at the end.
            journal.kept(int(n));
            out.keptPhotos.push_back(r);
            continue;
        }
        // Taken before the copies go. A DTF names the photo its copy was made from: the other PC
        // removes the copy that it made from that photo, whatever its own resize settings.
        std::optional<PhotoIdentity> photo;
        // A photo owned by a newer level was not renamed, so it may still be at from rather than
        // at p.here.
        if (m_S.CreateBatchs)
            photo = identityOfFile(fs::kindOf(p.here) == fs::Kind::File ? p.here : from);
        if (photo)
            journal.identity(int(n), *photo);
        // The copies go before their blocks are written: a DTF only for a copy that is gone.
        for (const UndoItem* c : w.copies) {
            if (!m_S.localCopy(c->FamilyID))
                continue;
            if (fs::kindOf(c->TgtPathfile) != fs::Kind::File) {
                ++out.copiesNotFound;
                continue;
            }
            files.remove(c->TgtPathfile);
            // Whether the copy went is judged by looking at the disk again, not by what remove
            // reports.
            if (fs::kindOf(c->TgtPathfile) == fs::Kind::File)
                ++out.copiesStuck;
            else
                ++out.copiesHandled;
        }
        bool blocksWritten = true;
        if (m_S.CreateBatchs) {
            // blocks and photos run in parallel: entry n of photos is the identity for block n, so
            // each push to one needs a push to the other.
            std::vector<std::pair<BatchCode, QStringList>> blocks;
            std::vector<std::optional<PhotoIdentity>> photos;
            if (!p.newerOwns) {
                // Carries the fully tag-free name even when p.here keeps some tags on this PC for
                // other saves.
                blocks.push_back({ BatchCode::NS, { current, QFileInfo(back).fileName() } });
                photos.push_back(photo);
            }
            // A copy this PC did not make gets its DTF without a look at the disk. A local one
            // must be Missing: one that is stuck or cannot be judged gets none.
            for (size_t k = 0; k < w.copies.size(); ++k)
                if (!m_S.localCopy(w.copies[k]->FamilyID)
                    || fs::kindOf(w.copies[k]->TgtPathfile) == fs::Kind::Missing) {
                    blocks.push_back({ BatchCode::DTF, { w.copies[k]->TgtPathfile } });
                    // What the save copied, whatever turned the photo since.
                    const auto copied = identityFromLine(w.copies[k]->Photo);
                    photos.push_back(copied ? copied : photo);
                }
            // Other PCs take back what this save asked, by their own holders.
            for (const QString& c : p.kept) {
                blocks.push_back({ BatchCode::DTF, { c } });
                photos.push_back(photo);
            }
            // Must come before addAll: the size at this moment is the offset where the photo's
            // blocks will start.
            journal.batchAt(int(n), batch.size());
            blocksWritten = blocks.empty() || batch.addAll(blocks, photos);
        }
        // Nothing needs handing over when a newer level owns the photo or no family is held
        // elsewhere. The identity is taken at p.here, where the photo is after the rename.
        const bool left = p.newerOwns || w.keptFamilies.isEmpty()
            || leaveFilingsToOthers(dataDir, m_S.SrcDir, back, w.keptFamilies, identityOfFile(p.here));
        if (!left) {
            problems << QStringLiteral("The local store in ") + dataDir + QStringLiteral(" could not be written for ")
                    + p.here + QStringLiteral("; the undo journal finishes it at the next start.");
            journalStays = true;
        }
        if (left)
            out.keptFiled << w.keptLines;
        // Both the blocks and the hand-over must have succeeded; otherwise the photo's record
        // stays open in the journal.
        if (blocksWritten && left) {
            journal.done(int(n));
        } else if (!blocksWritten) {
            // Its name is back and its copies are gone: the journal keeps its blocks for later.
            problems << QStringLiteral("The batch file ") + gstrBatchfile + QStringLiteral(" could not be written for ")
                    + back + QStringLiteral("; its blocks wait in the undo journal and are written once it can be.");
            journalStays = true;
        }
        // Also called when the blocks or the hand-over failed, because the photo already has its
        // new path. That path can still carry tags held for other PCs.
        if (!p.newerOwns && callbacks.photoBack)
            callbacks.photoBack(first, p.here);
    }
    batch.close();
    undos.DeleteUndoLevelExcept(level, out.keptPhotos);
    // Asked after the deletion, which decides whether the undo file is up to date. With all photos
    // settled the journal ends, or is held if the undo file is behind; with a photo unfinished
    // neither call is made and its record stays.
    if (!undos.fileBehind() && !journalStays)
        journal.end();
    else if (!journalStays)
        journal.holdForUndoFile();
    // Problems are gathered and shown in one message at the end, so the loop is not halted between
    // two photos.
    if (!problems.isEmpty())
        lib_Exclamation(problems.join(kCrLf + kCrLf));
    return out;
}

} // namespace qv
