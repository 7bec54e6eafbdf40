#include "allocation/save_journal.h"

#include "allocation/allocation_tag.h"
#include "allocation/recovery_journal.h"
#include "allocation/save_plan.h"
#include "allocation/undos.h"
#include "foundation/copy_leftovers.h"
#include "foundation/file_operations.h"
#include "foundation/trace_log.h"
#include "platform/file_system.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/families/identity.h"
#include "storage/photo_copy.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace qv {

namespace {

const QByteArray kVersion = QByteArrayLiteral("save journal v1");
const QByteArray kEnd = QByteArrayLiteral("end of record");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

char kindLetter(SaveRecord::Target::Kind kind)
{
    switch (kind) {
    case SaveRecord::Target::Kind::NewCopy:
        return 'N';
    case SaveRecord::Target::Kind::Existing:
        return 'E';
    case SaveRecord::Target::Kind::Elsewhere:
        return 'B';
    case SaveRecord::Target::Kind::Privacy:
        return 'P';
    }
    return 'N';
}

std::optional<SaveRecord::Target::Kind> kindOfLetter(const QString& letter)
{
    if (letter == QLatin1String("N"))
        return SaveRecord::Target::Kind::NewCopy;
    if (letter == QLatin1String("E"))
        return SaveRecord::Target::Kind::Existing;
    if (letter == QLatin1String("B"))
        return SaveRecord::Target::Kind::Elsewhere;
    if (letter == QLatin1String("P"))
        return SaveRecord::Target::Kind::Privacy;
    return std::nullopt;
}

QByteArray recordText(const SaveRecord& r)
{
    QByteArray text = kVersion + kCrLf;
    const auto line = [&](const QString& value) { text += value.toUtf8() + kCrLf; };
    line(r.srcDir);
    line(r.tgtDir);
    line(r.batchFile);
    line(r.undoFile);
    line(QString::number(r.undoRows));
    line(QString::number(r.photos.size()));
    for (const SaveRecord::Photo& p : r.photos) {
        line(p.source);
        line(p.placed);
        line(p.newPath);
        line(p.name);
        line(QString::number(p.targets.size()));
        for (const SaveRecord::Target& t : p.targets) {
            line(QStringLiteral("%1 %2 %3 %4")
                     .arg(QLatin1Char(kindLetter(t.kind)))
                     .arg(t.familyID)
                     .arg(t.sizeCode)
                     .arg(t.qualityCode));
            line(t.path);
        }
    }
    return text + kEnd + kCrLf;
}

// A journal as begin() and the marks left it; nothing when its record is not whole, which means
// the save stopped before its first copy.
struct ReadJournal {
    SaveRecord record;
    journal::Marks marks;
};

std::optional<ReadJournal> readJournal(const QString& path)
{
    std::optional<journal::Lines> in = journal::Lines::read(path);
    if (!in)
        return std::nullopt;
    const auto next = [&] { return in->next(); };
    const auto number = [&] { return in->number(); };
    if (next().toUtf8() != kVersion)
        return std::nullopt;
    ReadJournal j;
    SaveRecord& r = j.record;
    r.srcDir = next();
    r.tgtDir = next();
    r.batchFile = next();
    r.undoFile = next();
    r.undoRows = static_cast<qint16>(std::min<qint64>(number(), kUndoCapacity));
    const qint64 photos = number();
    for (qint64 i = 0; in->ok && i < photos; ++i) {
        SaveRecord::Photo p;
        p.source = next();
        p.placed = next();
        p.newPath = next();
        p.name = next();
        const qint64 targets = number();
        for (qint64 k = 0; in->ok && k < targets; ++k) {
            const QStringList fields = next().split(' ');
            SaveRecord::Target t;
            const auto kind = fields.size() == 4 ? kindOfLetter(fields[0]) : std::nullopt;
            bool a = false, b = false, c = false;
            t.familyID = fields.value(1).toInt(&a);
            t.sizeCode = fields.value(2).toShort(&b);
            t.qualityCode = fields.value(3).toShort(&c);
            in->ok = in->ok && kind && a && b && c;
            t.kind = kind.value_or(SaveRecord::Target::Kind::NewCopy);
            t.path = next();
            p.targets.push_back(std::move(t));
        }
        in->ok = in->ok && !p.source.isEmpty() && !p.placed.isEmpty();
        r.photos.push_back(std::move(p));
    }
    if (!in->ok || next().toUtf8() != kEnd)
        return std::nullopt;
    j.marks = journal::readMarks(in->lines, in->at);
    return j;
}

void trace(const QString& text)
{
    journal::trace(QStringLiteral("Save"), text);
}

QString copiesText(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies"));
}

// The copies' temporary names beside a target: a copy killed half-way.
int removeCopyTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QDir dir = info.absoluteDir();
    // "<title>." then an older build's ".~NN" or a marked one's ".qv-...~NN".
    const QString prefix = QFileInfo(copyTempName(target, 0))
                               .fileName()
                               .section(QLatin1String(".~"), 0, 0)
                               .section(QLatin1String(".qv-"), 0, 0);
    int removed = 0;
    for (const QString& name : dir.entryList({ prefix + '*' }, QDir::Files | QDir::Hidden | QDir::System))
        if (isCopyTempNameOf(name, info.fileName()) && fs::isPlainFile(dir.filePath(name)))
            removed += fs::removeFile(dir.filePath(name)) ? 1 : 0;
    return removed;
}

