/*
 * Works out whether an incoming photo was already deleted or put aside, so that a caller can leave
 * it out and say why. The constructor reads batch files once, both those in the data folder and
 * those in its done folder, and gathers identity lines and names from their blocks. The later
 * queries compare a file's identity with these sets, and look at the put-aside folder and the
 * Trash where an identity alone cannot tell. The Trash is listed at the first need and then kept
 * for the life of the object.
 */
#include "storage/exchange/removed_here.h"

#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/batch/read.h"
#include "storage/exchange/common.h"
#include "storage/progress_protocol.h"
#include "storage/replay/replay.h"
#include "storage/replay/steps.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace qv {

// All files are read before the sets are joined, since a turn and the later delete of the same
// photo may stand in different files.
RemovedHere::RemovedHere(const QString& dataDir, const QString& pcName)
    : m_putAside(putAsideFolder())
{
    for (const QString& name : QDir(dataDir).entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files))
        if (isBatchFileOfPc(name, pcName))
            read(QDir(dataDir).filePath(name), false);
    const QDir done(QDir(dataDir).filePath(QLatin1String(kBatchDoneFolder)));
    // Names here carry ten characters before the part that isBatchFileOfPc tests, hence mid(10).
    // This computer's own files are read as not replayed, so their result lines are not consulted.
    for (const QString& name : done.entryList({ QStringLiteral("*_Batchfile_*.log") }, QDir::Files))
        read(done.filePath(name), !isBatchFileOfPc(name.mid(10), pcName));
    // A photo turned here and then deleted or put aside is that photo also as it came before the turn.
    for (const QString& name : std::as_const(m_removedNames))
        m_identities.unite(m_turnedFrom.value(name));
    // So is one another PC turned and then deleted or put aside, its blocks finding it not here.
    for (const QString& name : std::as_const(m_elsewhereNames))
        m_elsewhere.unite(m_turnedFromThere.value(name));
}

// Returns the reason as text, or an empty string when nothing speaks for a removal. The checks run
// from specific to costly: the file put aside under this name, then the recorded identities, and
// the Trash last.
QString RemovedHere::why(const QString& incoming, const QString& name) const
{
    const QString aside = m_putAside + u'/' + name; // never QDir: a name ":x" would be a resource
    if (QFileInfo(aside).isFile()) {
        if (sameContent(incoming, aside))
            return QStringLiteral("put aside here");
        // Turned on the other PC before it heard of the put aside.
        switch (exchange::turnApart(incoming, aside)) {
        case exchange::TurnApart::Yes:
            return QStringLiteral("put aside here; the other computer turned it before it knew");
        case exchange::TurnApart::CannotTell:
            return QStringLiteral("perhaps put aside here: it could not be compared with the one put aside, the disk "
                                  "may be full");
        case exchange::TurnApart::No:
            break;
        }
    }
    if (m_identities.isEmpty() && m_elsewhere.isEmpty())
        return {};
    const auto id = identityOfFile(incoming);
    if (!id)
        return {};
    if (m_identities.contains(identityLine(*id)))
        return QStringLiteral("deleted or put aside here");
    if (m_elsewhere.contains(identityLine(*id)))
        return QStringLiteral("deleted or put aside on another computer");
    // Turned on the other PC before it heard of the delete: only the photo in the Trash tells.
    for (const QString& trashed : deletedInTrash(name))
        switch (exchange::turnApart(incoming, trashed)) {
        case exchange::TurnApart::Yes:
            return QStringLiteral("deleted here; the other computer turned it before it knew");
        case exchange::TurnApart::CannotTell:
            return QStringLiteral(
                "perhaps deleted here: it could not be compared with the one in the Trash, the disk may be full");
        case exchange::TurnApart::No:
            break;
        }
    return {};
}

// The name is expected without folder or tags, as the map's keys are.
QStringList RemovedHere::deletedInTrash(const QString& name) const
{
    if (!m_trashed) {
        m_trashed.emplace();
        QSet<QString> names;
        // Recorded names may hold a folder, and only the last part is kept: "2019\a.jpg" gives
        // "a.jpg".
        for (const QString& removed : m_removedNames)
            names.insert(removed.section(u'\\', -1));
        if (!names.isEmpty())
            for (const RecycleBin::Trashed& t : seam<RecycleBin>().trashedFiles())
                if (const QString file = RemoveFamIDs(t.name); names.contains(file))
                    (*m_trashed)[file] << t.path;
    }
    QStringList here;
    // The same name is not enough: a trashed file counts only if its identity is among the
    // removals recorded here.
    for (const QString& trashed : m_trashed->value(name))
        if (const auto id = identityOfFile(trashed); id && m_identities.contains(identityLine(*id)))
            here << trashed;
    return here;
}

