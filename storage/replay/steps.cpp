#include "storage/replay/steps.h"

#include "platform/app_error.h"
#include "storage/batch/identity.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/names.h"
#include "storage/replay/record.h"
#include "storage/replay/report.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <exception>
#include <functional>

namespace qv {

namespace {

using Listed = BlockOutcome::Listed;

bool entryExists(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// The record's key of a writer's photo: its source argument without the allocation tag.
QString photoKey(const QString& argument)
{
    const qsizetype cut = argument.lastIndexOf(u'\\');
    return argument.left(cut + 1) + RemoveFamIDs(argument.mid(cut + 1));
}

void addListed(QStringList& list, qsizetype& count, const QString& text)
{
    if (list.contains(text))
        return;
    ++count;
    if (list.size() < 50)
        list << text;
}

QString listed(const QStringList& list, qsizetype count, int shown)
{
    QStringList out = list.mid(0, shown);
    if (count > out.size())
        out << QStringLiteral("and %1 more").arg(count - out.size());
    return out.join(u'\n');
}

// Whether a photo of that untagged name, anywhere in the source folder, is filed to that family.
bool filedAnywhere(const QString& srcDir, const QString& untaggedName, qint32 id)
{
    QDirIterator it(srcDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (RemoveFamIDs(name) == untaggedName && allocationTagIds(name).contains(id))
            return true;
    }
    return false;
}

} // namespace

std::vector<BlockOutcome> ReplaySteps::refuseAll(const ReplayUnit& unit, const BlockOutcome& o)
{
    return std::vector<BlockOutcome>(unit.blocks.size(), o);
}

QString ReplaySteps::familyKey(const QString& folder)
{
    const qint32 id = m_c.familyId ? m_c.familyId(folder) : -1;
    return id > 0 ? QString::number(id) : QStringLiteral("folder ") + folder;
}

QString ReplaySteps::presentTarget(const QString& argument)
{
    auto it = m_presentTargets.constFind(argument);
    if (it == m_presentTargets.constEnd())
        it = m_presentTargets.insert(argument, presentTargetArgument(m_c.settings.tgtDir, argument, m_c.host));
    return *it;
}

ReplaySteps::Reach ReplaySteps::reach(const ReplayUnit& unit, const QString& sender)
{
    const ReplaySettings& s = m_c.settings;
    Reach r;
    r.all = true;
    // A block whose photo an import kept here under another name acts on that one. A save is planned
    // by the names it acts on, its photo's own name among what shows whether another step acted: else
    // its rows would go on record unplanned, before its copies, and a kill between left them untrue.
    std::vector<QStringList> args;
    QStringList own;
    for (const ReplayBlock& b : unit.blocks) {
        args.push_back(b.args);
        if (!b.whole() || b.identity.damaged)
            return r;
        if (m_c.photos.followRenamed(s.srcDir, b.code, args.back(), b.identity)) {
            const auto at = checkedBatchJoin(s.srcDir, b.args.value(0));
            if (unit.kind != ReplayUnit::Kind::Save || !at)
                return r;
            own << *at;
        }
    }
    const ReplayBlock& first = unit.blocks.front();
    const auto photo = checkedBatchJoin(s.srcDir, args.front().value(0));
    if (unit.kind == ReplayUnit::Kind::Single) {
        const bool turn = first.code == BatchCode::RSL || first.code == BatchCode::RSR;
        if (!turn && first.code != BatchCode::DS && first.code != BatchCode::MS)
            return r;
        r.all = false;
        if (turn && photo)
            r.turned = *photo;
        else if (photo)
            r.touched << *photo;
        if (first.code == BatchCode::MS && photo)
            r.touched << QDir(s.putAsideDir).filePath(QFileInfo(*photo).fileName());
        return r;
    }
    if (unit.kind != ReplayUnit::Kind::Save || unit.cutShort || !photo || !m_c.ops.fileExists(*photo))
        return r;
    std::optional<PhotoIdentity> identity;
    for (const ReplayBlock& b : unit.blocks)
        if (b.identity.photo) {
            if (identity && !(*identity == *b.identity.photo))
                return r;
            identity = b.identity.photo;
        }
    const bool hasNs = unit.blocks.back().code == BatchCode::NS;
    const QString key = photoKey(first.args[0]);
    ReplayRecord::Planned p;
    p.rows.push_back({ ReplayRecord::Row::Kind::Save, sender, key, {}, {}, 0, identity, {} });
    r.touched << *photo;
    r.evidence << own;
    if (hasNs) {
        const QString newName = args.back()[1];
        if (!isSafeBatchName(newName))
            return r;
        p.photo = *photo;
        p.renamed = QFileInfo(*photo).dir().filePath(newName);
        r.touched << p.renamed;
        r.evidence << p.photo;
    }
    for (size_t k = 0; !s.batchOnly && k < unit.blocks.size() && unit.blocks[k].code == BatchCode::CS; ++k) {
        const QString into = presentTarget(args[k][1]);
        const auto target = checkedBatchJoin(s.tgtDir, into);
        if (!target)
            continue;
        r.touched << *target;
        if (entryExists(*target))
            continue;
        r.evidence << *target;
        p.rows.push_back({ ReplayRecord::Row::Kind::Copy, sender, key, familyKey(into.section(u'\\', 0, 0)),
            into.section(u'\\', 1), 0, identity, *target });
    }
    if (hasNs) {
        const QList<qint32> held = allocationTagIds(QFileInfo(*photo).fileName());
        for (const qint32 id : allocationTagIds(args.back()[1]))
            if (!held.contains(id))
                p.rows.push_back({ ReplayRecord::Row::Kind::Tag, sender, key, {}, {}, id, identity, {} });
    }
    r.all = false;
    r.save = std::move(p);
    return r;
}

std::vector<BlockOutcome> ReplaySteps::save(const ReplayUnit& unit, const QString& sender)
{
    const ReplaySettings& s = m_c.settings;
    const size_t n = unit.blocks.size();
    const QString writerPhoto = unit.blocks.front().args.value(0);
    const auto joined = checkedBatchJoin(s.srcDir, writerPhoto);
    const QString shown = joined ? *joined : writerPhoto;
    // A path that leads out of this PC's folders refuses its save, whatever else it is.
    for (const ReplayBlock& b : unit.blocks) {
        const bool unsafe = (!b.args.isEmpty() && !checkedBatchJoin(s.srcDir, b.args[0]))
            || (b.args.size() > 1 && b.code == BatchCode::CS && !checkedBatchJoin(s.tgtDir, presentTarget(b.args[1])))
            || (b.args.size() > 1 && b.code == BatchCode::NS && !isSafeBatchName(b.args[1]));
        if (unsafe)
            return refuseAll(unit, BlockOutcome::failed(kOutcomeRefused));
    }
    // This PC's families refuse it, for a reason of their own.
    std::vector<QStringList> args;
    const char* refusal = nullptr;
    for (const ReplayBlock& b : unit.blocks) {
        args.push_back(b.args);
        if (const char* r = b.whole() ? m_c.families.check(b.codeLine, args.back()) : nullptr; r && !refusal)
            refusal = r;
    }
    if (refusal)
        return refuseAll(unit, BlockOutcome::failed(refusal));
    const bool whole
        = std::all_of(unit.blocks.begin(), unit.blocks.end(), [](const ReplayBlock& b) { return b.whole(); });
    if (unit.cutShort && whole && joined && !m_c.ops.fileExists(*joined)) {
        for (const ReplayBlock& b : unit.blocks)
            m_c.missing.add(b.code, b.args, b.identity.photo);
        return refuseAll(unit, BlockOutcome::notFound());
    }
    if (unit.cutShort) {
        std::vector<BlockOutcome> out;
        for (const ReplayBlock& b : unit.blocks)
            out.push_back(BlockOutcome::failed(!b.whole() ? kOutcomeIncomplete
                    : unit.endsFile                       ? kOutcomeSaveCut
                    : b.code == BatchCode::NS             ? kOutcomeCopyFailed
                                                          : kOutcomeNotDone));
        if (unit.endsFile) {
            addListed(m_cutShort, m_cutCount, shown);
            m_cutSender.insert(shown, sender);
        } else
            m_c.photos.noteUntagged(shown);
        return out;
    }
    for (const ReplayBlock& b : unit.blocks)
        if (b.identity.damaged) {
            m_c.photos.noteUnreadable(shown);
            return refuseAll(unit, BlockOutcome::failed(kOutcomeUnreadableIdentity));
        }
    std::optional<PhotoIdentity> identity;
    bool other = false;
    for (size_t k = 0; k < n; ++k) {
        const ReplayBlock& b = unit.blocks[k];
        m_c.photos.followRenamed(s.srcDir, b.code, args[k], b.identity);
        if (b.identity.photo) {
            other = other || (identity && !(*identity == *b.identity.photo));
            identity = b.identity.photo;
        }
    }
    const auto here = checkedBatchJoin(s.srcDir, args.front()[0]);
    if (!here)
        return refuseAll(unit, BlockOutcome::failed(kOutcomeRefused));
    for (const ReplayBlock& b : unit.blocks)
        other = other || (b.identity.photo && m_c.photos.isOther(*here, *b.identity.photo));
    if (other) {
        const QStringList& last = args.back();
        m_c.photos.noteOther(*here,
            unit.blocks.back().code == BatchCode::NS && isSafeBatchName(last[1])
                ? QFileInfo(*here).dir().filePath(last[1])
                : QString());
        return refuseAll(unit, BlockOutcome::failed(kOutcomeOtherPhoto));
    }
    if (identity)
        m_c.photos.noteSeen(*identity, *here);
    const bool hasNs = unit.blocks.back().code == BatchCode::NS;
    const QString key = photoKey(writerPhoto);
    if (!m_c.ops.fileExists(*here)) {
        // Done whole by a replay here that was cut short: the photo has the rename's name.
        const QString renamed
            = hasNs && isSafeBatchName(args.back()[1]) ? QFileInfo(*here).dir().filePath(args.back()[1]) : QString();
        if (!renamed.isEmpty() && m_c.record.knowsSave(sender, key, identity) && m_c.ops.fileExists(renamed)) {
            addListed(m_doneBefore, m_doneCount, renamed);
            return refuseAll(unit, BlockOutcome::ok(kOutcomeDoneBefore));
        }
        QList<PhotoIdentity> alsoAs;
        if (const auto turned = noteFiledAlready(*here, renamed, sender, key, identity))
            alsoAs << *turned;
        for (size_t k = 0; k < n; ++k)
            m_c.missing.add(unit.blocks[k].code, args[k], identity, alsoAs);
        return refuseAll(unit, BlockOutcome::notFound());
    }
    // What the save is about to make here goes on record in one commit before its first step.
    struct Planned {
        QString into, family, rest;
        std::optional<QString> target;
        bool there = false, ours = false;
    };
    std::vector<Planned> planned(n);
    QStringList& rename = args.back();
    QList<qint32> added, met;
    if (hasNs) {
        const QList<qint32> held = allocationTagIds(QFileInfo(*here).fileName());
        for (const qint32 id : allocationTagIds(rename[1]))
            (held.contains(id) ? met : added) << id;
    }
    // Families the photo is filed to here already: this save holds them too, unless its replay did them.
    met.removeIf([&](qint32 id) { return m_c.record.addedTag(sender, key, id, identity); });
    bool noted = m_c.record.begin() && m_c.record.noteSave(sender, key, identity);
    for (const qint32 id : std::as_const(met))
        noted = noted && m_c.record.noteHeld(sender, key, id, identity);
    for (size_t k = 0; noted && !s.batchOnly && k < n && unit.blocks[k].code == BatchCode::CS; ++k) {
        Planned& p = planned[k];
        p.into = presentTarget(args[k][1]);
        p.target = checkedBatchJoin(s.tgtDir, p.into);
        if (!p.target)
            continue;
        p.family = familyKey(p.into.section(u'\\', 0, 0));
        p.rest = p.into.section(u'\\', 1);
        p.there = entryExists(*p.target);
        p.ours = p.there && m_c.record.madeCopy(sender, key, p.family, p.rest, identity);
        noted = p.there || m_c.record.addCopy(sender, key, p.family, p.rest, identity, *p.target);
    }
    for (const qint32 id : std::as_const(added))
        noted = noted && m_c.record.addTag(sender, key, id, identity);
    m_c.record.setUnitPhoto(
        *here, hasNs && isSafeBatchName(rename[1]) ? QFileInfo(*here).dir().filePath(rename[1]) : QString());
    if (!noted || !m_c.record.commit()) {
        m_c.record.rollback();
        m_c.photos.noteUntagged(*here);
        return refuseAll(unit, BlockOutcome::failed(kOutcomeNotRecorded));
    }

    std::vector<BlockOutcome> out(n);
    struct Made {
        QString path, family, rest;
    };
    std::vector<Made> made; // the copies this save holds here, made now or by its run cut short
    size_t tried = 0; // the copies before it were carried out
    const auto takeBack = [&](size_t failedAt, const char* renameText) {
        for (const Made& m : made) {
            m_c.ops.killFile(m.path, true);
            if (!entryExists(m.path))
                m_c.record.dropCopy(sender, key, m.family, m.rest, identity);
        }
        // What was put on record for steps never taken is taken out again.
        for (size_t j = tried; j < n; ++j)
            if (planned[j].target && !planned[j].there && !entryExists(*planned[j].target))
                m_c.record.dropCopy(sender, key, planned[j].family, planned[j].rest, identity);
        for (const qint32 id : std::as_const(added))
            m_c.record.dropTag(sender, key, id, identity);
        for (const qint32 id : std::as_const(met))
            m_c.record.dropHeld(sender, key, id, identity);
        for (size_t j = 0; j < n; ++j)
            if (j != failedAt)
                out[j] = BlockOutcome::failed(j < failedAt ? kOutcomeTakenBack : kOutcomeNotDone);
        if (hasNs && failedAt != n - 1)
            out[n - 1] = BlockOutcome::failed(renameText);
        if (made.empty())
            m_c.photos.noteUntagged(*here);
        else
            addListed(m_takenBack, m_takenCount, *here);
        return out;
    };
    for (size_t k = 0; k < n && unit.blocks[k].code == BatchCode::CS; ++k) {
        if (s.batchOnly) {
            out[k] = BlockOutcome::ok(QStringLiteral("ignored, BatchOnly is set"));
            continue;
        }
        const Planned& p = planned[k];
        if (!p.target) {
            out[k] = BlockOutcome::failed(kOutcomeRefused);
            tried = k + 1;
            return takeBack(k, kOutcomeCopyFailed);
        }
        const QString& t = *p.target;
        out[k] = m_c.carryOut(BatchCode::CS, args[k]);
        tried = k + 1;
        const bool failedHere = out[k].list != Listed::None || out[k].cancelled;
        // A copy found there is this save's only when the record says so and it holds the photo.
        if ((p.ours && !failedHere) || (!p.there && entryExists(t)))
            made.push_back({ t, p.family, p.rest });
        if (failedHere) {
            if (!p.there && !entryExists(t))
                m_c.record.dropCopy(sender, key, p.family, p.rest, identity);
            const bool cancelled = out[k].cancelled;
            takeBack(k, kOutcomeCopyFailed);
            out[k].cancelled = cancelled;
            return out;
        }
        if (p.ours)
            out[k] = BlockOutcome::ok(kOutcomeDoneBefore);
        else if (p.there)
            out[k] = BlockOutcome::ok(kOutcomeCopyHere);
    }
    if (!hasNs)
        return out;
    tried = n;
    out[n - 1] = m_c.carryOut(BatchCode::NS, rename);
    if (out[n - 1].list != Listed::None)
        return takeBack(n - 1, kOutcomeNotDone);
    if (identity && isSafeBatchName(rename[1]))
        m_c.photos.noteSeen(*identity, QFileInfo(*here).dir().filePath(rename[1]));
    return out;
}

std::vector<BlockOutcome> ReplaySteps::undo(const ReplayUnit& unit, const QString& sender)
{
    // What the undo took back leaves the record right after the file operation that took it back,
    // planned before it: a kill between the two leaves the start-up to drop it, never a step the
    // record does not know.
    struct Drops {
        ReplayRecord& record;
        bool allMade = true;
        void push_back(const std::function<void()>& drop)
        {
            if (!record.begin()) {
                allMade = false;
                return;
            }
            drop();
            allMade = record.commit() && allMade;
        }
        ~Drops()
        {
            // A step stopped by a failed look-up may stop between a removal and its drop.
            if (!allMade || std::uncaught_exceptions() > 0)
                return;
            try {
                record.endPlannedDrops();
            } catch (const AppError&) {
                // Left for the next start, which finds them made.
            }
        }
    } drops { m_c.record };
    const ReplaySettings& s = m_c.settings;
    const size_t n = unit.blocks.size();
    const bool hasNs = unit.blocks.front().code == BatchCode::NS;
    const ReplayBlock& first = unit.blocks.front();
    const std::optional<PhotoIdentity> identity = first.identity.photo;
    for (const ReplayBlock& b : unit.blocks)
        if (b.identity.damaged) {
            m_c.photos.noteUnreadable(first.args.value(0));
            return refuseAll(unit, BlockOutcome::failed(kOutcomeUnreadableIdentity));
        }
    std::vector<QStringList> args;
    for (const ReplayBlock& b : unit.blocks) {
        args.push_back(b.args);
        // The photo an import kept under a free name: its copies to take back took that name too.
        if (m_c.photos.followRenamed(s.srcDir, b.code, args.back(), b.identity) && b.code == BatchCode::NS
            && b.identity.photo)
            if (const auto at = checkedBatchJoin(s.srcDir, args.back()[0]))
                m_c.photos.noteSeen(*b.identity.photo, *at);
    }
    const QString key = hasNs ? photoKey(first.args[0]) : QString();
    const QString untagged = untaggedFileName(hasNs ? args[0][1] : args[0][0]);

    // The IDs the undo takes out of the photo's tag, and the families of its copies here.
    QList<qint32> undoneThere = hasNs ? allocationTagIds(first.args[0]) : QList<qint32>();
    if (hasNs)
        for (const qint32 id : allocationTagIds(first.args[1]))
            undoneThere.removeAll(id);
    const QList<qint32> renamedBack = undoneThere;
    struct Copy {
        std::optional<QString> path;
        QString argument, family;
        qint32 id = -1;
        bool recorded = false;
        std::optional<PhotoIdentity> copied; // the photo the copy was made from
        std::optional<PhotoIdentity> recordedAs; // the identity the record knows it by
    };
    std::vector<Copy> copies(n);
    for (size_t k = hasNs ? 1 : 0; k < n; ++k) {
        Copy& c = copies[k];
        c.argument = presentTargetArgument(s.tgtDir, args[k][0], m_c.host);
        c.path = checkedBatchJoin(s.tgtDir, c.argument);
        // A rename of the folder still ahead in the file: the copy is under the name the file gives.
        if (c.path && !entryExists(*c.path) && c.argument != args[k][0]) {
            const auto asWritten = checkedBatchJoin(s.tgtDir, args[k][0]);
            if (asWritten && entryExists(*asWritten))
                c.path = asWritten;
        }
        const QString folder = c.argument.section(u'\\', 0, 0);
        c.id = m_c.familyId ? m_c.familyId(folder) : -1;
        c.family = familyKey(folder);
        c.copied = unit.blocks[k].identity.photo ? unit.blocks[k].identity.photo : identity;
        // The record knows the copy by the photo it was made from, or, once a turn replayed here
        // made the photo another, by what the photo is now.
        const QString rest = c.argument.section(u'\\', 1);
        for (const auto& as : { c.copied, identity }) {
            if (c.recorded || (!as && c.copied))
                continue;
            c.recorded = hasNs ? m_c.record.madeCopy(sender, key, c.family, rest, as)
                               : m_c.record.madeCopyOfAny(sender, c.family, rest, as);
            if (c.recorded)
                c.recordedAs = as;
        }
    }
    // A copy into a folder no family here names went where this PC's families name the family now
    // (renamed by a database taken since): the record knows it by the family's ID, one no other copy
    // of the undo names.
    QList<qint32> claimed;
    for (const Copy& c : copies)
        if (c.id > 0)
            claimed << c.id;
    for (size_t k = hasNs ? 1 : 0; k < n; ++k) {
        Copy& c = copies[k];
        for (qsizetype i = 0; i < undoneThere.size() && !c.recorded && hasNs && c.id <= 0; ++i) {
            const QString id = QString::number(undoneThere[i]), rest = c.argument.section(u'\\', 1);
            const QString folder = m_c.host.familyName(undoneThere[i]);
            if (claimed.contains(undoneThere[i]) || folder.isEmpty()
                || !(m_c.record.madeCopy(sender, key, id, rest, c.copied)
                    || m_c.record.madeCopy(sender, key, id, rest, identity)))
                continue;
            // Where the copy is now: that family's folder, unless it is still under the old name.
            if (!c.path || !entryExists(*c.path)) {
                c.argument = folder + u'\\' + rest;
                c.path = checkedBatchJoin(s.tgtDir, c.argument);
            }
            c.id = undoneThere[i];
            c.family = id;
            c.recorded = true;
            claimed << c.id;
        }
    }
    // A copy the record does not know (this PC made it, and its undo left the filing to that PC's
    // save) lies in the folder this PC's families give the family: the one family the undo takes out
    // whose folder here holds it. The copy is still judged against the photo before it goes.
    for (size_t k = hasNs ? 1 : 0; k < n; ++k) {
        Copy& c = copies[k];
        if (!hasNs || c.id > 0 || c.recorded || !c.path || entryExists(*c.path))
            continue;
        const QString rest = c.argument.section(u'\\', 1);
        std::optional<QString> found;
        qint32 foundId = 0;
        int candidates = 0;
        for (const qint32 id : std::as_const(undoneThere)) {
            const QString folder = m_c.host.familyName(id);
            if (claimed.contains(id) || folder.isEmpty() || rest.isEmpty())
                continue;
            const auto at = checkedBatchJoin(s.tgtDir, folder + u'\\' + rest);
            if (at && entryExists(*at)) {
                ++candidates;
                found = at;
                foundId = id;
            }
        }
        if (candidates != 1)
            continue;
        c.argument = m_c.host.familyName(foundId) + u'\\' + rest;
        c.path = found;
        c.id = foundId;
        c.family = familyKey(m_c.host.familyName(foundId));
        claimed << c.id;
    }
    for (const Copy& c : copies)
        if (c.id > 0 && !undoneThere.contains(c.id))
            undoneThere << c.id;

    // The photo here: under the rename's own name, or under another tag in its folder (this PC
    // filed it to other families too).
    QString photo;
    if (hasNs) {
        const auto named = checkedBatchJoin(s.srcDir, args[0][0]);
        if (!named || !isSafeBatchName(args[0][1]))
            return refuseAll(unit, BlockOutcome::failed(kOutcomeRefused));
        if (m_c.ops.fileExists(*named)) {
            if (identity && m_c.photos.isOther(*named, *identity)) {
                m_c.photos.noteOther(*named);
                return refuseAll(unit, BlockOutcome::failed(kOutcomeOtherPhoto));
            }
            photo = *named;
        } else {
            const QDir dir = QFileInfo(*named).dir();
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                const QString candidate = dir.filePath(name);
                const QList<qint32> ids = allocationTagIds(name);
                const bool tagged = std::any_of(
                    undoneThere.cbegin(), undoneThere.cend(), [&](qint32 id) { return ids.contains(id); });
                if (RemoveFamIDs(name) == untagged && tagged
                    && (!identity || m_c.photos.isThat(candidate, *identity))) {
                    photo = candidate;
                    break;
                }
            }
        }
    }
    if (identity && !photo.isEmpty())
        m_c.photos.noteSeen(*identity, photo);