// The names QTemporaryFile and QSaveFile write a new undo file under: its name, "." and six
// letters or digits.
void removeWriteTemporaries(const QString& file)
{
    static const QRegularExpression temp(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QFileInfo info(file);
    const QDir dir = info.absoluteDir();
    const QString prefix = info.fileName();
    for (const QString& name : dir.entryList({ prefix + QStringLiteral(".*") }, QDir::Files | QDir::Hidden))
        if (temp.match(name.mid(prefix.size())).hasMatch() && fs::isPlainFile(dir.filePath(name))) {
            fs::removeFile(dir.filePath(name));
            trace(QStringLiteral("removed ") + dir.filePath(name) + QStringLiteral(", left by a write cut short"));
        }
}

std::vector<std::pair<BatchCode, QStringList>> batchBlocks(const SaveRecord::Photo& p)
{
    std::vector<std::pair<BatchCode, QStringList>> blocks;
    for (const SaveRecord::Target& t : p.targets)
        if (!t.path.isEmpty())
            blocks.push_back({ BatchCode::CS, { p.source, t.path } });
    blocks.push_back({ BatchCode::NS, { p.source, QFileInfo(p.newPath).fileName() } });
    return blocks;
}

bool rowsHeld(const clsUndos& undos, const SaveRecord::Photo& p, qint16 level)
{
    for (const SaveRecord::Target& t : p.targets) {
        bool found = false;
        for (qint16 r = undos.LevelIndexLower(level); r >= 1 && r <= undos.UndoTop() && !found; ++r)
            found = undos.ItemUndoLevel(r) == level && undos.ItemSrcPathfile(r) == p.newPath
                && undos.ItemTgtPathfile(r) == t.path && undos.ItemFamilyID(r) == t.familyID;
        if (!found)
            return false;
    }
    return true;
}

// The undo rows of the photos finished here, added to the save's level in the undo file.
class UndoCompletion {
public:
    explicit UndoCompletion(const SaveRecord& r)
        : m_R(r)
        , m_Undos(nullptr, r.undoFile)
    {
    }
    QString complete(const SaveRecord::Photo& p)
    {
        if (m_R.undoFile.isEmpty())
            return QStringLiteral("no undo");
        load();
        if (m_Level != 0 && rowsHeld(m_Undos, p, m_Level))
            return QStringLiteral("its undo rows were there");
        if (m_Level == 0)
            m_Undos.CreateUndoInit();
        bool all = true;
        for (const SaveRecord::Target& t : p.targets)
            all = m_Undos.CreateUndoFill(m_R.undoRows, p.name, 0, p.newPath, t.path, t.familyID, {}) && all;
        m_Level = m_Undos.UndoLevelMax();
        // Written before the photo's mark: a start-up killed after it finds the rows there. "" when
        // the undo file could not be written.
        if (!m_Undos.SaveToFile(true))
            return {};
        return all ? QStringLiteral("its undo rows written") : QStringLiteral("the undo table had no room for it");
    }

private:
    // The save's level is the newest one when that holds a row of one of its photos.
    void load()
    {
        if (m_Loaded)
            return;
        m_Loaded = true;
        m_Undos.LoadFromFile();
        const qint16 newest = m_Undos.UndoLevelMax();
        for (qint16 r = m_Undos.LevelIndexLower(newest); newest > 0 && r >= 1 && r <= m_Undos.UndoTop(); ++r)
            for (const SaveRecord::Photo& p : m_R.photos)
                if (m_Undos.ItemSrcPathfile(r) == p.newPath)
                    m_Level = newest;
    }

    const SaveRecord& m_R;
    clsUndos m_Undos;
    bool m_Loaded = false;
    qint16 m_Level = 0;
};

} // namespace

