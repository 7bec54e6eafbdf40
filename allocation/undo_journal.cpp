#include "allocation/undo_journal.h"

#include "allocation/undos.h"
#include "foundation/file_operations.h"
#include "platform/file_system.h"
#include "storage/batch_file.h"
#include "storage/settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <optional>

namespace qv {

namespace {

const QByteArray kVersion = QByteArrayLiteral("undo journal v1");
const QByteArray kEnd = QByteArrayLiteral("end of record");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

QByteArray recordText(const UndoRecord& r)
{
    QByteArray text = kVersion + kCrLf;
    const auto line = [&](const QString& value) { text += value.toUtf8() + kCrLf; };
    line(r.srcDir);
    line(r.tgtDir);
    line(r.batchFile);
    line(r.undoFile);
    line(r.localCopies ? QStringLiteral("1") : QStringLiteral("0"));
    line(QString::number(r.level));
    line(QString::fromLatin1(r.undoFileHash));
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
    }
    return text + kEnd + kCrLf;
}

struct ReadJournal {
    UndoRecord record;
    journal::Marks marks;
    QByteArray undoFileHash; // the last one written
};

std::optional<ReadJournal> readJournal(const QString& path)
{
    std::optional<journal::Lines> in = journal::Lines::read(path);
    if (!in)
        return std::nullopt;
    const auto next = [&] { return in->next(); };
    const auto number = [&](qint64 most) { return in->number(most); };
    if (next().toUtf8() != kVersion)
        return std::nullopt;
    ReadJournal j;
    UndoRecord& r = j.record;
    r.srcDir = next();
    r.tgtDir = next();
    r.batchFile = next();
    r.undoFile = next();
    r.localCopies = number(1) == 1;
    r.level = static_cast<qint16>(number(kUndoCapacity));
    r.undoFileHash = next().toLatin1();
    const qint64 photos = number(kUndoCapacity);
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
        in->ok = in->ok && !p.from.isEmpty() && !p.back.isEmpty();
        r.photos.push_back(std::move(p));
    }
    if (!in->ok || next().toUtf8() != kEnd)
        return std::nullopt;
    j.marks = journal::readMarks(in->lines, in->at);
    j.undoFileHash = r.undoFileHash;
    for (qsizetype k = in->at; k < in->lines.size(); ++k)
        if (in->lines[k].startsWith(QLatin1String("U ")))
            j.undoFileHash = in->lines[k].mid(2).toLatin1();
    return j;
}

