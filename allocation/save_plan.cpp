/*
 * Saves a selection of photos to a selection of families, with copies in family folders, a tag in
 * the photo's name, batch blocks for other PCs and undo rows. SavePlan works from a SaveSettings
 * snapshot, so a setting changed during a save does not reach it. check() plans and fills m_Plans
 * with one PhotoPlan per photo, in the order of m_Photos; record() and savePhoto() look plans up
 * by that index, so they need a check that found no problem. execute() keeps the order: check,
 * batch file, journal, the photos, undo file. The copies, renames and removals of a save go
 * through the SaveFiles seam, whose failures come back as false with a reason in why.
 */
#include "allocation/save_plan.h"

#include "allocation/allocation_tag.h"
#include "allocation/save_journal.h"
#include "allocation/undos.h"
#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/seam.h"
#include "platform/variant.h"
#include "storage/batch/file.h"
#include "storage/exchange/portable_copy.h"
#include "storage/families/identity.h"
#include "storage/globals.h"
#include "storage/photo_copy.h"
#include "storage/progress_protocol.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Compared with QString::size(), so it counts UTF-16 units of the whole target path; a path of
// exactly 256 still passes.
constexpr int kTargetPathLimit = 256;
// Counted in UTF-8 bytes, unlike the path limit: a name of 128 two-byte letters has 256 bytes and
// is refused.
constexpr int kNameBytesLimit = 255;
constexpr int kTooLongCountdown = 10;
constexpr int kCancelCountdown = 5;

QString setting(const char* key)
{
    return GetIniSetting(QLatin1String(key));
}

bool settingOn(const char* key)
{
    return lib_Val(Variant(setting(key))).isTrue();
}

// The cast drops a fraction, so 85.9 becomes 85.
qint64 settingNumber(const char* key)
{
    return static_cast<qint64>(lib_Val(Variant(setting(key))).toDouble());
}

// A single folder or file name that keeps a path inside its folder and fits the file system.
bool isNamePart(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.toUtf8().size() > kNameBytesLimit)
        return false;
    // Either slash would split the name into several path parts. Control characters, line breaks
    // among them, are refused as well.
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

QString lastFolderName(const QString& path)
{
    // cleanPath() takes off a trailing slash, which would leave fileName() empty: "/photos/2024/"
    // gives "2024". The root folder gives "".
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The leading blank belongs to the result, so callers put the number straight before it. Zero
// takes the plural.
QString nounFor(qint32 n)
{
    return n == 1 ? QStringLiteral(" file") : QStringLiteral(" files");
}

// A portable copy's photo goes back to the main PC at its path below the source folder, which the
// import and the replay there take only when every name on it is one they take; "" when it is.
QString portableRefusal(const QString& photoPath, const QString& srcDir)
{
    const QString rel = QDir(QDir::cleanPath(srcDir)).relativeFilePath(QDir::cleanPath(photoPath));
    // An empty answer here does not approve the photo: check() goes on to batchArguments() for the
    // same path, and the message for a refusal there names the source folder.
    if (srcDir.isEmpty() || rel.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(rel))
        return {}; // refused as lying outside the source folder
    // The folders on the way are tested as well as the file name, so in "2024/Trip /a.jpg" the
    // part "Trip " is the one looked at with its blank. The message quotes the first part that is
    // refused.
    for (const QString& part : rel.split(u'/')) {
        if (!isSafeBatchName(part))
            return QStringLiteral("the photo ") + photoPath + QStringLiteral(" could not go back to the main PC: \"")
                + part
                + (!part.isEmpty() && part.back().isSpace() ? QStringLiteral("\" ends in a blank, which")
                                                            : QStringLiteral("\" is a name that"))
                + QStringLiteral(" the main PC does not take from a portable copy. Rename it first.");
    }
    return {};
}

} // namespace

SaveSettings readSaveSettings()
{
    SaveSettings s;
    s.SrcDir = setting("SrcDir");
    s.TgtDir = setting("TgtDir");
    s.AssnSubToTgt = settingOn("AssnSubToTgt");
    s.AssnSrcSubToTgt = settingOn("AssnSrcSubToTgt");
    s.CreateBatchs = batchFilesOn(setting("CreateBatchs"));
    s.BatchOnly = settingOn("BatchOnly");
    s.TargetResize = settingOn("TargetResize");
    s.TargetResizeMD = static_cast<qint16>(settingNumber("TargetResizeMD"));
    s.TargetResizeQ = static_cast<qint16>(settingNumber("TargetResizeQ"));
    s.ResizeExclFam = static_cast<qint32>(settingNumber("ResizeExclFam"));
    s.PortableCopy = gblnPortableCopy;
    // check() uses these two fields under the same condition, portable copy and batch files both
    // on. In other cases they stay empty, and an empty problem text must not be read as a folder
    // that was tested.
    if (s.PortableCopy && s.CreateBatchs) {
        s.PortCopyOrigCopyDir = GetPortCopyOrigCopyDir();
        s.PortCopyOrigCopyDirProblem = GetPortCopyOrigCopyDirProblem();
    }
    s.journalPath = saveJournalPath();
    return s;
}