    // Each family is undone here only where that PC's save put it here; what this PC filed
    // itself (or a replay of another PC) stays. Without the record (an older build replayed the
    // save), only where no photo of that name here is filed to it.
    // Asked once, before anything is done: a look-up that fails stops the undo before it acts.
    const bool saveKnown = hasNs && m_c.record.knowsSave(sender, key, identity);
    // What that PC's replay made here and another PC's save holds too stays, for that save.
    QList<qint32> leftToOthers;
    const auto undoneHere = [&](qint32 id) {
        bool made = hasNs && m_c.record.addedTag(sender, key, id, identity);
        for (const Copy& c : copies)
            made = made || (c.recorded && c.id == id);
        if (made && hasNs && m_c.record.heldByOthers(sender, key, id, identity)) {
            leftToOthers << id;
            return false;
        }
        if (made)
            return true;
        if (saveKnown)
            return false;
        return !filedAnywhere(s.srcDir, untagged, id);
    };
    QList<qint32> undo, keep;
    for (const qint32 id : std::as_const(undoneThere))
        (undoneHere(id) ? undo : keep) << id;
    // That PC's rows of what stays go at once (no file changes for them).
    if (hasNs)
        drops.push_back([&, this] {
            for (const qint32 id : std::as_const(undoneThere))
                m_c.record.dropHeld(sender, key, id, identity);
            for (const qint32 id : std::as_const(leftToOthers)) {
                m_c.record.dropTag(sender, key, id, identity);
                m_c.record.leaveToHolders(sender, key, id, identity);
                for (const Copy& c : copies)
                    if (c.id == id && c.recorded)
                        m_c.record.dropCopy(sender, key, c.family, c.argument.section(u'\\', 1), c.recordedAs);
            }
        });
    // A save the record does not know may, in a data folder of the previous version, have been
    // replayed here before the record began: what it kept is not said to be filed here.
    const bool unknownOrigin = !saveKnown && m_c.record.mayMissOlderReplays();
    const auto keptAsFiled = [&](const QString& path, const QString& photoName) {
        if (unknownOrigin)
            addListed(m_earlier, m_earlierCount, path);
        else
            noteFiledHere(path, photoName, sender);
        return BlockOutcome::ok(unknownOrigin ? kOutcomeEarlierReplay : kOutcomeFiledHereToo);
    };

