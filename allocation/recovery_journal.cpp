/*
 * Keeps text journals of work on photos, so that a start after a kill can tell what was done and
 * go on from there. Writer puts down the record, a "W" line with the time and then marks as the
 * work proceeds; at start-up pending() lists the journals by that time, and Lines and readMarks()
 * take them apart. appendMark() adds the recovery's own marks, which completeBatch() needs to
 * write batch blocks just once. A set shared by the whole process names the journals held for the
 * undo file: pending() passes over them until releaseHeld() deletes them or forgetHeld() empties
 * the set.
 */
#include "allocation/recovery_journal.h"

#include "foundation/trace_log.h"
#include "platform/file_system.h"
#include "storage/families/identity.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <tuple>
#include <unistd.h>

namespace qv {

// Numbers add up and lists are appended in order, with duplicates kept, so the results of several
// journals can be gathered into one message.
RecoveryCounts& RecoveryCounts::operator+=(const RecoveryCounts& other)
{
    finished += other.finished;
    takenBack += other.takenBack;
    kept += other.kept;
    notReached += other.notReached;
    savedBefore += other.savedBefore;
    savedUndoable += other.savedUndoable;
    problems += other.problems;
    waiting += other.waiting;
    trashed += other.trashed;
    settled += other.settled;
    return *this;
}

QString diskFullNote(int err)
{
    // A used-up quota counts as a full disk; any other error gives no note, since the text is only
    // an addition to the caller's message.
    return err == ENOSPC || err == EDQUOT ? QStringLiteral(" (") + fs::writeErrorText(err) + ')' : QString();
}

QString notReachedText(int n)
{
    return n == 1
        ? QStringLiteral("1 photo the cut-short work had not reached was left as it was.")
        : QString::number(n) + QStringLiteral(" photos the cut-short work had not reached were left as they were.");
}

QString recoveryMessage(const RecoveryCounts& c)
{
    // Photos the save had finished itself do not bring up a message alone; they are mentioned only
    // when one of the tested counts or the Trash list gives a reason for it.
    if (c.brought() == 0 && c.kept == 0 && c.notReached == 0 && c.trashed.isEmpty())
        return {};
    const auto photos = [](int n) { return QString::number(n) + (n == 1 ? " photo" : " photos"); };
    QStringList parts;
    QStringList counts;
    if (c.brought() > 0)
        counts << QStringLiteral("Start-up finished ") + photos(c.finished) + QStringLiteral(" and took back ")
                + photos(c.takenBack) + QStringLiteral(".");
    if (c.notReached > 0)
        counts << notReachedText(c.notReached);
    // The counts share one line and the settled photos follow, one a line. Without a count the
    // settled lines are not shown.
    if (!counts.isEmpty())
        parts << (QStringList { counts.join(u' ') } + c.settled).join(QStringLiteral("\r\n"));
    if (c.savedBefore > 0) {
        const QString verb = c.savedBefore == 1 ? QStringLiteral(" stays saved") : QStringLiteral(" stay saved");
        const QString before = photos(c.savedBefore) + QStringLiteral(" the cut-short save had finished") + verb;
        // savedUndoable is a part of savedBefore, so three wordings are needed: with 5 saved and 3
        // undoable the text ends "; 3 of them can be undone."
        if (c.savedUndoable == c.savedBefore)
            parts << before + QStringLiteral(" and can be undone.");
        else if (c.savedUndoable == 0)
            parts << before + '.';
        else
            parts << before + QStringLiteral("; ") + QString::number(c.savedUndoable)
                    + QStringLiteral(" of them can be undone.");
    }
    if (!c.trashed.isEmpty())
        parts << (QStringList { QStringLiteral("Photos moved or removed since could not be found in the source "
                                               "folder, so the copies the cut-short work had made of them were "
                                               "moved to the Trash:") }
            + c.trashed)
                     .join(QStringLiteral("\r\n"));
    if (c.kept > 0)
        parts << (QStringList { photos(c.kept)
                      + QStringLiteral(" could not be brought to a state now and will be tried again before a "
                                       "command that needs them and at the next start:") }
            + c.problems)
                     .join(QStringLiteral("\r\n"));
    return QStringLiteral("The last run of the program was cut short while it saved or undid photos.\r\n\r\n")
        + parts.join(QStringLiteral("\r\n\r\n"));
}

namespace journal {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kWrittenMark = QByteArrayLiteral("W ");

// Journal base names: "Save journal.txt" stands for itself and "Save journal 2.txt" and on.
QString numbered(const QString& base, int n)
{
    if (n <= 1)
        return base;
    // Only the last suffix is split off, so number 2 of "Save journal.txt" is "Save journal
    // 2.txt". pending() looks for this same pattern; a change here must be made there too.
    const QFileInfo info(base);
    return info.absoluteDir().filePath(info.completeBaseName() + ' ' + QString::number(n) + '.' + info.suffix());
}

} // namespace

bool Writer::begin(const QString& base, const QByteArray& text, const QByteArray& marks, int* err)
{
    // A Writer has one journal at a time: one still open from an earlier begin() is deleted here,
    // not left for recovery.
    end();
    int ignored = 0;
    int& error = err ? *err : ignored;
    error = 0;
    QString path;
    // Tries numbers 1 to 999, so a journal still waiting from an earlier run is never overwritten.
    // With all of them taken the error is EEXIST.
    for (int n = 1; n < 1000 && path.isEmpty(); ++n)
        if (fs::kindOf(numbered(base, n)) == fs::Kind::Missing)
            path = numbered(base, n);
    if (path.isEmpty()) {
        error = EEXIST;
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    // NewOnly makes the open fail if the name was taken after the check above. Unbuffered sends
    // each later mark to the system at once instead of keeping it in the process, where a kill
    // would lose it.
    if (!file->open(QIODevice::NewOnly | QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = errno;
        return false;
    }
    const QByteArray whole
        = text + kWrittenMark + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + kCrLf + marks;
    // Through the descriptor: a write cut short by a full disk then gives its reason.
    if (!fs::writeAll(file->handle(), whole.constData(), whole.size(), &error) || ::fsync(file->handle()) != 0) {
        // An error still 0 here means that the reason has to come from errno, as after a failed
        // fsync. The partial file is then removed, so that no start-up meets half a record.
        if (error == 0)
            error = errno;
        file->close();
        fs::removeFile(path);
        return false;
    }
    // Syncing the file covers its contents; its name in the folder needs a sync of its own. m_file
    // is set only after both, so after a failed begin() mark() does nothing.
    syncFolderOf(path);
    m_file = std::move(file);
    return true;
}

void Writer::mark(const QByteArray& line)
{
    if (m_file)
        m_file->write(line + kCrLf); // one write: a kill leaves it whole or absent
}

void Writer::close()
{
    if (m_file)
        m_file->close();
    m_file.reset();
}

void Writer::end()
{
    if (!m_file)
        return;
    // The path is read before close(), which drops m_file. After an earlier close() or
    // holdForUndoFile() there is no m_file, and end() leaves the journal on disk.
    const QString path = m_file->fileName();
    close();
    fs::removeFile(path);
}

namespace {

QSet<QString>& heldJournals()
{
    // Holds absolute paths, because the lookups compare them as strings. There is one set for the
    // process and no lock, so its users must run on one thread.
    static QSet<QString> held;
    return held;
}

} // namespace

void Writer::holdForUndoFile()
{
    if (!m_file)
        return;
    // The path must be noted before close() lets go of the file object that knows it.
    heldJournals().insert(QFileInfo(m_file->fileName()).absoluteFilePath());
    close();
}

void releaseHeld(const QString& folder)
{
    const QString dir = QDir(folder).absolutePath();
    for (auto it = heldJournals().begin(); it != heldJournals().end();) {
        // Only journals directly in the folder match, not those in subfolders. erase() gives the
        // next position itself, so the loop steps on only in the other branch.
        if (QFileInfo(*it).absolutePath() == dir) {
            fs::removeFile(*it);
            it = heldJournals().erase(it);
        } else {
            ++it;
        }
    }
}

void forgetHeld()
{
    // The files stay on disk, so pending() lists them again from now on.
    heldJournals().clear();
}

namespace {

// When the journal was written: the line after its record (the last "end of record": names come
// before it, marks after it), else (a journal of an older version) its last change.
qint64 writtenAt(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList lines = splitBatchLines(file.readAll());
        // A photo's name in the record could read like this line or like a "W" line, hence the
        // search from the end and the look at just the line after it. If that line is missing,
        // value() gives an empty one and the file time below serves.
        const qsizetype end = lines.lastIndexOf(QStringLiteral("end of record"));
        // A record cut short is never recovered, so its order hardly matters: its first such line serves.
        for (const QString& line : end >= 0 ? QStringList { lines.value(end + 1) } : lines) {
            bool ok = false;
            const qint64 at
                = line.startsWith(QLatin1String(kWrittenMark)) ? line.mid(kWrittenMark.size()).toLongLong(&ok) : 0;
            if (ok)
                return at;
        }
    }
    // In milliseconds since the epoch like the "W" time, so both kinds can be sorted together.
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

} // namespace

QStringList pending(const QStringList& bases)
{
    std::vector<std::tuple<qint64, int, QString>> found; // written, number, path
    for (const QString& base : bases) {
        const QFileInfo info(base);
        const QDir dir = info.absoluteDir();
        // Accepts the base name alone or with a blank and one to three digits, the names begin()
        // can give. A journal renamed by giveUp() has " given up " in its name and does not match,
        // which is what takes it out of the waiting ones.
        const QRegularExpression name('^' + QRegularExpression::escape(info.completeBaseName())
            + QStringLiteral("( (\\d{1,3}))?\\.") + QRegularExpression::escape(info.suffix()) + '$');
        for (const QString& entry : dir.entryList({ info.completeBaseName() + '*' }, QDir::Files | QDir::Hidden)) {
            const auto m = name.match(entry);
            if (m.hasMatch() && fs::isPlainFile(dir.filePath(entry))
                && !heldJournals().contains(QFileInfo(dir.filePath(entry)).absoluteFilePath()))
                found.emplace_back(writtenAt(dir.filePath(entry)), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(),
                    dir.filePath(entry));
        }
    }
    // Tuples compare from the left: time first, then the number, with an unnumbered name as 1,
    // then the path. Equal times therefore still give a fixed order.
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& [at, n, path] : found)
        out << path;
    return out;
}

std::optional<Lines> Lines::read(const QString& path)
{
    QFile file(path);
    if (!fs::isPlainFile(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Lines { splitBatchLines(file.readAll()) };
}

QString Lines::next()
{
    if (at >= lines.size()) {
        // Nothing sets ok back to true, so a caller can read a whole record and test ok once at
        // its end.
        ok = false;
        return {};
    }
    return lines[at++];
}

qint64 Lines::number(qint64 most)
{
    bool good = false;
    const qint64 v = next().toLongLong(&good);
    // A number out of range is still returned: with most at 10 the line "12" gives 12 and clears
    // ok. Test ok before using the value as an index or a count.
    ok = ok && good && v >= 0 && v <= most;
    return v;
}

Marks readMarks(const QStringList& lines, qsizetype at)
{
    // The letter and the number of fields together choose the mark, and a line that fits none is
    // skipped. A bare "S" sets startsMarked, for example, while "S 4" says that photo 4 was
    // started.
    Marks m;
    while (at < lines.size()) {
        const QStringList fields = lines[at++].split(' ');
        if (fields.size() == 1 && fields[0] == QLatin1String("S")) {
            m.startsMarked = true;
            continue;
        }
        if (fields.size() == 1 && fields[0] == QLatin1String(kRecoveredMark)) {
            m.recovered = true;
            continue;
        }
        if (fields.size() == 2 && fields[0] == QLatin1String("A")) {
            bool good = false;
            const qint64 run = fields[1].toLongLong(&good);
            if (good)
                m.absentAt.insert(run);
            continue;
        }
        // All marks from here on have the photo number as second field. A missing field reads as
        // empty, fails to convert and drops the line.
        bool a = false, b = false;
        const int photo = fields.value(1).toInt(&a);
        if (!a || photo < 0)
            continue;
        // A later "B" for the same photo replaces the earlier offset, so the mark completeBatch()
        // adds counts over the one the work left.
        if (fields.size() == 3 && fields[0] == QLatin1String("B")) {
            const qint64 offset = fields[2].toLongLong(&b);
            if (b && offset >= 0)
                m.batchAt.insert(photo, offset);
        } else if (fields.size() == 2 && fields[0] == QLatin1String("D")) {
            m.done.insert(photo);
            // The place of "R" decides: "D 1", "R", "D 2" gives 1 and 2 in done, but only 1 in
            // doneByWork.
            if (!m.recovered)
                m.doneByWork.insert(photo);
        } else if (fields.size() == 2 && fields[0] == QLatin1String("K")) {
            m.kept.insert(photo);
        } else if (fields.size() == 2 && fields[0] == QLatin1String("S")) {
            m.started.insert(photo);
        } else if (fields.size() == 5 && fields[0] == QLatin1String("I")) {
            bool c = false, d = false;
            const int copy = fields[2].toInt(&b);
            const qint64 size = fields[3].toLongLong(&c);
            // The hash is hexadecimal and the other numbers decimal, as identityMark() writes
            // them: "I 4 -1 2048 ff" is photo 4 itself, size 2048, hash 255.
            const quint64 hash = fields[4].toULongLong(&d, 16);
            if (b && c && d && copy >= -1 && size >= 0)
                m.identity[photo].insert(copy, { size, hash });
        } else if (fields.size() == 4 && fields[0] == QLatin1String("F")) {
            const int32_t id = fields[2].toInt(&b);
            if (b && id > 0 && isFamilyIdentity(fields[3]))
                m.families[photo].push_back({ id, fields[3] });
        } else if (fields.size() == 3 && fields[0] == QLatin1String("L")) {
            const int copy = fields[2].toInt(&b);
            if (b && copy >= 0)
                m.local[photo].insert(copy);
        }
    }
    return m;
}

void appendMark(const QString& path, const QByteArray& line)
{
    QFile file(path);
    // A journal that cannot be opened is passed over without a word to the caller, so no caller
    // may take the mark as written.
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered))
        return;
    file.write(line + kCrLf);
    ::fsync(file.handle());
}

QByteArray batchMark(int photo, qint64 offset)
{
    return "B " + QByteArray::number(photo) + ' ' + QByteArray::number(offset);
}

QByteArray identityMark(int photo, int copy, const PhotoIdentity& identity)
{
    return "I " + QByteArray::number(photo) + ' ' + QByteArray::number(copy) + ' ' + QByteArray::number(identity.size)
        + ' ' + QByteArray::number(identity.hash, 16);
}

QByteArray familyMark(int photo, int32_t id, const QString& identity)
{
    // The identity must have no blank in it: a blank would make a fifth field, and readMarks()
    // would skip the line.
    return "F " + QByteArray::number(photo) + ' ' + QByteArray::number(id) + ' ' + identity.toLatin1();
}

QByteArray doneMark(int photo)
{
    return "D " + QByteArray::number(photo);
}

QByteArray startMark(int photo)
{
    return "S " + QByteArray::number(photo);
}

qint64 runStamp()
{
    // Set at the first call and fixed from then on, so that absence marks of this run can be told
    // from those of earlier ones.
    static const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    return stamp;
}

bool Marks::absentBefore() const
{
    // With stamps 100 and 200 in the journal and 200 as this run's, 100 proves an earlier absence;
    // 200 alone proves none.
    for (const qint64 run : absentAt)
        if (run != runStamp())
            return true;
    return false;
}

void markAbsent(const QString& path, const Marks& marks)
{
    if (!marks.absentAt.contains(runStamp()))
        appendMark(path, "A " + QByteArray::number(runStamp()));
}

QString completeBatch(const QString& batchFile, const QString& srcDir, const QString& tgtDir, const BatchBlocks& blocks,
    qint64 offset, const QString& journalPath, int photo, bool* failed,
    const std::vector<std::optional<PhotoIdentity>>& photos)
{
    *failed = false;
    // This is the one case with an empty result; every other outcome returns a phrase for the
    // report. Success is to be read from *failed, not from the text.
    if (blocks.empty())
        return {};
    // Built anew from the codes and arguments, to be compared byte for byte with what the batch
    // file has at the marked offset.
    QByteArray expected;
    for (const auto& [code, given] : blocks) {
        const auto args = batchArguments(code, given, srcDir, tgtDir);
        const auto block = args ? formatBatchBlock(code, *args) : std::nullopt;
        if (block)
            expected += *block;
    }
    // A file that ends at or before the offset has none of the blocks yet, so the code goes
    // straight on to appending.
    if (offset >= 0 && fs::isPlainFile(batchFile)) {
        QFile file(batchFile);
        if (file.open(QIODevice::ReadOnly) && file.size() > offset && file.seek(offset)) {
            // A save writes each photo block after its identity line, which a recovery does not repeat.
            const QByteArray tail = withoutIdentityLines(
                file.read(
                    expected.size() + 1 + qint64(blocks.size()) * (kMaxIdentityLineBytes + 64 * kMaxFamilyLineBytes)))
                                        .left(expected.size() + 1);
            file.close();
            if (tail.startsWith(expected))
                return QStringLiteral("its batch blocks were there");
            // A beginning of the blocks is a write cut short. With 120 of 300 bytes there after
            // offset 5000, the file is cut back to 5000 and the blocks are appended whole below.
            // Anything else at the offset is not this photo's: it stays, and the blocks go to the
            // end.
            if (expected.startsWith(tail) && !QFile::resize(batchFile, offset)) {
                *failed = true;
                return QStringLiteral("its batch blocks cut short could not be mended");
            }
        }
    }
    BatchFileWriter writer;
    if (!writer.open(batchFile, srcDir, tgtDir)) {
        *failed = true;
        return QStringLiteral("its batch blocks could not be written");
    }
    // Marked first: a start-up killed after the write finds the blocks there the next time.
    appendMark(journalPath, batchMark(photo, writer.size()));
    // If this fails, the mark just added stays in the journal, so the next try looks at that
    // offset and can cut a partial block away.
    if (!writer.addAll(blocks, photos)) {
        *failed = true;
        return QStringLiteral("its batch blocks could not be written");
    }
    return QStringLiteral("its batch blocks written");
}

QStringList SourceNames::named(const QString& name, const QStringList& notThese, const QString& nearPath)
{
    if (!m_Read) {
        m_Read = true;
        // Literal names: "[", "?" and "*" are plain characters in a name here.
        QDirIterator it(
            m_SrcDir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key is the name without its family tag, so a photo is still found after its tag
            // changed, and several files can share a key.
            m_ByName[RemoveFamIDs(it.fileName())] << path;
        }
    }
    const QString near = QFileInfo(nearPath).absolutePath();
    QStringList out;
    // The scan may be old by now, so each path is checked again and files gone since are left out.
    // Files that appeared after the scan are not found.
    for (const QString& path : m_ByName.value(name))
        if (!notThese.contains(path) && fs::isPlainFile(path)) {
            if (QFileInfo(path).absolutePath() == near)
                out.prepend(path);
            else
                out << path;
        }
    return out;
}

bool giveUp(const QString& path, const JournalSummary& summary, const QString& what)
{
    const QFileInfo info(path);
    const QString aside = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(" given up ")
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + '.' + info.suffix());
    // On failure, which includes a name already taken, the journal stays under its old name and
    // goes on waiting; nothing is traced then.
    if (fs::renameNoReplace(path, aside) != fs::RenameResult::Done)
        return false;
    syncFolderOf(aside);
    trace(what,
        QStringLiteral("given up by the user, the target folder ") + summary.tgtDir
            + QStringLiteral(" being gone; the journal is kept as ") + aside);
    for (const QString& line : summary.undone)
        trace(what, QStringLiteral("given up, left as it is: ") + line);
    return true;
}

void syncFolderOf(const QString& path)
{
    // Makes a new or changed name in the folder last through a power cut. It is best effort: a
    // folder that cannot be opened is passed over.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        // An empty read before the end is a read error and counts as different. The second file is
        // asked for just as many bytes as the first gave, so a short read does not shift the
        // comparison. Two empty files are the same.
        if (x.isEmpty() || x != fb.read(x.size()))
            return false;
    }
    return true;
}

void trace(const QString& what, const QString& text)
{
    lib_DebugPrint(what + QStringLiteral(" recovery: \t") + text, true, GetDebugFilePath());
}

} // namespace journal
} // namespace qv