QString allocationTag(const std::vector<SaveEntry>& entries)
{
    QString tag;
    for (const SaveEntry& e : entries) {
        // Each entry leaves a '#' behind, so just the first one adds its own in front: 12 gives
        // "#12#", then 7 gives "#12#7#". Without entries the result is "()".
        if (!tag.endsWith('#'))
            tag += '#';
        tag += (e.value == kPrivacyFamilyID ? QStringLiteral("P") : QString::number(e.value)) + '#';
    }
    return '(' + tag + ')';
}

QString taggedName(const QString& tagFreeName, const QString& tag)
{
    // The last dot counts as the start of the extension: "a.b.jpg" becomes "a.b(#12#).jpg". A name
    // without a dot gets the tag at its end.
    const qsizetype dot = tagFreeName.lastIndexOf('.');
    if (dot < 0)
        return tagFreeName + tag;
    return tagFreeName.left(dot) + tag + tagFreeName.mid(dot);
}

SaveFiles& SaveFiles::real()
{
    // Made at the first call and kept until the program ends, so callers may hold the reference.
    static SaveFiles files;
    return files;
}

bool SaveFiles::makePath(const QString& folder, QString* why)
{
    // A false result and a thrown AppError both end as false with a reason, so callers need one
    // kind of failure handling. why must point to a string, because a failure writes to it.
    try {
        if (lib_MakePath(folder))
            return true;
        *why = QStringLiteral("The folder cannot be made");
    } catch (const AppError& e) {
        *why = e.description();
    }
    return false;
}

bool SaveFiles::copy(PhotoCopier& copier, const QString& target, qint16 sizeCode, qint16 qualityCode, QString* why)
{
    return copier.copyTo(target, sizeCode, qualityCode, why);
}

bool SaveFiles::rename(const QString& from, const QString& to, QString* why)
{
    // The reason is worked out after the failure by looking at the target: something there means
    // the name is taken, nothing there puts it down to the file system.
    if (lib_NameFile(from, to))
        return true;
    *why = fs::kindOf(to) != fs::Kind::Missing ? QStringLiteral("A file of that name is already there")
                                               : QStringLiteral("The file system refused it");
    return false;
}

void SaveFiles::remove(const QString& path)
{
    fs::removeFile(path);
}

// The tag is built from m_Entries because the parameter has been moved from by then. This relies
// on m_Entries being declared before m_Tag in the class, since members are initialised in the
// order of their declaration.
SavePlan::SavePlan(SaveSettings settings, std::vector<SavePhoto> photos, std::vector<SaveEntry> entries)
    : m_S(std::move(settings))
    , m_Photos(std::move(photos))
    , m_Entries(std::move(entries))
    , m_Tag(allocationTag(m_Entries))
{
}

// Three photos with the entries 12, 7 and privacy give 6 copies here and 9 rows in rowCount(). It
// goes by the entries alone, so copies left to other PCs are in the number too.
qint32 SavePlan::copyCount() const
{
    qint32 families = 0;
    for (const SaveEntry& e : m_Entries)
        families += e.value != kPrivacyFamilyID ? 1 : 0;
    return families * static_cast<qint32>(m_Photos.size());
}

qint32 SavePlan::rowCount() const
{
    return static_cast<qint32>(m_Entries.size() * m_Photos.size());
}

bool SavePlan::privacyChosen() const
{
    // Without photos the answer is false even when the privacy entry is selected.
    if (m_Photos.empty())
        return false;
    for (const SaveEntry& e : m_Entries)
        if (e.value == kPrivacyFamilyID)
            return true;
    return false;
}

std::optional<bool> SavePlan::askUndoCapacity(qint32 copies, qint32 rows)
{
    // The limit is on rows, because a privacy entry takes an undo row though it makes no copy; the
    // question names the copies. A save of exactly kUndoCapacity rows can still be undone.
    if (rows <= kUndoCapacity)
        return true;
    const QString text = QStringLiteral("There are ") + QString::number(copies) + nounFor(copies)
        + QStringLiteral(" to copy which is too many to undo. Continue without undo capability?");
    if (lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::Yes, QLatin1String(kExeName))
        != MsgAnswer::Yes)
        return std::nullopt;
    return false;
}