// Collects what one batch file tells. A block is known by its code line, with the identity line
// just above it, the arguments below and then the result line. With replayed set, the result
// decides whether the block took effect here or concerns a photo this computer did not have. A
// file that cannot be read adds nothing.
void RemovedHere::read(const QString& path, bool replayed)
{
    QStringList lines;
    if (readBatchLines(path, &lines).result != BatchRead::Result::Ok)
        return;
    // Starting at 4 also keeps lines[i - 1] in range.
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (replayed && code && *code == BatchCode::CS && isIdentityLine(lines[i - 1])) {
            // With two arguments, for example, a code at line index 10 has its result at 13.
            const qsizetype result = i + batchArgumentCount(*code) + 1;
            const QString outcome = result < lines.size() ? lines[result] : QString();
            if (outcome == QLatin1String("Results: source file not found")
                || outcome == QLatin1String("Results: ") + QLatin1String(kOutcomeOtherPhoto)) {
                // The folder is the part of the second argument before the first backslash. The
                // outcome matched above proves that the list reaches the result line, which lies
                // beyond the arguments.
                const QString folder = lines[i + 2].section(u'\\', 0, 0);
                if (!m_filedThere[lines[i - 1]].contains(folder))
                    m_filedThere[lines[i - 1]] << folder;
            }
            continue;
        }
        const bool turn = code && (*code == BatchCode::RSL || *code == BatchCode::RSR);
        if (!code || (*code != BatchCode::DS && *code != BatchCode::MS && !turn) || !isIdentityLine(lines[i - 1]))
            continue;
        const qsizetype result = i + batchArgumentCount(*code) + 1;
        const QString outcome = result < lines.size() ? lines[result] : QString();
        const QString name = i + 1 < lines.size() ? RemoveFamIDs(lines[i + 1]) : QString();
        // A replayed block with "Results: ok" passes on to the code below and counts like one of
        // this computer's own, because the replay carried it out here.
        if (replayed && outcome != QLatin1String("Results: ok")) {
            if (turn
                && (outcome == QLatin1String("Results: ") + BlockOutcome::notFound().text
                    || outcome == QLatin1String("Results: ") + QLatin1String(kOutcomeOtherPhoto))) {
                m_turnedThere[lines[i - 1]] << (*code == BatchCode::RSR);
                m_turnedFromThere[name].insert(lines[i - 1]);
            }
            // Kept apart from m_identities, so that why() can name another computer as the one
            // that removed the photo.
            if (!turn
                && (outcome.startsWith(QLatin1String("Results: ") + QLatin1String(kOutcomeNotHere))
                    || outcome == QLatin1String("Results: ") + BlockOutcome::notFound().text
                    || outcome == QLatin1String("Results: ") + QLatin1String(kOutcomeOtherPhoto))) {
                m_elsewhere.insert(lines[i - 1]);
                m_elsewhereNames.insert(name);
            }
            continue;
        }
        // A turn is no removal. Its identity is only remembered under the name, and the
        // constructor adds it to the removed ones if that name was also deleted or put aside.
        if (turn) {
            m_turnedFrom[name].insert(lines[i - 1]);
            continue;
        }
        m_identities.insert(lines[i - 1]);
        m_removedNames.insert(name);
    }
}

QStringList RemovedHere::filedThere(const QString& incoming) const
{
    // Spares reading the photo for its identity when no such block was found.
    if (m_filedThere.isEmpty())
        return {};
    const auto id = identityOfFile(incoming);
    return id ? filedThere(*id) : QStringList();
}

QStringList RemovedHere::filedThere(const PhotoIdentity& photo) const
{
    return m_filedThere.value(identityLine(photo));
}

QString removedText(const QStringList& left, const QString& where)
{
    if (left.isEmpty())
        return {};
    // Relies on the wording of why(): a line ending in its "on another computer" reason, closed by
    // a bracket, selects the wider heading. Change both texts together.
    const bool here = std::none_of(left.cbegin(), left.cend(),
        [](const QString& line) { return line.endsWith(QLatin1String(" on another computer)")); });
    // At most 15 lines are shown, so 17 give 15 and "and 2 more". The place is filled in before
    // the lines are joined on, so a "%1" in a file name stays as it is.
    return (here ? QStringLiteral("\r\nLeft in %1, as this computer deleted or put them aside:\r\n")
                 : QStringLiteral("\r\nLeft in %1, as this computer or another deleted or put them aside:\r\n"))
               .arg(where)
        + left.mid(0, 15).join(QStringLiteral("\r\n"))
        + (left.size() > 15 ? QStringLiteral("\r\nand %1 more").arg(left.size() - 15) : QString());
}

} // namespace qv