    // Every drop this undo may make, on record before its first file operation (one whose file stays
    // is not made).
    if (hasNs && !photo.isEmpty())
        for (const qint32 id : std::as_const(undo))
            m_c.record.planDropTag(sender, key, id, identity, photo);
    for (size_t k = hasNs ? 1 : 0; k < n; ++k)
        if (copies[k].path && !s.batchOnly)
            m_c.record.planDropCopy(sender, key, copies[k].family, copies[k].argument.section(u'\\', 1),
                copies[k].recordedAs, *copies[k].path);
    m_c.record.writePlannedDrops();

    std::vector<BlockOutcome> out(n);
    if (hasNs) {
        const QString newName = photo.isEmpty() ? QString() : withoutTagIds(QFileInfo(photo).fileName(), undo);
        if (photo.isEmpty()) {
            m_c.missing.add(BatchCode::NS, args[0], identity);
            out[0] = BlockOutcome::notFound();
        } else if (newName == QFileInfo(photo).fileName()) {
            out[0] = BlockOutcome::ok(unknownOrigin ? kOutcomeEarlierReplay : kOutcomeFiledHereToo);
        } else {
            const auto named = checkedBatchJoin(s.srcDir, args[0][0]);
            out[0] = named && photo == *named && newName == args[0][1]
                ? m_c.carryOut(BatchCode::NS, args[0])
                : (m_c.ops.renameFile(photo, newName) ? BlockOutcome::ok()
                                                      : BlockOutcome::failed("failed to rename file"));
            if (out[0].list == Listed::Failed) {
                for (size_t k = 1; k < n; ++k)
                    out[k] = BlockOutcome::failed(kOutcomeNotDone);
                return out;
            }
            // Out of the record once done: a kill before this leaves an entry for a tag that is gone.
            for (const qint32 id : std::as_const(undo))
                drops.push_back([=, this] { m_c.record.dropTag(sender, key, id, identity); });
        }
        if (!keep.isEmpty() && !photo.isEmpty())
            keptAsFiled(photo, key);
    }
    for (size_t k = hasNs ? 1 : 0; k < n; ++k) {
        const Copy& c = copies[k];
        if (s.batchOnly) {
            out[k] = BlockOutcome::ok(QStringLiteral("ignored, BatchOnly is set"));
            continue;
        }
        if (!c.path) {
            out[k] = BlockOutcome::failed(kOutcomeRefused);
            continue;
        }
        if (!entryExists(*c.path)) {
            out[k] = { QLatin1String(kOutcomeNothingRemoved), Listed::NotFound };
            m_c.missing.add(BatchCode::DTF, args[k], identity);
            continue;
        }
        // A folder whose family cannot be told here stands for each family the rename back takes out.
        const QList<qint32> ids = c.id > 0 ? QList<qint32> { c.id } : renamedBack;
        const auto filedHere = [&] {
            return std::any_of(
                ids.begin(), ids.end(), [&](qint32 id) { return filedAnywhere(s.srcDir, untagged, id); });
        };
        const bool kept = std::any_of(ids.begin(), ids.end(), [&](qint32 id) { return keep.contains(id); });
        if (kept || (c.id <= 0 && !c.recorded && saveKnown)) {
            if (filedHere()) {
                out[k] = keptAsFiled(*c.path, key.isEmpty() ? photoKey(untagged) : key);
            } else {
                m_c.photos.keptCopy(*c.path, QStringLiteral("not made here by the replay of that computer's save"));
                out[k] = BlockOutcome::failed(kOutcomeCopyKept);
            }
            continue;
        }
        // The photo the copy was made from; an older build named the photo at the undo.
        const std::optional<PhotoIdentity>& copied = c.copied;
        if (!c.recorded && copied) {
            const bool resized = s.targetResize && c.argument.section(u'\\', 0, 0) != s.excludedFolder;
            const CopyRemoval r = judgeCopyRemoval({ *c.path, c.argument, *copied, resized ? s.resizeSize : qint16(0),
                                                       resized ? s.resizeQuality : qint16(0), c.id },
                s, m_c.ops, m_c.photos);
            if (r != CopyRemoval::Remove) {
                m_c.photos.keptCopy(*c.path, copyKeptText(r));
                out[k] = BlockOutcome::failed(kOutcomeCopyKept);
                continue;
            }
        }
        // A photo of that name here still filed to the family (one the rename back did not reach) keeps
        // its copy, so that copies and tags agree.
        if (filedHere()) {
            out[k] = keptAsFiled(*c.path, key.isEmpty() ? photoKey(untagged) : key);
            continue;
        }
        out[k] = m_c.ops.killFile(*c.path, true) ? BlockOutcome::ok() : BlockOutcome::failed("failed to delete file");
        if (!entryExists(*c.path))
            drops.push_back([=, this, rest = c.argument.section(u'\\', 1)] {
                m_c.record.dropCopy(sender, key, c.family, rest, c.recordedAs);
            });
    }
    return out;
}

void ReplaySteps::noteFiledHere(const QString& path, const QString& photo, const QString& sender)
{
    QStringList others = m_c.record.savesOf(photo);
    others.removeAll(sender);
    const QString by = others.isEmpty()
        ? QStringLiteral("by this computer")
        : QStringLiteral("by the replay of the save of ") + others.join(QStringLiteral(", "));
    if (!m_filedWhy.contains(path))
        m_filedWhy.insert(path,
            QStringLiteral("These photos and copies are filed here ") + by
                + QStringLiteral(", so the undo or delete of ") + sender + QStringLiteral(" left them as they are:\n"));
    addListed(m_filedHereToo, m_filedCount, path);
}

void ReplaySteps::noteKept(const QString& path, bool filed, const QString& sender)
{
    if (filed) {
        const QString rel = QDir(m_c.settings.srcDir).relativeFilePath(path).replace(u'/', u'\\');
        noteFiledHere(path, photoKey(rel), sender);
    } else
        addListed(m_elsewhere, m_elsewhereCount, path);
}

BlockOutcome ReplaySteps::deleteOfAPhotoNotThere(
    const QString& path, const std::optional<PhotoIdentity>& identity, const QString& sender)
{
    const ElsewhereHere here = photoElsewhere(m_c.settings, path, identity, m_c.photos);
    switch (here.kind) {
    case ElsewhereHere::Kind::None: {
        const QString aside = m_c.settings.putAsideDir.isEmpty()
            ? QString()
            : m_c.settings.putAsideDir + u'/' + QFileInfo(path).fileName(); // never QDir: ":x" is a resource
        return BlockOutcome::ok(
            !aside.isEmpty() && m_c.ops.fileExists(aside) ? kOutcomeNotHereOtherAside : kOutcomeNotHere);
    }
    case ElsewhereHere::Kind::Filed:
        noteKept(here.path, true, sender);
        return BlockOutcome::ok(kOutcomeFiledHere);
    case ElsewhereHere::Kind::Moved:
        noteKept(here.path, false, sender);
        return BlockOutcome::ok(kOutcomeElsewhere);
    case ElsewhereHere::Kind::PutAside:
        noteKept(here.path, false, sender);
        return BlockOutcome::ok(kOutcomePutAsideHere);
    case ElsewhereHere::Kind::Other:
        m_c.photos.noteOther(here.path);
        return BlockOutcome::failed(kOutcomeOtherPhoto);
    }
    return BlockOutcome::ok();
}

bool ReplaySteps::findsPhoto(const ReplayBlock& b)
{
    QStringList args = b.args;
    m_c.photos.followRenamed(m_c.settings.srcDir, b.code, args, b.identity);
    const auto photo = checkedBatchJoin(m_c.settings.srcDir, args.value(0));
    return photo && m_c.ops.fileExists(*photo);
}

ElsewhereHere photoElsewhere(const ReplaySettings& settings, const QString& path,
    const std::optional<PhotoIdentity>& identity, ReplayPhotoCheck& photos)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QDir dir = info.dir();
    for (const QString& other : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString candidate = dir.filePath(other);
        if (other != name && RemoveFamIDs(other) == name && !allocationTagIds(other).isEmpty()
            && (!identity || photos.isThat(candidate, *identity)))
            return { candidate, ElsewhereHere::Kind::Filed };
    }
    if (!settings.putAsideDir.isEmpty()) {
        const QString aside = QDir(settings.putAsideDir).filePath(name);
        if (identity && photos.isThat(aside, *identity))
            return { aside, ElsewhereHere::Kind::PutAside };
    }
    ElsewhereHere other;
    QDirIterator it(settings.srcDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString candidate = it.next();
        if (candidate == path || RemoveFamIDs(QFileInfo(candidate).fileName()) != name)
            continue;
        if (identity && photos.isThat(candidate, *identity))
            return { candidate,
                allocationTagIds(QFileInfo(candidate).fileName()).isEmpty() ? ElsewhereHere::Kind::Moved
                                                                            : ElsewhereHere::Kind::Filed };
        if (other.path.isEmpty())
            other = { candidate, ElsewhereHere::Kind::Other };
    }
    return other;
}

