#include "multi_pc_reach.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSet>

namespace qv::test {

namespace {

using K = ModelStep::Kind;

bool familyChange(K k)
{
    return k == K::Rename || k == K::AddFamily || k == K::DeleteFamily || k == K::CopyDatabase;
}

// Lines of one end state missing from the other, a few of each.
QString difference(const QString& got, const QString& want)
{
    const QStringList g = got.split('\n'), w = want.split('\n');
    const QSet<QString> gs(g.begin(), g.end()), ws(w.begin(), w.end());
    QStringList only, missing;
    for (const QString& line : g)
        if (!ws.contains(line) && only.size() < 12)
            only << line;
    for (const QString& line : w)
        if (!gs.contains(line) && missing.size() < 12)
            missing << line;
    return QStringLiteral("only here: %1; not here: %2").arg(only.join(", "), missing.join(", "));
}

// An end state's lines by the photo they hold: its file name without the tag.
QMap<QString, QStringList> byPhoto(const QString& state)
{
    QMap<QString, QStringList> out;
    for (const QString& line : state.split('\n')) {
        QString name = line.section(u' ', 1, -2).section(u'/', -1);
        const qsizetype from = name.indexOf(QStringLiteral("(#"));
        const qsizetype to = from < 0 ? -1 : name.indexOf(QStringLiteral("#)"), from);
        if (to >= 0)
            name = name.left(from) + name.mid(to + 2);
        out[name] << line;
    }
    return out;
}

// The photos whose lines in got match neither of the two days (a command is done whole or not at
// all for each photo it touches).
QStringList unlikeBoth(const QString& got, const QString& one, const QString& other)
{
    const QMap<QString, QStringList> g = byPhoto(got), a = byPhoto(one), b = byPhoto(other);
    QSet<QString> names;
    for (const QString& n : g.keys() + a.keys() + b.keys())
        names.insert(n);
    QStringList out;
    for (const QString& n : names)
        if (g.value(n) != a.value(n) && g.value(n) != b.value(n))
            out << n;
    out.sort();
    return out;
}

// The PC a step runs on, -1 for none or the laptop.
int pcOfStep(const ModelStep& s, int pcs)
{
    if (s.kind == K::FullRound || s.kind == K::PortableImport)
        return 0;
    if (s.kind == K::CopyDatabase || s.kind == K::ShareAway || s.kind == K::ShareBack || s.kind == K::Days
        || s.kind == K::TransferAway || s.kind == K::TransferBack || s.kind == K::Stop || s.kind == K::Start)
        return -1;
    return s.pc < pcs ? s.pc : -1;
}

// After the kill of step `killed`, its PC stays off (Stop) while the next few steps run on the other
// PCs, a full round of theirs among them at times, and is started again (Start) before the closing
// round. Drawn apart, so that the other draws stay as the seeds made them.
void leaveDownAfter(ModelDay& day, int killed, QRandomGenerator& rng)
{
    std::vector<ModelStep>& steps = day.steps;
    const int pcs = day.pcs;
    int pc = pcOfStep(steps[size_t(killed)], pcs);
    if (steps[size_t(killed)].kind == K::FullRound)
        pc = int(rng.bounded(pcs)); // the PC the kill meets there stays off only if it is this one
    const int last = int(steps.size()) - 1; // the closing FullRound
    if (pc < 0 || pcs < 2 || day.laptop)
        return;
    const int others = qMin(int(rng.bounded(5)), last - killed - 1);
    const bool round = others == 0 || rng.bounded(3) == 0;
    const auto presentAt = [&](int p, int at) {
        const int leaves = day.leavesAt.value(p, -1);
        return at >= day.joinsAt.value(p) && (leaves < 0 || at < leaves);
    };
    const int start = killed + 1 + others; // in the steps as they are now: at most the closing round
    if (day.leavesAt.value(pc, -1) >= 0 && day.leavesAt.value(pc) <= start + 2)
        return;
    // The other PCs' steps meanwhile: the PC's own go to one of them.
    std::vector<int> movedTo;
    for (int i = killed + 1; i <= killed + others; ++i) {
        QList<int> up;
        for (int p = 0; p < pcs; ++p)
            if (p != pc && presentAt(p, i))
                up << p;
        if (up.isEmpty())
            return;
        movedTo.push_back(up[int(rng.bounded(int(up.size())))]);
    }
    for (int i = killed + 1; i <= killed + others; ++i) {
        ModelStep& s = steps[size_t(i)];
        const int to = movedTo[size_t(i - killed - 1)];
        if (s.kind == K::CopyDatabase && (s.pc == pc || s.fromPc == pc)) {
            s.kind = K::Refresh;
            s.pc = to;
        } else if (pcOfStep(s, pcs) == pc && s.kind != K::FullRound) {
            s.pc = to;
        }
    }
    const auto insertAt = [&](int i, const ModelStep& s) {
        steps.insert(steps.begin() + i, s);
        for (int& j : day.joinsAt)
            j += j >= i && j > 0 ? 1 : 0;
        for (int& l : day.leavesAt)
            l += l >= i ? 1 : 0;
    };
    insertAt(start, ModelStep::on(pc, K::Start));
    if (round)
        insertAt(killed + 1 + int(rng.bounded(others + 1)), ModelStep::fullRound());
    insertAt(killed + 1, ModelStep::on(pc, K::Stop));
}

void insertStep(ModelDay& day, int i, const ModelStep& s)
{
    day.steps.insert(day.steps.begin() + i, s);
    for (int& j : day.joinsAt)
        j += j >= i && j > 0 ? 1 : 0;
    for (int& l : day.leavesAt)
        l += l >= i ? 1 : 0;
}

void eraseStep(ModelDay& day, int i)
{
    day.steps.erase(day.steps.begin() + i);
    for (int& j : day.joinsAt)
        j -= j > i ? 1 : 0;
    for (int& l : day.leavesAt)
        l -= l > i ? 1 : 0;
}

// Where the kill of step `cut` changes what the day's later steps meet, the days it is fair to hold
// a photo of the killed day against besides the day unkilled and the day without the step; the
// photo may end as any of them leaves it.
std::vector<ModelDay> fairerDays(const ModelDay& day, int cut, const ModelResult& killed)
{
    std::vector<ModelDay> out;
    // A command given again once its PC, left off since the kill, starts: it runs then, on what the
    // other PCs did meanwhile. Fair: the command done whole there instead, or both at its place and
    // there.
    const ModelStep& s = day.steps[size_t(cut)];
    const auto logged = [&](int step, const char* what) {
        const QString line = QString::number(step + 1) + QStringLiteral(". ");
        for (const QString& l : killed.log)
            if (l.startsWith(line))
                return l.contains(QLatin1String(what));
        return false;
    };
    const bool stopped = size_t(cut + 1) < day.steps.size() && day.steps[size_t(cut + 1)].kind == K::Stop;
    if (stopped && logged(cut, " left down")) {
        const int pc = day.steps[size_t(cut + 1)].pc;
        for (int i = cut + 2; i < int(day.steps.size()); ++i)
            if (day.steps[size_t(i)].kind == K::Start && day.steps[size_t(i)].pc == pc) {
                if (!logged(i, ", given again: "))
                    break;
                ModelDay twice = day;
                insertStep(twice, i + 1, s);
                ModelDay moved = twice;
                eraseStep(moved, cut);
                out.push_back(moved);
                out.push_back(twice);
                break;
            }
    }
    // A photo command ended part-way: the start-up keeps what it finished, a save as a level of its
    // own that later undos reach, and the user gives the rest again as a new command. Fair: the
    // command asking only the photos its kill left done.
    if (killed.cutLeftDone && killed.cutLeftDone->size() < s.photos.size()) {
        ModelDay narrowed = day;
        narrowed.steps[size_t(cut)].photos = *killed.cutLeftDone;
        out.push_back(narrowed);
    }
    // An import of unallocated files goes file by file: those its kill left waiting in the transfer
    // folder may go to the next PC that imports. Fair: the import asking only the files it took.
    if (s.kind == K::ImportUnalloc && killed.cutLeftDone && !killed.cutLeftDone->isEmpty()) {
        ModelDay narrowed = day;
        narrowed.steps[size_t(cut)].photos = *killed.cutLeftDone;
        out.push_back(narrowed);
    }
    return out;
}

} // namespace

QString ReachDay::text() const
{
    QString t = day.text();
    for (qsizetype p = 0; p < day.settings.size(); ++p)
        if (!day.settings[p].isEmpty())
            t += QStringLiteral("\npc%1 settings: %2").arg(QChar(char16_t(u'A' + p))).arg(QString(day.settings[p]).replace("\r\n", ", "));
    for (qsizetype p = 0; p < day.joinsAt.size(); ++p)
        if (day.joinsAt[p] > 0)
            t += QStringLiteral("\npc%1 starts at step %2").arg(QChar(char16_t(u'A' + p))).arg(day.joinsAt[p] + 1);
    for (qsizetype p = 0; p < day.leavesAt.size(); ++p)
        if (day.leavesAt[p] >= 0)
            t += QStringLiteral("\npc%1 leaves at step %2").arg(QChar(char16_t(u'A' + p))).arg(day.leavesAt[p] + 1);
    if (cutStep >= 0) {
        static const char* const how[] = { "cancelled", "disk full", "killed" };
        t += QStringLiteral("\nstep %1 %2 at %3 of its file operations")
                 .arg(cutStep + 1)
                 .arg(QLatin1String(how[int(this->how)]))
                 .arg(at, 0, 'f', 3);
    }
    return t;
}

ReachDay generateReachDay(quint32 seed)
{
    QRandomGenerator rng(seed * 2654435761u + 17);
    ReachDay r;
    const bool laptop = rng.bounded(6) == 0;
    // A laptop comes home to one PC, or to pcA among others that take its work from pcA; drawn apart, so
    // that the other days stay as their seeds made them (and the laptop days of the seeds that found
    // faults keep their one PC).
    QRandomGenerator home(seed * 104729u + 408);
    const int pcs = laptop ? 1 + int(home.bounded(3)) : 2 + int(rng.bounded(3));
    const ModelAnswers answers = rng.bounded(2) == 0 ? ModelAnswers::Yes : ModelAnswers::Defaults;
    ModelDay day = generateDay(seed, pcs, answers, 24, true, laptop, true);
    std::vector<ModelStep>& steps = day.steps;

    for (int p = 0; p < pcs; ++p) {
        QStringList lines;
        if (rng.bounded(4) == 0)
            lines << QStringLiteral("TargetResize=1") << QStringLiteral("TargetResizeMD=1")
                  << QStringLiteral("TargetResizeQ=3");
        if (rng.bounded(6) == 0)
            lines << QStringLiteral("BatchOnly=1");
        day.settings << lines.join(QStringLiteral("\r\n"));
        day.joinsAt << 0;
        day.leavesAt << -1;
    }
    const auto insertAt = [&](int i, ModelStep s) { steps.insert(steps.begin() + i, s); };
    const int last = int(steps.size()) - 1; // the closing FullRound
    if (rng.bounded(3) == 0) {
        const int p = int(rng.bounded(pcs));
        const int from = int(rng.bounded(last));
        const int to = from + 1 + int(rng.bounded(last - from));
        insertAt(to, ModelStep::on(p, K::ShareBack));
        insertAt(from, ModelStep::on(p, K::ShareAway));
    }
    // Drawn apart, so that the other draws stay as the seeds made them before the transfer folder went away.
    QRandomGenerator away(seed * 7919u + 3);
    if (away.bounded(4) == 0) {
        const int from = int(away.bounded(last));
        const int to = from + 1 + int(away.bounded(last - from));
        insertAt(qMin(to, int(steps.size()) - 1), ModelStep::on(0, K::TransferBack));
        insertAt(from, ModelStep::on(0, K::TransferAway));
    }
    if (rng.bounded(3) == 0) {
        ModelStep d = ModelStep::on(0, K::Days);
        d.days = 1 + int(rng.bounded(40));
        insertAt(int(rng.bounded(int(steps.size()) - 1)), d);
    }
    const int end = int(steps.size()) - 1;
    int late = -1;
    if (pcs >= 3 && rng.bounded(3) == 0) {
        // It starts before any family changes, since the exchange before its start passes it by.
        int firstChange = end;
        for (int i = 0; i < end; ++i)
            if (familyChange(steps[size_t(i)].kind)) {
                firstChange = i;
                break;
            }
        late = 1 + int(rng.bounded(pcs - 1));
        day.joinsAt[late] = 1 + int(rng.bounded(qMax(1, firstChange)));
        for (int i = 0; i < day.joinsAt[late]; ++i)
            if (steps[size_t(i)].pc == late && steps[size_t(i)].kind != K::LaptopSave)
                steps[size_t(i)].pc = 0;
    }
    if (pcs >= 3 && rng.bounded(3) == 0) {
        int leaving = 1 + int(rng.bounded(pcs - 1));
        if (leaving == late)
            leaving = leaving % (pcs - 1) + 1;
        if (leaving != late) {
            day.leavesAt[leaving] = qMax(day.joinsAt[leaving] + 1, 1 + int(rng.bounded(end)));
            for (int i = day.leavesAt[leaving]; i < end; ++i)
                if (steps[size_t(i)].pc == leaving && steps[size_t(i)].kind != K::LaptopSave)
                    steps[size_t(i)].pc = 0;
        }
    }
    for (ModelStep& s : steps)
        if (s.kind == K::CopyDatabase && pcs == 1)
            s.kind = K::Refresh; // no other PC's database to copy
        else if (s.kind == K::CopyDatabase && (s.fromPc == s.pc || s.fromPc >= pcs))
            s.fromPc = (s.pc + 1) % pcs;
    // Drawn apart: on some days a run of steps comes within one second, where two closes of a batch
    // file give one name and the current file may go out under its own.
    QRandomGenerator quick(seed * 6007u + 29);
    if (quick.bounded(4) == 0) {
        const int from = 1 + int(quick.bounded(end - 1));
        for (int i = from; i < qMin(end, from + 2 + int(quick.bounded(8))); ++i)
            steps[size_t(i)].sameSecond = true;
    }
    r.day = day;
    if (rng.bounded(2) == 0) {
        std::vector<int> cuttable;
        for (int i = 0; i < end; ++i) {
            const K k = steps[size_t(i)].kind;
            if (k != K::ShareAway && k != K::ShareBack && k != K::Days && k != K::CutReplay && k != K::TransferAway
                && k != K::TransferBack)
                cuttable.push_back(i);
        }
        if (!cuttable.empty()) {
            r.cutStep = cuttable[size_t(rng.bounded(int(cuttable.size())))];
            const int h = int(rng.bounded(4));
            r.how = h < 2 ? ModelStep::Cut::Kill : h == 2 ? ModelStep::Cut::DiskFull : ModelStep::Cut::Cancel;
            r.at = rng.generateDouble();
        }
    }
    // On some days a kill leaves its PC off while the others go on: the step killed, or a replay killed.
    QRandomGenerator down(seed * 104729u + 11);
    std::vector<int> kills;
    if (r.cutStep >= 0 && r.how == ModelStep::Cut::Kill)
        kills.push_back(r.cutStep);
    for (int i = 0; i < end; ++i)
        if (steps[size_t(i)].kind == K::CutReplay && steps[size_t(i)].cut == ModelStep::Cut::Kill)
            kills.push_back(i);
    if (!kills.empty() && down.bounded(2) == 0)
        leaveDownAfter(r.day, kills[size_t(down.bounded(int(kills.size())))], down);
    return r;
}

ModelResult runReachDay(const ReachDay& given)
{
    ReachDay reach = given;
    ModelResult whole = runDay(reach.day);
    if (reach.cutStep < 0 || whole.failed() || size_t(reach.cutStep) >= whole.opsPerStep.size())
        return whole;
    const int ops = whole.opsPerStep[size_t(reach.cutStep)];
    if (ops == 0)
        return whole;
    ModelDay cut = reach.day;
    ModelStep& s = cut.steps[size_t(reach.cutStep)];
    s.cutStep = true;
    s.cut = reach.how;
    s.cutAt = qMin(ops - 1, int(reach.at * ops));
    ModelResult r = runDay(cut);
    if (r.failed() || reach.how != ModelStep::Cut::Kill || r.endState == whole.endState)
        return r;
    ModelDay without = reach.day;
    eraseStep(without, reach.cutStep);
    const ModelResult skipped = runDay(without);
    QStringList unlike = unlikeBoth(r.endState, whole.endState, skipped.failed() ? whole.endState : skipped.endState);
    if (unlike.isEmpty())
        return r;
    // The day without the step runs its later steps at other times and from other files, which may change
    // what they reach. The fair sides are the step killed before its first file operation and after its
    // last, each from the same state and started again alike: a photo may end as either leaves it.
    const auto killedAt = [&](int at) {
        ModelDay d = cut;
        d.steps[size_t(reach.cutStep)].cutAt = at;
        return runDay(d);
    };
    const ModelResult before = killedAt(0), after = killedAt(ops);
    if (!before.failed() && !after.failed()) {
        unlike = unlikeBoth(r.endState, after.endState, before.endState);
        if (unlike.isEmpty())
            return r;
    }
    for (const ModelDay& d : fairerDays(reach.day, reach.cutStep, r)) {
        const ModelResult side = runDay(d);
        if (side.failed())
            continue;
        const QMap<QString, QStringList> got = byPhoto(r.endState), there = byPhoto(side.endState);
        unlike.removeIf([&](const QString& n) { return got.value(n) == there.value(n); });
        if (unlike.isEmpty())
            return r;
    }
    r.failedStep = int(cut.steps.size()) - 1;
    r.violations << QStringLiteral("the day killed at step %1 (%2) ends for %3 unlike the same day unkilled: %4")
                        .arg(reach.cutStep + 1)
                        .arg(s.text(), unlike.join(", "), difference(r.endState, whole.endState));
    if (!skipped.failed())
        r.violations << QStringLiteral("and unlike the day without that step: %1")
                            .arg(difference(r.endState, skipped.endState));
    return r;
}

} // namespace qv::test
