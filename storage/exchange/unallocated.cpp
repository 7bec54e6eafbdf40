#include "storage/exchange/unallocated.h"

#include "foundation/conversion.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/app_error.h"
#include "platform/jpeg_transform.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/removed_here.h"
#include "storage/families/database.h"
#include "storage/local/store.h"
#include "storage/photo_copy.h"
#include "storage/progress_protocol.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>

namespace qv {

using namespace exchange;

namespace {

const QString kDrivePrefix = QStringLiteral("Batch Transfer Dir drive (");

QString unallocatedFolder(const QString& xfrDir)
{
    return lib_CombinePath(xfrDir, QStringLiteral("Unallocated"));
}

qint16 progressValue(qsizetype n)
{
    return static_cast<qint16>(std::min<qsizetype>(n, 32767));
}

qint16 settingCode(const char* key)
{
    return static_cast<qint16>(lib_Val(Variant(GetIniSetting(QLatin1String(key)))).toDouble());
}

// The photo's folder below the source folder ("" at its top); nothing for a photo outside it.
std::optional<QString> relativeFolder(const QString& srcDir, const QString& photo)
{
    const QString folder = QDir::cleanPath(QFileInfo(photo).absolutePath());
    const QString base = QDir::cleanPath(srcDir);
    if (folder == base)
        return QString();
    const QString prefix = base == QStringLiteral("/") ? base : base + u'/';
    if (!folder.startsWith(prefix))
        return std::nullopt;
    return folder.mid(prefix.size());
}

// The allocated versions already in a folder: names beginning with an untagged title and "(#".
class AllocatedNames {
public:
    bool hasAllocated(const QString& folder, const QString& title)
    {
        auto it = m_listings.find(folder);
        if (it == m_listings.end())
            it = m_listings.insert(folder, QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System));
        const QString prefix = title + QStringLiteral("(#");
        return std::any_of(it->cbegin(), it->cend(),
            [&](const QString& name) { return name.startsWith(prefix, Qt::CaseInsensitive); });
    }

private:
    QHash<QString, QStringList> m_listings;
};

struct Incoming {
    QString full;
    QString relFolder; // "" at the top of the Unallocated folder
    QString name;
    bool duplicate = false;
};

// A photo about to be kept under a new name: the other PC's commands name it by its own name.
std::optional<RenamedPhoto> renamedEntry(const Incoming& f, const QString& target)
{
    const QString nameHere = QFileInfo(target).fileName();
    if (nameHere == f.name)
        return std::nullopt;
    const QString folder = f.relFolder.isEmpty() ? QString() : QString(f.relFolder).replace(u'/', u'\\') + u'\\';
    const auto identity = identityOfFile(f.full);
    if (!identity)
        return std::nullopt;
    return RenamedPhoto { folder + f.name, folder + nameHere, *identity };
}

// The name a photo had before another PC took it in under a free name ("IMG_05 (2).jpg" for the
// sender's "IMG_05.jpg"), nothing for a name of no such form. Sent on unallocated from there, it
// comes here under that free name, and the first PC's commands still name it by the name before.
std::optional<QString> nameBeforeFreeName(const QString& name)
{
    static const QRegularExpression freeName(QStringLiteral("^(.+) \\(([2-9]|[1-9][0-9]+)\\)(\\.[^.]*)?$"));
    const QRegularExpressionMatch m = freeName.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) + m.captured(3);
}