QString SavePlan::copiedText(qint32 made, qint32 total)
{
    return QString::number(made) + nounFor(made) + QStringLiteral(" copied (of ") + QString::number(total) + ')';
}

// Goes photo by photo, and within a photo entry by entry, and returns at the first problem, so
// m_Plans is complete just when the result is "". The paths, size codes and flags worked out here
// are what savePhoto() later acts on without deriving them again.
QString SavePlan::check(int* countdown)
{
    int ignored = 0;
    if (!countdown)
        countdown = &ignored;
    *countdown = 0;
    // A second check starts afresh: old plans would shift the index that ties plans to photos, and
    // the owners read from the batch file may be out of date.
    m_Plans.clear();
    m_BatchCopies.reset();
    const QString nothing = QStringLiteral("Nothing was saved: ");
    const QString tgtDir = QDir::cleanPath(m_S.TgtDir);
    const bool batch = m_S.CreateBatchs;
    // A portable copy without batch files is treated as a normal save, with a rename in place of
    // the move.
    const bool portable = m_S.PortableCopy && batch;
    if (portable && !m_S.PortCopyOrigCopyDirProblem.isEmpty())
        return nothing + m_S.PortCopyOrigCopyDirProblem;
    if (portable && fs::kindOf(m_S.PortCopyOrigCopyDir) != fs::Kind::Folder)
        return nothing + QStringLiteral("the folder for the photos of a portable copy ") + m_S.PortCopyOrigCopyDir
            + QStringLiteral(" is not there.");
    // Family folders are made only under a target folder that is there, never in place of a share
    // that is not mounted.
    bool localCopies = false;
    // The same condition as t.local further down; the two must stay in step. When batch files and
    // BatchOnly are on and ResizeExclFam is not among the entries, no copy is made here and a
    // missing target folder does not stop the save.
    for (const SaveEntry& e : m_Entries)
        localCopies = localCopies
            || (e.value != kPrivacyFamilyID && (e.value == m_S.ResizeExclFam || !(batch && m_S.BatchOnly)));
    if (localCopies && !m_Photos.empty() && fs::kindOf(tgtDir) != fs::Kind::Folder)
        return nothing + QStringLiteral("the target folder ") + m_S.TgtDir + QStringLiteral(" is not there.");
    // Paths this save will fill but which are not on the disk yet: moved photos, new names and
    // local copies. Without it, two photos of the selection heading for one path would both find
    // it free.
    QSet<QString> claimed;
    QHash<QString, QString> copiedFrom; // local target -> the photo of the selection it is for
    for (const SavePhoto& photo : m_Photos) {
        PhotoPlan plan;
        if (fs::kindOf(photo.path) != fs::Kind::File)
            return nothing + QStringLiteral("the photo ") + photo.path + QStringLiteral(" is no longer there.");
        const QString folder = QFileInfo(photo.path).absolutePath();
        // Built from the tag-free name, so a new tag replaces the old one: IMG_1(#7#).jpg saved to
        // family 12 becomes IMG_1(#12#).jpg.
        plan.newName = taggedName(photo.name, m_Tag);
        // The tag can push a valid name over the limit: 250 bytes plus the 6 of "(#12#)" make 256,
        // which is refused, while 249 bytes still fit.
        if (!isNamePart(plan.newName))
            return nothing + QStringLiteral("the name ") + plan.newName
                + QStringLiteral(" is too long for a file name.");
        plan.newPath = folder + '/' + plan.newName;
        if (portable) {
            if (const QString refused = portableRefusal(photo.path, m_S.SrcDir); !refused.isEmpty())
                return nothing + refused;
            // The destination is built from the photo's present file name. The tagged name still
            // goes into the batch block and the undo rows.
            plan.movedTo
                = portableAllocatedPath(m_S.PortCopyOrigCopyDir, m_S.SrcDir, folder, QFileInfo(photo.path).fileName());
            if (fs::kindOf(plan.movedTo) != fs::Kind::Missing || claimed.contains(plan.movedTo))
                return nothing + QStringLiteral("the folder for the photos of a portable copy already holds ")
                    + plan.movedTo + '.';
            claimed.insert(plan.movedTo);
        } else if (plan.newPath != photo.path) {
            if (fs::kindOf(plan.newPath) != fs::Kind::Missing || claimed.contains(plan.newPath))
                return nothing + QStringLiteral("the photo ") + photo.path + QStringLiteral(" cannot be renamed to ")
                    + plan.newName + QStringLiteral(": that name is taken.");
            claimed.insert(plan.newPath);
        }
        // Asks now for the arguments savePhoto() will write later, so that a path the batch file
        // cannot express is found before anything is copied.
        if (batch && !batchArguments(BatchCode::NS, { photo.path, plan.newName }, m_S.SrcDir, m_S.TgtDir))
            return nothing + QStringLiteral("the photo ") + photo.path
                + QStringLiteral(" cannot be written to the batch file (it must lie inside the source folder ")
                + m_S.SrcDir + QStringLiteral(").");
        // AssnSubToTgt wins when both settings are on. For /src/2024/Trip/a.jpg with the source
        // folder /src, the first gives "Trip" and the second "src"; with neither, copies go
        // straight into the family folder.
        QString sub;
        if (m_S.AssnSubToTgt)
            sub = lastFolderName(folder);
        else if (m_S.AssnSrcSubToTgt)
            sub = lastFolderName(m_S.SrcDir);
        // Built when a target path turns out to be occupied, then shared by the photo's other
        // entries. A photo whose targets are all free needs none here.
        std::optional<PhotoCopier> copier;
        for (const SaveEntry& e : m_Entries) {
            Target t;
            t.value = e.value;
            // A privacy entry skips all of this and keeps an empty path, the mark by which
            // record() and savePhoto() know it. It still gets a Target, because it takes an undo
            // row.
            if (e.value != kPrivacyFamilyID) {
                if (e.folderName.isEmpty())
                    return nothing + QStringLiteral("the family with ID ") + QString::number(e.value)
                        + QStringLiteral(" is no longer in the database.");
                if (!isNamePart(e.folderName) || (!sub.isEmpty() && !isNamePart(sub)))
                    return nothing + QStringLiteral("\"") + e.folderName + (sub.isEmpty() ? "" : "/" + sub)
                        + QStringLiteral("\" cannot be a folder name.");
                t.folder = tgtDir + '/' + e.folderName + (sub.isEmpty() ? QString() : '/' + sub);
                t.path = t.folder + '/' + photo.name;
                // Holds for copies left to other PCs too, since the test comes before t.local is
                // known.
                if (t.path.size() > kTargetPathLimit) {
                    *countdown = kTooLongCountdown;
                    return kTooLong;
                }
                // The ResizeExclFam family gets its copy here even under BatchOnly, and at full
                // size. With entries 12 and 7, batch files and BatchOnly on and ResizeExclFam 7,
                // the copy for 7 is made here and the one for 12 is left to the other PCs.
                t.local = e.value == m_S.ResizeExclFam || !(batch && m_S.BatchOnly);
                if (e.value != m_S.ResizeExclFam && m_S.TargetResize) {
                    t.sizeCode = m_S.TargetResizeMD;
                    t.qualityCode = m_S.TargetResizeQ;
                }
                // Also for copies other PCs make: two photos under one name would end as one there.
                if (const auto other = copiedFrom.constFind(t.path); other != copiedFrom.cend())
                    return selectionClash(*other, photo.path, t);
                copiedFrom.insert(t.path, photo.path);
                const auto differentFile = [&] {
                    return nothing + QStringLiteral("the family folder ") + t.folder + QStringLiteral(" already holds ")
                        + photo.name + QStringLiteral(", a different file (") + t.path
                        + QStringLiteral("), which is never replaced.");
                };
                // A copy left to other PCs may be in the folder already. The same content is
                // accepted; unlike a local copy it is neither claimed nor put to ownsCopy().
                if (!t.local && fs::kindOf(t.path) != fs::Kind::Missing) {
                    if (!copier)
                        copier.emplace(photo.path);
                    if (!copier->holds(t.path, t.sizeCode, t.qualityCode))
                        return differentFile();
                }
                if (t.local) {
                    // The reverse order, a later photo whose new path is a copy claimed here, is
                    // caught by the rename test at the top of the loop.
                    if (claimed.contains(t.path))
                        return nothing + QStringLiteral("the copy ") + t.path
                            + QStringLiteral(" would take the new name of a photo of the selection.");
                    claimed.insert(t.path);
                    if (fs::kindOf(t.path) != fs::Kind::Missing) {
                        if (!copier)
                            copier.emplace(photo.path);
                        if (!copier->holds(t.path, t.sizeCode, t.qualityCode))
                            return differentFile();
                        // A save of the photo again: the copy it made before counts as this one.
                        // The same copy of another photo (the same card copied twice) stays
                        // that photo's, or undoing this save would take it away.
                        if (!ownsCopy(photo, t))
                            return nothing + QStringLiteral("the family folder ") + t.folder
                                + QStringLiteral(" already holds ") + photo.name + QStringLiteral(" (") + t.path
                                + QStringLiteral("), the copy of another photo saved there with the same name and "
                                                 "content, which is never taken over. The photo ")
                                + photo.path + QStringLiteral(" may be a second copy of that photo.");
                        // savePhoto() then makes no copy and keeps the file off its list of copies
                        // to take back, so a failing save cannot delete it.
                        t.existing = true;
                    }
                }
                // Two saves of one name to one family would end as one copy on the PCs that replay them.
                if (const QString earlier = earlierOwner(photo, t); !earlier.isEmpty())
                    return selectionClash(earlier, photo.path, t, true);
                // Tested for local copies as well, because each family target gets its own copy
                // block in the batch file.
                if (batch && !batchArguments(BatchCode::CS, { photo.path, t.path }, m_S.SrcDir, m_S.TgtDir))
                    return nothing + QStringLiteral("the copy ") + t.path
                        + QStringLiteral(" cannot be written to the batch file.");
            }
            plan.targets.push_back(std::move(t));
        }
        m_Plans.push_back(std::move(plan));
    }
    return {};
}

