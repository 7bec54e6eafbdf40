#include "multi_pc_intent.h"
#include "multi_pc_model.h"
#include "multi_pc_reach.h"
#include "multi_pc_world.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using K = ModelStep::Kind;
using Cut = ModelStep::Cut;
constexpr int A = 0, B = 1;
const QString p01 = QStringLiteral("IMG_01.jpg"), p02 = QStringLiteral("IMG_02.jpg"),
              p03 = QStringLiteral("IMG_03.jpg"), p04 = QStringLiteral("IMG_04.jpg"),
              p05 = QStringLiteral("IMG_05.jpg");

ModelStep addFamily(int pc, const QString& first, const QString& last)
{
    ModelStep s = ModelStep::on(pc, K::AddFamily);
    s.newFirst = first;
    s.newLast = last;
    return s;
}

// One PC holding one photo in photos/, judged against the reference.
IntentReference::Judged holding(
    int pc, const QString& photo, const QSet<QString>& known, const QSet<QString>& marks, int turns = -1)
{
    IntentReference::Judged j;
    j.pc = pc;
    j.pcName = QStringLiteral("pc%1").arg(pc);
    j.knownIdentities = known;
    j.held[photo] << IntentReference::Held { QStringLiteral("photos/") + photo, false, marks, turns };
    j.heldAtStart << photo;
    return j;
}

ModelStep deleteFamily(int pc, int family)
{
    ModelStep s = ModelStep::on(pc, K::DeleteFamily);
    s.family = family;
    return s;
}

// The step killed just after its file operation on a path ending so.
ModelStep killedAfter(ModelStep s, const QString& pathEnd)
{
    s.cutStep = true;
    s.cut = Cut::Kill;
    s.cutAfter = pathEnd;
    return s;
}

// The step with the disk full from its file operation at on.
ModelStep starved(ModelStep s, int at)
{
    s.cutStep = true;
    s.cut = Cut::DiskFull;
    s.cutAt = at;
    return s;
}

ModelDay leaving(ModelDay d, int pc, int at)
{
    while (d.leavesAt.size() <= pc)
        d.leavesAt << -1;
    d.leavesAt[pc] = at;
    return d;
}

ModelDay threePcs(const std::vector<ModelStep>& steps)
{
    ModelDay d = ModelDay::plain(3);
    d.inSubfolder[2] = QStringList { QStringLiteral("IMG_02.jpg") };
    d.steps = steps;
    return d;
}

ModelDay withDiffering(ModelDay d, const QStringList& differing)
{
    d.differing = differing;
    return d;
}

ModelDay day(const std::vector<ModelStep>& steps, ModelAnswers answers = ModelAnswers::Yes)
{
    ModelDay d = ModelDay::plain(2, answers);
    d.steps = steps;
    return d;
}

// Days that each catch one fault of the replay by what the users asked for, where every PC could
// otherwise end consistent and alike.
TEST(MultiPcIntent, DaysThatCatchWhatConsistencyMisses)
{
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "an undo's replay takes back only what that PC's save did here",
            day({ ModelStep::save(B, { p03 }, { 2 }), ModelStep::save(A, { p03 }, { 2 }), ModelStep::fullRound(),
                ModelStep::on(A, K::Undo), ModelStep::fullRound() }) },
        { "a save's replay with its second copy failing keeps nothing of it",
            day({ ModelStep::save(A, { p03 }, { 1, 2 }), ModelStep::on(A, K::Export),
                ModelStep::cutReplay(B, Cut::DiskFull, 3), ModelStep::fullRound() }) },
        { "two PCs each add a family of one name: the photos go to the child the save chose",
            day({ addFamily(A, QStringLiteral("Kid"), QStringLiteral("Lane")),
                    addFamily(B, QStringLiteral("Kid"), QStringLiteral("Lane")), ModelStep::save(A, { p01 }, { 5 }),
                    ModelStep::fullRound() },
                ModelAnswers::Defaults) },
        { "a photo an import keeps under a free name is in its record before its move, a kill between them "
          "notwithstanding",
            withDiffering(day({ ModelStep::on(B, K::ExportUnalloc),
                              killedAfter(ModelStep::on(A, K::ImportUnalloc), QStringLiteral("Unallocated/IMG_03.jpg")),
                              ModelStep::save(B, { p03 }, { 1 }), ModelStep::fullRound() }),
                { p03 }) },
        { "a put aside whose folder a full disk keeps from being made is done on no PC (sweep seed 40255)",
            day({ ModelStep::save(B, { QStringLiteral("IMG_07.jpg") }, { 4, 2 }),
                    addFamily(A, QStringLiteral("Kid6"), QStringLiteral("Lane")),
                    starved(ModelStep::on(B, K::PutAside, { p02 }), 2), ModelStep::fullRound() },
                ModelAnswers::Defaults) },
        { "another camera's photo put aside on a resizing PC from the free name an import gave it is that photo "
          "(sweep seed 40127)",
            [] {
                ModelDay d = withDiffering(day({ ModelStep::on(B, K::ExportUnalloc),
                                               ModelStep::on(B, K::PutAside, { p01 }),
                                               ModelStep::on(A, K::ImportUnalloc), ModelStep::fullRound() }),
                    { p01 });
                d.settings = QStringList { QStringLiteral("TargetResize=1\r\nTargetResizeMD=1\r\nTargetResizeQ=3"),
                    QStringLiteral("BatchOnly=1") };
                d.inSubfolder[1] = QStringList { p01 };
                return d;
            }() },
    };
    for (const auto& c : cases) {
        const ModelResult r = runDay(c.day);
        EXPECT_FALSE(r.failed()) << c.what << "\n"
                                 << c.day.text().toStdString() << "\n--- run ---\n"
                                 << r.report().toStdString();
    }
}