// The record of the photos renamed by this import, written before each move. An import cut
// short left its begin line open: this one goes on with it, so that its message names those too.
class RenamedRecord {
public:
    explicit RenamedRecord(QString dataDir)
        : m_dataDir(std::move(dataDir))
    {
        bool open = false;
        m_earlier = renamedByCutImport(m_dataDir, &open);
        m_begun = open;
    }
    // Before the move that gives the photo its new name; false when it cannot be written.
    bool note(const RenamedPhoto& p)
    {
        if (!m_begun)
            m_begun = markRenamedImport(m_dataDir, true);
        if (!m_begun || !appendRenamedPhotos(m_dataDir, { p })) {
            m_failed = true;
            return false;
        }
        m_now << p;
        return true;
    }
    // A photo that came under a free name another PC gave it: not renamed here, so not named so.
    bool noteFreeName(const RenamedPhoto& p)
    {
        if (appendRenamedPhotos(m_dataDir, { p }, false))
            return true;
        m_failed = true;
        return false;
    }
    void end()
    {
        if (m_begun)
            markRenamedImport(m_dataDir, false);
    }
    bool failed() const { return m_failed; }
    // This import's photos, with those of the import cut short that are under their new name.
    QList<RenamedPhoto> all(const QString& srcDir) const
    {
        QList<RenamedPhoto> out;
        QSet<QString> seen;
        for (const RenamedPhoto& p : m_earlier) {
            const auto here = identityOfFile(lib_CombinePath(srcDir, QString(p.ours).replace(u'\\', u'/')));
            if (here && *here == p.identity && !seen.contains(p.ours)) {
                seen.insert(p.ours);
                out << p;
            }
        }
        for (const RenamedPhoto& p : m_now) {
            if (!seen.contains(p.ours)) {
                seen.insert(p.ours);
                out << p;
            }
        }
        return out;
    }

private:
    QString m_dataDir;
    QList<RenamedPhoto> m_earlier, m_now;
    bool m_begun = false;
    bool m_failed = false;
};

// The names here (relative, "\"-separated, untagged) that imports gave photos another PC knows by
// theirName, oldest first.
QStringList namesGivenTo(const QString& dataDir, const QString& theirName)
{
    QStringList out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out;
    try {
        LocalStore::Query q
            = store->query(QStringLiteral("SELECT ours FROM renamed_photo WHERE theirs_name = ?1 ORDER BY rowid"));
        q->bind(1, Variant(theirName));
        while (q->next())
            if (const QString ours = q->textAt(0); !out.contains(ours))
                out << ours;
    } catch (const AppError&) {
    }
    return out;
}