QString SavePlan::selectionClash(const QString& first, const QString& second, const Target& t, bool earlier) const
{
    const QString name = QFileInfo(t.path).fileName();
    QString text = QStringLiteral("Nothing was saved: the photos ") + first
        + (earlier ? QStringLiteral(" (saved earlier)") : QString()) + QStringLiteral(" and ") + second
        + (earlier ? QString() : QStringLiteral(" of the selection"))
        + QStringLiteral(" would both be copied to the family folder ") + t.folder + QStringLiteral(" as ") + name
        + '.';
    // The option helps only if the two photos' own folders have different names. For
    // /src/A/IMG_1.jpg and /src/B/IMG_1.jpg it is suggested; for /src/x/DCIM and /src/y/DCIM both
    // copies would meet again in "DCIM".
    const QString firstFolder = lastFolderName(QFileInfo(first).absolutePath());
    if (!m_S.AssnSubToTgt && firstFolder != lastFolderName(QFileInfo(second).absolutePath()))
        return text
            + QStringLiteral(" Ticking \"Assign file subdir to tgt dir\" in Options avoids this: the copies of each "
                             "photo then go into a folder named after the photo's own folder, such as ")
            + firstFolder + '.';
    return text + QStringLiteral(" Save them in separate saves to different families, or rename one of them.");
}