// Days on which the model found faults, the shortest that still showed each.
TEST(MultiPcIntent, DaysThatFoundFaults)
{
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "a photo put aside here does not come back with the other PC's unallocated photos",
            day({ ModelStep::on(B, K::PutAside, { p02 }), ModelStep::on(A, K::ExportUnalloc),
                ModelStep::on(B, K::ImportUnalloc), ModelStep::fullRound() }) },
        { "nor one the other PC put aside after exporting it unallocated (reach seed 316)",
            withDiffering(day({ ModelStep::on(B, K::ExportUnalloc), ModelStep::on(B, K::PutAside, { p02 }),
                              ModelStep::on(B, K::Export), ModelStep::on(A, K::Import),
                              ModelStep::on(A, K::ImportUnalloc), ModelStep::fullRound() }),
                { p02 }) },
        { "nor a photo deleted here",
            day({ ModelStep::on(B, K::Delete, { p02 }), ModelStep::on(A, K::ExportUnalloc),
                ModelStep::on(B, K::ImportUnalloc), ModelStep::fullRound() }) },
        { "a photo kept under a free name by an import, saved and undone by the other PC, loses its copy here",
            withDiffering(day({ ModelStep::on(B, K::ExportUnalloc), ModelStep::on(A, K::ImportUnalloc),
                              ModelStep::save(B, { p03 }, { 1 }), ModelStep::fullRound(), ModelStep::on(B, K::Undo),
                              ModelStep::fullRound() }),
                { p03 }) },
        { "three PCs renaming one family two ways end with the folder the families give it",
            threePcs({ ModelStep::rename(2, 2, QStringLiteral("Lane")), ModelStep::rename(B, 2, QStringLiteral("Wood")),
                ModelStep::save(A, { p02 }, { 2 }), ModelStep::fullRound() }) },
        { "a family deleted here does not come back with a database the other PC exported before the delete",
            day({ ModelStep::rename(B, 2, QStringLiteral("Lane")), ModelStep::save(A, { p05, p04 }, { 4, 3 }),
                deleteFamily(A, 4), ModelStep::fullRound() }) },
        { "an undo refused on a full disk leaves its save filed everywhere (reach seeds 1159, 1606, 2959)",
            day({ ModelStep::save(A, { p05, p02 }, { 2, 4 }), starved(ModelStep::on(A, K::Undo), 1),
                ModelStep::fullRound() }) },
        { "an undo its PC never exported before it left takes nothing back elsewhere (reach seed 4729)",
            leaving(threePcs({ ModelStep::save(2, { p04 }, { 2 }), ModelStep::fullRound(), ModelStep::on(2, K::Undo),
                        ModelStep::fullRound() }),
                2, 3) },
        { "an undo leaves a filing another PC made alike on every PC, that PC gone since (reach seeds 867, 3206)",
            leaving(threePcs({ ModelStep::save(A, { p01 }, { 2 }), ModelStep::save(2, { p01 }, { 2 }),
                        ModelStep::fullRound(), ModelStep::on(A, K::Undo), ModelStep::fullRound() }),
                2, 3) },
        { "a like filing the laptop brings home after the undo stays (sweep seed 6692)",
            [] {
                ModelDay d = ModelDay::plain(1);
                d.laptop = true;
                d.settings = QStringList { QStringLiteral("BatchOnly=1") };
                ModelStep laptopSave = ModelStep::save(1, { p02 }, { 1 });
                laptopSave.kind = K::LaptopSave;
                d.steps = { ModelStep::save(A, { p02 }, { 1 }), laptopSave, ModelStep::fullRound(),
                    ModelStep::on(A, K::Undo), ModelStep::on(A, K::PortableImport), ModelStep::fullRound() };
                return d;
            }() },
        { "photos filed on two PCs to families deleted since are alike, whether or not their tags keep the gone "
          "IDs (reach seed 60873)",
            threePcs({ deleteFamily(A, 3), ModelStep::save(B, { p01 }, { 4 }), ModelStep::on(A, K::Stop),
                deleteFamily(2, 4), ModelStep::fullRound(), ModelStep::on(A, K::Start),
                ModelStep::save(2, { p01 }, { 3, 4 }), ModelStep::fullRound(), ModelStep::on(B, K::Undo),
                ModelStep::fullRound() }) },
        { "a photo the PCs were told they hold apart stays so while the laptop's save of it waits away (reach "
          "seed 80533)",
            [] {
                ModelDay d = ModelDay::plain(2);
                d.laptop = true;
                ModelStep laptopSave = ModelStep::save(2, { p03 }, { 2 });
                laptopSave.kind = K::LaptopSave;
                d.steps = { ModelStep::save(A, { p03 }, { 4, 2 }), ModelStep::save(B, { p03 }, { 4, 2 }),
                    ModelStep::fullRound(), ModelStep::on(A, K::Undo), ModelStep::fullRound(), laptopSave,
                    ModelStep::fullRound() };
                return d;
            }() },
        { "a save to two families the PC's database names otherwise is filed to the same children here, the PC "
          "keeping no folders (reach seed 4159)",
            [] {
                ModelDay d = ModelDay::plain(3, ModelAnswers::Defaults);
                const QString resized = QStringLiteral("TargetResize=1\r\nTargetResizeMD=1\r\nTargetResizeQ=3");
                d.settings = QStringList { resized, resized + QStringLiteral("\r\nBatchOnly=1"),
                    QStringLiteral("BatchOnly=1") };
                d.steps = { ModelStep::rename(2, 2, QStringLiteral("Hart")),
                    addFamily(A, QStringLiteral("Kid7"), QStringLiteral("Ford")), ModelStep::save(2, { p02, p04 }, { 2, 4 }),
                    ModelStep::on(A, K::ExportUnalloc), ModelStep::rename(A, 4, QStringLiteral("Wood")),
                    ModelStep::on(B, K::Export), ModelStep::on(2, K::Export), ModelStep::fullRound() };
                return d;
            }() },
        { "an undo leaves a filing the other PC made of the photo as it was before this PC turned it (reach seed "
          "406878)",
            day({ ModelStep::on(B, K::Turn, { p04 }), ModelStep::save(B, { p04 }, { 3, 4 }),
                ModelStep::save(A, { p04 }, { 4 }), ModelStep::fullRound(), ModelStep::on(B, K::Undo),
                ModelStep::fullRound() }) },
        { "an undo with the target folder away takes its save back where the copy stays for the other PC's like "
          "save (seed 790164)",
            day({ ModelStep::save(B, { p02 }, { 4 }), ModelStep::save(A, { p02 }, { 4 }), ModelStep::fullRound(),
                ModelStep::on(B, K::ShareAway), ModelStep::on(A, K::Undo), ModelStep::on(B, K::Undo),
                ModelStep::on(B, K::ShareBack), ModelStep::fullRound() }) },
        { "and, refused there as a copy must go, leaves it filed everywhere",
            day({ ModelStep::save(B, { p02 }, { 4 }), ModelStep::fullRound(), ModelStep::on(B, K::ShareAway),
                ModelStep::on(B, K::Undo), ModelStep::on(B, K::ShareBack), ModelStep::fullRound() }) },
        { "a family of one name added on each PC is two children: the PC whose family goes is asked first",
            day({ addFamily(A, QStringLiteral("Kid"), QStringLiteral("Lane")),
                addFamily(B, QStringLiteral("Kid"), QStringLiteral("Lane")), ModelStep::save(A, { p01 }, { 5 }),
                ModelStep::save(B, { p04 }, { 5 }), ModelStep::fullRound() }) },
    };
    for (const auto& c : cases) {
        const ModelResult r = runDay(c.day);
        EXPECT_FALSE(r.failed()) << c.what << "\n"
                                 << c.day.text().toStdString() << "\n--- run ---\n"
                                 << r.report().toStdString();
    }
}

