/*
 * Tells which photos each simulated PC holds and whether that fits what its user asked for, then
 * shortens a failing day to fewer steps. Photos are recognised by a hash of their bytes, which
 * m_photoKeys maps to a key, so learnPhotoKeys must see new bytes before lookups can find them.
 * The boxes recorded by m_presenter serve as evidence: a photo the program spoke of is judged
 * differently from one passed over in silence. asAsked gathers one PC's photos, marks and turns
 * and puts them to the intent reference, while the batch file notes tell that reference what still
 * waits unreplayed.
 */
#include "multi_pc_world.h"

#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"

#include <QCryptographicHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

namespace qv::test::multi_pc {

// Only the bytes count, so a renamed or moved file keeps its key. Changed bytes give a new hash,
// which learnPhotoKeys has to tie to the old photo.
QByteArray ModelWorld::photoHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Tries three sources in turn: the path the user selected on this PC, the files below its source
// folder, and last a key built from the name alone.
QString ModelWorld::photoKeyOn(int p, const QString& name) const
{
    // Two photos of the name here (another camera's in a subfolder): the one the user selected.
    if (p == m_selectedOn && m_selectedPaths.contains(name)) {
        // A selected file that is gone, unreadable or of unknown bytes is no failure here: the
        // search below takes over.
        QFile file(m_selectedPaths.value(name));
        if (file.open(QIODevice::ReadOnly))
            if (const QString known = m_photoKeys.value(photoHash(file.readAll())); !known.isEmpty())
                return known;
    }
    QString key;
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].src)) {
        const QString file = QFileInfo(path).fileName();
        if (isTemporary(file) || tagFree(file) != name)
            continue;
        // The first known file of the name gives the key, but one whose name carries no tag
        // overrides a tagged one found earlier.
        const QString known = m_photoKeys.value(photoHash(bytes));
        if (!known.isEmpty() && (key.isEmpty() || file == name))
            key = known;
    }
    // The PC number goes into the key only for names that are another photo on each PC. With -1
    // all PCs share one key.
    return key.isEmpty() ? IntentReference::photoKey(name, m_day.differing.contains(name) ? p : -1) : key;
}

QStringList ModelWorld::photoKeysOn(int p, const QStringList& names) const
{
    QStringList out;
    for (const QString& name : names)
        out << photoKeyOn(p, name);
    return out;
}

QStringList ModelWorld::listedKeys()
{
    QStringList out;
    const SourceListModel& list = m_window->srcFilesList();
    // The position in the list and the row in the source table are different numbers, so each item
    // is looked up by its key. Files whose bytes have no key yet are left out.
    for (int r = 0; r < list.count(); ++r)
        if (const int row = srcFileRowOfKey(list.item(r).key); row > 0) {
            QFile file(gstrSrcFiles(row, 2));
            if (file.open(QIODevice::ReadOnly))
                if (const QString known = m_photoKeys.value(photoHash(file.readAll())); !known.isEmpty())
                    out << known;
        }
    return out;
}

bool ModelWorld::stillListed(const QString& name)
{
    // A name without a selected path is looked up by name. Otherwise the path decides, so another
    // photo of the same name in a subfolder does not pass for the selected one.
    if (!m_selectedPaths.contains(name))
        return photoRow(name) >= 0;
    const SourceListModel& list = m_window->srcFilesList();
    for (int r = 0; r < list.count(); ++r)
        if (const int row = srcFileRowOfKey(list.item(r).key);
            row > 0 && gstrSrcFiles(row, 2) == m_selectedPaths[name])
            return true;
    return false;
}

// Returns the keys of the photos the step must answer for. names and keys run in parallel: keys[i]
// belongs to names[i].
QStringList ModelWorld::askedStill(const QStringList& names, const QStringList& keys)
{
    // The user who cancelled the step in a box asked no more of it than it had done; a box that says
    // the save stopped there tells the user that the photos after it stay unsaved.
    bool stopped = m_presenter.cancelledAt == m_step;
    for (const auto& box : m_presenter.boxes)
        stopped = stopped || (box.step == m_step && box.text.contains(QLatin1String("The save stopped here.")));
    // After a stop, only the photos that left the list count as asked.
    if (stopped)
        return stillListed(names, keys, false);
    // An error box of the step (a folder that could not be made, say) tells the user too that the
    // photos still listed were left alone.
    bool erred = false;
    for (const auto& box : m_presenter.boxes)
        erred = erred || (box.step == m_step && box.text.contains(QLatin1String("An error has occurred in")));
    // A key is dropped only when its photo is still listed and the user was told so. A photo still
    // listed without a word stays in, so that a silent skip shows up as a request not met.
    QStringList out;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!stillListed(names[i]) || !(erred || toldThisStep(names[i])))
            out << keys[i];
    return out;
}