QString ReplaySteps::filedAs(const QString& path)
{
    if (QFileInfo::exists(path))
        return {};
    const QFileInfo info(path);
    for (const QString& name : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (RemoveFamIDs(name) == info.fileName() && !allocationTagIds(name).isEmpty())
            return name;
    return {};
}

QString ReplaySteps::listText(int shown) const
{
    QStringList parts;
    if (m_filedCount > 0) {
        // Grouped by the true reason each is kept: who filed it here, and whose undo or delete it was.
        QMap<QString, QStringList> byWhy;
        for (const QString& path : m_filedHereToo)
            byWhy[m_filedWhy.value(path)] << path;
        for (auto it = byWhy.cbegin(); it != byWhy.cend(); ++it)
            parts << it.key() + listed(it.value(), it.value().size(), shown);
        if (m_filedCount > m_filedHereToo.size())
            parts.last() += QStringLiteral("\nand %1 more").arg(m_filedCount - m_filedHereToo.size());
    }
    if (m_takenCount > 0)
        parts << QStringLiteral("These photos could not be saved here whole, so the copies their save made here were "
                                "taken back and they stay untagged:\n")
                + listed(m_takenBack, m_takenCount, shown);
    if (m_cutCount > 0) {
        // By the PC whose file was cut; a photo that a later file's save filed since is named so.
        QMap<QString, QStringList> notDone, filedSince;
        for (const QString& path : m_cutShort) {
            const QString sender = m_cutSender.value(path);
            const QString filed = filedAs(path);
            if (filed.isEmpty())
                notDone[sender] << path;
            else
                filedSince[sender] << path + QStringLiteral(" (now ") + filed + u')';
        }
        for (auto it = notDone.cbegin(); it != notDone.cend(); ++it)
            parts << QStringLiteral("The batchfile of ") + it.key()
                    + QStringLiteral(" ends inside the save of these photos, so nothing was done with them here:\n")
                    + listed(it.value(), it.value().size(), shown);
        for (auto it = filedSince.cbegin(); it != filedSince.cend(); ++it)
            parts << QStringLiteral("The batchfile of ") + it.key()
                    + QStringLiteral(" ends inside the save of these photos, so that save was not done here; a later "
                                     "batchfile filed them:\n")
                    + listed(it.value(), it.value().size(), shown);
        if (m_cutCount > m_cutShort.size())
            parts.last() += QStringLiteral("\nand %1 more").arg(m_cutCount - m_cutShort.size());
    }
    if (m_elsewhereCount > 0)
        parts << QStringLiteral("The other computer deleted these photos, which lie in another folder here (or are "
                                "put aside here), so they were kept:\n")
                + listed(m_elsewhere, m_elsewhereCount, shown);
    if (m_earlierCount > 0)
        parts << QStringLiteral("These photos and copies were kept by the other computer's undo: this PC's record of "
                                "what replays made here begins with this version, and the previous version may have "
                                "made them here from that computer's save (or this PC filed them itself). Remove "
                                "them yourself where that computer's save made them:\n")
                + listed(m_earlier, m_earlierCount, shown);
    if (m_doneCount > 0)
        parts << QStringLiteral("These photos were saved here before by a replay of the same save (one that was cut "
                                "short, or a batchfile processed again), so they are as it left them:\n")
                + listed(m_doneBefore, m_doneCount, shown);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace qv