QString SavePlan::earlierOwner(const SavePhoto& photo, const Target& t)
{
    const QString self = RemoveFamIDs(photo.path);
    // A photo saved to the family before carries its tag: one of the same name without it is another
    // photo (the card's next photo of that name, after the first was deleted).
    const std::vector<int32_t> tags = AllocationTagValues(photo.path);
    // Photo and family must match here, not just the name; both the undo rows and the batch file
    // below are judged with it.
    const bool taggedForIt = std::find(tags.cbegin(), tags.cend(), t.value) != tags.cend();
    if (m_Undos) {
        for (qint16 r = 1; r <= m_Undos->UndoTop(); ++r) {
            const UndoItem& row = m_Undos->item(r);
            if (row.TgtPathfile != t.path || row.SrcPathfile == photo.path)
                continue;
            // A row is this photo's own when the tag-free paths agree, the photo is tagged for the
            // family and the row's path is gone from the disk. So a row for IMG_1(#12#).jpg fits a
            // photo now called IMG_1(#12#7#).jpg, but if the old name still exists it is another
            // photo.
            if (RemoveFamIDs(row.SrcPathfile) != self || !taggedForIt
                || fs::kindOf(row.SrcPathfile) != fs::Kind::Missing)
                return row.SrcPathfile;
        }
    }
    if (!m_S.CreateBatchs)
        return {};
    // Kept for the rest of the check, since this method runs for each family target and would
    // otherwise read the batch file again each time.
    if (!m_BatchCopies)
        m_BatchCopies = batchCopyOwners(gstrBatchfile);
    if (m_BatchCopies->isEmpty())
        return {};
    // The owners are looked up by the copy's path below the target folder. A copy that has no such
    // path counts as having no earlier owner.
    const auto copy = relativeBatchPath(m_S.TgtDir, t.path);
    const auto owner = copy ? m_BatchCopies->constFind(*copy) : m_BatchCopies->cend();
    if (owner == m_BatchCopies->cend())
        return {};
    // The batch file names photos below the source folder with backslashes: "2024\IMG_1.jpg"
    // becomes the source folder plus "/2024/IMG_1.jpg", which can then be compared with self.
    const QString earlier = QDir::cleanPath(m_S.SrcDir) + '/' + QString(*owner).replace(u'\\', u'/');
    // Unlike for undo rows, it is not asked whether the earlier path still exists.
    return RemoveFamIDs(earlier) != self || !taggedForIt ? earlier : QString();
}