// A box that opens with "Nothing was " speaks for every photo of the step, so it counts without
// naming this one.
bool ModelWorld::toldThisStep(const QString& cardName) const
{
    // "Please choose again": the command only finished what a cut-short run had left, and did nothing asked.
    for (const auto& box : m_presenter.boxes)
        if (box.step == m_step
            && (box.text.startsWith(QLatin1String("Nothing was ")) || namesPhoto(box.text, cardName)
                || box.text.contains(QLatin1String("choose again"), Qt::CaseInsensitive)))
            return true;
    return false;
}

QStringList ModelWorld::stillListed(const QStringList& names, const QStringList& keys, bool listed)
{
    QStringList out;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (stillListed(names[i]) == listed)
            out << keys[i];
    return out;
}

// Gives a key to all new bytes outside tgt/, inherited where possible from a file of the same PC
// before the step. It must run while m_before still holds that earlier state.
void ModelWorld::learnPhotoKeys()
{
    for (int p = 0; p < m_day.pcs; ++p) {
        const std::map<QString, QByteArray> now = stateOf(p);
        for (const auto& [path, bytes] : now) {
            if (path.startsWith(QLatin1String("tgt/")) || isTemporary(QFileInfo(path).fileName()))
                continue;
            const QByteArray hash = photoHash(bytes);
            // A key once given stays, so later files with the same bytes cannot change it.
            if (m_photoKeys.contains(hash))
                continue;
            const QString plain = tagFree(QFileInfo(path).fileName());
            QString key, gone;
            bool samePath = false;
            for (const auto& [was, old] : m_before[size_t(p)]) {
                if (was.startsWith(QLatin1String("tgt/")) || !m_photoKeys.contains(photoHash(old)))
                    continue;
                const QString wasPlain = tagFree(QFileInfo(was).fileName());
                // The first earlier file of the same plain name gives the key, and one at the very
                // same path replaces it. So a turned cam1/IMG_01.jpg keeps its own key although
                // another IMG_01.jpg lies at the top.
                if (wasPlain == plain && (key.isEmpty() || was == path)) {
                    key = m_photoKeys.value(photoHash(old));
                    samePath = samePath || was == path;
                }
                // Made from a file gone in the step (put aside resized from the free name an import
                // gave it): that photo, rather than another of its name that stays.
                if (!now.count(was) && cardNameOf(wasPlain, m_day.card) == cardNameOf(plain, m_day.card))
                    gone = m_photoKeys.value(photoHash(old));
            }
            // A file that vanished in the step wins over a mere match of names, but not over a
            // file that stood at this same path.
            if (!samePath && !gone.isEmpty())
                key = gone;
            // Nothing earlier fits, as for bytes seen for the first time: the key comes from the
            // card name, with the PC number where the photos differ.
            if (key.isEmpty()) {
                const QString card = cardNameOf(plain, m_day.card);
                key = IntentReference::photoKey(card, m_day.differing.contains(card) ? p : -1);
            }
            m_photoKeys[hash] = key;
        }
    }
}

// Returns the quarter turns to the right, 0 to 3, or -1 when the bytes are no readable picture.
int ModelWorld::turnsOf(const QByteArray& bytes)
{
    // A camera photo of the model is wide with its dark half on the left; each turn right takes
    // that half a quarter round clockwise.
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull())
        return -1;
    const int w = picture.width(), h = picture.height();
    // One pixel just inside an edge is enough. A 60 by 40 picture is read at (1, 20): dark there
    // means 0 turns, light means the dark half is on the right, so 2. A tall one is read at the
    // top: dark gives 1, light 3.
    if (w > h)
        return qBlue(picture.pixel(1, h / 2)) < 128 ? 0 : 2;
    return qBlue(picture.pixel(w / 2, 1)) < 128 ? 1 : 3;
}

