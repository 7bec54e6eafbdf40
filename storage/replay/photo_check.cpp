/*
 * Judges for the blocks of a replay whether the file here is the photo the block means, and
 * gathers those left alone for the closing message. followRenamed and followTag point a block's
 * arguments at the name the photo has here, before gives the verdict, and after records how the
 * operation went. These calls share state: a copy that after notes as failed makes before hold
 * back that save's rename, and a refused path stays refused for later blocks without an identity.
 * Identities read from files are cached by path and checked against size and modification time.
 */
#include "storage/replay/photo_check.h"

#include "storage/batch/file.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/replay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace qv {

namespace {

struct StatInfo {
    qint64 size = -1;
    qint64 modified = 0;
};

std::optional<StatInfo> statFile(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The time is kept in nanoseconds, so that a rewrite within the same second still shows as a
    // change.
    return StatInfo { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

// plainName with the allocation tag of taggedName before its extension.
QString withTagOf(const QString& plainName, const QString& taggedName)
{
    // The tag is found by lengths alone. If "[1]" were a tag, "a[1].jpg" would have the plain name
    // "a.jpg" with its dot at 1; the 3 characters from there are the tag, and "b.jpg" becomes
    // "b[1].jpg".
    const QString plain = RemoveFamIDs(taggedName);
    const qsizetype dot = plain.lastIndexOf(u'.');
    // A dot at position 0 starts the name, not an extension, so the tag then goes at the end.
    const qsizetype at = dot > 0 ? dot : plain.size();
    const QString tag = taggedName.mid(at, taggedName.size() - plain.size());
    const qsizetype ourDot = plainName.lastIndexOf(u'.');
    const qsizetype ourAt = ourDot > 0 ? ourDot : plainName.size();
    return plainName.left(ourAt) + tag + plainName.mid(ourAt);
}

} // namespace

void ReplayPhotoCheck::setStore(std::shared_ptr<LocalStore> store)
{
    m_store = std::move(store);
    // Set only when a store is there and its table has a row. renamedAs and renamedNamed rely on
    // this: while it is false they return before touching m_store, which may be null.
    m_anyRenamed = false;
    if (!m_store)
        return;
    try {
        m_anyRenamed = m_store->query(QStringLiteral("SELECT 1 FROM renamed_photo LIMIT 1"))->next();
    } catch (const AppError& e) {
        // Kept but not raised, unlike in the look-ups below, so a caller has to ask failure()
        // after setStore.
        m_error = e.description();
    }
}

QStringList ReplayPhotoCheck::renamedAs(const QString& theirs) const
{
    QStringList out;
    if (!m_anyRenamed)
        return out;
    try {
        LocalStore::Query q
            = m_store->query(QStringLiteral("SELECT ours FROM renamed_photo WHERE theirs = ?1 ORDER BY rowid"));
        q->bind(1, Variant(theirs));
        while (q->next())
            if (const QString ours = q->textAt(0); !out.contains(ours))
                out << ours;
    } catch (const AppError& e) {
        m_error = e.description();
        // Raised on, because an empty list would read as "never renamed".
        throw;
    }
    return out;
}

QString ReplayPhotoCheck::renamedNamed(const QString& theirName, const QString& ourName) const
{
    if (!m_anyRenamed)
        return {};
    try {
        LocalStore::Query q
            = m_store->query(QStringLiteral("SELECT ours FROM renamed_photo WHERE theirs_name = ?1 ORDER BY rowid"));
        q->bind(1, Variant(theirName));
        while (q->next())
            if (const QString ours = q->textAt(0).section(u'\\', -1); ours == ourName)
                return ours;
    } catch (const AppError& e) {
        m_error = e.description();
        throw;
    }
    return {};
}

bool ReplayPhotoCheck::followRenamed(
    const QString& srcDir, BatchCode code, QStringList& args, const BlockIdentity& identity)
{
    if (!m_anyRenamed || !identity.photo || !carriesIdentity(code))
        return false;
    if (code == BatchCode::DTF) {
        // The copy here took the photo's name here.
        const QString copyName = args[0].section(u'\\', -1);
        // Only a photo that this replay has already seen can be followed here; for one not seen,
        // the copy's name stays as it came.
        const QString seen = RemoveFamIDs(QFileInfo(lastSeen(*identity.photo)).fileName());
        const QString ours = seen.isEmpty() ? QString() : renamedNamed(copyName, seen);
        if (ours.isEmpty())
            return false;
        args[0] = args[0].left(args[0].size() - copyName.size()) + ours;
        return true;
    }
    const auto own = checkedBatchJoin(srcDir, args[0]);
    if (!own || isThat(*own, *identity.photo))
        return false;
    const qsizetype cut = args[0].lastIndexOf(u'\\');
    const QString folder = cut < 0 ? QString() : args[0].left(cut + 1);
    const QString name = args[0].mid(cut + 1);
    // Of the photos given new names for this one's name, the one the block means.
    QString ourName, alt;
    // The names in the table carry no tag, so the block's tag is taken off for the look-up and put
    // on each candidate again. Several photos may have been renamed from the same name, so the
    // file's identity decides, not the row.
    for (const QString& ours : renamedAs(folder + RemoveFamIDs(name))) {
        // The folder ends in its backslash, so "Lee\" does not match "Leeds\a.jpg".
        if (!ours.startsWith(folder))
            continue;
        const QString candidate = folder + withTagOf(ours.mid(folder.size()), name);
        const auto there = checkedBatchJoin(srcDir, candidate);
        if (there && isThat(*there, *identity.photo)) {
            ourName = ours.mid(folder.size());
            alt = candidate;
            break;
        }
    }
    if (alt.isEmpty())
        return false;
    args[0] = alt;
    // The target changes only when it ends in the photo's old plain name; a target with another
    // name stays as it came.
    if (code == BatchCode::CS && args.size() > 1 && args[1].section(u'\\', -1) == RemoveFamIDs(name))
        args[1] = args[1].left(args[1].size() - RemoveFamIDs(name).size()) + ourName;
    // The new name keeps its own tag and takes the name here: where a.jpg is b.jpg, a rename to
    // "a[1].jpg" becomes one to "b[1].jpg", if "[1]" is a tag.
    if (code == BatchCode::NS && args.size() > 1 && RemoveFamIDs(args[1]) == RemoveFamIDs(name))
        args[1] = withTagOf(ourName, args[1]);
    return true;
}

QStringList ReplayPhotoCheck::followTag(
    const QString& srcDir, BatchCode code, QStringList args, const BlockIdentity& identity)
{
    if ((code != BatchCode::RSL && code != BatchCode::RSR) || args.size() != 1 || !identity.photo
        || identity.damaged)
        return args;
    const auto own = checkedBatchJoin(srcDir, args[0]);
    // exists() follows links and is false for a dangling one, so the second test is needed to
    // count that as a file at its own name.
    if (!own || QFileInfo::exists(*own) || QFileInfo(*own).isSymLink())
        return args;
    const qsizetype cut = args[0].lastIndexOf(u'\\');
    const QString plain = RemoveFamIDs(args[0].mid(cut + 1));
    QString found;
    QDirIterator it(QFileInfo(*own).path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        // Names are compared first, as isThat may have to read the whole file.
        if (RemoveFamIDs(it.fileName()) != plain)
            continue;
        bool that = isThat(it.filePath(), *identity.photo);
        for (const PhotoIdentity& done : identity.doneAs)
            that = that || isThat(it.filePath(), done);
        if (!that)
            continue;
        if (!found.isEmpty())
            return args;
        found = it.fileName();
    }
    if (!found.isEmpty())
        args[0] = args[0].left(cut + 1) + found;
    return args;
}

bool ReplayPhotoCheck::isOther(const QString& path, const PhotoIdentity& identity)
{
    const auto st = statFile(path);
    if (!st)
        return false; // not here: the block's own rules apply
    // Another size settles it without reading the file.
    if (st->size != identity.size)
        return true;
    Known& k = m_known[path];
    // An entry holds only while size and time match. A failed read leaves the identity empty, so
    // the file is tried again at the next check.
    if (k.size != st->size || k.modified != st->modified || !k.identity) {
        k = { st->size, st->modified, identityOfFile(path) };
        if (!k.identity)
            return false; // unreadable: the operation itself fails or succeeds as before
    }
    return !(*k.identity == identity);
}

bool ReplayPhotoCheck::isThat(const QString& path, const PhotoIdentity& identity)
{
    if (!statFile(path))
        return false;
    const bool other = isOther(path, identity);
    const auto it = m_known.constFind(path);
    // isOther is also false for a file that cannot be read, so its answer alone proves no match.
    // It leaves what it read in m_known, and only an identity there makes this true.
    return !other && (it == m_known.constEnd() ? false : it->identity.has_value());
}

ReplayPhotoCheck::Verdict ReplayPhotoCheck::before(
    BatchCode code, const QString& path, const QString& renamed, const BlockIdentity& identity)
{
    // Comes first, because a damaged identity may carry no photo, and the rule for older files
    // below could then let the block go.
    if (identity.damaged) {
        m_unreadable.add(path);
        return Verdict::Unreadable;
    }
    if (code == BatchCode::DTF)
        return Verdict::Go;
    if (identity.photo)
        m_seen.insert(key(*identity.photo), path);
    const bool turn = code == BatchCode::RSL || code == BatchCode::RSR;
    // An identity is judged by the file itself, so an earlier refusal of the same path does not
    // count against it.
    const bool refused = identity.photo ? isOther(path, *identity.photo) : m_refused.contains(path);
    // A photo turned already no longer matches the block's identity. Comparing it with the turn's
    // results keeps a repeated block from turning it a second time.
    if (refused && turn) {
        for (const PhotoIdentity& done : identity.doneAs) {
            if (isThat(path, done))
                return Verdict::Done;
        }
    }
    if (refused) {
        if (code == BatchCode::NS)
            m_copyFailed.remove(path); // that save ends here
        m_refused.insert(path);
        // The rename will not be done, so a later block without an identity that uses the new name
        // would not mean this photo.
        if (!renamed.isEmpty())
            m_refused.insert(renamed);
        m_others.add(path);
        return Verdict::OtherPhoto;
    }
    // remove() tests and clears in one step, so a failed copy holds back one rename and the next
    // save starts afresh.
    if (code == BatchCode::NS && m_copyFailed.remove(path)) {
        m_untagged.add(path);
        return Verdict::CopyFailed;
    }
    return Verdict::Go;
}

void ReplayPhotoCheck::after(BatchCode code, const QString& path, const QString& renamed, const BlockIdentity& identity,
    bool failed, bool notFound)
{
    if (code == BatchCode::RSL || code == BatchCode::RSR)
        m_known.remove(path); // turned: read again at the next check
    if (code == BatchCode::CS && failed)
        m_copyFailed.insert(path);
    // A photo that is gone in spite of the failure needs nothing from the user, so only one still
    // here is listed.
    if ((code == BatchCode::DS || code == BatchCode::MS) && failed && statFile(path))
        m_notRemoved.add(path);
    if (code == BatchCode::NS) {
        // A save's rename ends what its copies said.
        m_copyFailed.remove(path);
        // The photo now has the new name, and followRenamed depends on lastSeen giving it for a
        // later DTF.
        if (identity.photo && !failed && !notFound && !renamed.isEmpty())
            m_seen.insert(key(*identity.photo), renamed);
    }
}

void ReplayPhotoCheck::Listed::add(const QString& argument)
{
    if (seen.contains(argument))
        return;
    seen.insert(argument);
    // Counts on after kept is full at 50, so that text can still tell how many are not shown.
    ++count;
    if (kept.size() < 50)
        kept << argument;
}

QString ReplayPhotoCheck::Listed::text(int shown) const
{
    QStringList out = kept.mid(0, shown);
    // With 60 photos and shown at 15, this gives 15 lines and "and 45 more".
    if (count > out.size())
        out << QStringLiteral("and %1 more").arg(count - out.size());
    return out.join(u'\n');
}

QString ReplayPhotoCheck::listText(int shown) const
{
    QStringList parts;
    if (m_others.count > 0)
        parts << QStringLiteral("These photos here are other photos than the ones of the same name the batchfiles "
                                "mean, so nothing was done with them:\n")
                + m_others.text(shown);
    if (m_untagged.count > 0)
        parts << QStringLiteral("These photos were not renamed because a copy of them failed here:\n")
                + m_untagged.text(shown);
    if (m_unreadable.count > 0)
        parts << QStringLiteral("The lines that name these photos in the batchfiles cannot be read, so nothing was "
                                "done with them:\n")
                + m_unreadable.text(shown);
    if (m_kept.count > 0)
        parts << QStringLiteral("These copies in the family folders were kept, not removed:\n") + m_kept.text(shown);
    if (m_notRemoved.count > 0)
        parts << QStringLiteral("These photos could not be deleted or put aside here as the other computer did (the "
                                "disk may be full), so they are still here; delete or put them aside yourself:\n")
                + m_notRemoved.text(shown);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace qv