void trace(const QString& text)
{
    journal::trace(QStringLiteral("Undo"), text);
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!fs::isPlainFile(path) || !file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("none");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The photo undone: its name back, its blocks, its copies removed. False, with why, when that
// cannot be done now.
bool finish(const UndoRecord& r, const UndoRecord::Photo& p, const journal::Marks& marks, int i,
    const QString& journalPath, QString* why)
{
    // Nothing is done while the copies cannot be reached: the photo stays as the level has it.
    if (r.localCopies && !p.copies.isEmpty() && fs::kindOf(r.tgtDir) != fs::Kind::Folder) {
        *why = QStringLiteral("the target folder ") + r.tgtDir + QStringLiteral(" is not there");
        return false;
    }
    QStringList said;
    if (!p.newerOwns && p.from != p.back) {
        const bool atFrom = fs::isPlainFile(p.from);
        const bool atBack = fs::isPlainFile(p.back);
        if (atFrom && atBack) {
            // A move across devices makes the new file whole before it removes the old one.
            if (!journal::sameBytes(p.from, p.back) || !fs::removeFile(p.from)) {
                *why = QStringLiteral("it is both at ") + p.from + QStringLiteral(" and at ") + p.back;
                return false;
            }
            said << QStringLiteral("its move back finished");
        } else if (atFrom) {
            if (!lib_NameFile(p.from, p.back)) {
                *why = QStringLiteral("it could not be given its name ") + QFileInfo(p.back).fileName()
                    + QStringLiteral(" back");
                return false;
            }
            said << QStringLiteral("its name back");
        } else if (!atBack) {
            *why = QStringLiteral("it is not there, nor at ") + p.back;
            return false;
        }
    }
    if (!r.batchFile.isEmpty()) {
        BatchBlocks blocks;
        if (!p.newerOwns)
            blocks.push_back({ BatchCode::NS, { p.current, QFileInfo(p.back).fileName() } });
        for (const QString& c : p.copies)
            blocks.push_back({ BatchCode::DTF, { c } });
        bool failed = false;
        const QString text = journal::completeBatch(
            r.batchFile, r.srcDir, r.tgtDir, blocks, marks.batchAt.value(i, -1), journalPath, i, &failed);
        if (failed) {
            *why = text + QStringLiteral(" to ") + r.batchFile;
            return false;
        }
        if (!text.isEmpty())
            said << text;
    }
    int removed = 0;
    if (r.localCopies)
        for (const QString& c : p.copies) {
            if (fs::kindOf(c) == fs::Kind::Missing)
                continue;
            if (!fs::removeFile(c) || fs::kindOf(c) != fs::Kind::Missing) {
                *why = QStringLiteral("its copy ") + c + QStringLiteral(" could not be removed");
                return false;
            }
            ++removed;
        }
    said << QString::number(removed) + (removed == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies"))
            + QStringLiteral(" removed");
    trace(p.back + QStringLiteral(" finished as undone: ") + said.join(QStringLiteral(", ")));
    return true;
}

// The rows of the photos undone out of the level, when the undo file is as the undo (or the last
// start-up) left it; false when it could not be written.
bool removeRows(const ReadJournal& j, const QSet<QString>& undone, const QString& journalPath)
{
    const UndoRecord& r = j.record;
    if (r.undoFile.isEmpty() || undone.isEmpty())
        return true;
    if (fileHash(r.undoFile) != j.undoFileHash) {
        trace(QStringLiteral("the rows of level ") + QString::number(r.level)
            + QStringLiteral(" had left the undo file already"));
        return true;
    }
    clsUndos undos(nullptr, r.undoFile);
    undos.LoadFromFile();
    const qint16 lower = undos.LevelIndexLower(r.level);
    if (lower == 0 || undos.ItemUndoLevel(lower) != r.level)
        return true;
    std::vector<qint16> kept;
    int removed = 0;
    for (qint16 row = lower; row <= undos.LevelIndexUpper(r.level); ++row) {
        if (undone.contains(undos.ItemSrcPathfile(row)))
            ++removed;
        else
            kept.push_back(undos.ItemSrcFilesIndex(row));
    }
    if (removed == 0)
        return true;
    undos.DeleteUndoLevelExcept(r.level, kept);
    if (undos.fileBehind())
        return false;
    journal::appendMark(journalPath, "U " + fileHash(r.undoFile));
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
    for (int i = 0; i < int(r.photos.size()); ++i) {
        const UndoRecord::Photo& p = r.photos[i];
        if (j->marks.kept.contains(i))
            continue;
        if (j->marks.done.contains(i)) {
            undone.insert(p.rowSource);
            continue;
        }
        QString why;
        if (!finish(r, p, j->marks, i, journalPath, &why)) {
            ++counts.kept;
            counts.problems << p.from + QStringLiteral(": ") + why;
            trace(p.from + QStringLiteral(" kept for the next start: ") + why);
            continue;
        }
        journal::appendMark(journalPath, journal::doneMark(i));
        undone.insert(p.rowSource);
        ++counts.finished;
    }
    const bool rowsOut = removeRows(*j, undone, journalPath);
    if (!rowsOut)
        trace(QStringLiteral("the undo file could not be written; the undo journal stays for the next start"));
    if (counts.kept == 0 && rowsOut)
        fs::removeFile(journalPath);
    return counts;
}

} // namespace

bool UndoJournal::begin(const QString& path, const UndoRecord& record)
{
    UndoRecord r = record;
    r.undoFileHash = fileHash(r.undoFile);
    return m_Writer.begin(path, recordText(r));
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
    for (const QString& path : journal::pending(journalPath))
        counts += recoverJournal(path);
    return counts;
}

} // namespace qv
