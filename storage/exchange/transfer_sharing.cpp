/*
 * Tracks which PCs use a shared folder and which of them have taken a given file, using small
 * hidden files as the shared state. registerSharingPc writes or touches a PC's registration, and
 * readSharingPcs turns the registrations into lists that the other functions judge by. A PC
 * records what it took with setTakenMark, takenByAll compares those markers with the registered
 * PCs, and removeTakenMarks clears them. The folder is read afresh at each question, with nothing
 * cached between calls. A second record, in the data folder, lets registerSharingPc notice a first
 * or lost registration, which sharingJoinNote must be called afterwards to tell.
 */
#include "storage/exchange/transfer_sharing.h"

#include "foundation/file_operations.h"
#include "platform/regular_file.h"
#include "platform/seam.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// What follows this prefix also tells the form: a key from sharingKey has a hyphen, a mark from
// legacyMark cannot have one.
const QString kPcPrefix = QStringLiteral(".pc-");
const QString kTookInfix = QStringLiteral(".took-");
// A registration in the previous build's form that no PC ever takes for: a PC of that build then
// never removes a file, and this build's PCs, which know every PC, do.
const QString kHoldName = QStringLiteral("Quorvantelmisk_newer_version");
// Lies in the data folder, not in the shared one, so it survives when the registration there is
// removed; that is how a dropped registration is noticed.
const QString kJoinRecord = QStringLiteral("Transfer folder.txt");
constexpr qsizetype kReadablePart = 24;
// Hex digits kept of the SHA-256, so 64 bits of it tell the names apart.
constexpr qsizetype kHashPart = 16;

// The previous build's mark of a PC name: ASCII letters and digits kept, every other character "_".
QString legacyMark(const QString& pcName)
{
    // "PC-1" and "PC 1" both give "PC_1", so a mark alone does not identify a PC; callers compare
    // the name held in the file where it has one.
    QString mark;
    for (const QChar c : pcName)
        mark += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar(u'_');
    return mark;
}

// A temporary name in the shared folder: it carries the key of the PC and its process, so that the
// PC finds its own leftovers, and never looks like a registration or a marker.
QString sharedTemp(const QString& folder, const QString& key)
{
    // The random part keeps two writes by the same process apart. The key and process number come
    // first, so leftovers can be matched by the start of the name.
    return QDir(folder).filePath(
        QStringLiteral(".qv-new-%1-%2-%3").arg(key).arg(::getpid()).arg(QRandomGenerator::global()->bounded(1u << 30)));
}

