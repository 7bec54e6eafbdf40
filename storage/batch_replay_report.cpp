/*
 * Gathers the source files a batch replay reports as missing and turns them into text for the
 * user. Calls to add() collect each distinct source argument with the families the batchfile files
 * it to. listText() then looks in the source folder for tagged files of the same plain name and
 * sets the families found there beside the batchfile's. Folder listings and family names are
 * cached for one listText() call only.
 */
#include "storage/batch_replay_report.h"

#include "storage/batch_replay.h"
#include "storage/progress_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv {

namespace {

// More than a source folder's photos are never kept one by one.
constexpr qsizetype kMaxEntries = 20000;

// The family IDs of a tagged name's allocation tag; the private mark names no family.
QList<qint32> tagIds(const QString& name)
{
    // A base name ending in "(#12#P#7#)" captures "12#P#7#", which splits into 12, P and 7; P
    // fails toInt, so the result is 12 and 7. A name without a tag captures nothing and gives an
    // empty list.
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|P)#)+)\\)\\z"));
    const qsizetype dot = name.lastIndexOf(u'.');
    const QRegularExpressionMatch m = tag.match(dot >= 0 ? name.left(dot) : name);
    QList<qint32> ids;
    const QStringList parts = m.captured(1).split(u'#', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const qint32 id = part.toInt(&ok);
        if (ok && !ids.contains(id))
            ids << id;
    }
    return ids;
}

// The tagged names of one folder by the name without the tag.
using TaggedNames = QHash<QString, QStringList>;

TaggedNames taggedNamesIn(const QString& folder)
{
    TaggedNames out;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // Several tagged files can share one plain name, so each key holds a list.
        const QString plain = RemoveFamIDs(name);
        if (plain != name)
            out[plain] << name;
    }
    return out;
}

} // namespace

void MissingSources::add(BatchCode code, const QStringList& args)
{
    if (args.isEmpty())
        return;
    auto it = m_index.constFind(args[0]);
    if (it == m_index.constEnd()) {
        ++m_count;
        const bool kept = m_entries.size() < kMaxEntries;
        // The value is the position the entry is about to take in m_entries, or -1 for a source
        // that is counted but not kept; recording -1 stops a repeat from being counted twice.
        it = m_index.insert(args[0], kept ? m_entries.size() : -1);
        if (kept)
            m_entries << Entry { args[0], {} };
    }
    if (*it < 0)
        return;
    if (code == BatchCode::CS && args.size() > 1) {
        // Only the first folder counts: "Alpha\Trip" gives "Alpha".
        const QString family = args[1].section(u'\\', 0, 0);
        QStringList& theirs = m_entries[*it].theirFamilies;
        if (!family.isEmpty() && !theirs.contains(family))
            theirs << family;
    }
}

QString MissingSources::listText(const std::function<QString(qint32)>& familyName, int shown) const
{
    QHash<QString, TaggedNames> folders;
    QHash<qint32, QString> names; // one look-up a family, not one a photo
    QStringList clashes, others;
    for (const Entry& e : m_entries) {
        QStringList ours;
        // An argument the join refuses is still listed, but no folder is read for it.
        if (const auto path = checkedBatchJoin(m_srcDir, e.argument)) {
            const QFileInfo info(*path);
            auto folder = folders.find(info.path());
            if (folder == folders.end())
                folder = folders.insert(info.path(), taggedNamesIn(info.path()));
            for (const QString& tagged : folder->value(info.fileName())) {
                for (const qint32 id : tagIds(tagged)) {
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
        if (!e.theirFamilies.isEmpty())
            line += (ours.isEmpty() ? QStringLiteral(": ") : QStringLiteral("; "))
                + QStringLiteral("the batchfile files it to ") + e.theirFamilies.join(QStringLiteral(", "));
        (ours.isEmpty() ? others : clashes) << line;
    }
    // Sources already filed here come first, so the cut below drops them last.
    QStringList lines = clashes + others;
    // Counted from m_count, so sources beyond the kept entries are included: 25000 missing with 10
    // shown ends in "and 24990 more".
    const qsizetype more = m_count - std::min<qsizetype>(shown, lines.size());
    lines = lines.mid(0, shown);
    if (more > 0)
        lines << QStringLiteral("and %1 more").arg(more);
    return lines.join(u'\n');
}

} // namespace qv