bool SaveJournal::begin(const QString& path, const SaveRecord& record, int* err)
{
    // As marks, which an older build passes over.
    QByteArray marks = journal::kStartsMarked;
    for (size_t i = 0; i < record.photos.size(); ++i)
        for (const auto& [id, identity] : record.photos[i].families)
            marks += journal::familyMark(int(i), id, identity) + kCrLf;
    return m_Writer.begin(path, recordText(record), marks, err);
}

void SaveJournal::started(int photo)
{
    m_Writer.mark(journal::startMark(photo));
}

void SaveJournal::identity(int photo, const PhotoIdentity& identity)
{
    m_Writer.mark(journal::identityMark(photo, -1, identity));
}

void SaveJournal::batchAt(int photo, qint64 offset)
{
    m_Writer.mark(journal::batchMark(photo, offset));
}

void SaveJournal::done(int photo)
{
    m_Writer.mark(journal::doneMark(photo));
}

void SaveJournal::end()
{
    m_Writer.end();
}

QString saveJournalPath()
{
    return GetAppDataDir() + QStringLiteral("/Save journal.txt");
}

namespace {

// The photo's copies removed: false, with why, when that cannot be done now. *did: a copy or a
// temporary of one was removed.
bool takeBack(const SaveRecord& r, const SaveRecord::Photo& p, int temporaries, QString* why, bool* did)
{
    *did = false;
    bool newCopies = false;
    for (const SaveRecord::Target& t : p.targets)
        newCopies = newCopies || t.kind == SaveRecord::Target::Kind::NewCopy;
    if (newCopies && fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
        *why = QStringLiteral("the target folder ") + r.tgtDir + QStringLiteral(" is not there");
        return false;
    }
    PhotoCopier copier(p.source);
    int removed = 0;
    for (const SaveRecord::Target& t : p.targets) {
        if (t.kind != SaveRecord::Target::Kind::NewCopy || !copier.holds(t.path, t.sizeCode, t.qualityCode))
            continue;
        if (!fs::removeFile(t.path)) {
            *why = QStringLiteral("its copy ") + t.path + QStringLiteral(" could not be removed");
            return false;
        }
        ++removed;
    }
    *did = removed > 0 || temporaries > 0;
    if (*did)
        trace(
            p.source + QStringLiteral(" taken back to not saved: ") + copiesText(removed) + QStringLiteral(" removed"));
    else
        trace(p.source + QStringLiteral(" left as it was: the save had not reached it"));
    return true;
}

// A photo that is neither at its old name nor at its new one: settled by where it is now, looked
// for through the whole source folder by its name and known by its copies. Its new copies stay
// when the photo found there is tagged with their family, else they go when they are byte for
// byte its copies; found nowhere, its copies go to the Trash, so that no family folder keeps a
// copy of a photo that no tag names. False, with why, while the target folder is not there.
bool settleMoved(
    const SaveRecord& r, const SaveRecord::Photo& p, journal::SourceNames& names, QStringList* trashed, QString* why)
{
    if (fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
        *why = QStringLiteral("the target folder ") + r.tgtDir + QStringLiteral(" is not there");
        return false;
    }
    std::vector<const SaveRecord::Target*> copies;
    for (const SaveRecord::Target& t : p.targets)
        if (t.kind == SaveRecord::Target::Kind::NewCopy && fs::isPlainFile(t.path))
            copies.push_back(&t);
    QString now;
    for (const QString& candidate : names.named(p.name, { p.source, p.placed }, p.newPath)) {
        PhotoCopier copier(candidate);
        const bool known = copies.empty()
            || std::any_of(copies.cbegin(), copies.cend(),
                [&](const SaveRecord::Target* t) { return copier.holds(t->path, t->sizeCode, t->qualityCode); });
        if (known) {
            now = candidate;
            break;
        }
    }
    if (now.isEmpty()) {
        QStringList moved;
        for (const SaveRecord::Target* t : copies) {
            QString error;
            if (!seam<RecycleBin>().moveToTrash(t->path, &error) || fs::kindOf(t->path) != fs::Kind::Missing) {
                *why = QStringLiteral("its copy ") + t->path + QStringLiteral(" could not be moved to the Trash");
                return false;
            }
            moved << t->path;
        }
        *trashed += moved;
        trace(p.source + QStringLiteral(" is not there, nor at ") + p.placed
            + QStringLiteral(", nor anywhere in the source folder: moved or removed since; ")
            + copiesText(int(moved.size())) + QStringLiteral(" of this save moved to the Trash")
            + (moved.isEmpty() ? QString() : QStringLiteral(": ") + moved.join(QStringLiteral(", "))));
        return true;
    }
    const std::vector<int32_t> tagged = AllocationTagValues(now);
    PhotoCopier copier(now);
    int removed = 0;
    for (const SaveRecord::Target* t : copies)
        if (std::find(tagged.cbegin(), tagged.cend(), t->familyID) == tagged.cend()
            && copier.holds(t->path, t->sizeCode, t->qualityCode))
            removed += fs::removeFile(t->path) ? 1 : 0;
    trace(p.source + QStringLiteral(" is now at ") + now + QStringLiteral(": settled as it is there, ")
        + copiesText(removed) + QStringLiteral(" of this save removed"));
    return true;
}

// The families database is not open yet at a start-up: while a photo's blocks are written, its rename
// block names the families as the save knew them (a journal of an older build knows none: then as
// the database does, when it is open).
QByteArray gRecordedLines;

QByteArray recordedFamilyLines(const QString& code, const QStringList&)
{
    return code == QLatin1String("NS") ? gRecordedLines : QByteArray();
}

class RecordedFamilyLines {
public:
    explicit RecordedFamilyLines(const std::vector<std::pair<int32_t, QString>>& families)
        : m_On(!families.empty())
    {
        if (!m_On)
            return;
        gRecordedLines.clear();
        for (const auto& [id, identity] : families)
            gRecordedLines += (familyLine(id, identity) + QStringLiteral("\r\n")).toUtf8();
        setBatchFamilyLines(&recordedFamilyLines);
    }
    ~RecordedFamilyLines()
    {
        if (m_On)
            setBatchFamilyLines(&familyLinesFor); // as the database's open left it
    }
    RecordedFamilyLines(const RecordedFamilyLines&) = delete;
    RecordedFamilyLines& operator=(const RecordedFamilyLines&) = delete;

private:
    bool m_On;
};

// The photo saved whole: its copies made again where they are missing, its blocks and its rows.
bool finish(const SaveRecord& r, const SaveRecord::Photo& p, const journal::Marks& marks, int i,
    const QString& journalPath, UndoCompletion& undo, QString* why)
{
    for (const SaveRecord::Target& t : p.targets)
        if (t.kind == SaveRecord::Target::Kind::NewCopy && fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
            // Never made anew in place of a share that is not mounted.
            *why = QStringLiteral("the target folder ") + r.tgtDir + QStringLiteral(" is not there");
            return false;
        }
    PhotoCopier copier(p.placed);
    int made = 0;
    for (const SaveRecord::Target& t : p.targets) {
        if (t.kind != SaveRecord::Target::Kind::NewCopy || fs::kindOf(t.path) != fs::Kind::Missing)
            continue;
        QString failure;
        if (!SaveFiles::real().makePath(QFileInfo(t.path).absolutePath(), &failure)
            || !copier.copyTo(t.path, t.sizeCode, t.qualityCode, &failure)) {
            *why = QStringLiteral("its copy ") + t.path + QStringLiteral(" could not be made again (") + failure + ')';
            return false;
        }
        ++made;
    }
    QStringList said;
    if (made > 0)
        said << copiesText(made) + QStringLiteral(" made again");
    if (!r.batchFile.isEmpty()) {
        bool failed = false;
        // The blocks name the photo as the save would have: a save never changes the photo's bytes.
        const BatchBlocks blocks = batchBlocks(p);
        std::optional<PhotoIdentity> identity;
        if (const auto it = marks.identity.value(i).constFind(-1); it != marks.identity.value(i).constEnd())
            identity = *it;
        else
            identity = identityOfFile(p.placed);
        if (!identity) {
            *why = QStringLiteral("the photo ") + p.placed + QStringLiteral(" cannot be read for its batch blocks");
            return false;
        }
        const RecordedFamilyLines named(marks.families.value(i));
        said << journal::completeBatch(r.batchFile, r.srcDir, r.tgtDir, blocks, marks.batchAt.value(i, -1), journalPath,
            i, &failed, std::vector<std::optional<PhotoIdentity>>(blocks.size(), identity));
        if (failed) {
            *why = said.last() + QStringLiteral(" to ") + r.batchFile;
            return false;
        }
    }
    const QString rows = undo.complete(p);
    if (rows.isEmpty()) {
        *why = QStringLiteral("its undo rows could not be written to ") + r.undoFile;
        return false;
    }
    said << rows;
    trace(p.source + QStringLiteral(" finished as saved whole to ") + p.placed + QStringLiteral(": ")
        + said.join(QStringLiteral(", ")));
    return true;
}

RecoveryCounts recoverJournal(const QString& journalPath)
{
    RecoveryCounts counts;
    const std::optional<ReadJournal> j = readJournal(journalPath);
    if (!j) {
        trace(QStringLiteral("the save journal was not whole, so the save had copied nothing"));
        fs::removeFile(journalPath);
        return counts;
    }
    const SaveRecord& r = j->record;
    UndoCompletion undo(r);
    journal::SourceNames names(r.srcDir);
    bool absent = false;
    // What the save itself finished is told once, at the first start-up after it: the user may undo
    // it while photos of the journal wait. The mark that tells its photos apart goes before the
    // first that a start-up marks done.
    bool barrier = j->marks.recovered;
    for (int i = 0; i < int(r.photos.size()) && !barrier; ++i)
        if (j->marks.doneByWork.contains(i)) {
            ++counts.savedBefore;
            counts.savedUndoable += r.undoFile.isEmpty() ? 0 : 1;
        }
    const auto markDone = [&](int i) {
        journal::appendMark(journalPath,
            barrier ? journal::doneMark(i) : QByteArray(journal::kRecoveredMark) + kCrLf + journal::doneMark(i));
        barrier = true;
    };
    for (int i = 0; i < int(r.photos.size()); ++i) {
        if (j->marks.done.contains(i))
            continue;
        const SaveRecord::Photo& p = r.photos[i];
        if (!j->marks.mayHaveBegun(i)) {
            // Nothing of it was done: no copy to look for, whether the target folder is there or not.
            trace(p.source + QStringLiteral(" left as it was: the save had not reached it"));
            markDone(i);
            ++counts.notReached;
            counts.settled << p.source
                    + QStringLiteral(": not saved, left as it was (the cut-short save had not "
                                     "reached it)");
            continue;
        }
        int temporaries = 0;
        for (const SaveRecord::Target& t : p.targets)
            if (t.kind == SaveRecord::Target::Kind::NewCopy)
                temporaries += removeCopyTemporaries(t.path);
        const bool moves = p.placed != p.source;
        bool atSource = fs::isPlainFile(p.source);
        const bool atPlaced = fs::isPlainFile(p.placed);
        // A move across devices makes the new file whole before it removes the old one.
        if (moves && atSource && atPlaced && journal::sameBytes(p.source, p.placed) && fs::removeFile(p.source)) {
            trace(p.source + QStringLiteral(" removed: its move to ") + p.placed + QStringLiteral(" was cut short"));
            atSource = false;
        }
        const bool renamed = moves ? atPlaced && !atSource : j->marks.batchAt.contains(i);
        QString why;
        bool ok = false;
        bool did = true;
        bool reached = true;
        if (!renamed && !atSource) {
            ok = settleMoved(r, p, names, &counts.trashed, &why);
            reached = false;
        } else if (!renamed) {
            // Also a move that left a different file at both names: the photo stays at the old one.
            ok = takeBack(r, p, temporaries, &why, &did);
        } else {
            ok = finish(r, p, j->marks, i, journalPath, undo, &why);
        }
        if (!ok) {
            ++counts.kept;
            counts.problems << p.source + QStringLiteral(": ") + why;
            trace(p.source + QStringLiteral(" kept for the next start: ") + why);
            absent = absent || fs::kindOf(r.tgtDir) != fs::Kind::Folder;
            continue;
        }
        markDone(i);
        if (!reached)
            continue;
        ++(renamed ? counts.finished : did ? counts.takenBack : counts.notReached);
        // Named as it is now: a photo saved whole has its tagged name.
        counts.settled << (renamed ? p.placed : p.source)
                + (renamed    ? QStringLiteral(": saved, as the cut-short save was heading for")
                        : did ? QStringLiteral(": not saved, what the cut-short save had begun was taken back")
                              : QStringLiteral(": not saved, left as it was (the cut-short save had made nothing of "
                                               "it yet)"));
    }
    if (absent)
        journal::markAbsent(journalPath, j->marks);
    if (counts.kept > 0 && !barrier && counts.savedBefore > 0)
        journal::appendMark(journalPath, journal::kRecoveredMark);
    if (counts.kept == 0)
        fs::removeFile(journalPath);
    else
        counts.waiting << journalPath;
    return counts;
}

} // namespace

