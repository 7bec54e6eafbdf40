/*
 * Decides, before a batch file from another PC is replayed, which of its photo copies, tagging
 * renames and folder deletes may be carried out here. prepare() walks the lines, gathers the
 * copies of each photo until the rename that tags it, and compares their folders with what the
 * host says the tag's IDs mean. The outcomes go into m_verdicts by code line, where check() looks
 * them up as the replay reaches each block, to refuse it, redirect a copy or let it pass.
 * refusedText() is built from what check() refused, so it is asked for last.
 */
#include "storage/replay/family.h"

#include "platform/app_error.h"
#include "storage/batch/identity.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/replay/copy.h"
#include "storage/replay/family_identity.h"
#include "storage/replay/names.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace qv {

namespace {

// Stops early at an empty line, the next code or an identity line, so a cut-off block gives fewer
// arguments instead of swallowing what follows. Callers have to check the size before they index.
QStringList argumentsOf(const QStringList& lines, qsizetype codeLine, BatchCode code)
{
    QStringList args;
    for (qsizetype k = codeLine + 1; args.size() < batchArgumentCount(code) && k < lines.size(); ++k) {
        if (lines[k].isEmpty() || batchCodeFromLine(lines[k]) || isIdentityLine(lines[k]))
            break;
        args << lines[k];
    }
    return args;
}

// For "Lake\p.jpg" this gives "Lake"; an argument without a backslash comes back whole.
QString folderPart(const QString& argument)
{
    return argument.section(u'\\', 0, 0);
}

// line is the index of the copy's code line, under which its verdict is stored; target is the
// argument as the other PC wrote it.
struct Copy {
    qsizetype line = 0;
    QString target;
};

} // namespace

void ReplayFamilyCheck::prepare(const QStringList& lines, const ReplaySettings& s, ReplayHost& host, qsizetype from)
{
    // Verdicts before from stay, while later ones are rebuilt, since a family rename changes which
    // folder an ID stands for.
    m_verdicts.erase(m_verdicts.lower_bound(from), m_verdicts.end());
    try {
        judgeBlocks(lines, s, host, from);
    } catch (const AppError& e) {
        // An error already recorded is kept. Blocks not reached have no verdict, and check() lets
        // such blocks pass, so the caller has to ask failure() before it goes on.
        if (m_error.isEmpty())
            m_error = e.description();
    }
}

