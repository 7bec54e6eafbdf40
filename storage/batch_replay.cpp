#include "storage/batch_replay.h"

#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "foundation/value_format.h"
#include "platform/clock.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "platform/shell.h"
#include "storage/batch_identity.h"
#include "storage/batch_read.h"
#include "storage/batch_replay_copy.h"
#include "storage/batch_replay_family.h"
#include "storage/batch_replay_names.h"
#include "storage/batch_replay_report.h"
#include "storage/exchange_common.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kTraceName = QStringLiteral("ProcessBatchfiles");

bool entryExists(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// The "\"-separated parts of an argument, each a safe name; the first no drive.
std::optional<QStringList> argumentParts(const QString& argument)
{
    if (argument.isEmpty())
        return std::nullopt;
    const QStringList parts = argument.split(u'\\');
    for (const QString& part : parts) {
        if (!isSafeBatchName(part))
            return std::nullopt;
    }
    const QString& first = parts.front();
    if (first.size() == 2 && first[1] == u':' && first[0].isLetter())
        return std::nullopt;
    return parts;
}

// The path with every link resolved; "" when a link leads nowhere or round in a loop (where
// QFileInfo::canonicalFilePath gives the path back unresolved).
QString resolvedPath(const QString& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return {};
    return QFile::decodeName(buffer);
}

// Whether path, with its existing part's links resolved, lies strictly inside root.
bool liesInside(const QString& root, const QString& path)
{
    const QString rootCanon = resolvedPath(root);
    if (rootCanon.isEmpty())
        return false;
    QString existing = QDir::cleanPath(path);
    QStringList tail;
    while (!entryExists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        tail.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString full = resolvedPath(existing);
    if (full.isEmpty())
        return false;
    for (const QString& part : tail)
        full += u'/' + part;
    return full.startsWith(rootCanon + u'/') && full.size() > rootCanon.size() + 1;
}

enum class Listed { None, Failed, NotFound };

struct Outcome {
    QString text;
    Listed list = Listed::None;
    bool cancelled = false; // the command was not carried out: the user cancelled in it
};

Outcome ok()
{
    return { QStringLiteral("ok") };
}
Outcome failed(const char* text)
{
    return { QLatin1String(text), Listed::Failed };
}
Outcome notFound()
{
    return { QStringLiteral("source file not found"), Listed::NotFound };
}

// Written after a turn's block in the file being replayed, before the photo is turned: the photo's
// fingerprint as it was, so that a replay killed around the turn can tell whether it happened.
const QString kTurnMark = QStringLiteral("Results: turning ");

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

// The line after the arguments of the block whose code is at codeLine. A block cut short (its
// writer's disk full) runs into the next one: an empty line or a code line is no argument, and
// starts what follows.
qsizetype blockEnd(const QStringList& lines, qsizetype codeLine, BatchCode code)
{
    qsizetype next = codeLine + 1;
    while (next - codeLine - 1 < batchArgumentCount(code) && next < lines.size() && !lines[next].isEmpty()
        && !batchCodeFromLine(lines[next]) && !isIdentityLine(lines[next]))
        ++next;
    return next;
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

// The first line of the block whose code is at codeLine: its photo's identity when it has one.
qsizetype blockStart(const QStringList& lines, qsizetype codeLine)
{
    return codeLine > 3 && isIdentityLine(lines[codeLine - 1]) ? codeLine - 1 : codeLine;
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
    const QByteArray bytes = joinedLines(lines);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// Where the lines of a file being replayed stand in the file on disk.
struct OnDisk {
    bool known = true; // false: the rest is rewritten at the next turn
    qsizetype base = 3; // the first line after the header that the file holds
    qsizetype markAt = -1; // a fingerprint line the file holds before this line, or -1
    qsizetype count = 0; // lines of the file, notes not counted
    bool noted = false; // notes follow those lines
    std::vector<qint64> restBytes; // from each line to the end

    qsizetype index(qsizetype line) const
    {
        return line < 3 ? line : 3 + (line - base) + (markAt >= 0 && line >= markAt ? 1 : 0);
    }
    void measure(const QStringList& lines)
    {
        restBytes.assign(size_t(lines.size()) + 1, 0);
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            restBytes[size_t(i)] = restBytes[size_t(i) + 1] + lines[i].size() + 2;
    }
};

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

enum class FileEnd { Done, Declined, Cancelled, Skipped };

class Replay {
public:
    Replay(const ReplaySettings& s, ReplayFileOps& ops, ReplayHost& host)
        : m_s(s)
        , m_ops(ops)
        , m_host(host)
    {
    }

    bool run()
    {
        m_host.stopwatch(1);
        trace(QStringLiteral("Looking for batchfiles to process"));
        if (foldersUsable()) {
            const QStringList files = selectFiles();
            for (const QString& path : files) {
                if (processFile(path) == FileEnd::Cancelled)
                    break;
            }
        } else {
            trace(QStringLiteral("Source or target folder missing, batchfiles left for later"));
        }
        finish();
        return m_noErrors;
    }

private:
    void trace(const QString& text) { m_host.trace(kTraceName + QStringLiteral(": \t") + text); }

    bool foldersUsable() const
    {
        return !m_s.srcDir.isEmpty() && !m_s.tgtDir.isEmpty() && QFileInfo(m_s.srcDir).isDir()
            && QFileInfo(m_s.tgtDir).isDir();
    }

    QStringList selectFiles()
    {
        const QDir dir(m_s.dataDir);
        const QFileInfoList found = dir.entryInfoList({ QStringLiteral("_Batchfile_*.log") },
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        QStringList selected;
        for (const QFileInfo& f : found) {
            const QString full = f.filePath();
            const bool own = full == m_s.ownBatchfile || isBatchFileOfPc(f.fileName(), m_s.pcName);
            if (own) {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", not from another computer, ignore"));
            } else if (selected.size() >= kMaxReplayFiles) {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", left for the next replay"));
            } else {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", will process"));
                selected << full;
            }
        }
        return selected;
    }

    bool ask(const QString& text)
    {
        return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::Yes, m_s.title) == MsgAnswer::Yes;
    }

    static std::optional<int> headerCount(const QStringList& lines)
    {
        if (lines.size() < 3 || !lines[2].startsWith(QLatin1String(kBatchHeaderCount)))
            return std::nullopt;
        const QString rest = lines[2].mid(int(sizeof(kBatchHeaderCount)) - 1).trimmed();
        if (rest.isEmpty() || !std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool fits = false;
        const int n = rest.toInt(&fits);
        return fits ? n : std::numeric_limits<int>::max();
    }

    FileEnd processFile(const QString& path)
    {
        QStringList lines;
        const BatchRead read = readBatchLines(path, &lines);
        if (read.result == BatchRead::Result::Missing)
            return FileEnd::Skipped;
        if (read.result == BatchRead::Result::Unreadable) {
            m_unreadable << path;
            return FileEnd::Skipped;
        }
        if (read.result == BatchRead::Result::Refused) {
            // Out of the way, or it would stop every replay and start-up again.
            trace(QStringLiteral("   ") + path + QStringLiteral(" refused: ") + read.reason);
            m_refused << refusedBatchfileText(path, read.reason, setBatchfileAside(path));
            return FileEnd::Skipped;
        }
        const auto n = headerCount(lines);
        if (!n) {
            trace(QStringLiteral("   ") + path + QStringLiteral(" has no batchfile header, skipped"));
            m_unreadable << path;
            return FileEnd::Skipped;
        }
        const QString title = QFileInfo(path).completeBaseName();
        const QString sender = title.mid(title.lastIndexOf(u'_') + 1);

        m_host.stopwatch(2);
        const QString nl = QStringLiteral("\n");
        const QString question = QStringLiteral("Found batchfile from:  ") + cutForDisplay(sender) + nl + nl
            + QStringLiteral("This batchfile is based on:") + nl + QStringLiteral("Source Dir = ")
            + cutForDisplay(lines[0]) + nl + QStringLiteral("Target Dir = ") + cutForDisplay(lines[1]) + nl + nl
            + QStringLiteral("Your current settings are:") + nl + QStringLiteral("Source Dir = ") + m_s.srcDir + nl
            + QStringLiteral("Target Dir = ") + m_s.tgtDir + nl + nl
            + QStringLiteral(
                "If you think the Source & Target dirs on both systems are equivalent, go ahead and process the file.")
            + nl + QStringLiteral("If not, select No and change your Settings to match.") + nl + nl
            + QStringLiteral("Process it now?");
        bool go = ask(question);
        if (go && *n > 0) {
            go = ask(QStringLiteral("This batchfile has already been processed ") + QString::number(*n)
                + (*n == 1 ? QStringLiteral(" time") : QStringLiteral(" times"))
                + QStringLiteral(". Do you wish to reprocess it?") + nl
                + QStringLiteral("(rotations will be skipped this time)"));
        }
        m_host.stopwatch(3);
        if (!go)
            return FileEnd::Declined;

        OnDisk disk;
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
        m_families.prepare(lines, m_s, m_host);

        int commandCount = 0;
        for (qsizetype i = 3; i < lines.size(); ++i) {
            if (batchCodeFromLine(lines[i]))
                ++commandCount;
        }

        const QString doneDir = QDir(m_s.dataDir).filePath(QLatin1String(kBatchDoneFolder));
        m_ops.makePath(doneDir);
        const QString copyPath = QDir(doneDir).filePath(batchDoneCopyName(QFileInfo(path).fileName(), m_now));
        QFile copy(copyPath);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Without its record no command is carried out.
            m_unwritable << copyPath;
            return FileEnd::Skipped;
        }
        m_host.progressShow(commandCount, QStringLiteral("Processing batchfile..."));

        // Every write of the record is checked, and it reaches the file before the command it
        // records is carried out: once it cannot be written, no further command is.
        bool recorded = true;
        auto put = [&copy, &recorded](const QString& line) {
            const QByteArray bytes = line.toUtf8() + "\r\n";
            recorded = recorded && copy.write(bytes) == bytes.size();
        };
        put(lines[0]);
        put(lines[1]);
        // The count stops at the largest int rather than wrapping to a negative one.
        put(QLatin1String(kBatchHeaderCount) + QString::number(*n < std::numeric_limits<int>::max() ? *n + 1 : *n));
        gblnCancelJob = false;

        m_photos.newFile();
        m_photos.setRenamed(readRenamedPhotos(m_s.dataDir));
        int done = 0;
        qsizetype next = 3;
        qsizetype resumeFrom = 3; // first line whose command has not been carried out
        auto recordCut = [&] {
            copy.close();
            m_noErrors = false;
            m_recordCut << RecordCut { copyPath, path, keepRemainder(path, lines, resumeFrom) };
            return FileEnd::Cancelled;
        };
        while (next < lines.size()) {
            if (gblnCancelJob) {
                copy.close();
                keepRemainder(path, lines, resumeFrom);
                return FileEnd::Cancelled;
            }
            const qsizetype codeLine = next;
            const auto code = batchCodeFromLine(lines[next++]);
            if (code) {
                const BlockIdentity photo = blockIdentity(lines, codeLine);
                put(lines[codeLine]);
                ++done;
                QStringList args;
                for (const qsizetype end = blockEnd(lines, codeLine, *code); next < end;) {
                    args << lines[next++];
                    put(args.back());
                }
                if (!recorded || !copy.flush())
                    return recordCut();
                Outcome o;
                if (args.size() < batchArgumentCount(*code)) {
                    o = failed(kOutcomeIncomplete);
                    if (*code == BatchCode::CS && !args.isEmpty() && src(args[0]))
                        m_photos.copyCut(*src(args[0]));
                } else if (const char* refused = m_families.check(codeLine, args)) {
                    o = failed(refused);
                } else {
                    if (*code == BatchCode::RSL || *code == BatchCode::RSR)
                        markTurn(path, lines, codeLine, next, args[0], disk);
                    o = carryOutChecked(*code, args, next < lines.size() ? lines[next] : QString(), photo);
                }
                put(QStringLiteral("Results: ") + o.text);
                if (o.list == Listed::Failed) {
                    m_noErrors = false;
                    if (!isLeftOnPurpose(o.text))
                        addOnce(m_failed, copyPath);
                } else if (o.list == Listed::NotFound) {
                    addOnce(m_notFound, copyPath);
                    m_missing.add(*code, args, photo.photo);
                }
                if (o.cancelled)
                    gblnCancelJob = true;
                else
                    resumeFrom = next;
            } else if (isIdentityLine(lines[codeLine])) {
                put(lines[codeLine]); // and a rest kept from here keeps it with its block
            } else if (resumeFrom == codeLine) {
                resumeFrom = next;
            }
            m_host.progressStep(done);
        }
        if (!recorded || !copy.flush())
            return recordCut();
        copy.close();
        if (copy.error() != QFileDevice::NoError) {
            resumeFrom = lines.size(); // every command was carried out: none may run again
            return recordCut();
        }
        if (gblnCancelJob && resumeFrom < lines.size()) {
            keepRemainder(path, lines, resumeFrom);
            return FileEnd::Cancelled;
        }
        if (!deleteProcessed(path)) {
            trace(QStringLiteral("   ") + path + QStringLiteral(" could not be deleted after processing"));
            m_undeleted << path;
        }
        return gblnCancelJob ? FileEnd::Cancelled : FileEnd::Done;
    }

    // A delete that raises must not end the replay with its progress window still up.
    bool deleteProcessed(const QString& path)
    {
        try {
            return m_ops.killFile(path, true);
        } catch (const std::exception&) {
            return false;
        }
    }

    // After a cancel the file keeps only what has not been carried out, so that nothing
    // (a rotation above all) is done twice when it is offered again.
    // False when the file could not be rewritten and holds all its commands still.
    bool keepRemainder(const QString& path, const QStringList& lines, qsizetype from)
    {
        if (from <= 3)
            return true;
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        QByteArray bytes;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i < 3 || i >= from)
                bytes += lines[i].toUtf8() + "\r\n";
        }
        return out.write(bytes) == bytes.size() && out.commit();
    }

    // A turn is the one command that must not run twice. Before it is carried out, the file keeps
    // only what is left: the turn, the photo's fingerprint (unless an earlier run left one), the
    // rest; a long rest stays where it is and a note at the file's end says so.
    void markTurn(const QString& path, const QStringList& lines, qsizetype codeLine, qsizetype next,
        const QString& argument, OnDisk& disk)
    {
        const bool marked = next < lines.size() && lines[next].startsWith(kTurnMark);
        const auto photo = src(argument);
        const QString print = marked || !photo ? QString() : fingerprint(*photo);
        if (!marked && print.isEmpty())
            return;
        const qint64 rest = disk.restBytes[size_t(codeLine)];
        const qint64 doneOnDisk = disk.restBytes[size_t(disk.base)] - rest;
        const QString notedPrint = marked ? lines[next].mid(kTurnMark.size()) : print;
        if (disk.known && rest > kShortRest && doneOnDisk < rest && isFingerprint(notedPrint)) {
            const ResumeNote note { disk.index(codeLine), disk.count, notedPrint };
            const QByteArray bytes
                = (disk.noted ? QByteArray() : QByteArray("\r\n")) + noteText(note).toUtf8() + "\r\n";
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

    static void addOnce(QStringList& list, const QString& path)
    {
        if (list.size() < kMaxReplayListEntries && !list.contains(path))
            list << path;
    }

    std::optional<QString> src(const QString& argument) const { return checkedBatchJoin(m_s.srcDir, argument); }
    std::optional<QString> tgt(const QString& argument) const { return checkedBatchJoin(m_s.tgtDir, argument); }

    // A block about a photo acts only when the photo here is the one it means; a photo refused so,
    // or whose copy failed, is left as it is by the rename after.
    Outcome carryOutChecked(BatchCode code, QStringList args, const QString& following, const BlockIdentity& photo)
    {
        if (m_photos.followRenamed(m_s.srcDir, code, args, photo))
            trace(QStringLiteral("   the batchfile's photo is here as ") + args[0]);
        const bool turn = code == BatchCode::RSL || code == BatchCode::RSR;
        const auto path = !carriesIdentity(code) ? std::nullopt : code == BatchCode::DTF ? tgt(args[0]) : src(args[0]);
        const QString renamed = path && code == BatchCode::NS && isSafeBatchName(args[1])
            ? QFileInfo(*path).dir().filePath(args[1])
            : QString();
        if (path) {
            BlockIdentity judged = photo;
            if (turn && turnedAlready(*path, following))
                judged.photo.reset();
            switch (m_photos.before(code, *path, renamed, judged)) {
            case ReplayPhotoCheck::Verdict::Go:
                break;
            case ReplayPhotoCheck::Verdict::Done:
                return { QStringLiteral("skipped, already rotated") };
            case ReplayPhotoCheck::Verdict::OtherPhoto:
                trace(QStringLiteral("   ") + *path + QStringLiteral(" is another photo than the batchfile's"));
                return failed(kOutcomeOtherPhoto);
            case ReplayPhotoCheck::Verdict::Unreadable:
                return failed(kOutcomeUnreadableIdentity);
            case ReplayPhotoCheck::Verdict::CopyFailed:
                return failed(kOutcomeCopyFailed);
            }
        }
        m_block = &photo;
        const Outcome o = carryOutGuarded(code, args, following);
        if (path)
            m_photos.after(code, *path, renamed, photo, o.list == Listed::Failed, o.list == Listed::NotFound);
        return o;
    }

    static bool turnedAlready(const QString& photo, const QString& following)
    {
        return following.startsWith(QLatin1String("Results: ok")) || following.startsWith(QLatin1String("Results: sk"))
            || (following.startsWith(kTurnMark) && fingerprint(photo) != following.mid(kTurnMark.size()));
    }

    // The database does not change during a replay: one look-up a family.
    qint32 familyId(const QString& folder)
    {
        auto it = m_familyIds.find(folder);
        return it != m_familyIds.end() ? *it : *m_familyIds.insert(folder, m_host.familyIdNamed(folder));
    }

    // A DTF removes the copy this PC made from the photo it names, in the folder its copy went to.
    Outcome removeCopy(const QString& argument)
    {
        const QString into = presentTargetArgument(m_s.tgtDir, argument, m_host);
        const auto t = tgt(into);
        if (!t)
            return failed(kOutcomeRefused);
        const QString family = into.section(u'\\', 0, 0);
        const bool resized = m_s.targetResize && family != m_s.excludedFolder;
        CopyRemoval r = entryExists(*t) ? CopyRemoval::Remove : CopyRemoval::Absent;
        if (r == CopyRemoval::Remove && m_block && m_block->photo)
            r = judgeCopyRemoval({ *t, into, *m_block->photo, resized ? m_s.resizeSize : qint16(0),
                                     resized ? m_s.resizeQuality : qint16(0), familyId(family) },
                m_s, m_ops, m_photos);
        if (r == CopyRemoval::Absent)
            return { QLatin1String(kOutcomeNothingRemoved), Listed::NotFound };
        if (r != CopyRemoval::Remove) {
            m_photos.keptCopy(*t, copyKeptText(r));
            return failed(kOutcomeCopyKept);
        }
        return m_ops.killFile(*t, true) ? ok() : failed("failed to delete file");
    }

    // A file operation that raises counts as failed; the replay goes on.
    Outcome carryOutGuarded(BatchCode code, const QStringList& args, const QString& following)
    {
        try {
            return carryOut(code, args, following);
        } catch (const std::exception& e) {
            trace(QStringLiteral("   ") + batchCodeText(code) + QStringLiteral(" raised: ")
                + QString::fromUtf8(e.what()));
            return failed(replayFailureText(code));
        }
    }

    Outcome carryOut(BatchCode code, const QStringList& args, const QString& following)
    {
        const Outcome refused = failed(kOutcomeRefused);
        const Outcome ignored { QStringLiteral("ignored, BatchOnly is set") };
        switch (code) {
        case BatchCode::CS: {
            if (m_s.batchOnly)
                return ignored;
            const auto s = src(args[0]);
            const QString into = presentTargetArgument(m_s.tgtDir, args[1], m_host);
            const auto t = tgt(into);
            if (!s || !t)
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            const QString family = into.section(u'\\', 0, 0);
            const bool resized = m_s.targetResize && family != m_s.excludedFolder;
            // Another child's photo under the copy's name is never replaced; this very copy,
            // made by an earlier run, is the command done.
            if (entryExists(*t))
                return m_ops.holdsCopy(
                           *s, *t, resized ? m_s.resizeSize : qint16(0), resized ? m_s.resizeQuality : qint16(0))
                    ? ok()
                    : failed(kOutcomeTaken);
            if (!m_ops.makePath(QFileInfo(*t).path()))
                return failed("failed to make tgt dir");
            if (resized) {
                switch (m_ops.copyFileResized(*s, *t, m_s.resizeSize, m_s.resizeQuality)) {
                case CopyResult::Copied:
                    return ok();
                case CopyResult::SkippedAfterFailure:
                    return failed("failed to copy file");
                case CopyResult::Cancelled: {
                    Outcome o = failed("failed to copy file");
                    o.cancelled = true;
                    return o;
                }
                }
            }
            return m_ops.copyFile(*s, *t) ? ok() : failed("failed to copy file");
        }
        case BatchCode::NS: {
            const auto s = src(args[0]);
            if (!s || !isSafeBatchName(args[1]))
                return refused;
            const QString renamed = QFileInfo(*s).dir().filePath(args[1]);
            if (!liesInside(m_s.srcDir, renamed))
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            if (m_ops.renameFile(*s, args[1]))
                return ok();
            // Renamed here already: the old name may only go when it holds the same photo.
            if (m_ops.fileExists(renamed) && !sameFile(*s, renamed) && exchange::sameContent(*s, renamed)
                && m_ops.killFile(*s, true))
                return ok();
            return failed("failed to rename file");
        }
        case BatchCode::DS: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            if (!m_ops.fileExists(*s))
                return ok();
            return m_ops.killFile(*s, false) ? ok() : failed("failed to delete file");
        }
        case BatchCode::MS: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            m_ops.makePath(m_s.putAsideDir);
            const QString target = QDir(m_s.putAsideDir).filePath(QFileInfo(*s).fileName());
            if (!liesInside(m_s.putAsideDir, target))
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            if (!m_s.targetResize)
                return m_ops.moveFile(*s, target) ? ok() : failed("failed to move file");
            if (entryExists(target))
                return failed("failed to move (with resize) file");
            const CopyResult r = m_ops.copyFileResized(*s, target, m_s.resizeSize, m_s.resizeQuality);
            if (r == CopyResult::Copied && m_ops.killFile(*s, false))
                return ok();
            Outcome o = failed("failed to move (with resize) file");
            o.cancelled = r == CopyResult::Cancelled;
            return o;
        }
        case BatchCode::RSL:
        case BatchCode::RSR: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            if (following.startsWith(QLatin1String("Results: ok"))
                || following.startsWith(QLatin1String("Results: sk")))
                return { QStringLiteral("skipped, already rotated") };
            // Left by a replay that ended around this turn: turned already when the photo changed.
            if (following.startsWith(kTurnMark) && fingerprint(*s) != following.mid(kTurnMark.size()))
                return { QStringLiteral("skipped, already rotated") };
            return m_ops.rotateJpeg(*s, code == BatchCode::RSR) ? ok() : failed("failed to rotate file");
        }
        case BatchCode::DTD: {
            // A family folder's name, never a path further down.
            const auto t = isSafeBatchName(args[0]) ? tgt(args[0]) : std::nullopt;
            if (!t)
                return refused;
            return m_ops.deltree(*t) ? ok() : failed("failed to delete dir");
        }
        case BatchCode::DTF:
            return m_s.batchOnly ? ignored : removeCopy(args[0]);
        case BatchCode::NTD: {
            const auto a = isSafeBatchName(args[0]) ? tgt(args[0]) : std::nullopt;
            const auto b = isSafeBatchName(args[1]) ? tgt(args[1]) : std::nullopt;
            if (!a || !b)
                return refused;
            if (keptWaitingForDatabase(args[0], args[1], m_host)) {
                m_namesKept << args[0] + QStringLiteral(" (not renamed to ") + args[1] + QStringLiteral(")");
                return failed(kOutcomeNameKept);
            }
            const bool renamed = m_ops.nameFile(*a, *b);
            // The undo rows follow the family's new name unless its old folder stays here.
            if (renamed || !entryExists(*a))
                m_host.familyFolderRenamed(*a, *b);
            return renamed ? ok() : failed("failed to rename dir");
        }
        }
        return refused;
    }

    void finish()
    {
        m_host.progressHide();
        const qint32 ms = m_host.stopwatch(5);
        m_host.trace(kTraceName + QStringLiteral(": \t") + lib_FormatValue(9, Variant(0), Variant(int(ms))));
        for (const QString& text : std::as_const(m_refused))
            showBox(MsgIcon::Exclamation, text);
        for (const QString& path : std::as_const(m_unreadable)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("This batchfile cannot be processed: it does not begin with "
                               "the three lines of a batchfile. It is left where it is.\n")
                    + path);
        }
        for (const QString& path : std::as_const(m_unwritable)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("The processed copy of a batchfile could not be written, so the batchfile was "
                               "not processed. It is left for the next time.\n")
                    + path);
        }
        for (const RecordCut& r : std::as_const(m_recordCut)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("The processed copy of a batchfile could not be written whole (is the disk full?), so "
                               "processing stopped there.\n")
                    + r.copy + QStringLiteral("\n")
                    + (r.shortened ? QStringLiteral("The batchfile is kept with the commands not yet carried out:\n")
                                   : QStringLiteral("The batchfile is kept as it was; commands already carried out "
                                                    "will be carried out again at the next replay:\n"))
                    + r.batchfile);
        }
        for (const QString& path : std::as_const(m_undeleted)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("This batchfile was processed but could not be deleted. Delete it yourself, or its "
                               "commands will be carried out again at the next replay.\n")
                    + path);
        }
        if (!m_noErrors && (!m_failed.isEmpty() || !m_namesKept.isEmpty() || m_photos.isEmpty()))
            showBox(MsgIcon::Exclamation,
                errorsText(!m_failed.isEmpty(), openQuietly(m_failed)) + namesKeptText(m_namesKept)
                    + m_families.refusedText());
        if (!m_photos.isEmpty())
            showBox(MsgIcon::Exclamation, photosLeftText(m_photos.listText()));
        if (!m_notFound.isEmpty()) {
            const QString text = QStringLiteral("Some source files were not found during processing of the batchfiles. "
                                                " This is often ok if you have "
                                                "already moved/allocated them on this computer. If required, review "
                                                "the batchfiles. Would you like to "
                                                "open these now? (look for lines starting 'Results: source').")
                + QStringLiteral("\n\n") + m_missing.listText([this](qint32 id) { return m_host.familyName(id); });
            if (lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::No, m_s.title) == MsgAnswer::Yes) {
                openCopies(m_notFound);
            }
        }
    }

    void showBox(MsgIcon icon, const QString& text)
    {
        MsgBoxRequest r;
        r.icon = icon;
        r.title = m_s.title;
        r.text = text;
        seam<MessagePresenter>().present(r);
    }

    // Without a program for text files the desktop opens nothing and says nothing.
    static QStringList openQuietly(const QStringList& copies)
    {
        QStringList unopened;
        for (const QString& path : copies)
            if (!seam<ShellOpen>().open(path))
                unopened << path;
        return unopened;
    }

    void openCopies(const QStringList& copies)
    {
        const QStringList unopened = openQuietly(copies);
        if (!unopened.isEmpty())
            showBox(MsgIcon::Exclamation,
                QStringLiteral("No program could open the processed batchfiles. Open them with a text editor:\n")
                    + unopened.join(QLatin1Char('\n')));
    }

    const ReplaySettings& m_s;
    ReplayFileOps& m_ops;
    ReplayHost& m_host;
    const QDateTime m_now = seam<Clock>().now();
    bool m_noErrors = true;
    QStringList m_failed, m_notFound, m_unreadable, m_unwritable, m_undeleted;
    QStringList m_namesKept; // family folders an "NTD" left as this PC's database names them
    MissingSources m_missing { m_s.srcDir };
    ReplayPhotoCheck m_photos;
    const BlockIdentity* m_block = nullptr; // the block being carried out
    ReplayFamilyCheck m_families;
    QHash<QString, qint32> m_familyIds;
    struct RecordCut {
        QString copy, batchfile;
        bool shortened = false;
    };
    QList<RecordCut> m_recordCut;
    QStringList m_refused; // messages
};