// A quarter turn on one PC is asked of every PC: each photo shows the turns asked of it after a full
// round, or a box named it.
TEST(MultiPcIntent, TurnsMeetTheExchange)
{
    const auto turn = [](int pc, const QString& photo) { return ModelStep::on(pc, K::Turn, { photo }); };
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "a turn stays through the save and undo of its photo, and goes with it put aside on the other PC",
            day({ turn(A, p02), turn(A, p05), ModelStep::save(B, { p02 }, { 1 }), ModelStep::fullRound(),
                ModelStep::on(B, K::Undo), ModelStep::on(B, K::PutAside, { p05 }), ModelStep::fullRound() }) },
        { "a turn killed as the photo is written is made whole or not at all",
            day({ killedAfter(turn(B, p03), p03), ModelStep::fullRound() }) },
        { "both PCs turn one photo, one of them saving it after: a box names it where the turns meet",
            day({ turn(A, p01), ModelStep::save(A, { p01 }, { 2 }), turn(B, p01), turn(B, p03), turn(A, p03),
                ModelStep::fullRound() }) },
        { "a turn a box named where the photo lies in another folder asks nothing there once another PC saves it",
            leaving(threePcs({ turn(2, p02), ModelStep::fullRound(), ModelStep::save(A, { p02 }, { 1 }),
                        ModelStep::fullRound() }),
                2, 3) },
        { "a PC's own photo it turned and exported unallocated comes to the other PC turned, though that PC left "
          "before its batchfile did (sweep seed 620133)",
            leaving(withDiffering(day({ turn(B, p02), ModelStep::on(B, K::ExportUnalloc),
                                        ModelStep::on(A, K::ImportUnalloc), ModelStep::fullRound() }),
                        { p02 }),
                B, 2) },
        { "the laptop's save waits out an import with the target folder away while pcA turns the photo: a box "
          "names it where the save meets the turn (reach seed 602217)",
            [&] {
                ModelDay d = ModelDay::plain(1);
                d.laptop = true;
                ModelStep laptopSave = ModelStep::save(1, { p02 }, { 2 });
                laptopSave.kind = K::LaptopSave;
                d.steps = { laptopSave, ModelStep::on(A, K::ShareAway), ModelStep::on(A, K::PortableImport),
                    turn(A, p02), ModelStep::fullRound(), ModelStep::save(A, { p03 }, { 1 }), ModelStep::fullRound() };
                return d;
            }() },
    };
    for (const auto& c : cases) {
        const ModelResult r = runDay(c.day);
        EXPECT_FALSE(r.failed()) << c.what << "\n"
                                 << c.day.text().toStdString() << "\n--- run ---\n"
                                 << r.report().toStdString();
    }
}