// The photos of the source folder by size, read once, so that one this PC keeps in another folder is
// known by its bytes.
class PhotosHere {
public:
    PhotosHere(QString srcDir, const QString& incoming, QString dataDir)
        : m_srcDir(std::move(srcDir))
        , m_incoming(QDir::cleanPath(incoming) + u'/')
        , m_dataDir(std::move(dataDir))
    {
    }
    void add(const QString& path)
    {
        const QFileInfo info(path);
        m_bySize.insert(info.size(), path);
        m_byName.insert(RemoveFamIDs(info.fileName()), path);
    }
    // The photo of this PC that the incoming one is, turned on one PC and not yet on the other: one
    // of that name here, or of a name an import gave a photo of that name, a lossless turn apart. The
    // turn itself comes with the batchfiles. *unsure: none was found, but one could not be tried.
    QString turnedFrom(const QString& incoming, const QString& name, bool* unsure)
    {
        *unsure = false;
        read();
        if (!name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            return {};
        QStringList candidates = m_byName.values(name);
        // Under a free name another PC gave it, the photo is still this PC's own of the name before.
        if (const auto before = nameBeforeFreeName(name))
            for (const QString& path : m_byName.values(*before))
                if (!candidates.contains(path))
                    candidates << path;
        for (const QString& ours : namesGivenTo(m_dataDir, name))
            for (const QString& path : m_byName.values(ours.section(u'\\', -1)))
                if (!candidates.contains(path))
                    candidates << path;
        for (const QString& path : candidates) {
            if (path == incoming)
                continue;
            const TurnApart apart = turnApart(incoming, path);
            if (apart == TurnApart::Yes)
                return path;
            *unsure = *unsure || apart == TurnApart::CannotTell;
        }
        return {};
    }
    // A file of the source folder with source's bytes, "" when there is none.
    QString sameBytesAs(const QString& source)
    {
        read();
        const qint64 size = QFileInfo(source).size();
        for (const QString& path : m_bySize.values(size)) {
            if (path != source && sameContent(source, path))
                return path;
        }
        return {};
    }

private:
    void read()
    {
        if (m_read)
            return;
        m_read = true;
        for (const QString& path : filesBelow(m_srcDir)) {
            if (!QDir::cleanPath(path).startsWith(m_incoming)) // a transfer folder inside the source folder
                add(path);
        }
    }
    QString m_srcDir, m_incoming, m_dataDir;
    QMultiHash<qint64, QString> m_bySize;
    QMultiHash<QString, QString> m_byName; // by the untagged name
    bool m_read = false;
};

// Turns the incoming photo, before it is taken in, as another PC turned it after it sent it where the
// replay here found it not here yet: those turns' blocks are done and never come again. Turned where
// it lies, a kill leaves it turned or not, and the repeat goes on from what it is. False, the photo as
// it was after the turns made, when a turn failed.
bool turnAsTurnedThere(const QString& path, const RemovedHere& removed, bool* turned)
{
    QHash<QString, qsizetype> used; // four turns bring a photo back to what it was
    for (;;) {
        const auto id = identityOfFile(path);
        if (!id)
            return true;
        const QList<bool> turns = removed.turnedThere(*id);
        qsizetype& next = used[identityLine(*id)];
        if (next >= turns.size())
            return true;
        if (!RotateJpegFile(path, turns[next++]))
            return false;
        *turned = true;
    }
}

QString listed(const QString& head, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    return head + lines.mid(0, 15).join(QStringLiteral("\r\n"))
        + (lines.size() > 15 ? QStringLiteral("\r\nand %1 more").arg(lines.size() - 15) : QString());
}

QString renamedText(const QList<RenamedPhoto>& renamed)
{
    if (renamed.isEmpty())
        return {};
    QStringList lines;
    for (const RenamedPhoto& p : renamed.mid(0, 15))
        lines << p.theirs + QStringLiteral(" is now ") + p.ours.section(u'\\', -1);
    if (renamed.size() > 15)
        lines << QStringLiteral("and %1 more").arg(renamed.size() - 15);
    return QStringLiteral("\r\nRenamed, as other photos here had their names:\r\n")
        + lines.join(QStringLiteral("\r\n"));
}

double dateOrZero(const Variant& v)
{
    return v.isNull() || v.isEmpty() || v.isText() ? 0.0 : v.toDouble();
}

// Why the export took no database along, most often: nothing to send.
bool familiesUnchanged()
{
    return dateOrZero(GetDbParam(QStringLiteral("LastDbUpdate")))
        <= dateOrZero(GetDbParam(QStringLiteral("LastExport")));
}

QString filedBeforeTheyCameText(const QStringList& filedThere)
{
    return QStringLiteral("Filed on the other computer after it sent them, before they were here (its batchfile "
                          "found them not here): file them here too:\r\n")
        + filedThere.mid(0, 15).join(QStringLiteral("\r\n"))
        + (filedThere.size() > 15 ? QStringLiteral("\r\nand %1 more").arg(filedThere.size() - 15) : QString());
}

} // namespace

QString filedBeforeCutImportText(const QString& dataDir, const QString& srcDir, const QString& pcName)
{
    QStringList lines;
    try {
        const RemovedHere removed(dataDir, pcName);
        for (const RenamedPhoto& p : renamedByCutImport(dataDir)) {
            const QString rel = QString(p.ours).replace(u'\\', u'/');
            const auto here = identityOfFile(lib_CombinePath(srcDir, rel));
            if (!here || *here != p.identity)
                continue; // filed or moved here since
            const QStringList folders = removed.filedThere(p.identity);
            const QString line = rel + QStringLiteral(" (") + folders.join(QStringLiteral(", ")) + u')';
            if (!folders.isEmpty() && !lines.contains(line))
                lines << line;
        }
    } catch (const AppError&) {
        return {}; // the record cannot be read now: the import of unallocated files names them
    }
    return lines.isEmpty() ? QString() : filedBeforeTheyCameText(lines);
}

