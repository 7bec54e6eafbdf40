/*
 * Writes the journal of an undo and, when the undo was cut short, finishes it from there. The
 * record of photos and files comes first, and marks follow it as the undo goes on. Recovery reads
 * both and takes each unsettled photo through finish, which goes by what the disk shows: name
 * back, copies removed, batch blocks completed. The rows of the undone photos then leave the undo
 * file together. A whole journal stays until no photo is kept back and those rows are out, so that
 * a later start can go on with it.
 */
#include "allocation/undo_journal.h"

#include "allocation/undo_holders.h"
#include "allocation/undos.h"
#include "foundation/file_operations.h"
#include "platform/file_system.h"
#include "storage/batch/file.h"
#include "storage/families/family.h"
#include "storage/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <optional>

namespace qv {

namespace {

const QByteArray kVersion1 = QByteArrayLiteral("undo journal v1");
// v2: each photo's path here and the copies kept for other PCs' saves follow its copies.
const QByteArray kVersion = QByteArrayLiteral("undo journal v2");
const QByteArray kEnd = QByteArrayLiteral("end of record");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

QByteArray recordText(const UndoRecord& r)
{
    // readJournal takes these lines back by position, so a line added or moved here needs the same
    // change there, and a new version line. Lists have their count in front because their length
    // varies.
    QByteArray text = kVersion + kCrLf;
    const auto line = [&](const QString& value) { text += value.toUtf8() + kCrLf; };
    line(r.srcDir);
    line(r.tgtDir);
    line(r.batchFile);
    line(r.undoFile);
    line(r.localCopies ? QStringLiteral("1") : QStringLiteral("0"));
    line(QString::number(r.level));
    line(QStringLiteral("-")); // once a checksum of the undo file; the rows are looked for instead
    line(QString::number(r.photos.size()));
    for (const UndoRecord::Photo& p : r.photos) {
        line(p.rowSource);
        line(p.current);
        line(p.from);
        line(p.back);
        line(p.newerOwns ? QStringLiteral("1") : QStringLiteral("0"));
        line(QString::number(p.copies.size()));
        for (const QString& c : p.copies)
            line(c);
        // An empty here is written as back, the same value readJournal gives a v1 photo, so the
        // recovery has a path to work with in both versions.
        line(p.here.isEmpty() ? p.back : p.here);
        line(QString::number(p.kept.size()));
        for (const QString& c : p.kept)
            line(c);
    }
    // The closing line is what tells a whole record from one cut off while it was written.
    return text + kEnd + kCrLf;
}

struct ReadJournal {
    UndoRecord record;
    journal::Marks marks;
};

std::optional<ReadJournal> readJournal(const QString& path)
{
    std::optional<journal::Lines> in = journal::Lines::read(path);
    if (!in)
        return std::nullopt;
    const auto next = [&] { return in->next(); };
    const auto number = [&](qint64 most) { return in->number(most); };
    const QByteArray version = next().toUtf8();
    if (version != kVersion && version != kVersion1)
        return std::nullopt;
    ReadJournal j;
    UndoRecord& r = j.record;
    r.srcDir = next();
    r.tgtDir = next();
    r.batchFile = next();
    r.undoFile = next();
    r.localCopies = number(1) == 1;
    r.level = static_cast<qint16>(number(kUndoCapacity));
    // Reads past the line that recordText fills with "-"; without this the following lines would
    // be taken one place off.
    next();
    const qint64 photos = number(kUndoCapacity);
    // Testing in->ok on each round ends the loop at the first bad line, whatever count the journal
    // gave.
    for (qint64 i = 0; in->ok && i < photos; ++i) {
        UndoRecord::Photo p;
        p.rowSource = next();
        p.current = next();
        p.from = next();
        p.back = next();
        p.newerOwns = number(1) == 1;
        const qint64 copies = number(kUndoCapacity);
        for (qint64 k = 0; in->ok && k < copies; ++k)
            p.copies << next();
        p.here = p.back;
        if (version == kVersion) {
            p.here = next();
            const qint64 kept = number(kUndoCapacity);
            for (qint64 k = 0; in->ok && k < kept; ++k)
                p.kept << next();
        }
        // The recovery moves the photo away from the one path and derives names from the other, so
        // a photo lacking either spoils the whole record.
        in->ok = in->ok && !p.from.isEmpty() && !p.back.isEmpty();
        r.photos.push_back(std::move(p));
    }
    if (!in->ok || next().toUtf8() != kEnd)
        return std::nullopt;
    // The marks begin right behind the closing line, where in->at now stands.
    j.marks = journal::readMarks(in->lines, in->at);
    return j;
}

void trace(const QString& text)
{
    journal::trace(QStringLiteral("Undo"), text);
}

// The families the photo keeps here are other PCs' saves' alone once it is undone.
bool leaveToOtherSaves(const UndoRecord& r, const UndoRecord::Photo& p, const QString& journalPath)
{
    // The two paths differ when the photo keeps a tag here for families that other saves hold.
    // With equal paths there is nothing to hand over.
    if (p.here == p.back)
        return true;
    // The identity is read from whichever name the photo has now. The journal's own folder serves
    // as the data folder of the local store.
    const QString at = fs::kindOf(p.here) == fs::Kind::File ? p.here : p.from;
    return leaveFilingsToOthers(QFileInfo(journalPath).absolutePath(), r.srcDir, p.back,
        allocationTagIds(QFileInfo(p.here).fileName()), identityOfFile(at));
}

// The photo undone: its name back, its copies removed, then its blocks (a DTF only for a copy that
// is gone). False, with why, when that cannot be done now. *left: settled as it is now (another
// file took its old name, or a later save took the photo), its rows staying. *now: the photo's
// name once undone.
bool finish(const UndoRecord& r, const UndoRecord::Photo& p, const journal::Marks& marks, int i,
    const QString& journalPath, journal::SourceNames& names, QString* why, bool* left, QString* now)
{
    *left = false;
    *now = p.from;
    // With localCopies set, each copy counts as one to remove from here; otherwise only those with
    // an L mark do. With three copies and the single mark "L 0 1" for photo 0, only its copy 1 is
    // removed, though all three get a DTF block.
    const QSet<int> onThisPc = marks.local.value(i);
    const auto local = [&](int k) { return r.localCopies || onThisPc.contains(k); };
    bool anyLocal = false;
    for (int k = 0; k < int(p.copies.size()); ++k)
        anyLocal = anyLocal || local(k);
    // Nothing is done while the copies cannot be reached: the photo stays as the level has it.
    if (anyLocal && fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
        *why = QStringLiteral("the target folder ") + r.tgtDir + QStringLiteral(" is not there");
        return false;
    }
    QStringList said;
    // Decides further down whether an NS block is written and the families are handed over. It is
    // false when a newer save owns the photo, and becomes false when the photo is found nowhere.
    bool nameBack = !p.newerOwns;
    if (!p.newerOwns && p.from != p.here) {
        // The two names show how far the move got: only the old one, not begun; only the new one,
        // done; both, stopped before the old file was removed, or another file has the name;
        // neither, the photo went elsewhere.
        const bool atFrom = fs::isPlainFile(p.from);
        const bool atBack = fs::isPlainFile(p.here);
        if (atFrom && atBack) {
            // A move across devices makes the new file whole before it removes the old one.
            if (!journal::sameBytes(p.from, p.here) || !fs::removeFile(p.from)) {
                trace(p.from + QStringLiteral(" left as it is: another file has taken its name ") + p.here
                    + QStringLiteral(" since"));
                *left = true;
                return true;
            }
            said << QStringLiteral("its move back finished");
            *now = p.here;
        } else if (atFrom) {
            if (!lib_NameFile(p.from, p.here)) {
                *why = QStringLiteral("it could not be given its name ") + QFileInfo(p.here).fileName()
                    + QStringLiteral(" back");
                return false;
            }
            said << QStringLiteral("its name back");
            *now = p.here;
        } else if (atBack) {
            *now = p.here;
        } else {
            // Before the photo is given up as gone, the source folder is searched for it under
            // another tag.
            const QStringList found = names.named(QFileInfo(p.here).fileName(), { p.from }, p.here);
            const QString elsewhere = found.value(0);
            if (!elsewhere.isEmpty()) {
                trace(p.from + QStringLiteral(" is now at ") + elsewhere
                    + QStringLiteral(": saved again since, so it is left to that save"));
                *left = true;
                return true;
            }
            trace(p.from + QStringLiteral(" is not there, nor at ") + p.here
                + QStringLiteral(": moved or removed since; the undo of its copies goes on"));
            // With no photo here, the NS block and the handover are left out, while its copies are
            // still removed and get their DTF blocks.
            nameBack = false;
        }
    }
    int removed = 0;
    for (int k = 0; k < int(p.copies.size()); ++k) {
        const QString& c = p.copies[k];
        // A copy already missing is no error: a run cut short after the removal comes through here
        // again and must be able to pass.
        if (!local(k) || fs::kindOf(c) == fs::Kind::Missing)
            continue;
        // The second look catches a path that is still occupied although the removal reported
        // success; no block is then written for this photo.
        if (!fs::removeFile(c) || fs::kindOf(c) != fs::Kind::Missing) {
            *why = QStringLiteral("its copy ") + c + QStringLiteral(" could not be removed");
            return false;
        }
        ++removed;
    }
    said << QString::number(removed) + (removed == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies"))
            + QStringLiteral(" removed");
    if (!r.batchFile.isEmpty()) {
        // blocks and photos run in parallel: the identity at an index belongs to the block at that
        // index, so a push to one needs a push to the other.
        BatchBlocks blocks;
        std::vector<std::optional<PhotoIdentity>> photos;
        // The identities the undo would have written: the photo's as taken before its copies went (an
        // undo never changes its bytes), each copy's that of the photo it was made from.
        const QHash<int, PhotoIdentity> known = marks.identity.value(i);
        std::optional<PhotoIdentity> photo;
        // Key -1 stands for the photo itself, keys from 0 for its copies by their index, as
        // begin() and identity() write them.
        if (known.contains(-1))
            photo = known.value(-1);
        else
            photo = identityOfFile(fs::kindOf(p.here) == fs::Kind::File ? p.here : p.from);
        // The batch file gets the name of back, even where the photo on this PC keeps a different
        // one in here.
        if (nameBack) {
            blocks.push_back({ BatchCode::NS, { p.current, QFileInfo(p.back).fileName() } });
            photos.push_back(photo);
        }
        for (int k = 0; k < int(p.copies.size()); ++k) {
            blocks.push_back({ BatchCode::DTF, { p.copies[k] } });
            photos.push_back(known.contains(k) ? std::optional<PhotoIdentity>(known.value(k)) : photo);
        }
        // These copies are not removed above, since other PCs' saves still need them here, but the
        // batch file lists them as well.
        for (const QString& c : p.kept) {
            blocks.push_back({ BatchCode::DTF, { c } });
            photos.push_back(photo);
        }
        bool failed = false;
        // Takes the offset from the photo's batch mark, or -1 when the undo wrote no such mark.
        const QString text = journal::completeBatch(
            r.batchFile, r.srcDir, r.tgtDir, blocks, marks.batchAt.value(i, -1), journalPath, i, &failed, photos);
        if (failed) {
            *why = text + QStringLiteral(" to ") + r.batchFile;
            return false;
        }
        if (!text.isEmpty())
            said << text;
    }
    // A failure at this last step keeps the photo for the next start, where the earlier steps run
    // again and find their work done.
    if (nameBack && !leaveToOtherSaves(r, p, journalPath)) {
        *why = QStringLiteral("the local store could not be written");
        return false;
    }
    trace(p.here + QStringLiteral(" finished as undone: ") + said.join(QStringLiteral(", ")));
    return true;
}

// The rows of the photos undone out of the level, where the undo file still holds them; false when
// it could not be written.
bool removeRows(const ReadJournal& j, const QSet<QString>& undone)
{
    const UndoRecord& r = j.record;
    // Nothing to remove counts as success, so that the journal need not stay for it.
    if (r.undoFile.isEmpty() || undone.isEmpty())
        return true;
    clsUndos undos(nullptr, r.undoFile);
    undos.LoadFromFile();
    const qint16 lower = undos.LevelIndexLower(r.level);
    std::vector<qint16> kept;
    int removed = 0;
    // When the level has gone, lower is 0 or points to a row of another level; no row is then
    // touched.
    if (lower != 0 && undos.ItemUndoLevel(lower) == r.level)
        for (qint16 row = lower; row <= undos.LevelIndexUpper(r.level); ++row) {
            // Rows are matched by path and not by position. In a level with rows A, B and C of
            // which B is undone, removed becomes 1 and kept holds the indexes of A and C.
            if (undone.contains(undos.ItemSrcPathfile(row)))
                ++removed;
            else
                kept.push_back(undos.ItemSrcFilesIndex(row));
        }
    // This can happen when an earlier recovery took the rows out but was cut short before it
    // removed the journal, so it counts as success.
    if (removed == 0) {
        trace(QStringLiteral("the rows of level ") + QString::number(r.level)
            + QStringLiteral(" had left the undo file already"));
        return true;
    }
    undos.DeleteUndoLevelExcept(r.level, kept);
    // The change has not reached the file; false keeps the journal, so the removal is tried again.
    if (undos.fileBehind())
        return false;
    trace(QString::number(removed) + QStringLiteral(" rows of level ") + QString::number(r.level)
        + QStringLiteral(" removed from the undo file"));
    return true;
}

RecoveryCounts recoverJournal(const QString& journalPath)
{
    RecoveryCounts counts;
    const std::optional<ReadJournal> j = readJournal(journalPath);
    if (!j) {
        trace(QStringLiteral("the undo journal was not whole, so the undo had changed nothing"));
        fs::removeFile(journalPath);
        return counts;
    }
    const UndoRecord& r = j->record;
    QSet<QString> undone;
    journal::SourceNames names(r.srcDir);
    bool absent = false;
    for (int i = 0; i < int(r.photos.size()); ++i) {
        const UndoRecord::Photo& p = r.photos[i];
        // A K mark settles the photo as still saved: it is not finished, and its rows stay in the
        // level.
        if (j->marks.kept.contains(i))
            continue;
        if (j->marks.done.contains(i)) {
            // The photo needs no more work, but its rows leave the undo file only after the loop
            // and may still be there.
            undone.insert(p.rowSource);
            continue;
        }
        if (!j->marks.mayHaveBegun(i) && fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
            // The undo had not reached it and cannot now: it stays saved, its rows in the level.
            trace(p.from + QStringLiteral(" left as it was: the undo had not reached it"));
            // The mark makes the decision last: without it, a later start with the target folder
            // back would undo a photo already reported as still saved.
            journal::appendMark(journalPath, "K " + QByteArray::number(i));
            ++counts.notReached;
            counts.settled << p.from
                    + QStringLiteral(": still saved, left as it was (the cut-short undo had not "
                                     "reached it)");
            continue;
        }
        QString why;
        bool left = false;
        QString now;
        // A failure writes no mark for the photo, so the next start tries it again; the loop goes
        // on with the others.
        if (!finish(r, p, j->marks, i, journalPath, names, &why, &left, &now)) {
            ++counts.kept;
            counts.problems << p.from + QStringLiteral(": ") + why;
            trace(p.from + QStringLiteral(" kept for the next start: ") + why);
            absent = absent || fs::kindOf(r.tgtDir) != fs::Kind::Folder;
            continue;
        }
        // Written only after finish is through. A cut before this line makes finish run again,
        // whereas a mark set too early would hide steps not yet done.
        journal::appendMark(journalPath, left ? "K " + QByteArray::number(i) : journal::doneMark(i));
        if (left)
            continue;
        undone.insert(p.rowSource);
        ++counts.finished;
        counts.settled << now + QStringLiteral(": undone, as the cut-short undo was heading for");
    }
    // Noted once after the loop, however many photos were kept back while the target folder was
    // away.
    if (absent)
        journal::markAbsent(journalPath, j->marks);
    // Rows go out even when some photos are kept back: with three photos, two finished and one
    // kept, the rows of the two leave now and the journal waits for the third.
    const bool rowsOut = removeRows(*j, undone);
    if (!rowsOut) {
        trace(QStringLiteral("the undo file could not be written; the undo journal stays for the next start"));
        counts.problems << r.undoFile + QStringLiteral(": the undo file could not be written");
    }
    if (counts.kept == 0 && rowsOut)
        fs::removeFile(journalPath);
    else
        counts.waiting << journalPath;
    return counts;
}

} // namespace

bool UndoJournal::begin(const QString& path, const UndoRecord& record, int* err)
{
    // These marks are known before the undo starts, so they go in together with the record. Copy 2
    // of photo 0 on this PC gives the line "L 0 2".
    QByteArray marks = journal::kStartsMarked;
    for (int i = 0; i < int(record.photos.size()); ++i)
        for (const int k : record.photos[i].onThisPc)
            marks += "L " + QByteArray::number(i) + ' ' + QByteArray::number(k) + kCrLf;
    for (int i = 0; i < int(record.photos.size()); ++i)
        for (auto it = record.photos[i].copied.cbegin(); it != record.photos[i].copied.cend(); ++it)
            marks += journal::identityMark(i, it.key(), it.value()) + kCrLf;
    return m_Writer.begin(path, recordText(record), marks, err);
}

void UndoJournal::identity(int photo, const PhotoIdentity& identity)
{
    m_Writer.mark(journal::identityMark(photo, -1, identity));
}

void UndoJournal::started(int photo)
{
    m_Writer.mark(journal::startMark(photo));
}

void UndoJournal::batchAt(int photo, qint64 offset)
{
    m_Writer.mark(journal::batchMark(photo, offset));
}

void UndoJournal::done(int photo)
{
    m_Writer.mark(journal::doneMark(photo));
}

void UndoJournal::kept(int photo)
{
    // The same mark that recoverJournal writes for a photo it leaves, so a recovery passes over
    // this one too.
    m_Writer.mark("K " + QByteArray::number(photo));
}

void UndoJournal::end()
{
    m_Writer.end();
}

QString undoJournalPath()
{
    return GetAppDataDir() + QStringLiteral("/Undo journal.txt");
}

RecoveryCounts RecoverUnfinishedUndo(const QString& journalPath)
{
    RecoveryCounts counts;
    for (const QString& path : journal::pending({ journalPath }))
        counts += recoverJournal(path);
    return counts;
}

RecoveryCounts RecoverUndoJournal(const QString& path)
{
    return recoverJournal(path);
}

std::optional<JournalSummary> SummariseUndoJournal(const QString& path)
{
    const std::optional<ReadJournal> j = readJournal(path);
    if (!j)
        return std::nullopt;
    const UndoRecord& r = j->record;
    JournalSummary s;
    s.tgtDir = r.tgtDir;
    s.absentBefore = j->marks.absentBefore();
    s.tgtAbsent = fs::kindOf(r.tgtDir) != fs::Kind::Folder;
    for (int i = 0; i < int(r.photos.size()); ++i) {
        const UndoRecord::Photo& p = r.photos[i];
        // These are the photos recoverJournal settles without calling finish; the two conditions
        // must stay in step, or the summary would name photos that no recovery works on.
        if (j->marks.done.contains(i) || j->marks.kept.contains(i) || (!j->marks.mayHaveBegun(i) && s.tgtAbsent))
            continue;
        s.photoPaths << p.rowSource << p.current << p.from << p.back;
        if (p.here != p.back)
            s.photoPaths << p.here;
        s.copyPaths += p.copies;
        const QString copies = p.copies.isEmpty() ? QStringLiteral("none") : p.copies.join(QStringLiteral(", "));
        // A file still at from means that its move back has not been done. Where from and here are
        // equal the name tells nothing, so the other text is used.
        if (fs::isPlainFile(p.from) && p.from != p.here)
            s.undone << p.from + QStringLiteral(": still saved, its copies (") + copies
                    + QStringLiteral(") and its rows in the undo level stay");
        else
            s.undone << p.here + QStringLiteral(": its name is back, but its copies may stay (") + copies
                    + QStringLiteral(") with its rows in the undo level, and its batch blocks may not be written");
    }
    return s;
}

} // namespace qv
