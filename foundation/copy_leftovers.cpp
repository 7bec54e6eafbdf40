/*
 * Sends temporary copy files that ended runs left behind to the Trash and keeps the list of
 * folders to look in. noteCopyFolder appends a folder to the journal; lib_RemoveCopyLeftovers
 * reads that journal, cleans the folders in it, writes back those where something stayed, and then
 * makes it the current journal. Until that call notes are dropped, so it has to come before the
 * first copy of a run. The marks in the names decide whose file it is, by machine and process.
 */
#include "foundation/copy_leftovers.h"

#include "foundation/file_operations.h"
#include "platform/app_error.h"
#include "platform/file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace qv {

namespace {

// Empty while no journal is set; tNoted holds the folders already written to it, so that each is
// appended once per run.
QString tJournal;
QSet<QString> tNoted;

QStringList readJournal(const QString& journal)
{
    QFile f(journal);
    // An unusable journal, or one over 1 MiB, reads as an empty list.
    if (!fs::isPlainFile(journal) || f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString folder = QString::fromUtf8(line.trimmed());
        // This also drops the empty piece that split leaves after the last line feed.
        if (folder.startsWith('/') && !out.contains(folder))
            out << folder;
    }
    return out;
}

void writeJournal(const QString& journal, const QStringList& folders)
{
    // QSaveFile replaces the journal at commit, so a failed write leaves the former list in place.
    QSaveFile f(journal);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const QString& folder : folders)
        f.write(folder.toUtf8() + '\n');
    f.commit();
}

// Trashes the old leftovers of one folder; true when none of them stayed.
bool cleanFolder(const QString& folder, int64_t cutoffNs, int* removed)
{
    const QDir dir(folder);
    bool clean = true;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isCopyTempName(name))
            continue;
        const QString path = dir.filePath(name);
        if (!fs::isPlainFile(path))
            continue;
        const int64_t changed = fs::changeTime(path);
        if (changed < 0)
            continue;
        // A file that stays makes clean false, which keeps its folder in the journal for the next
        // start.
        const auto mark = parseCopyTempMark(name);
        const bool ended = mark && isLeftByEndedRun(*mark);
        if (mark && !ended) {
            clean = false; // another PC's, or a running process's
            continue;
        }
        if (!ended && changed >= cutoffNs) {
            clean = false;
            continue;
        }
        bool gone = false;
        // One file that cannot be removed must not end the sweep: gone stays false and the loop
        // goes on.
        try {
            gone = lib_KillFile(path, false);
        } catch (const AppError&) {
        }
        if (gone)
            ++*removed;
        else
            clean = false;
    }
    return clean;
}

} // namespace

bool isCopyTempName(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^.+\\.~[0-9]{2,}$"));
    return re.match(fileName).hasMatch();
}

QString copyTempOwnerMark(const QString& pcName)
{
    QString mark;
    // The result must fit the character class in parseCopyTempMark: "Pc-1 é" gives "Pc_1__".
    for (const QChar c : pcName.left(16))
        mark += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar(u'_');
    return mark;
}

QString copyTempMachine()
{
    static const QString machine = [] {
        // Hashed and cut to eight hex digits, the length parseCopyTempMark expects.
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(8));
    }();
    return machine;
}

std::optional<CopyTempMark> parseCopyTempMark(const QString& fileName)
{
    // Anchored at the end, so the target's own name may stand in front: "a.qv-PC-0123abcd-42.~07"
    // gives machine "0123abcd" and pid 42. Ten digits at most fit a qint64.
    static const QRegularExpression re(QStringLiteral("\\.qv-[A-Za-z0-9_]*-([0-9a-f]{8})-([0-9]{1,10})\\.~[0-9]{2,}$"));
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return CopyTempMark { m.captured(1), m.captured(2).toLongLong() };
}

bool isLeftByEndedRun(const CopyTempMark& mark)
{
    // The number comes from a file name, so it is bounded before the cast: kill with pid 0 would
    // address the caller's own process group.
    if (mark.machine != copyTempMachine() || mark.pid <= 0 || mark.pid > std::numeric_limits<pid_t>::max())
        return false;
    const auto pid = static_cast<pid_t>(mark.pid);
    if (pid == ::getpid())
        return false;
    // Signal 0 only probes. ESRCH proves that the process is gone; EPERM would mean that it runs
    // under another user.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // The number taken again by another program: that run has ended.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString other = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // A link that cannot be read proves nothing, so the file then counts as still in use.
    return !self.isEmpty() && !other.isEmpty() && self != other;
}

void noteCopyFolder(const QString& folder)
{
    if (tJournal.isEmpty())
        return;
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (tNoted.contains(f))
        return;
    QFile out(tJournal);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Flushed at once so that the note outlasts a kill during the copy. After a failed write the
    // folder is not marked as noted, and the next call tries again.
    if (out.write(f.toUtf8() + '\n') > 0 && out.flush())
        tNoted.insert(f);
}

int lib_RemoveCopyLeftovers(const QString& journal, const QStringList& extraFolders, int64_t cutoffNs)
{
    QStringList folders = readJournal(journal);
    for (const QString& f : extraFolders) {
        const QString clean = QDir::cleanPath(f);
        if (!folders.contains(clean))
            folders << clean;
    }
    int removed = 0;
    QStringList stayed;
    for (const QString& folder : folders) {
        if (fs::kindOf(folder) != fs::Kind::Folder)
            continue;
        if (!cleanFolder(folder, cutoffNs, &removed))
            stayed << folder;
    }
    writeJournal(journal, stayed);
    tJournal = journal;
    // The rewritten journal already lists these folders, so they start out as noted.
    tNoted = QSet<QString>(stayed.begin(), stayed.end());
    return removed;
}

void resetCopyJournal()
{
    tJournal.clear();
    tNoted.clear();
}

} // namespace qv