QStringList ModelWorld::asAsked(int p)
{
    if (!present(p))
        return {}; // it left: the round passes it by
    IntentReference::Judged j;
    j.pc = p;
    j.pcName = m_pcs[p].name;
    // Tags hold family numbers, which are translated through this PC's own families, so that the
    // judgement compares identities and not numbers.
    const QMap<int, QString> identities = familyIdentities(p);
    const QMap<int, QString> folders = familyFolders(p);
    for (auto it = identities.cbegin(); it != identities.cend(); ++it) {
        j.knownIdentities.insert(it.value());
        j.familyNames[it.value()] = folders.value(it.key());
    }
    j.familyNames[QStringLiteral("private")] = QStringLiteral("private");
    for (const Photo& ph : photosOf(p)) {
        IntentReference::Held h { QStringLiteral("photos/") + ph.path, false, {} };
        // A number with no family here becomes a mark such as "ID 7", so a stray tag shows in the
        // judgement. Numbers in m_deletedIds are passed over.
        for (int id : ph.tag.ids)
            if (identities.contains(id))
                h.marks.insert(identities.value(id));
            else if (!m_deletedIds.contains(id))
                h.marks.insert(QStringLiteral("ID %1").arg(id));
        if (ph.tag.privacy)
            h.marks.insert(QStringLiteral("private"));
        h.turns = turnsOf(ph.bytes);
        // One key may gather several files, since a photo can have more than one copy.
        j.held[keyOfBytes(ph.bytes)] << h;
    }
    for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
        if (!isTemporary(QFileInfo(path).fileName()))
            j.held[keyOfBytes(bytes)] << IntentReference::Held { QStringLiteral("put aside/") + path, true, {} };
    for (const auto& [name, bytes] : m_original[size_t(p)])
        j.heldAtStart << keyOfBytes(bytes);
    // A PC that joined late, or first shared the transfer folder after a batch file left it, never got
    // what was done to a photo before.
    const int joined = joinedAt(p);
    // erase returns the next entry, so the loop steps on by itself only when it keeps one. For a
    // PC that joined at step 0 touchedBefore looks at no step, and nothing is dropped.
    for (auto it = j.held.begin(); it != j.held.end();)
        it = touchedBefore(IntentReference::nameOfKey(it.key()), joined) ? j.held.erase(it) : std::next(it);
    j.heldAtStart.removeIf(
        [&](const QString& key) { return touchedBefore(IntentReference::nameOfKey(key), joined); });
    // A photo turned on one PC before another PC's save of it came is another photo to that save's
    // replay, which the box said: the save never held it here.
    for (const auto& box : m_presenter.boxes)
        if (box.pc == p && box.step >= m_intent.roundStart())
            for (const QString& line : box.text.split(u'\n'))
                if (const qsizetype at = line.indexOf(QLatin1String(": another photo of that name is filed here"));
                    at > 0)
                    for (auto it = j.held.cbegin(); it != j.held.cend(); ++it)
                        if (IntentReference::nameOfKey(it.key()) == line.left(at))
                            noteIntent([&](IntentReference& i) { i.placedOtherwise(it.key(), p); });
    // Judging has to wait until here, because the loop above may still have told the references of
    // photos placed otherwise.
    const auto named = [&](const QString& card) { return namedThisRound(card); };
    if (!m_intentWithout)
        return m_intent.judge(j, named);
    // With a second reference, one day has two accepted histories: the killed step done, or never
    // begun. Each photo is judged by itself against both.
    const QMap<QString, QStringList> with = m_intent.judgeEach(j, named);
    const QMap<QString, QStringList> without = m_intentWithout->judgeEach(j, named);
    // A photo is at fault only when both histories object to it. Thus one photo of the killed step
    // may be done and the next one not.
    QStringList out;
    for (auto it = with.cbegin(); it != with.cend(); ++it)
        if (without.contains(it.key()))
            out << it.value() << QStringLiteral("%1: ... nor as if the killed step had not been: %2")
                                     .arg(m_pcs[p].name, without.value(it.key()).join(QStringLiteral("; ")));
    return out;
}

// The laptop's entry in m_pcs comes after those of the PCs, so its index is m_day.pcs.
QStringList ModelWorld::laptopBatchFiles() const
{
    return QDir(m_pcs[m_day.pcs].data).entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files);
}

QStringList ModelWorld::laptopFilesDone() const
{
    const QDir dir(m_pcs[0].data + u'/' + QLatin1String(kBatchDoneFolder));
    return dir.entryList({ QStringLiteral("*_Batchfile_*_laptop.log") }, QDir::Files);
}

// Facts learned during the day must go through here. Told to one reference alone, they would make
// the two verdicts differ for reasons other than the killed step.
void ModelWorld::noteIntent(const std::function<void(IntentReference&)>& f)
{
    f(m_intent);
    if (m_intentWithout)
        f(*m_intentWithout);
}