// Asked after the copier found the same content at t.path, so what is left to settle is whose copy
// it is. A false answer makes check() refuse the save.
bool SavePlan::ownsCopy(const SavePhoto& photo, const Target& t) const
{
    const std::vector<int32_t> tagged = AllocationTagValues(photo.path);
    // A copy that no photo here is filed for (its tag lost, as the answer to a question about
    // another child can leave it) is this photo's to take over; one another photo is filed for stays.
    if (std::find(tagged.cbegin(), tagged.cend(), t.value) == tagged.cend() && anotherPhotoFiled(photo, t.value))
        return false;
    // Without undo rows nothing further can speak against this photo, so the tag test above
    // decides alone.
    if (!m_Undos)
        return true;
    const QString self = RemoveFamIDs(photo.path);
    for (qint16 r = 1; r <= m_Undos->UndoTop(); ++r) {
        const UndoItem& row = m_Undos->item(r);
        // Compared without tags, so a row from before the photo's tag changed still counts as its
        // own.
        if (row.TgtPathfile == t.path && RemoveFamIDs(row.SrcPathfile) != self)
            return false;
    }
    return true;
}

bool SavePlan::anotherPhotoFiled(const SavePhoto& photo, int32_t family) const
{
    // Walks the whole source tree, which can take long; ownsCopy() comes here just for a photo
    // whose own tag lacks the family. Hidden and system files are looked at too.
    QDirIterator it(m_S.SrcDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The folder plays no part: a file of the same tag-free name in any subfolder can be the
        // other photo.
        if (path == photo.path || RemoveFamIDs(it.fileName()) != photo.name)
            continue;
        const std::vector<int32_t> ids = AllocationTagValues(path);
        if (std::find(ids.cbegin(), ids.cend(), family) != ids.cend())
            return true;
    }
    return false;
}

SaveRecord SavePlan::record(const clsUndos* undos) const
{
    SaveRecord r;
    r.srcDir = m_S.SrcDir;
    r.tgtDir = m_S.TgtDir;
    r.batchFile = m_S.CreateBatchs ? gstrBatchfile : QString();
    r.undoFile = undos ? undos->filePath() : QString();
    // The same cap savePhoto() hands to CreateUndoFill(); it also bounds the number before it is
    // narrowed to qint16.
    r.undoRows = static_cast<qint16>(std::min<qint32>(rowCount(), kUndoCapacity));
    for (size_t i = 0; i < m_Photos.size(); ++i) {
        const PhotoPlan& plan = m_Plans[i];
        SaveRecord::Photo p;
        p.source = m_Photos[i].path;
        // Where the file will really lie, while newPath is its tagged name in its old folder.
        // savePhoto() works out placed by the same rule, and the two must agree.
        p.placed = plan.movedTo.isEmpty() ? plan.newPath : plan.movedTo;
        p.newPath = plan.newPath;
        p.name = m_Photos[i].name;
        for (const Target& t : plan.targets) {
            SaveRecord::Target rt;
            using Kind = SaveRecord::Target::Kind;
            // The order matters: a privacy target also has local false, so testing that first
            // would record it as Elsewhere.
            rt.kind = t.path.isEmpty() ? Kind::Privacy
                : !t.local             ? Kind::Elsewhere
                : t.existing           ? Kind::Existing
                                       : Kind::NewCopy;
            rt.familyID = t.value;
            rt.path = t.path;
            rt.sizeCode = t.sizeCode;
            rt.qualityCode = t.qualityCode;
            p.targets.push_back(std::move(rt));
        }
        // Its rename block's family lines, as the batch file writer gives them now.
        for (const QString& line : splitBatchLines(familyLinesFor(QStringLiteral("NS"), { QString(), plan.newName })))
            if (const auto family = familyFromLine(line))
                p.families.push_back(*family);
        r.photos.push_back(std::move(p));
    }
    return r;
}