ExchangeOutcome ExportUnallocated(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    if (xfrDir.isEmpty())
        return out;
    const QString folder = unallocatedFolder(xfrDir);
    if (const QString refusal = LocalStore::refusal(GetAppDataDir()); !refusal.isEmpty()) {
        lib_Exclamation(refusal);
        return out;
    }
    const bool resize = lib_Val(Variant(GetIniSetting(QStringLiteral("UnallocResize")))).isTrue();
    const qint16 sizeCode = resize ? settingCode("UnallocResizeMD") : 0;
    const qint16 qualityCode = resize ? settingCode("UnallocResizeQ") : 0;
    if (!offerToCreateShared(folder, xfrDir, kDrivePrefix))
        return out;
    out.ran = true;

    HourglassGuard hourglass;
    const int items = host.photoItemCount();
    int unallocated = 0;
    for (int i = 1; i <= items; ++i)
        unallocated += host.photoItemTag(i).compare(QStringLiteral("BLACK"), Qt::CaseInsensitive) == 0;
    ProgressBarShow(progressValue(unallocated), QStringLiteral("Exporting unallocated..."));

    bool cancelled = false;
    int handled = 0;
    for (int i = 1; i <= items; ++i) {
        if (gblnCancelJob) {
            ProgressBarHide();
            return out;
        }
        if (host.photoItemTag(i).compare(QStringLiteral("BLACK"), Qt::CaseInsensitive) != 0)
            continue;
        ++handled;
        bool ok = false;
        const int row = host.photoItemKey(i).mid(1).toInt(&ok);
        const QString source = ok ? host.srcFileCell(row, 2) : QString();
        const QString name = ok ? host.srcFileCell(row, 1) : QString();
        const std::optional<QString> rel = relativeFolder(srcDir, source);
        if (!ok || source.isEmpty() || !rel || !isWritableBatchName(name)) {
            ++out.failed;
        } else {
            const QString targetFolder = lib_CombinePath(folder, *rel);
            reportedMakePath("ExportUnallocated", targetFolder);
            const QString target = lib_CombinePath(targetFolder, name);
            // The transfer folder is shared: a link planted in it must not lead the copy elsewhere.
            if (!rel->isEmpty() && !liesInside(targetFolder, folder)) {
                ++out.failed;
            } else if (!QFileInfo::exists(target)) {
                const CopyResult r = CopyFileResized(source, target, sizeCode, qualityCode);
                if (r == CopyResult::Cancelled) {
                    cancelled = true;
                    break;
                }
                if (r == CopyResult::Copied)
                    ++out.count;
                else
                    ++out.failed;
            }
        }
        ProgressBarStep(progressValue(handled), progressValue(out.count));
    }
    if (!cancelled) {
        out.database = ExportDatabase();
        handOnFlagFile(folder);
    }
    ProgressBarHide();
    lib_SetHourglass(false);
    gstrMsg = countText(out.count, QStringLiteral("exported"));
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be copied)").arg(out.failed);
    if (out.database)
        gstrMsg += QStringLiteral("\r\nDatabase exported");
    else if (!cancelled)
        gstrMsg += familiesUnchanged()
            ? QStringLiteral("\r\nDatabase not exported: the families have not changed since this PC's last export")
            : QStringLiteral("\r\nDatabase not exported");
    host.setStatusText(gstrMsg);
    lib_Information(gstrMsg, 3);
    return out;
}