// A photo two PCs worked on may be listed for the users only where each PC worked on it before the
// other's work reached it; a box of the round must name it, and the days hold only so.
TEST(MultiPcIntent, APhotoIsListedOnlyWhereThePcsWorkedOnItApart)
{
    ModelStep laptopSave = ModelStep::save(1, { p05 }, { 2 });
    laptopSave.kind = K::LaptopSave;
    ModelDay withLaptop = ModelDay::plain(1);
    withLaptop.laptop = true;
    withLaptop.steps = { ModelStep::save(A, { p05 }, { 1 }), ModelStep::fullRound(), laptopSave,
        ModelStep::fullRound(), ModelStep::on(A, K::PortableImport), ModelStep::fullRound() };
    ModelDay joinedLate = day({ ModelStep::save(A, { p05 }, { 1 }), ModelStep::fullRound(),
        ModelStep::save(B, { p05 }, { 2 }), ModelStep::fullRound() });
    joinedLate.joinsAt = { 0, 2 };
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "the laptop's save, the photo filed otherwise at home a round before", withLaptop },
        { "a PC that joined after the other filed the photo files it otherwise", joinedLate },
        { "PCs left apart by their saves of one round stay apart after one PC undoes its save (seed 178)",
            day({ ModelStep::save(A, { p03 }, { 1 }), ModelStep::save(B, { p03 }, { 2 }), ModelStep::fullRound(),
                ModelStep::on(B, K::Undo), ModelStep::fullRound() }) },
    };
    for (const auto& c : cases) {
        const ModelResult r = runDay(c.day);
        EXPECT_FALSE(r.failed()) << c.what << "\n"
                                 << c.day.text().toStdString() << "\n--- run ---\n"
                                 << r.report().toStdString();
    }
    // A PC whose replay named the photo as filed otherwise there files it anew a round later (reach seed 51479).
    const ReachDay namedThere = generateReachDay(51479);
    const ModelResult r = runReachDay(namedThere);
    EXPECT_FALSE(r.failed()) << namedThere.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