bool touch(const QString& path)
{
    // A null time sets the file's times to now, and a symbolic link is touched itself, not its
    // target. The modification time is what longUnseenPcs reads as the last use.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<QString> readSmall(const QString& path)
{
    QByteArray bytes;
    // Any result but Ok becomes nullopt, so a registration that fails here counts as unreadable
    // and a marker as not there.
    if (readRegularFile(path, 4096, &bytes) != ReadResult::Ok)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QString firstLine(const QString& text)
{
    return text.section(u'\n', 0, 0);
}

struct Registration {
    enum class Kind { Current, Legacy, Hold, Unreadable } kind;
    QString name;
    // Stays 1 for the previous build's registrations, which readRegistration builds from kind and
    // name alone.
    int form = 1; // of the exchange its PC writes
    QString version {}; // of the program its PC runs, "" when not said
};

// The second line of a registration: "Quorvantelmisk <version> form <exchange form>".
QString runningLine()
{
    // The version must stay free of spaces: readRegistration expects exactly four words and
    // versionsText takes the second. The minor number is padded to two digits, so 7 is written as
    // "07".
    return QStringLiteral("Quorvantelmisk %1.%2 form %3")
        .arg(QV_VERSION_MAJOR)
        .arg(QV_VERSION_MINOR, 2, 10, QLatin1Char('0'))
        .arg(kExchangeForm);
}

Registration readRegistration(const QString& folder, const QString& fileName)
{
    const QString suffix = fileName.mid(kPcPrefix.size());
    const auto text = readSmall(QDir(folder).filePath(fileName));
    const QString name = text ? firstLine(*text) : QString();
    // No hyphen means the previous build's form, whose whole text is the name. A line break in it,
    // or a name whose mark differs from the file's, makes it unreadable.
    if (!suffix.contains(u'-')) {
        // The previous build's form: its name's mark is the file's.
        if (name.isEmpty() || legacyMark(name) != suffix || text->contains(u'\n'))
            return { Registration::Kind::Unreadable, {} };
        // The hold name consists of letters and underscores only, so it is its own mark and passes
        // the check above like a PC's name.
        return { name == kHoldName ? Registration::Kind::Hold : Registration::Kind::Legacy, name };
    }
    // The key is computed again from the name inside, so a registration copied to another file
    // name, or with a damaged name, is not accepted. Case is ignored because a share may change
    // the case of file names.
    if (name.isEmpty() || sharingKey(name).compare(suffix, Qt::CaseInsensitive) != 0)
        return { Registration::Kind::Unreadable, {} };
    // A registration whose second line is missing or does not parse keeps this build's form and an
    // empty version, so it is not counted as newer.
    Registration r { Registration::Kind::Current, name, kExchangeForm, {} };
    const QStringList running = text->section(u'\n', 1, 1).split(u' ');
    if (running.size() == 4 && running[0] == QLatin1String("Quorvantelmisk") && running[2] == QLatin1String("form")) {
        bool ok = false;
        const int form = running[3].toInt(&ok);
        // toInt gives 0 on failure. "Quorvantelmisk 3.07 form 3" gives form 3 and version "3.07";
        // with kExchangeForm at 2, that PC is then listed as newer.
        if (ok && form > 0) {
            r.form = form;
            r.version = running[1];
        }
    }
    return r;
}

QString markPath(const QString& path, const QString& key)
{
    const QFileInfo info(path);
    // For "a.log" and key "desk-12ab" this gives ".a.log.took-desk-12ab" in the same folder.
    // removeOrphanMarks takes the name apart again, so both must change together.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + kTookInfix + key;
}

// The record this data folder keeps of its registration: the transfer folder, then what is still
// to be told ("first", "dropped") or "ok".
struct JoinRecord {
    QString folder;
    QString state;
};

JoinRecord readJoinRecord(const QString& dataDir)
{
    const auto text = readSmall(QDir(dataDir).filePath(kJoinRecord));
    if (!text)
        return {};
    const QStringList lines = text->split(u'\n');
    // value() gives "" for a line that is not there, so a short or empty record reads as one for
    // no folder.
    return { lines.value(0).trimmed(), lines.value(1).trimmed() };
}

void writeJoinRecord(const QString& dataDir, const JoinRecord& r)
{
    saveFileReplacing(QDir(dataDir).filePath(kJoinRecord), (r.folder + u'\n' + r.state + u'\n').toUtf8());
}

QString canonicalFolder(const QString& folder)
{
    // Resolving links lets one folder reached by two paths compare equal in the join record.
    // canonicalFilePath is empty for a path that does not exist, hence the fallback to the cleaned
    // absolute path.
    const QString c = QFileInfo(folder).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : c;
}

// Puts the file at path in place holding bytes, unless it holds them already: then it is touched.
bool putInPlace(const QString& path, const QByteArray& bytes, const QString& key)
{
    if (const auto there = readSmall(path); there && there->toUtf8() == bytes)
        return touch(path);
    // The temporary name lies in the target's own folder, so that the rename into place stays
    // within one file system.
    return writeFileReplacing(path, bytes, sharedTemp(QFileInfo(path).absolutePath(), key), sharingStepReached);
}

} // namespace

SharingSteps& SharingSteps::real()
{
    static SharingSteps none;
    return none;
}

void sharingStepReached()
{
    seam<SharingSteps>().reached();
}

QString sharingKey(const QString& pcName)
{
    QString readable;
    for (const QChar c : pcName) {
        // Only the readable part is cut. The hash below covers the whole name, so long names with
        // the same first 24 characters still get different keys.
        if (readable.size() >= kReadablePart)
            break;
        readable += c.isLetterOrNumber() && c.unicode() < 128 ? c.toLower() : QChar(u'_');
    }
    const QByteArray hash = QCryptographicHash::hash(pcName.toUtf8(), QCryptographicHash::Sha256).toHex();
    // "Desk-PC 2" gives "desk_pc_2-" and 16 hex digits. The readable part turns hyphens into "_",
    // so a key has exactly one hyphen, and no key followed by "-" can be the start of another PC's
    // temporary name.
    return readable + u'-' + QString::fromLatin1(hash.left(kHashPart));
}

QString registrationFileName(const QString& pcName)
{
    return kPcPrefix + sharingKey(pcName);
}

SharingJoin registerSharingPc(const QString& xfrDir, const QString& pcName, const QString& dataDir)
{
    if (xfrDir.isEmpty() || pcName.isEmpty() || !QFileInfo(xfrDir).isDir())
        return SharingJoin::Known;
    const QDir dir(xfrDir);
    const QString key = sharingKey(pcName);
    const QString own = dir.filePath(registrationFileName(pcName));
    const QString legacy = dir.filePath(kPcPrefix + legacyMark(pcName));
    // Has to be read before the registration is written below, or every PC would seem to have been
    // there already. Either form counts, so a PC upgraded from the previous build is not taken for
    // a new one.
    const bool wasThere = readRegistration(xfrDir, registrationFileName(pcName)).kind == Registration::Kind::Current
        || readRegistration(xfrDir, kPcPrefix + legacyMark(pcName)).name == pcName;

    SharingJoin join = SharingJoin::Known;
    if (!dataDir.isEmpty()) {
        JoinRecord r = readJoinRecord(dataDir);
        const QString folder = canonicalFolder(xfrDir);
        // A record for another folder, or none, starts anew: "ok" if the PC is registered here
        // already, else "first". For the same folder only "ok" can turn into "dropped", so a
        // "first" not yet told stays "first".
        if (r.folder != folder)
            r = { folder, wasThere ? QStringLiteral("ok") : QStringLiteral("first") };
        else if (!wasThere && r.state == QLatin1String("ok"))
            r.state = QStringLiteral("dropped");
        join = r.state == QLatin1String("first")  ? SharingJoin::First
            : r.state == QLatin1String("dropped") ? SharingJoin::Dropped
                                                  : SharingJoin::Known;
        // Saved before the registration is written. In the other order, a stop between the two
        // would leave a registration without a record; the next run would then note "ok", and the
        // first joining would never be told.
        if (r.folder != readJoinRecord(dataDir).folder || r.state != readJoinRecord(dataDir).state)
            writeJoinRecord(dataDir, r);
    }

    // Leftovers of this PC's writes cut short.
    for (const QString& name : dir.entryList(
             { QStringLiteral(".qv-new-") + key + QStringLiteral("-*") }, QDir::Files | QDir::Hidden | QDir::System)) {
        // Temporary names of the running process are spared, as a write may still be using them.
        // The hyphen after the process number keeps 123 from matching 1234.
        if (!name.startsWith(QStringLiteral(".qv-new-%1-%2-").arg(key).arg(::getpid())))
            QFile::remove(dir.filePath(name));
    }
    // On failure the old registration is left alone, so a PC that had one remains registered and
    // files go on waiting for it.
    if (!putInPlace(own, (pcName + u'\n' + runningLine() + u'\n').toUtf8(), key))
        return join;
    // This PC's registration of the previous build goes once the new one is there.
    if (readRegistration(xfrDir, kPcPrefix + legacyMark(pcName)).name == pcName) {
        // Reached only if the name inside is this PC's: another PC whose name has the same mark
        // would use the same file.
        QFile::remove(legacy);
        sharingStepReached();
    }
    // Written without a line break, which readRegistration does not accept in the old form. Once
    // there, it is only touched.
    putInPlace(dir.filePath(kPcPrefix + kHoldName), kHoldName.toUtf8(), key);
    return join;
}

QString sharingJoinNote(const QString& xfrDir, const QString& dataDir, bool databaseTaken)
{
    if (xfrDir.isEmpty() || dataDir.isEmpty())
        return {};
    JoinRecord r = readJoinRecord(dataDir);
    // The record must be for this folder and have something left to tell, so this gives "" until
    // registerSharingPc has noted a first or dropped registration.
    if (r.folder != canonicalFolder(xfrDir) || r.state == QLatin1String("ok") || r.state.isEmpty())
        return {};
    const QString text = r.state == QLatin1String("first")
        ? QStringLiteral("This PC now shares the transfer folder %1 with the other PCs. %2 every batch file the "
                         "other PCs export from now on; it does not get the work they did before (their batch files "
                         "that left the folder already). To start a PC with that work, copy another PC's source and "
                         "target folders to it first (see the README).")
              .arg(QDir::toNativeSeparators(xfrDir),
                  databaseTaken ? QStringLiteral("It took the families database waiting there, and it gets")
                                : QStringLiteral("It gets"))
        : QStringLiteral("This PC was not registered in the transfer folder %1 any more (its file .pc-... there had "
                         "been removed), so files may have left the folder before this PC took them: it may have "
                         "missed other PCs' work. It is registered again; compare its family folders with another "
                         "PC's, or copy that PC's source and target folders to it (see the README).")
              .arg(QDir::toNativeSeparators(xfrDir));
    // Marks the note as told, so the next call gives "" until a registration is found missing
    // again.
    r.state = QStringLiteral("ok");
    writeJoinRecord(dataDir, r);
    return text;
}

SharingPcs readSharingPcs(const QString& xfrDir)
{
    SharingPcs out;
    const QDir dir(xfrDir);
    for (const QString& name :
        dir.entryList({ kPcPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const Registration r = readRegistration(xfrDir, name);
        switch (r.kind) {
        // The hold entry joins no list, so takenByAll here does not wait for it.
        case Registration::Kind::Hold:
            break;
        case Registration::Kind::Unreadable:
            out.unreadable << name;
            break;
        case Registration::Kind::Legacy:
            if (!out.names.contains(r.name)) {
                out.names << r.name;
                out.legacy << r.name;
            }
            break;
        case Registration::Kind::Current:
            // A PC found in both forms is judged by its current one, so takenByAll looks for its
            // marker under sharingKey and not under the old mark.
            out.legacy.removeAll(r.name);
            if (!out.names.contains(r.name))
                out.names << r.name;
            if (r.form > kExchangeForm)
                out.newer << r.name + QStringLiteral(" (") + r.version + u')';
            break;
        }
    }
    // A name registered in both forms is a PC of this build whose old file stayed.
    for (const QString& name : dir.entryList({ kPcPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden)) {
        const Registration r = readRegistration(xfrDir, name);
        if (r.kind == Registration::Kind::Current)
            out.legacy.removeAll(r.name);
    }
    return out;
}

QStringList sharingPcs(const QString& xfrDir)
{
    return readSharingPcs(xfrDir).names;
}

QStringList longUnseenPcs(const QString& xfrDir, const QString& pcName, const QDateTime& now)
{
    QStringList out;
    const QDir dir(xfrDir);
    const SharingPcs pcs = readSharingPcs(xfrDir);
    for (const QString& pc : pcs.names) {
        if (pc == pcName)
            continue;
        // Takes the file the PC itself keeps up to date, which depends on the form it is
        // registered in.
        const QString file = pcs.legacy.contains(pc) ? kPcPrefix + legacyMark(pc) : registrationFileName(pc);
        const QDateTime seen = QFileInfo(dir.filePath(file)).lastModified();
        // daysTo counts changes of date, not full 24-hour spans: last seen late on the 1st and
        // checked early on the 31st makes 30, which is enough. A file gone since the listing has
        // no valid time and is passed over.
        if (seen.isValid() && seen.daysTo(now) >= kLongUnseenDays)
            out << pc + QStringLiteral(" (last seen ") + seen.toString(QStringLiteral("yyyy-MM-dd"))
                    + QStringLiteral(", its file ") + file + u')';
    }
    return out;
}

QString sharedFileIdentity(const QString& path)
{
    QFile f(path);
    // Links are refused, so the identity is that of a regular file's own bytes.
    if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink() || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&f))
        return {};
    // The name is part of the identity, so the same bytes under another file name do not match an
    // earlier marker.
    return QFileInfo(path).fileName() + u'\t' + QString::number(f.size()) + u'\t'
        + QString::fromLatin1(hash.result().toHex());
}

QString takenMark(const QString& path, const QString& pcName)
{
    const auto text = readSmall(markPath(path, sharingKey(pcName)));
    if (!text)
        return {};
    const qsizetype nl = text->indexOf(u'\n');
    // The first line must be the PC's exact name. All that follows the first line break is
    // returned as it stands, so what was taken may itself have several lines.
    if (nl < 0 || text->left(nl) != pcName)
        return {};
    return text->mid(nl + 1);
}

QString previousBuildTakenMark(const QString& path, const QString& pcName)
{
    // These markers have no name line, so the whole text is what was taken.
    return readSmall(markPath(path, legacyMark(pcName))).value_or(QString());
}

bool setTakenMark(const QString& path, const QString& pcName, const QString& what)
{
    const QString key = sharingKey(pcName);
    // The name goes first because takenMark checks it. Marking the same thing again only touches
    // the marker, while a new identity replaces the old one.
    return putInPlace(markPath(path, key), (pcName + u'\n' + what).toUtf8(), key);
}

bool takenByAll(
    const QString& xfrDir, const QString& path, const QString& writer, const QString& what, const QString& legacyWhat)
{
    const SharingPcs pcs = readSharingPcs(xfrDir);
    // A registration that cannot be read may belong to a PC that still needs the file, so the
    // answer is no until it is repaired or deleted.
    if (!pcs.unreadable.isEmpty())
        return false;
    // One PC without a matching marker is enough for no. With A as writer, B's marker matching and
    // C's missing, the result is false; with no PC but the writer, it is true.
    for (const QString& pc : pcs.names) {
        if (pc == writer)
            continue;
        // Such a PC writes its marker under the old mark and in its own wording, so it is compared
        // with legacyWhat.
        if (pcs.legacy.contains(pc)) {
            const auto old = readSmall(markPath(path, legacyMark(pc)));
            if (!old || *old != legacyWhat)
                return false;
        } else if (takenMark(path, pc) != what) {
            return false;
        }
    }
    return true;
}

void removeTakenMarks(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    // The wildcard stands for the key, so markers of both builds go.
    for (const QString& name : dir.entryList(
             { QStringLiteral(".") + info.fileName() + kTookInfix + QLatin1Char('*') }, QDir::Files | QDir::Hidden)) {
        QFile::remove(dir.filePath(name));
        sharingStepReached();
    }
}

int removeOrphanMarks(const QString& folder, const QString& pcName)
{
    int removed = 0;
    const QDir dir(folder);
    // Listed once, before anything is removed; the checks below for a marker's file use this list,
    // hidden files included.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString ownTemp = QStringLiteral(".qv-new-") + sharingKey(pcName) + u'-';
    const QString running = ownTemp + QString::number(::getpid()) + u'-';
    for (const QString& name : names) {
        if (name.startsWith(ownTemp) && !name.startsWith(running)) {
            removed += QFile::remove(dir.filePath(name)) ? 1 : 0;
            continue;
        }
        // The last infix is used, so a file whose own name contains ".took-" is still found. In
        // ".a.log.took-k" it is at 6, and the 5 characters from 1 give "a.log". A position of 1 or
        // less means no infix or no file name before it.
        const qsizetype at = name.lastIndexOf(kTookInfix);
        if (!name.startsWith(u'.') || at <= 1)
            continue;
        const QString file = name.mid(1, at - 1);
        if (names.contains(file))
            continue;
        // Taken out of its name by an import that puts it back.
        const QString aside = u'.' + file + QStringLiteral(".taken-");
        if (std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(aside); }))
            continue;
        // Only removals that succeeded are counted.
        removed += QFile::remove(dir.filePath(name)) ? 1 : 0;
        sharingStepReached();
    }
    return removed;
}