SavePlan::Outcome SavePlan::execute(clsUndos* undos, const Callbacks& callbacks)
{
    Outcome out;
    // Set before check(), because earlierOwner() and ownsCopy() read the undo rows through it.
    m_Undos = undos;
    int countdown = 0;
    const QString problem = check(&countdown);
    if (!problem.isEmpty()) {
        lib_Exclamation(problem, countdown);
        return out;
    }
    // A thread of its own, so the hash never waits behind the thumbnails the list reads ahead. It is
    // the save's: a hash a failed copy left running ends with the save, not after the program's end.
    QThreadPool hashes;
    // With one thread, the next photo's hash waits for one that a failed copy left running.
    hashes.setMaxThreadCount(1);
    BatchFileWriter batch;
    if (m_S.CreateBatchs && (gstrBatchfile.isEmpty() || !batch.open(gstrBatchfile, m_S.SrcDir, m_S.TgtDir))) {
        lib_Exclamation(QStringLiteral("Nothing was saved: the batch file ") + gstrBatchfile
            + QStringLiteral(" cannot be opened."));
        return out;
    }
    SaveJournal journal;
    int err = 0;
    // The last step that can still end the save with nothing copied. The whole plan is handed to
    // the journal before the first photo is touched; an empty journalPath skips this.
    if (!m_S.journalPath.isEmpty() && !journal.begin(m_S.journalPath, record(undos), &err)) {
        lib_Exclamation(QStringLiteral("Nothing was saved: the save journal ") + m_S.journalPath
            + QStringLiteral(" cannot be written") + diskFullNote(err) + '.');
        return out;
    }
    // From here on files may change, so a later failure shows in stopped and saved, not in
    // started.
    out.started = true;
    if (undos)
        undos->CreateUndoInit();
    qint32 made = 0;
    for (size_t i = 0; i < m_Photos.size(); ++i) {
        bool stop = false;
        // A photo can fail without stopping the save: when the third of five fails and the user
        // goes on, saved ends at 4.
        if (savePhoto(int(i), undos, m_S.CreateBatchs ? &batch : nullptr, hashes, journal, callbacks, made, stop))
            ++out.saved;
        if (stop) {
            out.stopped = true;
            break;
        }
    }
    batch.close();
    // The undo file is written once after the loop, and not at all when no photo was saved.
    if (undos && out.saved > 0)
        undos->SaveToFile();
    // Rows the undo file lacks stay in the journal, for the start-up to write.
    if (!undos || !undos->fileBehind())
        journal.end();
    else
        journal.holdForUndoFile();
    return out;
}

