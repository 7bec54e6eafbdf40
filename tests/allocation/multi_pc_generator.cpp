/*
 * Builds model days, the lists of steps that several PCs and a laptop take with the same photos,
 * and prints them as text. ModelDay::plain lays out the card and empty subfolders; a test can then
 * fill in steps with the small ModelStep makers, while generateDay draws them from a seed. The
 * same arguments give the same day again, because everything random comes from one seeded
 * generator, so the order and number of draws must stay as they are. ModelDay::text numbers the
 * steps and lets each ModelStep describe itself.
 */
#include "multi_pc_world.h"

#include <QRandomGenerator>

namespace qv::test {

namespace {

// Rename and AddFamily both draw from this list by index: reordering or resizing it changes the
// days that existing seeds make.
const char* const kNewLasts[] = { "Lane", "Ford", "Wood", "Hart", "Stone" };

// A laptop save reads plainly "Save", since baseText already puts "laptop" in front of it. With no
// default case, the compiler can warn when a new kind is left out.
QString kindText(ModelStep::Kind k)
{
    switch (k) {
    case ModelStep::Kind::Save:
        return QStringLiteral("Save");
    case ModelStep::Kind::Undo:
        return QStringLiteral("Undo");
    case ModelStep::Kind::Turn:
        return QStringLiteral("Turn");
    case ModelStep::Kind::Delete:
        return QStringLiteral("Delete");
    case ModelStep::Kind::PutAside:
        return QStringLiteral("PutAside");
    case ModelStep::Kind::Rename:
        return QStringLiteral("Rename");
    case ModelStep::Kind::Export:
        return QStringLiteral("Export");
    case ModelStep::Kind::Import:
        return QStringLiteral("Import");
    case ModelStep::Kind::CutReplay:
        return QStringLiteral("CutReplay");
    case ModelStep::Kind::Refresh:
        return QStringLiteral("Refresh");
    case ModelStep::Kind::FullRound:
        return QStringLiteral("FullRound");
    case ModelStep::Kind::ExportUnalloc:
        return QStringLiteral("ExportUnalloc");
    case ModelStep::Kind::ImportUnalloc:
        return QStringLiteral("ImportUnalloc");
    case ModelStep::Kind::LaptopSave:
        return QStringLiteral("Save");
    case ModelStep::Kind::PortableImport:
        return QStringLiteral("PortableImport");
    case ModelStep::Kind::AddFamily:
        return QStringLiteral("AddFamily");
    case ModelStep::Kind::DeleteFamily:
        return QStringLiteral("DeleteFamily");
    case ModelStep::Kind::CopyDatabase:
        return QStringLiteral("CopyDatabase");
    case ModelStep::Kind::ShareAway:
        return QStringLiteral("ShareAway");
    case ModelStep::Kind::ShareBack:
        return QStringLiteral("ShareBack");
    case ModelStep::Kind::Days:
        return QStringLiteral("Days");
    case ModelStep::Kind::TransferAway:
        return QStringLiteral("TransferAway");
    case ModelStep::Kind::TransferBack:
        return QStringLiteral("TransferBack");
    case ModelStep::Kind::Stop:
        return QStringLiteral("Stop");
    case ModelStep::Kind::Start:
        return QStringLiteral("Start");
    }
    return {};
}

} // namespace

QString ModelStep::text() const
{
    // Indexed by the value of cut, so the words must keep the order of ModelStep::Cut, as must the
    // second table in baseText.
    static const char* const how[] = { "cancelled", "disk full", "killed" };
    const QString base = sameSecond ? baseText() + QStringLiteral(" in the same second") : baseText();
    // A cut tied to a named file wins over a counted one: cutAt is not printed then.
    if (cutStep && !cutAfter.isEmpty())
        return base + QStringLiteral(", killed after the file operation on %1").arg(cutAfter);
    return cutStep ? base + QStringLiteral(", %1 at file operation %2").arg(QLatin1String(how[int(cut)])).arg(cutAt)
                   : base;
}

QString ModelStep::baseText() const
{
    // The laptop is named apart because its pc is the number of PCs, one past the last PC's index.
    QString t = QStringLiteral("%1 %2").arg(
        QLatin1String(kind == Kind::LaptopSave ? "laptop" : multi_pc::kPcNames[pc]), kindText(kind));
    switch (kind) {
    case Kind::LaptopSave:
    case Kind::Save: {
        QStringList ids;
        for (int id : families)
            ids << QString::number(id);
        // The private mark joins the family numbers, so a save to families 2 and 4 with privacy
        // ends in "-> 2,4,P".
        if (privacy)
            ids << QStringLiteral("P");
        return t + u' ' + photos.join(',') + QStringLiteral(" -> ") + ids.join(',');
    }
    case Kind::Turn:
    case Kind::Delete:
    case Kind::PutAside:
        return t + u' ' + photos.join(',');
    case Kind::Rename:
        return t + QStringLiteral(" family %1 to last name %2").arg(family).arg(newLast);
    case Kind::AddFamily:
        return t + u' ' + newFirst + u' ' + newLast;
    case Kind::DeleteFamily:
        return t + QStringLiteral(" family %1").arg(family);
    case Kind::CopyDatabase:
        return t + QStringLiteral(" from %1").arg(QLatin1String(multi_pc::kPcNames[fromPc]));
    case Kind::Days:
        return t + QStringLiteral(" %1").arg(days);
    case Kind::CutReplay: {
        static const char* const how[] = { "Cancel", "DiskFull", "Kill" };
        return t + QStringLiteral(" %1 at %2").arg(QLatin1String(how[int(cut)])).arg(cutAt);
    }
    case Kind::FullRound:
        // Replaces the prefix built above: the round belongs to no single PC, and the pc of 0 set
        // by fullRound() would mislead.
        return QStringLiteral("all FullRound");
    case Kind::ImportUnalloc:
        // cutAt is drawn up to 29999 here and scaled down for the text: 12750 prints as file
        // operation 25.
        return cutImport ? t + QStringLiteral(" killed at file operation %1").arg(cutAt / 500) : t;
    default:
        return t;
    }
}

ModelStep ModelStep::save(int pc, const QStringList& photos, const QList<int>& families, bool privacy)
{
    ModelStep s = on(pc, Kind::Save, photos);
    s.families = families;
    s.privacy = privacy;
    return s;
}

ModelStep ModelStep::on(int pc, Kind kind, const QStringList& photos)
{
    ModelStep s;
    s.kind = kind;
    s.pc = pc;
    s.photos = photos;
    return s;
}

ModelStep ModelStep::rename(int pc, int family, const QString& newLast)
{
    ModelStep s = on(pc, Kind::Rename);
    s.family = family;
    s.newLast = newLast;
    return s;
}

ModelStep ModelStep::cutReplay(int pc, Cut cut, int at)
{
    ModelStep s = on(pc, Kind::CutReplay);
    s.cut = cut;
    s.cutAt = at;
    return s;
}

ModelStep ModelStep::fullRound()
{
    return on(0, Kind::FullRound);
}

ModelDay ModelDay::plain(int pcs, ModelAnswers answers)
{
    ModelDay day;
    day.pcs = pcs;
    day.answers = answers;
    // Padded to two digits, giving IMG_01.jpg to IMG_08.jpg, the names that days written by hand
    // refer to.
    for (int i = 1; i <= 8; ++i)
        day.card << QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    for (int p = 0; p < pcs; ++p)
        day.inSubfolder << QStringList();
    return day;
}

QString ModelDay::text() const
{
    QStringList out;
    out << QStringLiteral("seed %1, %2 PCs, answers %3")
               .arg(seed)
               .arg(pcs)
               .arg(answers == ModelAnswers::Yes ? "Yes" : "defaults");
    out << QStringLiteral("card: %1").arg(card.join(','));
    out << QStringLiteral("another photo on each PC: %1")
               .arg(differing.isEmpty() ? QStringLiteral("none") : differing.join(','));
    // PCs that keep nothing in the subfolder are left out of the text.
    for (qsizetype p = 0; p < inSubfolder.size(); ++p)
        if (!inSubfolder[p].isEmpty())
            out << QStringLiteral("%1 keeps in cam1/: %2").arg(QLatin1String(multi_pc::kPcNames[p]), inSubfolder[p].join(','));
    for (size_t i = 0; i < steps.size(); ++i)
        out << QStringLiteral("%1. %2").arg(i + 1).arg(steps[i].text());
    return out.join('\n');
}

// A draw added, dropped or moved anywhere below shifts all draws after it, and so turns known
// seeds into different days.
ModelDay generateDay(
    quint32 seed, int pcs, ModelAnswers answers, int stepCount, bool photoExchange, bool laptop, bool familySteps)
{
    QRandomGenerator rng(seed);
    ModelDay day = ModelDay::plain(pcs, answers);
    day.seed = seed;
    // plain() already added one empty list per PC; without this the drawn lists would land behind
    // them, at indexes past the last PC.
    day.inSubfolder.clear();
    day.laptop = laptop;
    for (const QString& name : day.card)
        if (rng.bounded(5) == 0)
            day.differing << name;
    for (int p = 0; p < pcs; ++p) {
        QStringList sub;
        for (const QString& name : day.card)
            if (rng.bounded(5) == 0)
                sub << name;
        day.inSubfolder << sub;
    }
    // Gives 1 to most different names, drawing again on a duplicate. It would never end if most
    // could exceed the card's eight photos; the callers pass 1 or 2.
    const auto photos = [&](int most) {
        QStringList out;
        const int n = 1 + int(rng.bounded(most));
        while (out.size() < n) {
            const QString name = day.card[int(rng.bounded(int(day.card.size())))];
            if (!out.contains(name))
                out << name;
        }
        return out;
    };
    using K = ModelStep::Kind;
    // Weights of the kinds, in the order of ModelStep::Kind; the photo exchange, laptop and family steps only
    // when asked for, so that the other days stay as their seeds made them.
    day.familySteps = familySteps;
    // The eleven fixed weights add up to 100, so with no option on they read as percentages. Kinds
    // past the end of this table are never drawn.
    const int weights[] = { 30, 10, 7, 4, 4, 4, 12, 12, 8, 4, 5, photoExchange ? 8 : 0, photoExchange ? 10 : 0,
        laptop ? 14 : 0, laptop ? 6 : 0, familySteps ? 5 : 0, familySteps ? 3 : 0, familySteps ? 5 : 0 };
    const int kinds = int(std::size(weights));
    int total = 0;
    for (int k = 0; k < kinds; ++k)
        total += weights[k];
    // A save may add two steps at once, so the day can pass stepCount by one, before the closing
    // steps are added.
    while (int(day.steps.size()) < stepCount) {
        ModelStep s;
        int pick = int(rng.bounded(total));
        int k = 0;
        // Walks the weights until pick falls inside one: 42 less 30 is 12, less 10 is 2, which is
        // below 7, so k is 2, a Turn. A weight of 0 is stepped over, as pick is never below it.
        while (pick >= weights[k])
            pick -= weights[k++];
        s.kind = K(k);
        s.pc = int(rng.bounded(pcs));
        switch (s.kind) {
        case K::Save: {
            s.photos = photos(2);
            const int n = 1 + int(rng.bounded(2));
            while (s.families.size() < n) {
                const int id = 1 + int(rng.bounded(4));
                if (!s.families.contains(id))
                    s.families << id;
            }
            s.privacy = rng.bounded(5) == 0;
            // The same photo sorted on another PC before the two exchange.
            if (pcs > 1 && rng.bounded(3) == 0) {
                // Stores the first PC's save; s is then altered and stored again at the end of the
                // loop as the other PC's.
                day.steps.push_back(s);
                // Lands on a different PC each time: with 3 PCs and pc 2, the draw of 0 or 1 gives
                // PC 0 or 1.
                s.pc = (s.pc + 1 + int(rng.bounded(pcs - 1))) % pcs;
                if (rng.bounded(2) == 0)
                    s.families = { s.families.first() % 4 + 1 };
            }
            break;
        }
        case K::Turn:
        case K::Delete:
        case K::PutAside:
            s.photos = photos(1);
            break;
        case K::Rename:
            s.family = 1 + int(rng.bounded(4));
            s.newLast = QLatin1String(kNewLasts[rng.bounded(int(std::size(kNewLasts)))]);
            break;
        case K::CutReplay:
            s.cut = ModelStep::Cut(rng.bounded(3));
            s.cutAt = int(rng.bounded(8));
            break;
        case K::ImportUnalloc:
            s.cutImport = rng.bounded(2) == 0;
            // Drawn even when cutImport is false, so that both outcomes use up the same number of
            // draws.
            s.cutAt = int(rng.bounded(30000));
            break;
        case K::LaptopSave:
            // The number by which IntentReference tells the laptop's work from a PC's.
            s.pc = pcs;
            s.photos = photos(2);
            s.families = { 1 + int(rng.bounded(4)) };
            break;
        case K::PortableImport:
            s.pc = 0;
            // It draws a family's name too, unused: the days the seeds make rest on that draw.
            [[fallthrough]];
        case K::AddFamily:
            // The count of steps so far grows with each pass, so no two families added in a day
            // share a first name.
            s.newFirst = QStringLiteral("Kid%1").arg(day.steps.size());
            s.newLast = QLatin1String(kNewLasts[rng.bounded(int(std::size(kNewLasts)))]);
            break;
        case K::DeleteFamily:
            // Reaches past the families 1 to 4 that saves and renames draw from.
            s.family = 1 + int(rng.bounded(6));
            break;
        case K::CopyDatabase:
            if (pcs > 1)
                s.fromPc = (s.pc + 1 + int(rng.bounded(pcs - 1))) % pcs;
            break;
        default:
            break;
        }
        day.steps.push_back(s);
    }
    // Has to come before the full round: IntentReference counts a laptop save as arrived only if a
    // portable import follows it, and the round then passes it on from pcA.
    if (laptop) {
        ModelStep home; // the laptop's work comes home before the day ends
        home.kind = K::PortableImport;
        day.steps.push_back(home);
    }
    // IntentReference judges what each PC holds on the footing that a full round has carried the
    // work across, so a generated day ends with one.
    ModelStep round;
    round.kind = K::FullRound;
    day.steps.push_back(round);
    return day;
}

} // namespace qv::test
