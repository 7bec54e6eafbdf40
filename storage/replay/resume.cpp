#include "storage/replay/resume.h"

#include "foundation/file_operations.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/batch/read.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/replay/report.h"
#include "storage/replay/units.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Written after a turn's block in the file being replayed, before the photo is turned: the photo's
// fingerprint as it was, so that a replay killed around the turn can tell whether it happened.
const QString kTurnMark = QStringLiteral("Results: turning ");
// Hidden, so that no list of the processed copies takes it for one.
const QString kRemovingNote = QStringLiteral(".removing");
// The processed copies of replays that ended, one name a line.
const QString kEndedNote = QStringLiteral(".ended");

QSet<QString> endedCopies(const QDir& dir)
{
    QFile note(dir.filePath(kEndedNote));
    if (!note.open(QIODevice::ReadOnly))
        return {};
    const QStringList names = QString::fromUtf8(note.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

QString turnMark()
{
    return kTurnMark;
}

namespace {

// A turn in a long file leaves a note at the file's end instead of the rewrite: the file keeps its
// body, then an empty line, then one note per turn since, each saying where the rest of the file
// begins and what the photo's fingerprint was. Rewriting the rest before every turn would cost
// the rest's length each time. The rest is still rewritten when it is short, or when the part of
// the file already done is at least as long as the rest, which keeps the rewrites linear in all.
const QString kResumeNote = QStringLiteral("Results: resume at ");
constexpr qint64 kShortRest = 16 * 1024;

struct ResumeNote {
    qsizetype line = 0; // the turn's code line
    qsizetype body = 0; // lines before the notes, the empty line that starts them not counted
    QString print;
};

QString noteText(const ResumeNote& n)
{
    return kResumeNote + QString::number(n.line) + QStringLiteral(" of ") + QString::number(n.body)
        + QStringLiteral(" turning ") + n.print;
}

bool isFingerprint(const QString& text)
{
    return text.size() == 40
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

std::optional<ResumeNote> parseNote(const QString& line)
{
    if (!line.startsWith(kResumeNote))
        return std::nullopt;
    const QStringList parts = line.mid(kResumeNote.size()).split(u' ');
    if (parts.size() != 5 || parts[1] != QLatin1String("of") || parts[3] != QLatin1String("turning")
        || !isFingerprint(parts[4]))
        return std::nullopt;
    bool lineOk = false, bodyOk = false;
    ResumeNote n { parts[0].toLongLong(&lineOk), parts[2].toLongLong(&bodyOk), parts[4] };
    if (!lineOk || !bodyOk)
        return std::nullopt;
    return n;
}

bool isTurn(const QString& line)
{
    const auto code = batchCodeFromLine(line);
    return code && (*code == BatchCode::RSL || *code == BatchCode::RSR);
}

// The latest whole note at the end of the file, when it fits the file's body.
std::optional<ResumeNote> latestNote(const QStringList& lines)
{
    for (qsizetype i = lines.size() - 1; i > 3 && !batchCodeFromLine(lines[i]); --i) {
        const auto n = parseNote(lines[i]);
        if (!n)
            continue;
        if (n->body < 4 || n->body >= i || !lines[n->body].isEmpty() || n->line < 3 || n->line >= n->body
            || !isTurn(lines[n->line]))
            return std::nullopt;
        for (qsizetype k = n->body + 1; k < i; ++k) {
            if (!lines[k].startsWith(kResumeNote))
                return std::nullopt;
        }
        return n;
    }
    return std::nullopt;
}

// The file once everything before the turn at codeLine is done: the header, the turn, the photo's
// fingerprint right after the turn's block (none when print is empty), the rest.
QStringList linesFromTurn(const QStringList& lines, qsizetype codeLine, qsizetype next, const QString& print)
{
    QStringList out = lines.mid(0, 3);
    for (qsizetype i = blockStart(lines, codeLine); i < lines.size(); ++i) {
        if (i == next && !print.isEmpty())
            out << kTurnMark + print;
        out << lines[i];
    }
    if (next >= lines.size() && !print.isEmpty())
        out << kTurnMark + print;
    return out;
}

QByteArray joinedLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

bool saveLines(const QString& path, const QStringList& lines)
{
    return saveFileReplacing(path, joinedLines(lines));
}

// Appends bytes and makes them durable; a file that does not end with a line end gets one first.
bool appendDurably(const QString& path, const QByteArray& bytes, bool firstNote)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray out = bytes;
    struct stat st { };
    if (firstNote && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && last != '\r')
            out.prepend("\r\n");
    }
    const bool ok = ::write(fd, out.constData(), size_t(out.size())) == out.size() && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

namespace {

// The blocks of a batch file or of its processed copy: each block's lines (its identity lines, its
// code, its arguments) and its result, "" when it has none.
struct BodyBlock {
    QStringList plain;
    QString result;
};
std::vector<BodyBlock> bodyBlocks(const QStringList& lines)
{
    std::vector<BodyBlock> blocks;
    QStringList before; // the identity lines of the next block
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (!code) {
            if (!lines[i].isEmpty() && !lines[i].startsWith(QLatin1String("Results: ")))
                before << lines[i];
            continue;
        }
        const qsizetype end = std::min(lines.size(), i + 1 + batchArgumentCount(*code));
        BodyBlock b { before + lines.mid(i, end - i), {} };
        before.clear();
        i = end - 1;
        if (end < lines.size() && lines[end].startsWith(QLatin1String("Results: "))
            && !lines[end].startsWith(turnMark())) {
            b.result = lines[end];
            i = end;
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Whether lines are the header cut short: fewer lines, each as the header has it, the last perhaps
// only its start.
bool startsHeader(const QStringList& lines, const QStringList& header)
{
    if (lines.size() >= header.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i] != header[i] && !(i == lines.size() - 1 && header[i].startsWith(lines[i])))
            return false;
    return true;
}

} // namespace

CutCopies cutCopiesOf(
    const QString& doneDir, const QString& fileName, const QStringList& header, const QStringList& lines)
{
    CutCopies out;
    const QDir dir(doneDir);
    const std::vector<BodyBlock> rest = bodyBlocks(lines);
    const QSet<QString> ended = endedCopies(dir);
    for (const QString& name : dir.entryList({ QStringLiteral("??????????") + fileName }, QDir::Files, QDir::Name)) {
        if (name.size() != fileName.size() + 10 || ended.contains(name))
            continue;
        QStringList copy;
        const bool read = readBatchLines(dir.filePath(name), &copy).result == BatchRead::Result::Ok;
        // Killed before its first lines were whole: it records nothing, and the new copy replaces it.
        if ((!read && QFileInfo(dir.filePath(name)).size() == 0) || (read && startsHeader(copy, header))) {
            out.paths << dir.filePath(name);
            continue;
        }
        if (!read || copy.mid(0, 3) != header)
            continue;
        out.paths << dir.filePath(name);
        const std::vector<BodyBlock> done = bodyBlocks(copy);
        for (const BodyBlock& b : done) {
            const auto at = std::find_if(b.plain.cbegin(), b.plain.cend(), [](const QString& l) {
                return batchCodeFromLine(l).has_value();
            });
            if (at != b.plain.cend() && b.result.startsWith(QLatin1String("Results: ok")))
                out.doneOk.insert(blockKey(*batchCodeFromLine(*at), QStringList(at + 1, b.plain.cend())));
        }
        // The blocks before the first one the file still holds were done by the cut replay.
        QStringList carried;
        for (const BodyBlock& b : done) {
            if (!rest.empty() && b.plain == rest.front().plain)
                break;
            // A block the cut left without its result is not carried: the file still holds it.
            if (b.result.isEmpty())
                break;
            carried += b.plain;
            carried << b.result;
        }
        // The newest holds what those before it held: it was written before they went.
        out.carried = carried;
        for (qsizetype i = 3; i < copy.size(); ++i) {
            const auto code = batchCodeFromLine(copy[i]);
            if (!code || (*code != BatchCode::DS && *code != BatchCode::MS))
                continue;
            const qsizetype end = i + 1 + batchArgumentCount(*code);
            if (end < copy.size() && copy[end] == QLatin1String("Results: ok"))
                out.removed.insert(removalKey(copy, i > 3 && isIdentityLine(copy[i - 1]) ? i - 1 : i, end));
        }
        QFile note(dir.filePath(kRemovingNote));
        if (note.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(note.readAll());
            const qsizetype cut = text.indexOf(u'\n');
            if (cut > 0 && text.left(cut) == name)
                out.removed.insert(text.mid(cut + 1));
        }
    }
    return out;
}

bool noteCopiesEnded(const QString& doneDir, const QString& fileName)
{
    const QDir dir(doneDir);
    const QStringList copies = dir.entryList({ QStringLiteral("??????????") + fileName }, QDir::Files, QDir::Name);
    QSet<QString> ended;
    for (const QString& name : endedCopies(dir))
        if (QFileInfo::exists(dir.filePath(name)))
            ended.insert(name);
    bool added = false;
    for (const QString& name : copies) {
        if (name.size() == fileName.size() + 10 && !ended.contains(name)) {
            ended.insert(name);
            added = true;
        }
    }
    if (!added)
        return true;
    QStringList names(ended.cbegin(), ended.cend());
    names.sort();
    return saveFileReplacing(dir.filePath(kEndedNote), (names.join(u'\n') + u'\n').toUtf8());
}

QString doneCopyPath(const QString& doneDir, const QString& fileName, const QDateTime& now)
{
    const QDir dir(doneDir);
    const QSet<QString> ended = endedCopies(dir);
    QDateTime at = now;
    while (ended.contains(batchDoneCopyName(fileName, at)))
        at = at.addSecs(60);
    return dir.filePath(batchDoneCopyName(fileName, at));
}

bool noteRemoving(const QString& doneDir, const QString& copyPath, const QString& key)
{
    QFile note(QDir(doneDir).filePath(kRemovingNote));
    const QByteArray bytes = (QFileInfo(copyPath).fileName() + u'\n' + key).toUtf8();
    return note.open(QIODevice::WriteOnly | QIODevice::Truncate) && note.write(bytes) == bytes.size() && note.flush();
}

void removingRecorded(const QString& doneDir)
{
    QFile::remove(QDir(doneDir).filePath(kRemovingNote));
}

QString removalKey(const QStringList& lines, qsizetype start, qsizetype end)
{
    return lines.mid(start, end - start).join(u'\n');
}

QString fingerprint(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

void resumeAfterNote(const QString& path, QStringList& lines, OnDisk& disk)
{
    disk.count = lines.size();
    if (const auto note = latestNote(lines)) {
        // Left by a replay that ended after this turn's note: the file as that turn left it.
        const QStringList body = lines.mid(0, note->body);
        const qsizetype next = blockEnd(body, note->line, *batchCodeFromLine(body[note->line]));
        const bool marked = next < body.size() && body[next].startsWith(kTurnMark);
        lines = linesFromTurn(body, note->line, next, marked ? QString() : note->print);
        disk.known = saveLines(path, lines);
        disk.count = lines.size();
    }
    disk.measure(lines);
}

// After a cancel the file keeps only what has not been carried out, so that nothing
// (a rotation above all) is done twice when it is offered again.
// False when the file could not be rewritten and holds all its commands still.
bool keepRemainder(const QString& path, const QStringList& lines, qsizetype from)
{
    if (from <= 3)
        return true;
    QByteArray bytes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < 3 || i >= from)
            bytes += lines[i].toUtf8() + "\r\n";
    }
    return saveFileReplacing(path, bytes);
}

bool deleteReplayed(const QString& path, ReplayRecord& record, ReplayFileOps& ops)
{
    record.endFile();
    try {
        return ops.killFile(path, true);
    } catch (const std::exception&) {
        return false;
    }
}

// A turn is the one command that must not run twice. Before it is carried out, the file keeps
// only what is left: the turn, the photo's fingerprint (unless an earlier run left one), the
// rest; a long rest stays where it is and a note at the file's end says so.
void markTurn(const QString& path, const QStringList& lines, qsizetype codeLine, qsizetype next,
    const std::optional<QString>& photo, OnDisk& disk)
{
    const bool marked = next < lines.size() && lines[next].startsWith(kTurnMark);
    const QString print = marked || !photo ? QString() : fingerprint(*photo);
    if (!marked && print.isEmpty())
        return;
    const qint64 rest = disk.restBytes[size_t(codeLine)];
    const qint64 doneOnDisk = disk.restBytes[size_t(disk.base)] - rest;
    const QString notedPrint = marked ? lines[next].mid(kTurnMark.size()) : print;
    if (disk.known && rest > kShortRest && doneOnDisk < rest && isFingerprint(notedPrint)) {
        const ResumeNote note { disk.index(codeLine), disk.count, notedPrint };
        const QByteArray bytes = (disk.noted ? QByteArray() : QByteArray("\r\n")) + noteText(note).toUtf8() + "\r\n";
        if (appendDurably(path, bytes, !disk.noted))
            disk.noted = true;
        else
            disk.known = false; // a part of the note may be there: the next turn rewrites the rest
        return;
    }
    if (!saveLines(path, linesFromTurn(lines, codeLine, next, print)))
        return;
    disk.known = true;
    disk.base = blockStart(lines, codeLine);
    disk.markAt = marked ? -1 : next;
    disk.count = 3 + (lines.size() - disk.base) + (marked ? 0 : 1);
    disk.noted = false;
}

} // namespace qv