QString batchFileWriter(const QString& fileName)
{
    static const QString prefix = QStringLiteral("_Batchfile_");
    // The prefix has 11 characters, then come 12 digits and "_", so the PC's name starts at 24.
    // For "_Batchfile_000000000001_Desk.log", 32 characters long, 32 - 24 - 4 leaves the 4 of
    // "Desk".
    const qsizetype start = prefix.size() + 13;
    // The length is tested before the character at start - 1 is read, and it also rules out a name
    // with nothing between the "_" and ".log".
    if (!fileName.startsWith(prefix, Qt::CaseInsensitive)
        || !fileName.endsWith(QLatin1String(".log"), Qt::CaseInsensitive) || fileName.size() <= start + 4
        || fileName[start - 1] != u'_')
        return {};
    return fileName.mid(start, fileName.size() - start - 4);
}

QString longUnseenText(const QStringList& pcs)
{
    if (pcs.isEmpty())
        return {};
    // The number is filled in first and the PC names last, so a "%1" within a PC's name is not
    // replaced.
    return QStringLiteral("These PCs have not used the transfer folder for %1 days or more, and the files they have "
                          "not taken wait there for them: %2. If one of them is no longer used, delete its file in "
                          "the transfer folder.")
        .arg(kLongUnseenDays)
        .arg(pcs.join(QStringLiteral(", ")));
}