void ReplayFamilyCheck::judgeBlocks(const QStringList& lines, const ReplaySettings& s, ReplayHost& host, qsizetype from)
{
    // The empty name is a probe: a negative answer means the look-up failed, whereas 0 means that
    // no family has the name.
    if (host.familyIdNamed(QString()) < 0)
        return; // this PC's families cannot be read: the copies go as they came
    noteWrittenFamilies(lines, s.dataDir);
    // Both look-ups are cached for this one call only, so that a call after a rename asks the host
    // afresh.
    QHash<QString, qint32> idOf;
    const auto idNamed = [&](const QString& folder) {
        const auto it = idOf.constFind(folder);
        return it != idOf.constEnd() ? *it : *idOf.insert(folder, host.familyIdNamed(folder));
    };
    QHash<qint32, QString> nameOf;
    const auto nameHere = [&](qint32 id) {
        const auto it = nameOf.constFind(id);
        return it != nameOf.constEnd() ? *it : *nameOf.insert(id, host.familyName(id));
    };
    // A rename this PC keeps waiting: the other PC's new name is this family's folder here.
    const auto waitingFor = [&](const QString& here, const QString& there) {
        try {
            return familyRenameWaiting(s.dataDir, here, there);
        } catch (const AppError& e) {
            // A failed look-up counts as no rename waiting, so the judging goes on, and failure()
            // reports the error.
            m_error = e.description();
            return false;
        }
    };
    const auto folderThere = [&](const QString& folder) {
        const auto path = checkedBatchJoin(s.tgtDir, folder);
        return path && QFileInfo(*path).isDir();
    };

    // held: the IDs the photo's tag had before the rename; they need no copy of this save.
    // written: the identities the other PC gave the tag's IDs beside its rename, empty in an older file.
    const auto judge = [&](const QString& photo, const std::vector<Copy>& copies, qsizetype nsLine,
                           const QList<qint32>& ids, const QList<qint32>& held, const QHash<qint32, QString>& written) {
        std::vector<QString> targets;
        for (const Copy& c : copies)
            targets.push_back(presentTargetArgument(s.tgtDir, c.target, host));
        // Without tag IDs only the folder can be checked: a copy is refused when its folder is
        // missing here and no family has that name. Each copy is judged by itself, so others of
        // the same photo may still pass.
        if (nsLine < 0) {
            for (size_t k = 0; k < copies.size(); ++k) {
                const QString folder = folderPart(targets[k]);
                if (!folderThere(folder) && idNamed(folder) == 0)
                    m_verdicts[copies[k].line] = { kOutcomeNoFamily, {},
                        QFileInfo(QString(photo).replace(u'\\', u'/')).fileName() + QStringLiteral(" to ") + folder };
            }
            return;
        }
        // Example: a photo tagged with 4 is renamed to carry 4 and 9. Then needed is false for 4
        // and true for 9, and a single copy, for 9, is enough.
        std::vector<bool> idUsed(ids.size(), false), copyMatched(copies.size(), false), needed(ids.size());
        std::vector<FamilyHere> meaning(ids.size());
        bool otherChild = false;
        for (qsizetype n = 0; n < ids.size(); ++n) {
            needed[n] = !held.contains(ids[n]);
            meaning[n] = familyHere(ids[n], written, host);
            // One needed ID that means another child or no family here refuses the whole save.
            // Unknown does not, as the folder names can still decide.
            otherChild
                = otherChild || (needed[n] && meaning[n] != FamilyHere::Same && meaning[n] != FamilyHere::Unknown);
        }
        const auto neededUnused = [&](size_t n) { return needed[n] && !idUsed[n]; };
        // First pass: pairs copies with IDs by folder name, as it is here or as it was sent, each
        // ID taking one copy at most. A held ID may take a copy too, though it needs none.
        for (size_t k = 0; k < copies.size() && !otherChild; ++k) {
            const QString folder = folderPart(targets[k]), asSent = folderPart(copies[k].target);
            for (qsizetype n = 0; n < ids.size(); ++n) {
                const QString here = nameHere(ids[n]);
                // A needed ID of another child has already kept this loop from running, so the
                // test for Other matters for held IDs.
                if (!idUsed[n] && !here.isEmpty() && (here == folder || here == asSent)
                    && meaning[n] != FamilyHere::Other) {
                    idUsed[n] = copyMatched[k] = true;
                    break;
                }
            }
        }
        const auto unmatchedCopies = std::count(copyMatched.begin(), copyMatched.end(), false);
        qsizetype unusedIds = 0, firstUnused = -1;
        for (qsizetype n = 0; n < ids.size(); ++n)
            if (neededUnused(n)) {
                ++unusedIds;
                if (firstUnused < 0)
                    firstUnused = n;
            }
        // Say ID 7 is Hill here and the only copy goes to "Lake\p.jpg". No name matches, so one
        // copy and one ID are left. If no family here is named Lake, and the identity agrees or
        // the rename is waiting, the copy goes to "Hill\p.jpg". A folder that does name a family
        // here is not redirected, as that could put one child's photo with another.
        if (!otherChild && unmatchedCopies == 1 && unusedIds == 1) {
            // One family the other PC names otherwise: the same child when the identity written
            // beside the block is the one this PC gives the ID, or when this PC keeps the other PC's
            // rename of it waiting.
            const size_t k = size_t(std::find(copyMatched.begin(), copyMatched.end(), false) - copyMatched.begin());
            const size_t n = size_t(firstUnused);
            const QString here = nameHere(ids[n]);
            const QString folder = folderPart(targets[k]), asSent = folderPart(copies[k].target);
            if (!here.isEmpty() && idNamed(folder) == 0
                && (meaning[n] == FamilyHere::Same || waitingFor(here, asSent) || waitingFor(here, folder))) {
                m_verdicts[copies[k].line] = { nullptr, here + targets[k].mid(folder.size()), {} };
                copyMatched[k] = idUsed[n] = true;
            }
        } else if (!otherChild && unusedIds > 1 && unmatchedCopies == unusedIds) {
            // Several families the other PC names otherwise, each the same child by the identity
            // written beside the block: as every copy is of the one photo, each such family takes one.
            std::vector<size_t> copyOf, idOf;
            for (size_t k = 0; k < copies.size(); ++k) {
                const QString folder = folderPart(targets[k]);
                if (!copyMatched[k] && idNamed(folder) == 0)
                    copyOf.push_back(k);
            }
            for (qsizetype n = 0; n < ids.size(); ++n)
                if (neededUnused(size_t(n)) && meaning[n] == FamilyHere::Same && !nameHere(ids[n]).isEmpty())
                    idOf.push_back(size_t(n));
            // The identities vouch for the IDs but not for which folder belongs to which, so the
            // first free copy takes the first free ID, and so on. Both lists must be complete: one
            // ID without the same identity, or one folder that names a family here, and nothing is
            // redirected.
            if (qsizetype(copyOf.size()) == unusedIds && qsizetype(idOf.size()) == unusedIds)
                for (size_t j = 0; j < copyOf.size(); ++j) {
                    const size_t k = copyOf[j], n = idOf[j];
                    m_verdicts[copies[k].line]
                        = { nullptr, nameHere(ids[n]) + targets[k].mid(folderPart(targets[k]).size()), {} };
                    copyMatched[k] = idUsed[n] = true;
                }
        }
        // Counted again, as a redirect may have paired the rest. The save passes only when every
        // copy has an ID and every needed ID has a copy.
        bool allNeededUsed = true;
        for (qsizetype n = 0; n < ids.size(); ++n)
            allNeededUsed = allNeededUsed && !neededUnused(n);
        if (!otherChild && std::find(copyMatched.begin(), copyMatched.end(), false) == copyMatched.end()
            && allNeededUsed)
            return;
        QStringList there, hereNames;
        for (const Copy& c : copies)
            there << folderPart(c.target);
        // An ID this PC has no family for names no other child either.
        bool noneHere = unusedIds > 0;
        // Stays true only if each needed ID left over has no name here. When a copy is left over
        // but no ID, it is false and the other-child refusal is used.
        for (qsizetype n = 0; n < ids.size(); ++n)
            noneHere = noneHere && (!neededUnused(size_t(n)) || nameHere(ids[n]).isEmpty());
        const char* refusal = noneHere ? kOutcomeNoFamilyId : kOutcomeOtherChild;
        for (qsizetype n = 0; n < ids.size(); ++n) {
            const QString here = nameHere(ids[n]);
            hereNames << (here.isEmpty() ? QStringLiteral("ID %1 names no family here").arg(ids[n])
                    : meaning[n] == FamilyHere::Other
                    ? QStringLiteral("ID %1 is another child here, %2").arg(ids[n]).arg(here)
                    : QStringLiteral("ID %1 is %2 here").arg(ids[n]).arg(here));
        }
        // Reads for example "p.jpg (filed to Lake there; ID 7 is Hill here)", with the folders as
        // the other PC sent them.
        const QString note = QFileInfo(QString(photo).replace(u'\\', u'/')).fileName() + QStringLiteral(" (filed to ")
            + there.join(QStringLiteral(", ")) + QStringLiteral(" there; ") + hereNames.join(QStringLiteral(", "))
            + QLatin1Char(')');
        // Copies and rename are refused together, so that the photo gets no tag without its
        // copies. As all share one note, check() lists the photo once.
        for (const Copy& c : copies)
            m_verdicts[c.line] = { refusal, {}, note };
        m_verdicts[nsLine] = { refusal, {}, note };
    };

    // Keyed by the photo's name before the rename, so the blocks of several photos may be
    // interleaved.
    std::map<QString, std::vector<Copy>> pending;
    for (qsizetype i = std::max<qsizetype>(from, 3); i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (code && *code == BatchCode::DTD) {
            // A family here still has the folder: this PC's database was not the one the delete was
            // made in (it was declined, or is still to come). The folder stays.
            const QStringList args = argumentsOf(lines, i, *code);
            if (!args.isEmpty() && idNamed(args[0]) > 0) {
                m_verdicts[i] = { kOutcomeFamilyHeld, {}, args[0] };
            } else if (!args.isEmpty() && !folderThere(args[0])) {
                // The family may be here under a name this PC gave its folder since: kept while it is, the
                // folder named as it is here.
                const QString present = host.presentFamilyFolder(args[0]);
                const qint32 id = present.isEmpty() ? 0 : idNamed(present);
                // The identity lines follow the arguments: with the code at index 10 and one
                // argument, the search starts at 12.
                const QHash<qint32, QString> written = familiesAfterBlock(lines, i + 1 + args.size());
                // When identities were written, the family found here must have one of their IDs,
                // else the delete was meant for another family. Without them the folder alone
                // decides.
                if (id > 0 && (written.isEmpty() || written.contains(id)))
                    m_verdicts[i] = { kOutcomeFamilyHeld, {}, present };
            }
            continue;
        }
        if (!code || (*code != BatchCode::CS && *code != BatchCode::NS))
            continue;
        const QStringList args = argumentsOf(lines, i, *code);
        if (args.size() < 2)
            continue;
        if (*code == BatchCode::CS) {
            pending[args[0]].push_back({ i, args[1] });
            continue;
        }
        const auto it = pending.find(args[0]);
        if (it == pending.end())
            continue;
        // The new name's tag gives the IDs to check, the old name's tag those held before. A new
        // name without IDs leaves only the folder check.
        if (const QList<qint32> ids = allocationTagIds(args[1]); !ids.isEmpty())
            judge(
                args[0], it->second, i, ids, allocationTagIds(args[0]), familiesAfterBlock(lines, i + 1 + args.size()));
        else
            judge(args[0], it->second, -1, {}, {}, {});
        // Keeps a later save of the same photo from being judged with these copies.
        pending.erase(it);
    }
    // Copies that no rename followed get the folder check only.
    for (const auto& [photo, copies] : pending)
        judge(photo, copies, -1, {}, {}, {});
}

