/*
 * Collects the source photos a replay did not find and words the messages that close it.
 * MissingSources::add takes one command at a time and merges commands about the same photo into
 * one entry; listText later turns the entries into lines, reading the source folder as it stands
 * at that moment. blockKey ties a block here to those a replay cut short recorded, so
 * setDoneBefore has to come before the first add for them to be skipped. The free functions pick
 * texts and compare outcomes or paths, and keep no state.
 */
#include "storage/replay/report.h"

#include "storage/batch/identity.h"
#include "storage/replay/replay.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/steps.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace qv {

namespace {

// More than a source folder's photos are never kept one by one.
constexpr qsizetype kMaxEntries = 20000;
// The photos the message reads whole to tell them from others of their name.
constexpr int kMaxHashed = 200;

// The tagged names of one folder by the name without the tag.
using TaggedNames = QHash<QString, QStringList>;

TaggedNames taggedNamesIn(const QString& folder)
{
    TaggedNames out;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString plain = RemoveFamIDs(name);
        // Files without a tag are passed over, so a plain name is found in the result only when a
        // tagged file of it is here.
        if (plain != name)
            out[plain] << name;
    }
    return out;
}

// The argument with the allocation tag out of its file name.
QString untaggedArgument(const QString& argument)
{
    // Without a backslash this is -1, and the whole argument counts as the file name; folder names
    // before the last backslash keep their text.
    const qsizetype slash = argument.lastIndexOf(u'\\');
    return argument.left(slash + 1) + RemoveFamIDs(argument.mid(slash + 1));
}

} // namespace

QString onPurposeText(const QString& kept)
{
    return QStringLiteral("No command of the batchfiles failed. Some were left undone on purpose, as this PC keeps "
                          "its own families:")
        + kept;
}

QString errorsText(bool opened, const QStringList& unopened)
{
    QString text = QStringLiteral("There were errors during processing of the batchfiles.  Review the batchfile ");
    if (!opened)
        return text + QStringLiteral("looking for lines starting 'Results: failed'.");
    if (unopened.isEmpty())
        return text
            + QStringLiteral("(which will be opened in a moment) looking for lines starting 'Results: failed'.");
    return text
        + QStringLiteral("looking for lines starting 'Results: failed'. No program could open it here; open it "
                         "with a text editor:\n")
        + unopened.join(u'\n');
}

QString photosLeftText(const QString& list)
{
    return QStringLiteral("Some commands of the batchfiles were left undone or done otherwise, so as not to act on "
                          "the wrong photo here or undo what this computer filed itself. What each photo came to:\n\n")
        + list;
}