// A photo counts as named if a box since the start of the round names it, or if such a box names a
// batch file that does.
bool ModelWorld::namedThisRound(const QString& cardName) const
{
    static const QRegularExpression batchFile(QStringLiteral("_Batchfile_[^ /|]*\\.log"));
    for (const auto& box : m_presenter.boxes) {
        if (box.step < m_intent.roundStart())
            continue;
        if (namesPhoto(box.text, cardName))
            return true;
        for (auto it = batchFile.globalMatch(box.text); it.hasNext();) {
            // The file is read from the transfer folder as it is now. If it has left, opening
            // fails and its contents name nothing.
            QFile waiting(m_xfr + QStringLiteral("/Batchfiles/") + it.next().captured());
            if (waiting.open(QIODevice::ReadOnly) && namesPhoto(QString::fromUtf8(waiting.readAll()), cardName))
                return true;
        }
    }
    return false;
}

QStringList ModelWorld::heldFiles(int p, int sender) const
{
    return QDir(m_pcs[p].data)
        .entryList({ QStringLiteral("_Batchfile_*_") + m_pcs[sender].name + QStringLiteral(".log") }, QDir::Files,
            QDir::Name);
}

bool ModelWorld::heldNames(const QString& cardName) const
{
    // m_holding says only who waits for whom. The files are read from disk each time, so those
    // already taken no longer name a photo.
    for (auto it = m_holding.cbegin(); it != m_holding.cend(); ++it)
        for (int s : it.value())
            for (const QString& name : heldFiles(it.key(), s)) {
                QFile waiting(m_pcs[it.key()].data + u'/' + name);
                if (waiting.open(QIODevice::ReadOnly) && namesPhoto(QString::fromUtf8(waiting.readAll()), cardName))
                    return true;
            }
    return false;
}

// boxesBefore is the number of boxes shown before this step, so that only new ones are read for
// holds.
void ModelWorld::noteHeldBatchFiles(size_t boxesBefore)
{
    m_stepSecond.resize(size_t(m_step) + 1);
    // The clock is kept as a number in the form of the batch file stamps, so the two can be
    // compared directly below.
    m_stepSecond[size_t(m_step)] = m_clock.current.toString(QStringLiteral("yyMMddHHmmss")).toLongLong();
    static const QString said = QStringLiteral("The batch files of ");
    for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b) {
        const QString& text = m_presenter.boxes[b].text;
        const qsizetype at = text.indexOf(said);
        const qsizetype end = text.indexOf(QLatin1String(" wait here, unreplayed"), at);
        if (at < 0 || end < 0)
            continue;
        // From "The batch files of pcA, pcC wait here, unreplayed" this takes pcA and pcC, which
        // the loop turns into indexes.
        const QStringList senders = text.mid(at + said.size(), end - at - said.size()).split(QStringLiteral(", "));
        for (size_t s = 0; s < m_pcs.size(); ++s)
            if (senders.contains(m_pcs[s].name))
                m_holding[m_presenter.boxes[b].pc].insert(int(s));
    }
    // The hold lasts until the replay takes the files: from the first that still waits on.
    for (auto it = m_holding.begin(); it != m_holding.end(); ++it) {
        const int p = it.key();
        for (auto s = it->begin(); s != it->end();) {
            // "_Batchfile_" has 11 characters, so the 12 after it are the stamp. The smallest one
            // is the oldest waiting file; 0 means that none was found.
            qint64 first = 0;
            for (const QString& name : heldFiles(p, *s))
                if (const qint64 stamp = name.mid(11, 12).toLongLong(); stamp > 0 && (first == 0 || stamp < first))
                    first = stamp;
            // The hold is over. erase already gives the next sender, hence the continue past the
            // ++s below.
            if (first == 0) {
                noteIntent([&](IntentReference& i) { i.replayedHeld(p, *s); });
                s = it->erase(s);
                continue;
            }
            // Finds the last step whose second is not later than the stamp. With steps at seconds
            // 10, 20 and 30, a stamp of 25 gives step 1. Of several steps within one second the
            // latest is taken.
            int sentBy = 0;
            while (size_t(sentBy) + 1 < m_stepSecond.size() && m_stepSecond[size_t(sentBy) + 1] <= first)
                ++sentBy;
            noteIntent([&](IntentReference& i) { i.holdsFrom(p, *s, sentBy); });
            ++s;
        }
    }
}

