#include "multi_pc_intent.h"

#include <algorithm>

namespace qv::test {

IntentReference::IntentReference(int pcs)
    : m_pcs(pcs)
{
}

QString IntentReference::photoKey(const QString& cardName, int camera)
{
    return camera < 0 ? cardName : cardName + QStringLiteral("@%1").arg(camera);
}

void IntentReference::saved(int pc, int step, const QStringList& photos, const QSet<QString>& marks)
{
    if (photos.isEmpty())
        return;
    workedOn(pc, photos);
    m_levels[pc] << m_ops.size();
    m_ops.push_back({ OpKind::Save, pc, step, photos, marks });
}

void IntentReference::undone(int pc, int step)
{
    m_lastUndo.reset();
    QList<size_t>& levels = m_levels[pc];
    // With the target folder away the undo is asked all the same: the program refuses it with a box
    // only where it has copies to remove there (narrowUndo keeps what that box names).
    if (levels.isEmpty())
        return;
    const size_t at = levels.takeLast();
    const qint32 touch = qint32(m_ops.size());
    m_ops[at].undone = true;
    m_ops[at].undoneBy = touch;
    workedOn(pc, m_ops[at].photos);
    Op undo { OpKind::Touch, pc, step, m_ops[at].photos, {} };
    undo.undoes = qint32(at);
    // Another PC's like save keeps its filing everywhere, this PC included: each save is asked alone.
    m_ops.push_back(undo);
    m_lastUndo = LastUndo { at, size_t(touch) };
}

void IntentReference::narrowUndo(const std::function<bool(const QString& key)>& undone)
{
    if (!m_lastUndo || m_lastUndo->touch + 1 != m_ops.size())
        return;
    const LastUndo u = *m_lastUndo;
    m_lastUndo.reset();
    QStringList back, kept;
    for (const QString& key : m_ops[u.save].photos)
        (undone(key) ? back : kept) << key;
    if (kept.isEmpty())
        return;
    m_levels[m_ops[u.save].pc] << u.save;
    if (back.isEmpty()) {
        m_ops[u.save].undone = false;
        m_ops[u.save].undoneBy = -1;
        m_ops.pop_back();
        return;
    }
    // Split: the part undone, and the part that stays at the level.
    Op undonePart = m_ops[u.save];
    undonePart.photos = back;
    m_ops[u.save].photos = kept;
    m_ops[u.save].undone = false;
    m_ops[u.save].undoneBy = -1;
    m_ops.back().photos = back;
    m_ops.back().undoes = qint32(m_ops.size());
    m_ops.push_back(undonePart);
}

void IntentReference::removed(int pc, int step, const QStringList& photos)
{
    workedOn(pc, photos);
    if (!photos.isEmpty())
        m_ops.push_back({ OpKind::Remove, pc, step, photos, {} });
}

void IntentReference::narrowLast(const QStringList& photos)
{
    if (m_ops.empty() || m_ops.back().undoes >= 0)
        return;
    Op& op = m_ops.back();
    QStringList kept;
    for (const QString& key : op.photos)
        if (photos.contains(key))
            kept << key;
    op.photos = kept;
    if (kept.isEmpty() && op.kind == OpKind::Save) {
        m_levels[op.pc].removeAll(m_ops.size() - 1);
        m_ops.pop_back();
    } else if (kept.isEmpty()) {
        m_ops.pop_back();
    }
}

void IntentReference::touched(int pc, int step, const QStringList& photos)
{
    // A turn asks nothing of where a photo is filed: the filing a box named stays the users' to settle.
    QSet<QString> filingNamed;
    for (const QString& key : photos)
        if (m_settledByHand.contains(key) || m_filingSettled.contains(key))
            filingNamed.insert(key);
    workedOn(pc, photos);
    if (pc != m_pcs)
        m_filingSettled += filingNamed;
    if (!photos.isEmpty())
        m_ops.push_back({ OpKind::Touch, pc, step, photos, {} });
}

void IntentReference::familyDeleted(const QString& identity)
{
    m_goneFamilies.insert(identity);
}

void IntentReference::familyKept(const QString& identity)
{
    m_goneFamilies.remove(identity);
}

void IntentReference::portableImported(int step, int replayed)
{
    m_portableReplayed = replayed < 0 ? step : replayed;
    // The laptop's work comes to the PCs only now: a photo settled by hand there is worked on again.
    for (const Op& op : m_ops)
        if (op.pc == m_pcs && op.step > m_lastPortableImport && op.step < step)
            workedOn(-1, op.photos);
    m_lastPortableImport = step;
}

void IntentReference::holdsFrom(int pc, int sender, int step)
{
    // The program holds a sender's files from the first that names a family unknown here, and every
    // later one with it: the work in the files before that one was replayed.
    int first = -1, before = -1;
    for (int e : m_exports.value(sender))
        if (e <= step)
            first = e;
    for (int e : m_exports.value(sender))
        if (e < first)
            before = e;
    m_heldAfter[{ pc, sender }] = before;
}

void IntentReference::roundEnded(int step)
{
    m_roundStart = step + 1;
    m_cutThisRound.clear();
    m_familyMissing.clear();
}

void IntentReference::workedOn(int pc, const QStringList& photos)
{
    // The users never settle by hand in a model day: what a box named stays theirs until they ask
    // something of the photo again, which is judged afresh.
    if (pc == m_pcs)
        return; // the laptop's, until the portable copy's import brings it (portableImported)
    for (const QString& key : photos) {
        m_settledByHand.remove(key);
        m_filingSettled.remove(key);
    }
}

bool IntentReference::reaches(const Op& op, int pc) const
{
    if (op.pc == pc)
        return true;
    // The laptop's work comes home to pcA with the portable copy's import; pcA passes it on once it
    // replayed it, so every other PC has it after the full round that follows.
    if (op.pc == m_pcs)
        return m_lastPortableImport > op.step;
    if (m_leaving.contains(op.pc) && op.step > m_lastExport.value(op.pc, -1))
        return false;
    if (const auto held = m_heldAfter.constFind({ pc, op.pc }); held != m_heldAfter.cend() && op.step > *held)
        return false;
    return true; // judged after a full round, which carries every PC's work to every other
}

QSet<QString> IntentReference::askedOf(const Op& save, int pc) const
{
    if (save.undoneBy >= 0 && reaches(m_ops[size_t(save.undoneBy)], pc))
        return {};
    return save.marks;
}

bool IntentReference::reachedBefore(const Op& op, const QString& key, int pc, int step) const
{
    if (op.pc == pc)
        return true;
    if (pc == m_pcs || op.step < m_joinedAt.value(pc, 0))
        return false; // nothing reaches the laptop, nor a PC what was done before it joined
    // A box there named the photo as held otherwise: the op came to the users, not to the photo.
    if (const auto named = m_named.constFind(QString::number(pc) + u'|' + key);
        named != m_named.cend()
        && ((named->step >= op.step && (!named->maybeUnheld || m_placedOtherwise.contains(key)))
            || named->apartUntil >= op.step))
        return false;
    if (op.pc == m_pcs)
        return m_lastPortableImport > op.step && m_portableReplayed < m_roundStart && m_roundStart <= step;
    return op.step < m_roundStart && m_roundStart <= step;
}

bool IntentReference::shared(const QString& key, bool turned) const
{
    const auto isTurn = [](const Op& op) { return op.kind == OpKind::Touch && op.undoes < 0; };
    // Only PCs that worked on it each before the other's work reached them can each have done what
    // the other undoes: within one round, or where one PC's work never came to the other (the
    // laptop's until the portable copy's import, a PC's before another joined). The laptop's work comes
    // in the round pcA replays it, which may be after the round of the import that took it.
    for (const Op& b : m_ops) {
        const bool laptopAway = b.pc == m_pcs && !(m_lastPortableImport > b.step && m_portableReplayed < m_roundStart);
        if (!b.photos.contains(key) || (b.step < m_roundStart && !laptopAway))
            continue;
        for (const Op& a : m_ops)
            if (a.pc != b.pc && a.photos.contains(key) && (!turned || isTurn(a) || isTurn(b))
                && (a.step >= m_roundStart || !reachedBefore(a, key, b.pc, b.step)))
                return true;
    }
    return false;
}

bool IntentReference::placedOtherwiseOn(const QString& key, int pc) const
{
    return m_placedOtherwise.contains(key) && (!m_placedOnlyOn.contains(key) || m_placedOnlyOn.value(key).contains(pc));
}

bool IntentReference::clashes(const QString& key) const
{
    QSet<QString> mine, others;
    for (const Op& op : m_ops) {
        if (op.kind != OpKind::Save || op.undone)
            continue;
        for (const QString& k : op.photos)
            if (k == key)
                mine += op.marks;
            else if (nameOfKey(k) == nameOfKey(key))
                others += op.marks;
    }
    mine.remove(QStringLiteral("private"));
    return mine.intersects(others);
}

bool IntentReference::mayBeListed(const QString& key, int pc) const
{
    // Filed to a family deleted since: where the database without it comes before the save, the
    // replay cannot file the photo and names it.
    const bool toGoneFamily = std::any_of(m_ops.begin(), m_ops.end(), [&](const Op& op) {
        return op.kind == OpKind::Save && !op.undone && op.photos.contains(key) && op.marks.intersects(m_goneFamilies);
    });
    return m_placedOtherwise.contains(key) || shared(key) || m_cutThisRound.contains(pc)
        || m_familyMissing.contains(key) || toGoneFamily || clashes(key);
}

QString IntentReference::marksText(const QSet<QString>& marks, const QMap<QString, QString>& names) const
{
    QStringList out;
    for (const QString& m : marks)
        out << names.value(m, m);
    std::sort(out.begin(), out.end());
    return out.isEmpty() ? QStringLiteral("no family") : out.join(QStringLiteral(", "));
}

QStringList IntentReference::judge(const Judged& pc, const std::function<bool(const QString&)>& named)
{
    QStringList out;
    for (const QStringList& lines : judgeEach(pc, named))
        out << lines;
    return out;
}

QMap<QString, QStringList> IntentReference::judgeEach(
    const Judged& pc, const std::function<bool(const QString&)>& named)
{
    QMap<QString, QStringList> out;
    QStringList keys = pc.heldAtStart;
    for (auto it = pc.held.cbegin(); it != pc.held.cend(); ++it)
        if (!keys.contains(it.key()))
            keys << it.key();
    // A save of a photo not here whose replay a box named (it could not file it here, say, for a
    // family gone here): the users were told, and the photo, should it come later, starts from nothing.
    for (const Op& op : m_ops)
        for (const QString& key : op.photos)
            if (op.kind == OpKind::Save && op.pc != pc.pc && reaches(op, pc.pc) && !keys.contains(key)
                && !m_named.contains(QString::number(pc.pc) + u'|' + key) && mayBeListed(key, pc.pc)
                && named(nameOfKey(key))) {
                Named nothing { -1, false, {} };
                for (const Op& o : m_ops)
                    nothing.step = qMax(nothing.step, qint32(o.step));
                m_named[QString::number(pc.pc) + u'|' + key] = nothing;
            }
    const auto counted = [&](QSet<QString> marks) {
        marks -= m_goneFamilies;
        for (auto it = marks.begin(); it != marks.end();)
            it = (*it == QLatin1String("private") || pc.knownIdentities.contains(*it)) ? std::next(it)
                                                                                       : marks.erase(it);
        return marks;
    };
    for (const QString& key : keys) {
        const QString where = QString::number(pc.pc) + u'|' + key;
        const Named since = m_named.value(where);
        bool gone = since.gone;
        int goneStep = -1;
        QSet<QString> asked = since.marks;
        QSet<QString> askedUnheld = since.marks; // as asked, had no other PC's save before the box held it
        // The box told the users how the photo stood turned as well: only later turns are asked of it.
        int turns = qMax(since.turns, 0);
        for (const Op& op : m_ops) {
            if (!op.photos.contains(key))
                continue;
            // A PC's own photo it turned and then exported unallocated carries the turn in its bytes,
            // though the batchfile with the turn never left that PC: to a PC that imported them since.
            const int took = m_lastUnallocImport.value(pc.pc, -1);
            const bool inItsBytes = op.kind == OpKind::Touch && key.endsWith(u'@' + QString::number(op.pc))
                && std::any_of(m_unallocExports.value(op.pc).cbegin(), m_unallocExports.value(op.pc).cend(),
                               [&](int sent) { return sent > op.step && sent < took; });
            if (!reaches(op, pc.pc) && !inItsBytes)
                continue;
            if (op.kind == OpKind::Touch && op.undoes < 0 && (since.turns < 0 || op.step > since.step))
                ++turns;
            if (!reaches(op, pc.pc))
                continue;
            if (op.step <= since.step) // held as the box found it
                continue;
            if (op.kind == OpKind::Remove && !gone) {
                gone = true;
                goneStep = op.step;
            }
            if (op.kind == OpKind::Save) {
                asked += askedOf(op, pc.pc);
                askedUnheld += askedOf(op, pc.pc);
            }
            // An undo since of a save from before the box takes back what that save asked, but no
            // family another save still asks of the photo here: this PC's own, one since the box, or
            // another PC's before it unless the photo lies in another folder on some PC (the replay
            // then never held it here, as the box said).
            if (op.undoes >= 0 && m_ops[size_t(op.undoes)].step <= since.step) {
                QSet<QString> back = m_ops[size_t(op.undoes)].marks, backUnheld = back;
                for (const Op& other : m_ops)
                    if (other.kind == OpKind::Save && &other != &m_ops[size_t(op.undoes)] && other.photos.contains(key)
                        && reaches(other, pc.pc)) {
                        const bool held = other.step > since.step || other.pc == pc.pc;
                        // Another photo of its name met on some other PC only: the replay here met this one.
                        if (held || !placedOtherwiseOn(key, pc.pc))
                            back -= askedOf(other, pc.pc);
                        if (held)
                            backUnheld -= askedOf(other, pc.pc);
                    }
                asked -= back;
                askedUnheld -= backUnheld;
            }
        }
        // A family unknown here, or deleted on some PC: the replay names a photo it cannot file whole.
        const bool missingHere = !(asked - counted(asked)).isEmpty();
        if (missingHere)
            m_familyMissing.insert(key);
        asked = counted(asked);
        askedUnheld = counted(askedUnheld);
        QStringList wrong;
        const QList<Held> files = pc.held.value(key);
        if (gone) {
            for (const Held& h : files)
                if (!h.aside)
                    wrong << QStringLiteral("deleted or put aside at step %1, and %2 is here")
                                 .arg(goneStep + 1)
                                 .arg(h.path);
        } else {
            bool inPhotos = false;
            for (const Held& h : files) {
                if (h.aside) {
                    wrong << QStringLiteral("no PC put it aside, and %1 is here").arg(h.path);
                    continue;
                }
                inPhotos = true;
                if (h.turns >= 0 && h.turns != turns % 4)
                    wrong << QStringLiteral("asked turned right %1 times, and %2 shows %3")
                                 .arg(turns)
                                 .arg(h.path)
                                 .arg(h.turns);
                QSet<QString> holds = h.marks - m_goneFamilies;
                if (holds != asked && !(since.maybeUnheld && holds == askedUnheld))
                    wrong << QStringLiteral("asked filed to %1, and %2 is filed to %3")
                                 .arg(marksText(asked, pc.familyNames), h.path, marksText(holds, pc.familyNames));
            }
            if (!inPhotos && pc.heldAtStart.contains(key) && files.isEmpty())
                wrong << QStringLiteral("no PC deleted or put it aside, and it is gone");
        }
        // Held as asked, in another folder on some PC, and a box named it all the same (another PC's
        // step of it not done here): the users were told what the PC holds, and the undo of a save
        // before the box is judged from there.
        // So too after a replay cut here, or a turn on one PC before another PC's save of the photo came
        // to it: the replay may have named that save not done here, and an undo since shows it.
        // Not while a laptop's save of it has yet to come here: the box could not name what it asks, which
        // is asked in full once pcA replays it.
        const bool laptopOnItsWay = std::any_of(m_ops.begin(), m_ops.end(), [&](const Op& op) {
            return op.pc == m_pcs && op.pc != pc.pc && op.photos.contains(key) && !reaches(op, pc.pc);
        });
        const bool listedAsAsked = !m_placedOtherwise.contains(key) && !laptopOnItsWay
            && (m_cutThisRound.contains(pc.pc) || shared(key, true) || missingHere);
        if (wrong.isEmpty() && !gone && (m_placedOtherwise.contains(key) || listedAsAsked) && named(nameOfKey(key))) {
            Named held { since.step, true, {} };
            // Held as asked, turns too: the turns an earlier box told of stay told.
            held.turns = turns % 4;
            held.maybeUnheld = since.maybeUnheld || listedAsAsked;
            for (const Op& op : m_ops)
                held.step = qMax(held.step, qint32(op.step));
            // The box told the users another PC's step of it was not done here: the PCs may hold it
            // apart from now on, each as asked of it.
            // So too where the box named a save it could not file here for a family unknown here: that
            // save's filing never came to the photo here.
            if (placedOtherwiseOn(key, pc.pc) || missingHere)
                m_apart.insert(key);
            // What an earlier box said never came to the photo here still never came.
            held.apartUntil = since.maybeUnheld ? since.apartUntil : since.step;
            for (const Held& h : files)
                if (!h.aside) {
                    held.gone = false;
                    held.marks += h.marks - m_goneFamilies;
                }
            m_named[where] = held;
        }
        if (wrong.isEmpty())
            continue;
        // Settled already this round, or worked on from two PCs: the photo may be listed for the user
        // to settle instead.
        if (m_settledByHand.contains(key) || (mayBeListed(key, pc.pc) && named(nameOfKey(key)))) {
            m_settledByHand.insert(key);
            m_apart.insert(key);
            // The box told the users what the PC holds: later steps are judged from there.
            Named held { since.step, true, {} };
            for (const Op& op : m_ops)
                held.step = qMax(held.step, qint32(op.step));
            for (const Held& h : files)
                if (!h.aside) {
                    held.gone = false;
                    held.marks += h.marks - m_goneFamilies;
                    if (held.turns < 0)
                        held.turns = h.turns;
                }
            m_named[where] = held;
            continue;
        }
        for (const QString& w : wrong)
            out[key] << pc.pcName + QStringLiteral(": photo %1: %2").arg(key, w);
    }
    return out;
}

void IntentReference::write(QDataStream& d) const
{
    d << qint32(m_ops.size());
    for (const Op& op : m_ops)
        d << qint32(op.kind) << qint32(op.pc) << qint32(op.step) << op.photos << op.marks << op.undone << op.undoes
          << op.undoneBy;
    QMap<qint32, QList<quint64>> levels;
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it)
        for (size_t i : it.value())
            levels[it.key()] << quint64(i);
    d << levels << qint32(m_lastPortableImport) << qint32(m_roundStart) << m_goneFamilies << m_placedOtherwise
      << m_cutThisRound << m_familyMissing << m_settledByHand << m_away << m_batchOnly << m_leaving;
    QMap<qint32, qint32> exports, joined;
    for (auto it = m_lastExport.cbegin(); it != m_lastExport.cend(); ++it)
        exports[it.key()] = it.value();
    for (auto it = m_joinedAt.cbegin(); it != m_joinedAt.cend(); ++it)
        joined[it.key()] = it.value();
    d << exports << m_apart << joined << qint32(m_portableReplayed) << qint32(m_named.size());
    for (auto it = m_named.cbegin(); it != m_named.cend(); ++it)
        d << it.key() << it->step << it->gone << it->marks << it->turns << it->maybeUnheld << it->apartUntil;
    QMap<qint32, QList<qint32>> sent;
    QMap<qint32, qint32> took;
    for (auto it = m_unallocExports.cbegin(); it != m_unallocExports.cend(); ++it)
        sent[it.key()] = it.value();
    for (auto it = m_lastUnallocImport.cbegin(); it != m_lastUnallocImport.cend(); ++it)
        took[it.key()] = it.value();
    d << sent << took << m_filingSettled << m_placedOnlyOn;
    QMap<qint32, QList<qint32>> exportsAll;
    for (auto it = m_exports.cbegin(); it != m_exports.cend(); ++it)
        exportsAll[it.key()] = it.value();
    d << exportsAll << m_heldAfter;
}