QStringList newerWriters(const QString& xfrDir)
{
    QStringList out;
    const QDir dir(xfrDir);
    for (const QString& name : dir.entryList({ kPcPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden)) {
        const Registration r = readRegistration(xfrDir, name);
        // Gives bare names, without the version that SharingPcs::newer adds, so they can be
        // compared with what batchFileWriter returns.
        if (r.kind == Registration::Kind::Current && r.form > kExchangeForm)
            out << r.name;
    }
    return out;
}

QString versionsText(const SharingPcs& pcs, const QString& pcName)
{
    QStringList older = pcs.legacy;
    // This PC may still have its old registration, for instance when writing the new one failed,
    // and should not be told to upgrade itself.
    older.removeAll(pcName);
    QStringList parts;
    const QString here = runningLine().section(u' ', 1, 1);
    if (!pcs.newer.isEmpty())
        parts << QStringLiteral("These PCs run a newer version of Quorvantelmisk than this PC (%1): %2. Their batch "
                                "files wait in the transfer folder, untouched, until this PC is upgraded to that "
                                "version.")
                     .arg(here, pcs.newer.join(QStringLiteral(", ")));
    if (!older.isEmpty())
        parts << QStringLiteral("These PCs were last seen running an earlier version of Quorvantelmisk than this "
                                "PC (%1), as their files in the transfer folder show: %2. If one of them still runs "
                                "it, upgrade it to this version.")
                     .arg(here, older.join(QStringLiteral(", ")));
    // Gives "" when neither group has a PC, and one line for each group otherwise.
    return parts.join(u'\n');
}

QString unreadableRegistrationsText(const QString& xfrDir, const QStringList& files)
{
    if (files.isEmpty())
        return {};
    // Both values go into one arg call, which fills them in a single pass, so a "%2" in the
    // folder's path stays as it is.
    return QStringLiteral("These files in the transfer folder %1 should each register a PC but cannot be read: %2. "
                          "Every file there waits for them as for a PC that has not taken it yet. A PC that uses "
                          "the folder writes its file again at its next import or export; delete those that no PC "
                          "uses.")
        .arg(QDir::toNativeSeparators(xfrDir), files.join(QStringLiteral(", ")));
}

} // namespace qv