// Reach seed 404792, in short: pcB sends IMG_05 unallocated, then files it to a family pcA deleted; pcA's
// replay cannot file it (nor is it there yet) and its box names it. The photo comes to pcA afterwards as
// pcB sent it, unfiled: the users were told, so it is asked nothing until they file it.
TEST(MultiPcIntent, APhotoABoxNamedBeforeItCameStartsUnfiled)
{
    ModelDay d = withDiffering(day({ ModelStep::on(B, K::ExportUnalloc), ModelStep::save(B, { p05 }, { 1, 3 }),
                                   deleteFamily(A, 1), ModelStep::fullRound(), ModelStep::on(A, K::ImportUnalloc),
                                   ModelStep::fullRound() }),
        { p05 });
    d.inSubfolder[B] = QStringList { p05 };
    const ModelResult r = runDay(d);
    EXPECT_FALSE(r.failed()) << d.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

// A save the user cancelled in a box of its full disk (reach seed 20030), or that a box says stopped
// at a photo (reach seed 50786), asks nothing of the photos it left listed after that one.
TEST(MultiPcIntent, ASaveStoppedInABoxAsksNothingOfThePhotosAfter)
{
    for (const quint32 seed : { 20030u, 50786u }) {
        const ReachDay day = generateReachDay(seed);
        const ModelResult r = runReachDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
    }
}

// Reach seed 4270, shrunk: pcA and its laptop both file IMG_05 to family 4; the laptop's save meets
// pcA's filing at home ("sorted on this computer too"), so pcA's undo of its own save leaves family 4
// to the laptop's save on every PC and takes back family 2. The several-PC form is seed 867.
TEST(MultiPcIntent, AnUndoHereLeavesALikeFilingTheLaptopMadeOfItsPhoto)
{
    ModelDay d = ModelDay::plain(1);
    d.laptop = true;
    ModelStep laptopSave = ModelStep::save(1, { p05 }, { 4 });
    laptopSave.kind = K::LaptopSave;
    d.steps = { ModelStep::save(A, { p05 }, { 4, 2 }), laptopSave, ModelStep::on(A, K::PortableImport),
        ModelStep::fullRound(), ModelStep::on(A, K::Undo), ModelStep::fullRound() };
    const ModelResult r = runDay(d);
    EXPECT_FALSE(r.failed()) << d.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
}

// The laptop's work reaches pcA through Import From Portable Copy, and every other PC from pcA, which passes
// the laptop's batch files on once it replayed them: after the next full round each PC holds the laptop's
// filings as the laptop made them, whether pcA replayed them at the import or only at a later Refresh.
TEST(MultiPcIntent, TheLaptopsWorkReachesEveryPc)
{
    const auto withLaptop = [](int pcs, std::vector<ModelStep> steps) {
        ModelDay d = ModelDay::plain(pcs);
        d.laptop = true;
        ModelStep one = ModelStep::save(pcs, { p01, p02 }, { 1 }), other = ModelStep::save(pcs, { p04 }, { 3 }, true);
        one.kind = other.kind = K::LaptopSave;
        steps.insert(steps.begin(), { one, other });
        d.steps = steps;
        return d;
    };
    const struct {
        const char* what;
        ModelDay day;
    } cases[] = {
        { "two PCs", withLaptop(2, { ModelStep::on(A, K::PortableImport), ModelStep::fullRound() }) },
        { "three PCs, one of them sorting meanwhile",
            withLaptop(3,
                { ModelStep::save(2, { p05 }, { 2 }), ModelStep::on(A, K::PortableImport), ModelStep::fullRound() }) },
        { "pcB importing right after the portable copy's import",
            withLaptop(2, { ModelStep::on(A, K::PortableImport), ModelStep::on(B, K::Import), ModelStep::fullRound() }) },
        { "pcA's target folder away at the import, replayed at a Refresh",
            withLaptop(3,
                { ModelStep::on(A, K::ShareAway), ModelStep::on(A, K::PortableImport), ModelStep::on(A, K::ShareBack),
                    ModelStep::on(A, K::Refresh), ModelStep::fullRound() }) },
    };
    for (const auto& c : cases) {
        const ModelResult r = runDay(c.day);
        EXPECT_FALSE(r.failed()) << c.what << "\n"
                                 << c.day.text().toStdString() << "\n--- run ---\n"
                                 << r.report().toStdString();
        // Each PC but pcA replayed the laptop's file.
        for (int p = 1; p < c.day.pcs; ++p)
            EXPECT_FALSE(r.log.filter(QStringLiteral("box on %1: Found batchfile from:  laptop")
                                          .arg(QLatin1String(multi_pc::kPcNames[p])))
                             .isEmpty())
                << c.what << ": " << multi_pc::kPcNames[p] << "\n"
                << r.report().toStdString();
    }
}

// A box excuses a photo only by a name the photo has: a stem alone, or a longer name, is another photo.
TEST(MultiPcIntent, ABoxNamesAPhotoByItsRealName)
{
    const struct {
        const char* text;
        bool names;
    } cases[] = {
        { "IMG_03.jpg: the batchfile files it to Cara Moss", true },
        { "/tmp/x/pcB/photos/IMG_03(#2#).jpg", true },
        { "IMG_03.jpg is now IMG_03 (2).jpg", true },
        { "cam1\\IMG_03(#1#P#).JPG", true },
        { "IMG_030.jpg: the batchfile files it to Anna Adams", false },
        { "Nothing was saved: IMG_03 could not be read", false },
        { "XIMG_03.jpg", false },
        { "IMG_03.jpgx", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(multi_pc::namesPhoto(QString::fromUtf8(c.text), p03), c.names) << c.text;
}

// The reference alone, judged after each round: a PC holding IMG_08 as asked when a box of its round named
// the photo, and later the undo of one of two like saves. Where the replay may have left that save undone
// here (its run cut by a full disk here, or the photo turned on one PC before the other's save came to it)
// the PC may hold the filing or not; elsewhere the other save still asks it.
TEST(MultiPcIntent, AnUndoAfterABoxMayShowALikeSaveNeverHeldHere)
{
    const QString photo = QStringLiteral("IMG_08.jpg");
    const QSet<QString> families { QStringLiteral("anna"), QStringLiteral("cara") };
    const auto judged = [&](int pc, const QSet<QString>& marks) { return holding(pc, photo, families, marks); };
    const auto named = [](const QString&) { return true; };
    const auto unnamed = [](const QString&) { return false; };
    enum class Apart { No, CutHere, TurnedFirst };
    const struct {
        const char* what;
        Apart apart;
        bool unfiledHolds;
        int otherSaves = 4; // the step of the other PC's like save
    } cases[] = {
        { "the replay here cut by a full disk", Apart::CutHere, true },
        { "the photo turned here before the other save came", Apart::TurnedFirst, true },
        { "the photo turned and saved here before the other save", Apart::TurnedFirst, true, 7 },
        { "two like saves and nothing more: the other save holds the filing", Apart::No, false },
    };
    constexpr int Other = 0, Undoing = 1, Here = 2;
    for (const auto& c : cases) {
        for (const bool unfiled : { false, true }) {
            IntentReference ref(3);
            if (c.otherSaves < 5)
                ref.saved(Other, c.otherSaves, { photo }, families);
            if (c.apart == Apart::TurnedFirst)
                ref.touched(Undoing, 5, { photo });
            ref.saved(Undoing, 6, { photo }, families);
            if (c.otherSaves > 6)
                ref.saved(Other, c.otherSaves, { photo }, families);
            if (c.apart == Apart::CutHere)
                ref.replayCut(Here);
            const int judgedPc = c.apart == Apart::TurnedFirst ? Undoing : Here;
            EXPECT_TRUE(ref.judge(judged(judgedPc, families), named).isEmpty()) << c.what;
            ref.roundEnded(16);
            ref.undone(Undoing, 20);
            const QStringList faults = ref.judge(judged(judgedPc, unfiled ? QSet<QString>() : families), unnamed);
            EXPECT_EQ(faults.isEmpty(), !unfiled || c.unfiledHolds)
                << c.what << (unfiled ? ", unfiled" : ", filed") << ": " << faults.join(u'\n').toStdString();
        }
    }
}

// Another photo of its name met by the other PC's like save on one PC only: on the others that save was
// held, and the undo leaves its filing there; where the photo lies otherwise on every PC it does not.
TEST(MultiPcIntent, AnUndoKeepsALikeSaveHeldWhereNoOtherPhotoOfItsNameWasMet)
{
    const QString photo = QStringLiteral("IMG_04.jpg");
    const QSet<QString> cara { QStringLiteral("cara") };
    const auto judged = [&](int pc, const QSet<QString>& marks) { return holding(pc, photo, cara, marks); };
    const auto named = [](const QString&) { return true; };
    const auto unnamed = [](const QString&) { return false; };
    constexpr int Met = 0, Undoing = 1, Other = 2;
    const struct {
        const char* what;
        int metOn; // the PC whose box met another photo of its name, -1: it lies otherwise on every PC
        bool keptHolds, unfiledHolds;
    } cases[] = {
        { "another photo met on a third PC", Met, true, false },
        { "the photo kept otherwise on some PC", -1, false, true },
    };
    for (const auto& c : cases)
        for (const bool kept : { true, false }) {
            IntentReference ref(3);
            ref.touched(Undoing, 2, { photo });
            ref.saved(Other, 4, { photo }, cara);
            ref.saved(Undoing, 5, { photo }, cara);
            ref.placedOtherwise(photo, c.metOn);
            EXPECT_TRUE(ref.judge(judged(Met, cara), named).isEmpty()) << c.what;
            EXPECT_TRUE(ref.judge(judged(Undoing, cara), named).isEmpty()) << c.what;
            ref.roundEnded(7);
            ref.undone(Undoing, 14);
            const QStringList faults = ref.judge(judged(Undoing, kept ? cara : QSet<QString>()), unnamed);
            EXPECT_EQ(faults.isEmpty(), kept ? c.keptHolds : c.unfiledHolds)
                << c.what << (kept ? ", kept" : ", unfiled") << ": " << faults.join(u'\n').toStdString();
            // Where the other save never came to the photo, the undo takes it back, as the box there said.
            EXPECT_TRUE(ref.judge(judged(Met, {}), unnamed).isEmpty()) << c.what;
            EXPECT_TRUE(ref.apart(photo)) << c.what;
        }
}

// A box named the other PC's like save not filed here, for a family unknown here: the undo of this PC's
// save takes the filing back here, while the PCs that filed the other save keep it (reach seed 1025981).
TEST(MultiPcIntent, AnUndoTakesBackWhatALikeSaveForAFamilyUnknownHereNeverFiled)
{
    const QString photo = QStringLiteral("IMG_07.jpg");
    const QSet<QString> cara { QStringLiteral("cara") }, both { QStringLiteral("ben"), QStringLiteral("cara") };
    const auto named = [](const QString&) { return true; };
    const auto unnamed = [](const QString&) { return false; };
    constexpr int Undoing = 0, Lacking = 1, Other = 2;
    IntentReference ref(3);
    ref.saved(Other, 4, { photo }, both);
    ref.saved(Undoing, 5, { photo }, cara);
    EXPECT_TRUE(ref.judge(holding(Lacking, photo, cara, cara), named).isEmpty());
    ref.roundEnded(7);
    ref.undone(Undoing, 14);
    const QStringList faults = ref.judge(holding(Lacking, photo, cara, {}), unnamed);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(ref.apart(photo));
    EXPECT_TRUE(ref.judge(holding(Undoing, photo, both, both), unnamed).isEmpty());
}

// The laptop's save comes to pcA in the round pcA replays it, though the import that took it came a round
// before: a turn at home before that save makes the photo another for the replay, which names it.
TEST(MultiPcIntent, TheLaptopsWorkComesInTheRoundPcaReplaysIt)
{
    const QString photo = QStringLiteral("IMG_01.jpg");
    IntentReference::Judged j;
    j.pc = A;
    j.pcName = QStringLiteral("pcA");
    j.knownIdentities = { QStringLiteral("cara") };
    j.held[photo] << IntentReference::Held { QStringLiteral("photos/cam1/") + photo, false, {}, 1 };
    j.heldAtStart << photo;
    const auto named = [](const QString&) { return true; };
    IntentReference ref(1);
    ref.touched(A, 10, { photo });
    ref.saved(1, 13, { photo }, { QStringLiteral("cara") });
    EXPECT_TRUE(ref.judge(j, named).isEmpty()); // the laptop's work is not home yet
    ref.roundEnded(24);
    ref.portableImported(21, 25);
    EXPECT_TRUE(ref.judge(j, named).isEmpty());
}

// A box on pcA names the laptop's photo in a round its replay was cut, before the laptop's save of it came
// home: the box could not tell of that save, which is asked in full once pcA replays it.
TEST(MultiPcIntent, ABoxBeforeTheLaptopsSaveCameNamesNothingOfIt)
{
    const QString photo = IntentReference::photoKey(p02, 1);
    const QString dan = QStringLiteral("dan");
    const auto judged = [&](const QSet<QString>& marks) {
        IntentReference::Judged j;
        j.pc = A;
        j.pcName = QStringLiteral("pcA");
        j.knownIdentities = { dan };
        j.held[photo] << IntentReference::Held { QStringLiteral("photos/IMG_02 (2).jpg"), false, marks, -1 };
        j.heldAtStart << photo;
        return j;
    };
    const auto named = [](const QString&) { return true; };
    const auto unnamed = [](const QString&) { return false; };
    for (const bool filed : { true, false }) {
        IntentReference ref(1);
        ref.saved(1, 8, { photo }, { dan });
        ref.replayCut(A);
        EXPECT_TRUE(ref.judge(judged({}), named).isEmpty()); // the laptop's work is not home yet
        ref.roundEnded(25);
        ref.portableImported(26, 26);
        const QStringList faults = ref.judge(judged(filed ? QSet<QString> { dan } : QSet<QString>()), unnamed);
        EXPECT_EQ(faults.isEmpty(), filed) << (filed ? "filed: " : "unfiled: ") << faults.join(u'\n').toStdString();
    }
}

// The reference alone: a box names a photo a PC holds as asked, after an earlier box of another round named
// it held otherwise there (the other PC's turn never came to it). The later box changes neither how the
// photo stood turned then (reach seed 715390) nor that the other PC's turns never came to it, judged on the
// PC that turned it (reach seed 715544).
TEST(MultiPcIntent, ABoxFindingAPhotoAsAskedKeepsHowItStoodBefore)
{
    const QString photo = QStringLiteral("IMG_04.jpg");
    const QString anna = QStringLiteral("anna");
    const auto judged
        = [&](int pc, const QSet<QString>& marks, int turns) { return holding(pc, photo, { anna }, marks, turns); };
    const auto named = [](const QString&) { return true; };
    const auto unnamed = [](const QString&) { return false; };
    const auto text = [](const QStringList& faults) { return faults.join(u'\n').toStdString(); };

    // pcB's turn meets pcA's save of the photo: pcA keeps it unturned; pcB's like save then meets another
    // photo there. Later turns are still asked of it.
    for (const bool turnedAfter : { false, true }) {
        for (const int shows : { 0, 1 }) {
            IntentReference ref(2);
            ref.touched(B, 1, { photo });
            ref.saved(A, 2, { photo }, { anna });
            EXPECT_TRUE(ref.judge(judged(A, { anna }, 0), named).isEmpty());
            ref.roundEnded(5);
            ref.saved(B, 6, { photo }, { anna });
            ref.placedOtherwise(photo);
            EXPECT_TRUE(ref.judge(judged(A, { anna }, 0), named).isEmpty());
            ref.roundEnded(10);
            if (turnedAfter)
                ref.touched(A, 11, { photo });
            const QStringList faults = ref.judge(judged(A, { anna }, shows), unnamed);
            EXPECT_EQ(faults.isEmpty(), shows == (turnedAfter ? 1 : 0))
                << (turnedAfter ? "turned after, " : "") << "shows " << shows << ": " << text(faults);
        }
    }

    // pcB turns its photo twice, pcC saves its own unturned one; pcC then undoes and turns its photo, which
    // meets another photo on pcB: the box there names it.
    constexpr int C = 2;
    IntentReference ref(3);
    ref.touched(B, 1, { photo });
    ref.touched(B, 2, { photo });
    ref.saved(C, 3, { photo }, { anna });
    EXPECT_TRUE(ref.judge(judged(C, { anna }, 0), named).isEmpty());
    EXPECT_TRUE(ref.judge(judged(B, {}, 2), named).isEmpty());
    ref.roundEnded(5);
    ref.undone(C, 6);
    ref.touched(C, 7, { photo });
    EXPECT_TRUE(ref.judge(judged(C, {}, 1), named).isEmpty());
    const QStringList faults = ref.judge(judged(B, {}, 2), named);
    EXPECT_TRUE(faults.isEmpty()) << text(faults);
}

// Seeds that broke a rule while the reference was built, kept as they are.
TEST(MultiPcIntent, SeedsThatFailedWhileBuilding)
{
    const struct {
        quint32 seed;
        int pcs;
        bool photos;
    } seeds[] = {
        { 106, 2, true }, // a delete replayed on a photo an import kept under a free name, judged at the old name
        { 27, 3, false }, // three PCs renaming one family two ways
        { 107, 2, true }, // a family renamed in the database Import unallocated files took, its folder not
        { 141, 2, true }, // a photo filed by its PC after it sent it, come in after that save's replay: unnamed
        { 128, 2, true }, // another camera's photo of a name saved here: the model noted the photo of the top
    };
    for (const auto& s : seeds) {
        const ModelDay day = generateDay(s.seed, s.pcs, ModelAnswers::Yes, 24, s.photos);
        const ModelResult r = runDay(day);
        EXPECT_FALSE(r.failed()) << day.text().toStdString() << "\n--- run ---\n" << r.report().toStdString();
    }
}

} // namespace
} // namespace qv::test