void IntentReference::read(QDataStream& d)
{
    qint32 n = 0;
    d >> n;
    m_ops.clear();
    m_lastUndo.reset();
    for (qint32 i = 0; i < n && d.status() == QDataStream::Ok; ++i) {
        qint32 kind = 0, pc = 0, step = 0;
        Op op { OpKind::Save, 0, 0, {}, {} };
        d >> kind >> pc >> step >> op.photos >> op.marks >> op.undone >> op.undoes >> op.undoneBy;
        op.kind = OpKind(kind);
        op.pc = pc;
        op.step = step;
        m_ops.push_back(op);
    }
    QMap<qint32, QList<quint64>> levels;
    qint32 portable = -1, roundStart = 0;
    d >> levels >> portable >> roundStart >> m_goneFamilies >> m_placedOtherwise >> m_cutThisRound >> m_familyMissing
        >> m_settledByHand >> m_away >> m_batchOnly >> m_leaving;
    QMap<qint32, qint32> exports, joined;
    qint32 named = 0, replayed = -1;
    d >> exports >> m_apart >> joined >> replayed >> named;
    m_portableReplayed = replayed;
    m_named.clear();
    for (qint32 i = 0; i < named && d.status() == QDataStream::Ok; ++i) {
        QString where;
        Named n;
        d >> where >> n.step >> n.gone >> n.marks >> n.turns >> n.maybeUnheld >> n.apartUntil;
        m_named.insert(where, n);
    }
    QMap<qint32, QList<qint32>> sent;
    QMap<qint32, qint32> took;
    d >> sent >> took >> m_filingSettled >> m_placedOnlyOn;
    QMap<qint32, QList<qint32>> exportsAll;
    d >> exportsAll >> m_heldAfter;
    m_exports.clear();
    for (auto it = exportsAll.cbegin(); it != exportsAll.cend(); ++it)
        m_exports[it.key()] = it.value();
    m_unallocExports.clear();
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        m_unallocExports[it.key()] = it.value();
    m_lastUnallocImport.clear();
    for (auto it = took.cbegin(); it != took.cend(); ++it)
        m_lastUnallocImport[it.key()] = it.value();
    m_lastExport.clear();
    for (auto it = exports.cbegin(); it != exports.cend(); ++it)
        m_lastExport[it.key()] = it.value();
    m_joinedAt.clear();
    for (auto it = joined.cbegin(); it != joined.cend(); ++it)
        m_joinedAt[it.key()] = it.value();
    m_levels.clear();
    for (auto it = levels.cbegin(); it != levels.cend(); ++it)
        for (quint64 i : it.value())
            m_levels[it.key()] << size_t(i);
    m_lastPortableImport = portable;
    m_roundStart = roundStart;
}

} // namespace qv::test