// A photo's copies, then its rename or move, then its batch blocks, then its undo rows; a failing
// step takes back the steps before it.
bool SavePlan::savePhoto(int index, clsUndos* undos, BatchFileWriter* batch, QThreadPool& hashes, SaveJournal& journal,
    const Callbacks& callbacks, qint32& made, bool& stop)
{
    const SavePhoto& photo = m_Photos[index];
    const PhotoPlan& plan = m_Plans[index];
    auto& files = seam<SaveFiles>();
    // Just the files made by this call. Copies found in place are counted in counted but not
    // listed here.
    QStringList copies;
    const auto countCopy = [&](qint32 change) {
        made += change;
        if (callbacks.copied)
            callbacks.copied(made, copyCount());
    };
    qint32 counted = 0; // this photo's copies in made
    // Brings both the disk and the progress back to where this photo began: after two new copies
    // and one found in place, two files are removed and made drops by 3.
    const auto takeBackCopies = [&] {
        for (const QString& c : copies)
            files.remove(c);
        if (counted > 0)
            countCopy(-counted);
    };
    // check() saw the folder, but a share can go away during the save. makePath() creates missing
    // parents, so without this test the copies would land in a new folder where the share was.
    for (const Target& t : plan.targets)
        if (t.local && !t.existing && !t.path.isEmpty()
            && fs::kindOf(QDir::cleanPath(m_S.TgtDir)) != fs::Kind::Folder) {
            lib_Exclamation(QStringLiteral("The target folder ") + m_S.TgtDir
                + QStringLiteral(" is no longer there, so ") + photo.path
                + QStringLiteral(" was not saved. The save stopped here."));
            stop = true;
            return false;
        }
    // Comes before the first copy, so the journal knows which photo was in work if the program
    // ends in the middle.
    journal.started(index);
    // The photo's size and hash, for the other PCs to know it by. The copies leave reading to the kernel
    // and the decoder, which a hash cannot share without slowing them, so it reads beside them.
    QFuture<std::optional<PhotoIdentity>> identity;
    // The path is captured by value, because a failed copy returns from this method while the hash
    // may still be running.
    if (batch)
        identity = QtConcurrent::run(&hashes, [path = photo.path] { return identityOfFile(path); });
    PhotoCopier copier(photo.path);
    for (const Target& t : plan.targets) {
        if (t.path.isEmpty() || !t.local)
            continue;
        QString why;
        // A copy found in place counts as done without touching the disk. Otherwise the folder
        // must be made first, and why holds the reason of whichever step failed.
        const bool ok = t.existing
            || (files.makePath(t.folder, &why) && files.copy(copier, t.path, t.sizeCode, t.qualityCode, &why));
        if (!ok) {
            takeBackCopies();
            gstrMsg = QStringLiteral("Failed to copy ") + photo.path + QStringLiteral(" to ") + t.path + '.' + kCrLf
                + QStringLiteral("Err: ") + why + kCrLf + QStringLiteral("The photo was saved to no family.") + kCrLf
                + QStringLiteral("Do you wish to cancel?");
            // Answering yes ends the whole save. Otherwise this photo alone is left out and the
            // loop in execute() takes the next one.
            if (lib_Question(gstrMsg, kCancelCountdown, true)) {
                gblnCancelJob = true;
                stop = true;
            }
            return false;
        }
        if (!t.existing)
            copies << t.path;
        ++counted;
        countCopy(1);
    }

    // result() waits for the hash to finish. That has to happen before the rename, because the
    // hash reads the photo under its old path.
    const std::optional<PhotoIdentity> photoIdentity = batch ? identity.result() : std::nullopt;
    if (batch && !photoIdentity) {
        // Without its identity the other PCs could not tell this photo from another of its name.
        takeBackCopies();
        lib_Exclamation(QStringLiteral("The photo ") + photo.path
            + QStringLiteral(" could not be read whole for the batch file, so it was not saved."));
        return false;
    }
    if (photoIdentity)
        journal.identity(index, *photoIdentity);
    const QString placed = plan.movedTo.isEmpty() ? plan.newPath : plan.movedTo;
    const bool moves = placed != photo.path;
    QString why;
    // The portable move keeps the photo's subfolder of the source folder.
    const bool madeFolder = plan.movedTo.isEmpty() || files.makePath(QFileInfo(placed).absolutePath(), &why);
    // Nothing is moved when the photo already has its new name, as when it is saved again to the
    // same families. A failure here ends the save without asking, unlike a failed copy.
    if (moves && !(madeFolder && files.rename(photo.path, placed, &why))) {
        takeBackCopies();
        lib_Exclamation(QStringLiteral("The photo ") + photo.path + QStringLiteral(" could not be ")
            + (plan.movedTo.isEmpty() ? QStringLiteral("renamed to ") + plan.newName
                                      : QStringLiteral("moved to ") + plan.movedTo)
            + QStringLiteral(" (") + why + QStringLiteral("), so it was not saved. The save stopped here."));
        stop = true;
        return false;
    }

    if (batch) {
        std::vector<std::pair<BatchCode, QStringList>> blocks;
        // The copy blocks name the photo by its old path, so they must stand before the NS block,
        // which gives it the new name. Targets left to other PCs are among them.
        for (const Target& t : plan.targets)
            if (!t.path.isEmpty())
                blocks.push_back({ BatchCode::CS, { photo.path, t.path } });
        blocks.push_back({ BatchCode::NS, { photo.path, plan.newName } });
        // Noted before writing: the size at this moment is where this photo's blocks begin.
        journal.batchAt(index, batch->size());
        // Each block carries the same identity, so the second list must be as long as blocks.
        if (!batch->addAll(blocks, std::vector<std::optional<PhotoIdentity>>(blocks.size(), photoIdentity))) {
            QString ignored;
            // The photo gets its old name back before its copies are removed, so it ends as it was
            // before this save.
            if (moves)
                files.rename(placed, photo.path, &ignored);
            takeBackCopies();
            lib_Exclamation(QStringLiteral("The batch file ") + gstrBatchfile
                + QStringLiteral(" could not be written, so ") + photo.path
                + QStringLiteral(" was not saved. The save stopped here."));
            stop = true;
            return false;
        }
    }

    if (undos) {
        const auto rows = static_cast<qint16>(std::min<qint32>(rowCount(), kUndoCapacity));
        // One row per entry, the privacy entry with an empty copy path, which is why rowCount()
        // includes it. CreateUndoFin() follows after the photo's last row.
        for (const Target& t : plan.targets)
            undos->CreateUndoFill(rows, photo.name, photo.row, plan.newPath, t.path, t.value, photo.thumbKey,
                photoIdentity ? identityLine(*photoIdentity) : QString());
        undos->CreateUndoFin();
    }
    // A photo whose rows have not reached the undo file is not marked as done, so the journal
    // still has it open.
    if (!undos || !undos->fileBehind())
        journal.done(index);
    // Called last, once the photo's copies, name and records are in place. It passes the tagged
    // path in the old folder even after a portable move, when the file itself lies at movedTo.
    if (callbacks.photoSaved)
        callbacks.photoSaved(photo, plan.newPath);
    return true;
}

} // namespace qv