const char* ReplayFamilyCheck::check(qsizetype codeLine, QStringList& args)
{
    const auto it = m_verdicts.find(codeLine);
    if (it == m_verdicts.end())
        return nullptr;
    // No refusal means a redirect: the caller's own argument list is changed, so the copy goes to
    // the folder this PC uses.
    if (!it->second.refusal) {
        if (!it->second.target.isEmpty() && args.size() >= 2)
            args[1] = it->second.target;
        return nullptr;
    }
    // Compared by address, not by text, so a verdict has to hold the constant itself.
    if (it->second.refusal == kOutcomeFamilyHeld) {
        const QString line = QStringLiteral("   ") + it->second.note;
        if (m_kept.size() < kMaxReplayListEntries && !m_kept.contains(line))
            m_kept << line;
        return it->second.refusal;
    }
    const QString line
        = (it->second.refusal != kOutcomeNoFamily ? QStringLiteral("   ") : QStringLiteral("   copy of "))
        + it->second.note;
    // The limit and the duplicate test affect only the closing list; the block is refused either
    // way.
    if (m_refused.size() < kMaxReplayListEntries && !m_refused.contains(line))
        m_refused << line;
    return it->second.refusal;
}

QString ReplayFamilyCheck::refusedText() const
{
    // Both lists grow only through check(), so a block that was judged but not reached is not
    // named.
    QString out;
    if (!m_refused.isEmpty())
        out += QStringLiteral(
                   "\n\nThese photos were not filed or tagged here, because the family ID names another "
                   "child here or no family at all, or no family here has the folder's name; file them again "
                   "on this PC:\n")
            + m_refused.join(u'\n');
    if (!m_kept.isEmpty())
        out += QStringLiteral("\n\nThese family folders were deleted on the other PC but kept here, as a family of "
                              "this PC's database still has the name (its database was not taken here). Once this PC "
                              "takes a database without the family, the import names the folder:\n")
            + m_kept.join(u'\n');
    return out;
}

} // namespace qv