ExchangeOutcome ImportUnallocated(ExchangeHost& host)
{
    ExchangeOutcome out;
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    QString srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    if (xfrDir.isEmpty())
        return out;
    const QString folder = unallocatedFolder(xfrDir);
    takeFlagFile(folder);
    if (!systemQuestion(
            QStringLiteral("Import files from ") + folder + QStringLiteral("  to  ") + srcDir + QStringLiteral("?"),
            false))
        return out;
    if (!folderThere(
            folder, kDrivePrefix, QStringLiteral("Batch Transfer Dir (") + folder + QStringLiteral(") does not exist")))
        return out;
    srcDir = lib_Trim(srcDir);
    if (srcDir.isEmpty()) {
        systemExclamation(QStringLiteral("Source Dir (") + srcDir + QStringLiteral(") does not exist"));
        return out;
    }

    HourglassGuard hourglass;
    const QString base = QDir::cleanPath(folder);
    std::vector<Incoming> list;
    AllocatedNames allocated;
    bool anyDuplicate = false;
    for (const QString& full : filesBelow(folder)) {
        Incoming f;
        f.full = full;
        const QString rel = QDir::cleanPath(full).mid(base.size() + 1);
        const int slash = rel.lastIndexOf(u'/');
        f.relFolder = slash < 0 ? QString() : rel.left(slash);
        f.name = slash < 0 ? rel : rel.mid(slash + 1);
        const QString title = lib_ExtractFileTitle(f.name, false);
        f.duplicate = allocated.hasAllocated(lib_CombinePath(srcDir, f.relFolder), title);
        anyDuplicate = anyDuplicate || f.duplicate;
        list.push_back(f);
    }

    bool deleteDuplicates = false;
    if (anyDuplicate) {
        if (systemQuestion(
                QStringLiteral("Some of the files appear to have been imported and allocated already. Do you "
                               "wish to import new files only and delete the duplicates?"),
                false))
            deleteDuplicates = true;
        else if (!systemQuestion(QStringLiteral("Do you wish to import all the files again?"), false))
            return out;
    }
    out.ran = true;

    ProgressBarShow(progressValue(static_cast<qsizetype>(list.size())), QStringLiteral("Importing unallocated..."));
    int number = 0;
    RenamedRecord record(GetAppDataDir());
    PhotosHere here(srcDir, folder, GetAppDataDir());
    int alreadyHere = 0;
    QStringList turnedHere, removedHere, filedThere, unchecked, turnedThere, notTurned;
    const RemovedHere removed(GetAppDataDir(), GetIniSetting(QStringLiteral("PCname")));
    for (const Incoming& f : list) {
        if (gblnCancelJob) {
            ProgressBarHide();
            return out; // the record stays open: the repeat names this run's renamed photos too
        }
        ++number;
        const QString why = removed.why(f.full, f.name);
        if (!why.isEmpty()) {
            removedHere << f.full + QStringLiteral(" (") + why + u')';
        } else if (f.duplicate && deleteDuplicates) {
            if (!reportedKill("ImportUnallocated", f.full))
                ++out.failed;
        } else {
            const QString targetFolder = lib_CombinePath(srcDir, f.relFolder);
            if (!reportedMakePath("ImportUnallocated", targetFolder)) {
                ++out.failed;
            } else {
                // Without its entry the other PC's commands would not find the photo: it stays.
                const auto onRecord = [&](const QString& target) {
                    const auto entry = renamedEntry(f, target);
                    if (entry && !record.note(*entry))
                        return false;
                    const auto before = nameBeforeFreeName(f.name);
                    if (!before)
                        return true;
                    const auto identity = entry ? std::optional(entry->identity) : identityOfFile(f.full);
                    const QString folder = f.relFolder.isEmpty()
                        ? QString()
                        : QString(f.relFolder).replace(u'/', u'\\') + u'\\';
                    return !identity
                        || record.noteFreeName({ folder + *before, folder + QFileInfo(target).fileName(), *identity });
                };
                const QString elsewhere = here.sameBytesAs(f.full);
                bool unsure = false;
                const QString unturned = elsewhere.isEmpty() ? here.turnedFrom(f.full, f.name, &unsure) : QString();
                if (unsure && unturned.isEmpty()) {
                    // Taken in, it may be a photo this PC holds turned: held twice.
                    unchecked << f.full;
                } else if (!elsewhere.isEmpty() || !unturned.isEmpty()) {
                    // This PC keeps the photo, in another folder or not yet turned: it is here already.
                    if (!reportedKill("ImportUnallocated", f.full))
                        ++out.failed;
                    else if (elsewhere.isEmpty())
                        turnedHere << QDir(srcDir).relativeFilePath(unturned);
                    else
                        ++alreadyHere;
                } else if (bool turned = false;
                    removed.anyTurnedThere() && !turnAsTurnedThere(f.full, removed, &turned)) {
                    notTurned << f.full;
                } else {
                    QString placedAt;
                    const Placed placed = moveKeepingBoth(f.full, targetFolder, f.name, &placedAt, onRecord);
                    tally(placed, &out.count, &out.failed);
                    if (placed == Placed::Moved) {
                        here.add(placedAt);
                        if (turned)
                            turnedThere << QDir(srcDir).relativeFilePath(placedAt);
                        if (const QStringList folders = removed.filedThere(placedAt); !folders.isEmpty())
                            filedThere << QDir(srcDir).relativeFilePath(placedAt) + QStringLiteral(" (")
                                    + folders.join(QStringLiteral(", ")) + u')';
                    }
                    alreadyHere += placed == Placed::Discarded ? 1 : 0;
                }
            }
        }
        ProgressBarStep(progressValue(number), 0);
    }
    ProgressBarHide();
    const QList<RenamedPhoto> renamed = record.all(srcDir);
    // Those an import cut short moved under a free name are named by its repeat.
    for (const RenamedPhoto& p : renamed)
        if (const QStringList folders = removed.filedThere(p.identity); !folders.isEmpty()) {
            const QString line = QString(p.ours).replace(u'\\', u'/') + QStringLiteral(" (")
                + folders.join(QStringLiteral(", ")) + u')';
            if (!filedThere.contains(line))
                filedThere << line;
        }
    if (record.failed())
        lib_Exclamation(QStringLiteral("The record of the photos renamed here could not be written to ")
            + renamedPhotosPath(GetAppDataDir())
            + QStringLiteral("; the photos that would have needed a new name stay in the transfer folder."));
    out.database = ImportDatabase();
    host.refresh();
    lib_SetHourglass(false);
    gstrMsg = countText(out.count, QStringLiteral("imported"));
    if (alreadyHere > 0)
        gstrMsg += alreadyHere == 1
            ? QStringLiteral(" (1 more was here already, the same file, and went to the Trash)")
            : QStringLiteral(" (%1 more were here already, the same files, and went to the Trash)").arg(alreadyHere);
    if (out.failed > 0)
        gstrMsg += QStringLiteral(" (%1 could not be moved)").arg(out.failed);
    gstrMsg += renamedText(renamed);
    gstrMsg += removedText(removedHere, QStringLiteral("the transfer folder"));
    if (!turnedHere.isEmpty())
        gstrMsg += QStringLiteral("\r\nHere already, turned on one computer and not yet on the other (the batchfiles "
                                  "carry the turn):\r\n")
            + turnedHere.mid(0, 15).join(QStringLiteral("\r\n"))
            + (turnedHere.size() > 15 ? QStringLiteral("\r\nand %1 more").arg(turnedHere.size() - 15) : QString());
    if (!unchecked.isEmpty())
        gstrMsg += QStringLiteral("\r\nLeft in the transfer folder, as they could not be compared with the photos of "
                                  "their name here (the disk may be full); import again once there is room:\r\n")
            + unchecked.mid(0, 15).join(QStringLiteral("\r\n"))
            + (unchecked.size() > 15 ? QStringLiteral("\r\nand %1 more").arg(unchecked.size() - 15) : QString());
    if (!filedThere.isEmpty())
        gstrMsg += QStringLiteral("\r\n") + filedBeforeTheyCameText(filedThere);
    gstrMsg += listed(QStringLiteral("\r\nTurned as the other computer turned them after it sent them (its batchfile "
                                     "found them not here):\r\n"),
        turnedThere);
    gstrMsg += listed(QStringLiteral("\r\nLeft in the transfer folder, as the turns the other computer made of them "
                                     "after it sent them could not be made (the disk may be full); import again once "
                                     "there is room:\r\n"),
        notTurned);
    if (out.database)
        gstrMsg += QStringLiteral("\r\nDatabase imported");
    if (out.database && !importedDatabaseNote().isEmpty())
        gstrMsg += QStringLiteral("\r\n") + importedDatabaseNote();
    host.setStatusText(gstrMsg);
    lib_Information(gstrMsg, 3);
    if (out.database)
        importedDatabaseNoteShown();
    // Only once the box has named them: a run cut before it leaves them to the repeat's box.
    record.end();
    return out;
}

} // namespace qv