bool s_running = false;

} // namespace

bool isSafeBatchName(const QString& name)
{
    // The library's file routines trim the blanks a path ends with: "Fam " would name "Fam", and a
    // blank folder name the target folder itself.
    return isWritableBatchName(name) && !name.back().isSpace();
}

std::optional<QString> checkedBatchJoin(const QString& folder, const QString& argument)
{
    const auto parts = argumentParts(argument);
    if (!parts || folder.isEmpty())
        return std::nullopt;
    const QString joined = QDir::cleanPath(folder) + u'/' + parts->join(u'/');
    return liesInside(folder, joined) ? std::optional<QString>(joined) : std::nullopt;
}

bool ReplayFileOps::holdsCopy(const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode)
{
    return PhotoCopier(source).holds(target, sizeCode, qualityCode);
}

bool batchReplayRunning()
{
    return s_running;
}

bool runBatchReplay(const ReplaySettings& settings, ReplayFileOps& ops, ReplayHost& host)
{
    if (s_running) {
        host.trace(kTraceName + QStringLiteral(": \tA replay is running already, not started again"));
        return true;
    }
    s_running = true;
    struct Reset {
        ~Reset() { s_running = false; }
    } reset;
    Replay replay(settings, ops, host);
    return replay.run();
}

} // namespace qv