RecoveryCounts RecoverSaveJournal(const QString& path)
{
    return recoverJournal(path);
}

std::optional<JournalSummary> SummariseSaveJournal(const QString& path)
{
    const std::optional<ReadJournal> j = readJournal(path);
    if (!j)
        return std::nullopt;
    const SaveRecord& r = j->record;
    JournalSummary s;
    s.tgtDir = r.tgtDir;
    s.absentBefore = j->marks.absentBefore();
    s.tgtAbsent = fs::kindOf(r.tgtDir) != fs::Kind::Folder;
    for (int i = 0; i < int(r.photos.size()); ++i) {
        const SaveRecord::Photo& p = r.photos[i];
        if (j->marks.done.contains(i) || !j->marks.mayHaveBegun(i))
            continue;
        s.photoPaths << p.source << p.placed << p.newPath;
        QStringList copies;
        for (const SaveRecord::Target& t : p.targets) {
            if (t.kind == SaveRecord::Target::Kind::NewCopy)
                copies << t.path;
            if (t.kind != SaveRecord::Target::Kind::Privacy) {
                s.families << t.familyID;
                s.copyPaths << t.path;
            }
        }
        const QString list = copies.isEmpty() ? QStringLiteral("none") : copies.join(QStringLiteral(", "));
        if (fs::isPlainFile(p.placed) && p.placed != p.source)
            s.undone << p.placed + QStringLiteral(": saved (renamed), but its copies may be missing (") + list
                    + QStringLiteral(") and its batch blocks and undo rows may not be written");
        else if (fs::isPlainFile(p.source))
            s.undone << p.source + QStringLiteral(": not saved, but copies the save may have made stay (") + list + ')';
        else
            s.undone << p.source + QStringLiteral(": moved or removed since; copies the save may have made stay (")
                    + list + ')';
    }
    return s;
}

void RemoveUndoFileTemporaries(const QString& undoFile)
{
    removeWriteTemporaries(undoFile);
}

RecoveryCounts RecoverUnfinishedSave(const QString& journalPath, const QString& undoFile)
{
    if (!undoFile.isEmpty())
        removeWriteTemporaries(undoFile);
    RecoveryCounts counts;
    for (const QString& path : journal::pending({ journalPath }))
        counts += recoverJournal(path);
    return counts;
}

} // namespace qv