bool ModelWorld::present(int p) const
{
    if (p >= m_day.pcs)
        return true; // the laptop
    // The leaving step itself is already out: a PC with joinsAt 3 and leavesAt 8 is present at
    // steps 3 to 7.
    const int leaves = m_day.leavesAt.value(p, -1);
    return m_step >= m_day.joinsAt.value(p) && (leaves < 0 || m_step < leaves);
}

// The step numbered before is not looked at, and a number past the end of the day is harmless.
bool ModelWorld::touchedBefore(const QString& name, int before) const
{
    for (int i = 0; i < before && i < int(m_day.steps.size()); ++i)
        if (m_day.steps[size_t(i)].photos.contains(name))
            return true;
    return false;
}

// Compares the folder with its listing at the previous call. m_firstLeft keeps the first step at
// which a file was missing and is not changed after that.
void ModelWorld::noteBatchFilesLeft()
{
    const QStringList now = QDir(m_xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files);
    for (const QString& name : std::as_const(m_batchSeen))
        if (!now.contains(name) && m_firstLeft < 0)
            m_firstLeft = m_step;
    m_batchSeen = QSet<QString>(now.begin(), now.end());
}

// Starts from joinsAt and moves to the step of the PC's first sharing box if a batch file had left
// by then. With a first loss at step 4, a box at step 6 gives 6, while one at step 3 changes
// nothing.
int ModelWorld::joinedAt(int p) const
{
    int joined = m_day.joinsAt.value(p);
    if (m_firstLeft < 0)
        return joined;
    for (const auto& box : m_presenter.boxes)
        if (box.pc == p && box.text.startsWith(QLatin1String("This PC now shares the transfer folder"))) {
            if (box.step >= m_firstLeft)
                joined = qMax(joined, box.step);
            break;
        }
    return joined;
}

bool ModelWorld::batchOnly(int p) const
{
    return m_day.settings.value(p).contains(QLatin1String("BatchOnly=1"));
}

} // namespace qv::test::multi_pc

namespace qv::test {

namespace {
// What kind of rule a day broke, its photos, PCs and families left out: a shorter day must break the same.
QString kindOfViolation(const ModelResult& r)
{
    // Drops words with a digit, dot or slash and those such as "pcB:", then keeps the first four.
    // "pcB: IMG_01.jpg is not tagged" becomes "is not tagged".
    static const QRegularExpression particular(QStringLiteral("[0-9./\\\\]|^pc[A-Z]"));
    QStringList words;
    for (const QString& w : r.violations.value(0).split(u' ', Qt::SkipEmptyParts))
        if (!w.contains(particular) && words.size() < 4)
            words << w;
    return words.join(u' ');
}
} // namespace

// Drops one step at a time and keeps each shorter day that breaks the same kind of rule. The first
// run counts towards maxRuns too.
ModelDay shortestFailing(const ModelDay& day, int maxRuns)
{
    ModelResult r = runDay(day);
    if (!r.failed())
        return day;
    const QString kind = kindOfViolation(r);
    ModelDay best = day;
    // Steps after the failing one had no part in it, so they go at once without a run.
    best.steps.resize(size_t(r.failedStep) + 1);
    int runs = 1;
    bool shorter = true;
    // Passes repeat until one drops nothing, because a step needed earlier may become needless
    // once others are gone.
    while (shorter && runs < maxRuns) {
        shorter = false;
        for (size_t i = 0; i < best.steps.size() && runs < maxRuns; ++i) {
            ModelDay trial = best;
            trial.steps.erase(trial.steps.begin() + qsizetype(i));
            // The steps after the dropped one move down by one, and the joins and leaves must
            // follow. Without step 2, a join at 5 becomes 4 and one at 2 stays. A leave of -1 is
            // never greater than i, so it stays "none".
            for (int& j : trial.joinsAt)
                j -= j > int(i) ? 1 : 0;
            for (int& l : trial.leavesAt)
                l -= l > int(i) ? 1 : 0;
            const ModelResult t = runDay(trial);
            ++runs;
            // Another kind of violation does not count, or the search could drift to a different
            // fault.
            if (t.failed() && kindOfViolation(t) == kind) {
                trial.steps.resize(size_t(t.failedStep) + 1);
                best = trial;
                shorter = true;
                // The next step has moved into this place and must be tried too. At 0 the unsigned
                // index wraps round, and the loop's ++i brings it back to 0.
                --i;
            }
        }
    }
    return best;
}

} // namespace qv::test