const char* replayFailureText(BatchCode code)
{
    switch (code) {
    case BatchCode::CS:
        return "failed to copy file";
    case BatchCode::NS:
        return "failed to rename file";
    case BatchCode::DS:
    case BatchCode::DTF:
        return "failed to delete file";
    case BatchCode::MS:
        return "failed to move file";
    case BatchCode::RSL:
    case BatchCode::RSR:
        return "failed to rotate file";
    case BatchCode::DTD:
        return "failed to delete dir";
    case BatchCode::NTD:
        return "failed to rename dir";
    }
    return "failed";
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa { };
    struct stat sb { };
    // stat follows symbolic links, so a link and its target are one file, as are two hard links. A
    // path that cannot be read gives false, even against itself.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isLeftOnPurpose(const QString& outcome)
{
    // The whole text has to match. A new outcome for a block declined on purpose must be added
    // here, or it counts as an error.
    for (const char* text : { kOutcomeOtherPhoto, kOutcomeCopyFailed, kOutcomeUnreadableIdentity, kOutcomeCopyKept,
             kOutcomeSaveCut, kOutcomeTakenBack, kOutcomeNotDone, kOutcomeNameKept, kOutcomeFamilyHeld })
        if (outcome == QLatin1String(text))
            return true;
    return false;
}

QString blockKey(BatchCode code, const QStringList& args)
{
    // cutCopiesOf builds its doneOk keys with this too, so both sides change together. Identity
    // lines and results stay out of the key.
    return (QStringList { batchCodeText(code) } + args).join(u'\n');
}

void MissingSources::add(BatchCode code, const QStringList& args, const std::optional<PhotoIdentity>& identity,
    const QList<PhotoIdentity>& alsoAs)
{
    if (args.isEmpty() || doneBefore(code, args))
        return;
    // The removal of a copy whose making was not found either: the writer took back a save that was
    // never done here, and the photo's line names what the batch file's filing came to without it.
    if (code == BatchCode::DTF) {
        if (const auto made = m_copies.constFind(args[0]); made != m_copies.constEnd()) {
            // The pair is copied out of the hash, as the remove below destroys the stored one.
            const auto [entry, family] = *made;
            if (entry >= 0 && entry < m_entries.size())
                m_entries[entry].theirFamilies.removeAll(family);
            m_copies.remove(args[0]);
            return;
        }
    }
    // A photo is one entry under its tagged and its untagged name (a save's rename and an undo's).
    const QString key = code == BatchCode::DTF ? QStringLiteral("\\") + args[0] : untaggedArgument(args[0]);
    // The leading backslash in a DTF's key keeps target paths apart from source paths: the copy
    // A\x.jpg is filed under \A\x.jpg, the photo A\x.jpg under its own path.
    auto it = m_index.constFind(key);
    if (it == m_index.constEnd()) {
        ++m_count;
        const bool kept = m_entries.size() < kMaxEntries;
        // Index -1 marks a photo counted but not kept, so that a second command for it does not
        // count it again.
        it = m_index.insert(key, kept ? m_entries.size() : -1);
        if (kept)
            m_entries << Entry { args[0], {}, code == BatchCode::DTF, identity, alsoAs };
    }
    if (*it < 0)
        return;
    if (code == BatchCode::CS && args.size() > 1) {
        // The first folder of the target path is the family: Smith\x.jpg gives Smith.
        const QString family = args[1].section(u'\\', 0, 0);
        QStringList& theirs = m_entries[*it].theirFamilies;
        if (!family.isEmpty() && !theirs.contains(family))
            theirs << family;
        if (!family.isEmpty())
            m_copies.insert(args[1], { *it, family });
    }
}

// Photos filed here under a tagged name go to clashes, the rest to others. Each folder is read
// once, however many entries lie in it.
QString MissingSources::listText(const std::function<QString(qint32)>& familyName, int shown) const
{
    QHash<QString, TaggedNames> folders;
    QHash<qint32, QString> names; // one look-up a family, not one a photo
    QStringList clashes, others;
    int hashed = 0;
    for (const Entry& e : m_entries) {
        QStringList ours;
        bool anotherHere = false;
        if (e.copy) {
            others << e.argument + QStringLiteral(": the copy to remove is not in the family folder here");
            continue;
        }
        // An argument that gives no path is still listed, with the families the batch file names.
        if (const auto path = checkedBatchJoin(m_srcDir, e.argument)) {
            const QFileInfo info(*path);
            auto folder = folders.find(info.path());
            if (folder == folders.end())
                folder = folders.insert(info.path(), taggedNamesIn(info.path()));
            for (const QString& tagged : folder->value(RemoveFamIDs(info.fileName()))) {
                // Another photo of that name here is not this one filed already.
                if (e.identity && hashed++ < kMaxHashed) {
                    // The limit on files read covers the whole list, not each photo. Past it, or
                    // when a file gives no identity, the tagged name alone decides and the file
                    // counts as the same photo.
                    const auto here = identityOfFile(QDir(info.path()).filePath(tagged));
                    if (here && !(*here == *e.identity) && !e.alsoAs.contains(*here)) {
                        anotherHere = true;
                        continue;
                    }
                }
                for (const qint32 id : allocationTagIds(tagged)) {
                    auto known = names.find(id);
                    if (known == names.end())
                        known = names.insert(id, familyName(id));
                    const QString& name = *known;
                    const QString shownName = name.isEmpty() ? QStringLiteral("family %1").arg(id) : name;
                    if (!ours.contains(shownName))
                        ours << shownName;
                }
            }
        }
        QString line = e.argument;
        if (!ours.isEmpty())
            line += QStringLiteral(": on this computer filed to ") + ours.join(QStringLiteral(", "));
        else if (anotherHere)
            line += QStringLiteral(": another photo of that name is filed here");
        // The first remark after the argument follows a colon, a second one a semicolon.
        if (!e.theirFamilies.isEmpty())
            line += (ours.isEmpty() && !anotherHere ? QStringLiteral(": ") : QStringLiteral("; "))
                + QStringLiteral("the batchfile files it to ") + e.theirFamilies.join(QStringLiteral(", "));
        (ours.isEmpty() ? others : clashes) << line;
    }
    QStringList lines = clashes + others;
    // m_count includes photos beyond the entries kept: with 20050 photos, 20000 lines and 15
    // shown, the last line says 20035 more.
    const qsizetype more = m_count - std::min<qsizetype>(shown, lines.size());
    lines = lines.mid(0, shown);
    if (more > 0)
        lines << QStringLiteral("and %1 more").arg(more);
    return lines.join(u'\n');
}

} // namespace qv
