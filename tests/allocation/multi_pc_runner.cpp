#include "multi_pc_world.h"

#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "exif_jpeg.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "storage/families/database.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>

namespace qv::test::multi_pc {

namespace {

const QString kPrivacy = QStringLiteral("Not for the web");
struct ModelFamily {
    int id;
    const char *first, *last;
};
const ModelFamily kFamilies[]
    = { { 1, "Anna", "Adams" }, { 2, "Ben", "Brook" }, { 3, "Cara", "Moss" }, { 4, "Dan", "Dale" } };

QByteArray cameraJpeg(const QByteArray& taken, int seed)
{
    QImage picture(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb((seed * 37 + x * 8) % 256, (seed * 91 + y * 16) % 256, x < 16 ? 40 : 220));
    return exifJpeg(taken, picture);
}

} // namespace

ModelWorld::ModelWorld(const ModelDay& day)
    : m_day(day)
    , m_intent(day.pcs)
{
    m_savedHome = qgetenv("HOME");
    m_savedData = qgetenv("XDG_DATA_HOME");
    m_presenter.answers = day.answers;
    resetStorageGlobals();
    resetAdminGlobals();
    resetAllocationGlobals();
    m_xfr = m_tree.mkdir(QStringLiteral("transfer"));
    QDir().mkpath(m_xfr + QStringLiteral("/Batchfiles"));
    for (int p = 0; p < day.pcs; ++p) {
        setUpPc(p);
        if (batchOnly(p))
            m_intent.batchOnly(p);
        if (day.leavesAt.value(p, -1) >= 0)
            m_intent.leaves(p);
    }
    if (day.laptop)
        setUpLaptop();
    for (const QString& name : day.card) {
        QSet<bool> inSub;
        for (int p = 0; p < day.pcs + (day.laptop ? 1 : 0); ++p) {
            const int layout = p == day.pcs ? 0 : p;
            inSub.insert(layout < day.inSubfolder.size() && day.inSubfolder[layout].contains(name));
        }
        if (inSub.size() > 1) {
            m_intent.placedOtherwise(IntentReference::photoKey(name));
            // Another camera's photo of the name, come in with the unallocated photos, lies where its
            // own PC keeps it.
            for (int p = 0; p <= day.pcs; ++p)
                m_intent.placedOtherwise(IntentReference::photoKey(name, p));
        }
    }
}

ModelWorld::~ModelWorld()
{
    closeProgram();
    CloseDatabase();
    resetStorageGlobals();
    resetAdminGlobals();
    resetAllocationGlobals();
    qputenv("HOME", m_savedHome);
    qputenv("XDG_DATA_HOME", m_savedData);
}

ModelResult ModelWorld::run()
{
    ModelResult r;
    m_doneSeen.resize(size_t(m_day.pcs));
    m_judged.resize(size_t(m_day.pcs));
    for (size_t i = 0; i < m_day.steps.size(); ++i) {
        const ModelStep& s = m_day.steps[i];
        m_step = int(i);
        m_presenter.step = m_step;
        // Steps within one second still follow each other on the clock: the stamps a later step writes are
        // later ones, as on a real PC, only the second is the same.
        if (s.sameSecond)
            m_clock.current = m_clock.current.addMSecs(20);
        else
            m_clock.current = m_clock.current.addMSecs(-m_clock.current.time().msec()).addSecs(61);
        // A PC left off since a kill is judged, once started again, against its files before the kill.
        std::vector<std::map<QString, QByteArray>> before;
        for (int p = 0; p < m_day.pcs; ++p)
            before.push_back((m_down.count(p) || m_killUnreplayed.contains(p)) && size_t(p) < m_before.size()
                    ? m_before[size_t(p)]
                    : stateOf(p));
        m_before = std::move(before);
        QString did;
        QElapsedTimer took;
        took.start();
        const size_t boxesBefore = m_presenter.boxes.size();
        if (m_window)
            ui().lblMsg->clear();
        try {
            did = performCounted(s);
        } catch (const ProgramEnded& e) {
            did = QStringLiteral("the program ended (%1)").arg(e.exitCode);
            // Ended: nothing of it may run again, not even its close.
            if (QWidget* ended = m_window.release()) {
                ended->hide();
                ended->setProperty("qvModelEnded", true); // for the days after this one too
                m_ended.insert(ended);
            }
            m_open = -1;
        }
        r.log << QStringLiteral("%1. %2: %3").arg(i + 1).arg(s.text(), did);
        r.ms += took.elapsed();
        for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b) {
            QString text = m_presenter.boxes[b].text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace('\n', QStringLiteral(" | "));
            if (text.size() > 2000)
                text = text.left(2000) + QStringLiteral("...");
            r.log << QStringLiteral("     box on %1: %2").arg(m_pcs[m_presenter.boxes[b].pc].name, text);
        }
        r.stepsRun = int(i) + 1;
        learnPhotoKeys();
        noteBatchFilesLeft();
        noteHeldBatchFiles(boxesBefore);
        // The laptop's work is asked of the PCs from the import that took its batch files, once pcA
        // replayed them: the import's box says that may wait for a Refresh, and an import that takes
        // nothing replays nothing. pcA passes them on from that replay, to every PC judged after it.
        if (m_day.laptop) {
            const QStringList home = laptopFilesDone();
            bool processed = false;
            for (const QString& name : home)
                processed = processed || !m_laptopDone.contains(name);
            if (processed && m_portableTaken >= 0)
                noteIntent([&](IntentReference& i) { i.portableImported(m_portableTaken, m_step); });
            m_laptopDone = home;
        }
        r.opsPerStep.push_back(m_ops);
        QStringList faults = m_faultsNow;
        m_faultsNow.clear();
        m_doneThisStep.clear();
        for (int p = 0; p < m_day.pcs; ++p) {
            // A PC left off as a kill left it is judged once it started again.
            if (m_down.count(p)) {
                faults << takenFilesHeld(p);
                continue;
            }
            // A database copied by hand is judged once a program opened it.
            const bool unopened = m_unopened.contains(p);
            // Started after a kill with the target folder away: judged after the replay there that finishes it.
            if (m_killUnreplayed.contains(p) && !m_away.contains(p) && replayedSinceKill(p))
                m_killUnreplayed.remove(p);
            if (!m_away.contains(p) && !unopened && !m_killUnreplayed.contains(p)) {
                const auto held = m_unjudgedBefore.find(p);
                faults << storeRecordsTrue(p, s.cutStep && s.cut != ModelStep::Cut::Cancel) << copiesAndTagsAgree(p)
                       << replayRecordsTrue(p, held != m_unjudgedBefore.end() ? held->second : m_before[p]);
                m_unjudgedBefore.erase(p);
            } else if (!m_unjudgedBefore.count(p) && doneUnseen(p)) {
                m_unjudgedBefore[p] = m_before[p];
            }
            faults << nothingLostOrDoubled(p) << noPhotoForAnotherChild(p) << takenFilesHeld(p);
        }
        // A round cancelled or out of disk carried what it could: the next one is judged. A round
        // without a PC that is off passes it by: the round after its start is judged.
        const bool fullRound
            = s.kind == ModelStep::Kind::FullRound && !(s.cutStep && s.cut != ModelStep::Cut::Kill) && m_down.empty();
        if (fullRound)
            for (int p = 0; p < m_day.pcs; ++p)
                noteIntent([&](IntentReference& i) { i.joinedAt(p, joinedAt(p)); });
        // With more than two PCs the first to import takes the others' files from the mailbox.
        if (fullRound && m_day.judgeIntent)
            for (int p = 0; p < m_day.pcs; ++p)
                faults << asAsked(p);
        if (fullRound && m_day.pcs >= 2) {
            faults << sortedAlike();
            // With every database question answered Yes, the newest families reach every PC; not
            // in a round that a full disk or Cancel cut short (its boxes say what was not taken).
            if (m_day.answers == ModelAnswers::Yes && !(s.cutStep && s.cut != ModelStep::Cut::Kill))
                faults << familiesAlike();
        }
        if (fullRound)
            noteIntent([&](IntentReference& i) { i.roundEnded(m_step); });
        if (!faults.isEmpty()) {
            r.violations = faults;
            r.failedStep = int(i);
            r.log << m_doneThisStep;
            break;
        }
    }
    if (!r.failed())
        r.endState = endState();
    r.cutLeftDone = m_cutLeftDone;
    return r;
}

void ModelWorld::setUpPc(int p)
{
    Pc pc;
    pc.name = QLatin1String(m_day.laptop && p == m_day.pcs ? "laptop" : kPcNames[p]);
    pc.root = m_tree.mkdir(pc.name);
    pc.home = m_tree.mkdir(pc.name + QStringLiteral("/home"));
    pc.src = m_tree.mkdir(pc.name + QStringLiteral("/photos"));
    pc.tgt = m_tree.mkdir(pc.name + QStringLiteral("/families"));
    pc.share = m_tree.mkdir(pc.name + QStringLiteral("/share"));
    pc.trash = m_tree.path(pc.name + QStringLiteral("/trash"));
    m_pcs.push_back(pc);
    use(p);
    m_pcs[p].data = GetAppDataDir();
    QDir().mkpath(m_pcs[p].data);

    std::map<QString, QByteArray> original;
    for (qsizetype i = 0; i < m_day.card.size(); ++i) {
        const QString& name = m_day.card[i];
        const int look = m_day.differing.contains(name) ? 100 * (p + 1) + int(i) : int(i);
        const QByteArray bytes = cameraJpeg("2026:03:16 09:" + QByteArray::number(10 + i) + ":00", look);
        original[name] = bytes;
        m_photoKeys[photoHash(bytes)] = IntentReference::photoKey(name, m_day.differing.contains(name) ? p : -1);
        const int layout = p == m_day.pcs ? 0 : p; // the laptop holds the card as pcA does
        const bool sub = layout < m_day.inSubfolder.size() && m_day.inSubfolder[layout].contains(name);
        m_tree.write(QDir(m_tree.path()).relativeFilePath(pc.src)
                + (sub ? QStringLiteral("/cam1/") : QStringLiteral("/")) + name,
            bytes);
    }
    m_original.push_back(original);

    // The database both PCs took from one another before the day: the same families, IDs shared.
    QString sql = QStringLiteral("UPDATE _tblParams SET PrivacyText = '%1', WebAllowPriv = -1;").arg(kPrivacy);
    for (const ModelFamily& f : kFamilies)
        sql += QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") VALUES (%1, "
                              "'%2', '%3', -1);")
                   .arg(f.id)
                   .arg(QLatin1String(f.first), QLatin1String(f.last));
    makeDatabase(m_pcs[p].data + QStringLiteral("/QuorvantelmiskData.mdb"), sql);
    m_tree.write(
        QDir(m_tree.path()).relativeFilePath(m_pcs[p].data) + QStringLiteral("/_FamilyCommon.log"), "1,2,3,4\r\n");
    m_tree.write(QDir(m_tree.path()).relativeFilePath(GetSettingsFilePath()),
        QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nCreateBatchs=1\r\nBatchXfrDir=%4\r\n"
                       "Thumbnails=0\r\nAutoFilterFams=0\r\nCurrFamsOnly=0\r\nUseEXIFdate=0\r\n%5")
            .arg(pc.name, pc.src, pc.tgt, m_xfr,
                m_day.settings.value(p).isEmpty() ? QString() : m_day.settings.value(p) + QStringLiteral("\r\n"))
            .toUtf8());
}

void ModelWorld::setUpLaptop()
{
    const int l = m_day.pcs;
    setUpPc(l);
    use(l);
    const QString rel = QDir(m_tree.path()).relativeFilePath(GetAdminSettingsFilePath());
    m_tree.write(rel,
        QStringLiteral("[Settings]\r\nCreateBatchs=1\r\nPCname=laptop\r\nPortCopyOrigCopyDir=Allocated\r\n")
            .toUtf8());
    QDir().mkpath(m_pcs[l].data + QStringLiteral("/Allocated"));
    use(0);
    const QString settings = QDir(m_tree.path()).relativeFilePath(GetSettingsFilePath());
    m_tree.write(settings,
        TempTree::read(GetSettingsFilePath())
            + QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(m_pcs[l].data).toUtf8());
}

void ModelWorld::makeDatabase(const QString& path, const QString& extra)
{
    QFile schema(QStringLiteral(QV_SOURCE_DIR "/app/schema.sql"));
    schema.open(QIODevice::ReadOnly);
    const QByteArray sql = schema.readAll() + extra.toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void ModelWorld::use(int p)
{
    qputenv("XDG_DATA_HOME", m_pcs[p].share.toUtf8());
    qputenv("HOME", m_pcs[p].home.toUtf8());
    m_bin.binFolder = m_pcs[p].trash;
    m_presenter.pc = p;
}

bool ModelWorld::recordRefusedSince(size_t boxesBefore) const
{
    for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
        if (m_presenter.boxes[b].text.startsWith(
                QLatin1String("The record of this PC's exchange with the other PCs cannot be used")))
            return true;
    return false;
}

void ModelWorld::openProgram(int p)
{
    if (m_open == p && m_window)
        return;
    closeProgram();
    use(p);
    resetStorageGlobals();
    resetAdminGlobals();
    resetAllocationGlobals();
    // A start opens its own record afresh, as a program of its own on that PC does: none kept open from
    // another PC, an earlier start or an earlier day, whose number and order would change the step's file operations.
    LocalStore::closeAll();
    gblnHourglass = false;
    // A start with the target folder away leaves the folders to follow a database copied by hand to the next.
    if (!m_away.contains(p))
        m_killUnreplayed.remove(p); // its start-up replays
    m_window = std::make_unique<frmMain>();
    m_open = p;
    const size_t boxesBefore = m_presenter.boxes.size();
    m_window->Form_Load();
    // A start whose record could not be used, as its box says, leaves the folders to follow the database
    // copied by hand to the next start, as the changes to the families wait.
    const bool recordRefused = recordRefusedSince(boxesBefore);
    // A start that ended the program (its database unusable on a full disk) did not open the database.
    if (!m_away.contains(p) && !recordRefused)
        m_unopened.remove(p);
    QApplication::setActiveWindow(m_window.get());
}

void ModelWorld::closeProgram()
{
    if (m_window) {
        try {
            m_window->close();
        } catch (const ProgramEnded&) {
        }
        m_window.reset();
    }
    delete frmSettings::loaded();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (!m_ended.contains(w) && !w->property("qvModelEnded").toBool())
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CloseDatabase();
    m_open = -1;
}

int ModelWorld::photoRow(const QString& cardName)
{
    const SourceListModel& list = m_window->srcFilesList();
    const QString stem = QFileInfo(cardName).completeBaseName();
    for (int r = 0; r < list.count(); ++r) {
        const int row = srcFileRowOfKey(list.item(r).key);
        if (row <= 0)
            continue;
        const QString base = QFileInfo(gstrSrcFiles(row, 1)).completeBaseName();
        if (base == stem || base.startsWith(stem + QStringLiteral("(#")))
            return r;
    }
    return -1;
}

void ModelWorld::clickPhoto(int r, Qt::KeyboardModifiers mods)
{
    QListView* view = ui().lvwSrcFiles;
    const QModelIndex index = view->model()->index(r, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->visualRect(index).center());
}

bool ModelWorld::clickFamily(const QString& text, Qt::KeyboardModifiers mods)
{
    QListWidget* list = ui().lstFamilies;
    const auto found = list->findItems(text, Qt::MatchStartsWith);
    if (found.isEmpty())
        return false;
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(found.first()).center());
    return true;
}

QStringList ModelWorld::selectPhotos(const QStringList& names)
{
    QStringList selected;
    m_selectedPaths.clear();
    for (const QString& name : names) {
        const int r = photoRow(name);
        if (r < 0)
            continue;
        clickPhoto(r, selected.isEmpty() ? Qt::NoModifier : Qt::ControlModifier);
        selected << name;
        const SourceListModel& list = m_window->srcFilesList();
        if (const int row = srcFileRowOfKey(list.item(r).key); row > 0)
            m_selectedPaths.insert(name, gstrSrcFiles(row, 2));
    }
    m_selectedOn = m_open;
    return selected;
}

QString ModelWorld::perform(const ModelStep& s)
{
    using K = ModelStep::Kind;
    switch (s.kind) {
    case K::Save: {
        openProgram(s.pc);
        const QStringList selected = selectPhotos(s.photos);
        if (selected.isEmpty())
            return QStringLiteral("none of the photos listed, nothing saved");
        const QMap<int, QString> folders = familyFolders(s.pc);
        QStringList chosen;
        QList<int> chosenIds;
        for (int id : s.families)
            if (folders.contains(id)
                && clickFamily(QLatin1Char(' ') + folders.value(id),
                    chosen.isEmpty() ? Qt::NoModifier : Qt::ControlModifier)) {
                chosen << folders.value(id);
                chosenIds << id;
            }
        // A family deleted here is not listed: the save would go to whatever the list still selects.
        if (chosenIds.isEmpty())
            return QStringLiteral("none of the families listed, nothing saved");
        if (s.privacy
            && clickFamily(
                QStringLiteral(" (") + kPrivacy, chosen.isEmpty() ? Qt::NoModifier : Qt::ControlModifier))
            chosen << QStringLiteral("privacy");
        const QStringList keys = photoKeysOn(s.pc, selected);
        // The children the user meant, by identity: no PC may ever tag these photos for another.
        // Noted first, as a kill may end the save.
        const QMap<int, QString> identities = familyIdentities(s.pc);
        for (const QString& name : selected)
            for (int id : chosenIds)
                m_filedTo[name].insert(identities.value(id));
        QSet<QString> marks;
        for (int id : chosenIds)
            marks.insert(identities.value(id));
        if (chosen.contains(QStringLiteral("privacy")))
            marks.insert(QStringLiteral("private"));
        noteIntent([&](IntentReference& i) { i.saved(s.pc, m_step, keys, marks); });
        key(Qt::Key_F2);
        const QStringList saved = askedStill(selected, keys);
        noteIntent([&](IntentReference& i) { i.narrowLast(saved); });
        if (m_sentUnallocated.contains(s.pc))
            for (const QString& k : keys)
                m_savedSinceSent.insert(k);
        return QStringLiteral("%1 to %2: %3").arg(selected.join(','), chosen.join(','), message());
    }
    case K::Undo: {
        openProgram(s.pc);
        noteIntent([&](IntentReference& i) { i.undone(s.pc, m_step); });
        key(Qt::Key_F9);
        // An undo refused (its journal unwritable on a full disk, say) or done in part leaves the
        // rest saved, where a box of the step names the photo; else the whole level is asked undone.
        const QStringList back = listedKeys();
        noteIntent([&](IntentReference& i) {
            i.narrowUndo([&](const QString& k) {
                return back.contains(k) || !toldThisStep(IntentReference::nameOfKey(k));
            });
        });
        return message();
    }
    case K::Turn: {
        openProgram(s.pc);
        const QStringList selected = selectPhotos(s.photos);
        if (selected.isEmpty())
            return QStringLiteral("not listed");
        const QStringList keys = photoKeysOn(s.pc, selected);
        QList<QByteArray> was;
        for (const QString& name : selected)
            was << TempTree::read(m_selectedPaths.value(name));
        noteIntent([&](IntentReference& i) { i.touched(s.pc, m_step, keys); });
        QTest::mouseClick(ui().cmdRotateRight, Qt::LeftButton);
        // A photo the program could not turn (or write the batch command for) is left as it was.
        QStringList turned;
        for (qsizetype n = 0; n < selected.size(); ++n)
            if (TempTree::read(m_selectedPaths.value(selected[n])) != was[n])
                turned << keys[n];
        noteIntent([&](IntentReference& i) { i.narrowLast(turned); });
        return selected.join(',') + QStringLiteral(" turned: ") + message();
    }
    case K::Delete:
    case K::PutAside: {
        openProgram(s.pc);
        const QStringList selected = selectPhotos(s.photos);
        if (selected.isEmpty())
            return QStringLiteral("not listed");
        for (const QString& name : selected) {
            m_removed.insert({ name, m_original[s.pc].at(name) });
            // The photo selected may be another PC's of that name, come in through an import.
            if (s.pc == m_selectedOn && m_selectedPaths.contains(name))
                m_removed.insert({ name, TempTree::read(m_selectedPaths.value(name)) });
        }
        const QStringList keys = photoKeysOn(s.pc, selected);
        noteIntent([&](IntentReference& i) { i.removed(s.pc, m_step, keys); });
        key(s.kind == K::Delete ? Qt::Key_F12 : Qt::Key_F11);
        const QStringList gone = askedStill(selected, keys);
        noteIntent([&](IntentReference& i) { i.narrowLast(gone); });
        return selected.join(',') + QStringLiteral(": ") + message();
    }
    case K::Rename:
        return rename(s);
    case K::AddFamily:
    case K::DeleteFamily:
        return changeFamily(s);
    case K::CopyDatabase: {
        if (s.fromPc == s.pc)
            return QStringLiteral("nothing to copy");
        closeProgram();
        m_unopened.insert(s.pc);
        const QString from = m_pcs[s.fromPc].data + QStringLiteral("/QuorvantelmiskData.mdb");
        const QString to = m_pcs[s.pc].data + QStringLiteral("/QuorvantelmiskData.mdb");
        QFile::remove(to);
        return QFile::copy(from, to) ? QStringLiteral("copied from %1").arg(m_pcs[s.fromPc].name)
                                     : QStringLiteral("not copied");
    }
    case K::Export:
        openProgram(s.pc);
        {
            const size_t boxesBefore = m_presenter.boxes.size();
            ui().mnuExportBatchfiles->trigger();
            // With the transfer folder away, or the record unusable as the export's box says, nothing leaves.
            if (!m_presenter.transferAway && !recordRefusedSince(boxesBefore))
                noteIntent([&](IntentReference& i) { i.exported(s.pc, m_step); });
        }
        return QStringLiteral("done");
    case K::Import:
        openProgram(s.pc);
        ui().mnuImportBatchfiles->trigger();
        return QStringLiteral("done");
    case K::Refresh:
        openProgram(s.pc);
        ui().mnuRefresh->trigger();
        return QStringLiteral("done");
    case K::CutReplay:
        return cutReplay(s);
    case K::ExportUnalloc:
        openProgram(s.pc);
        m_sentUnallocated.insert(s.pc);
        noteIntent([&](IntentReference& i) { i.sentUnallocated(s.pc, m_step); });
        ui().mnuExportUnalloc->trigger();
        return QStringLiteral("done");
    case K::ImportUnalloc:
        return importUnalloc(s);
    case K::LaptopSave: {
        ModelStep save = s;
        save.kind = K::Save;
        return perform(save);
    }
    case K::PortableImport: {
        openProgram(0);
        const QStringList before = laptopBatchFiles();
        ui().mnuImportFromPortableCopy->trigger();
        if (laptopBatchFiles() != before)
            m_portableTaken = m_step;
        return QStringLiteral("done");
    }
    case K::FullRound: {
        QString back = m_presenter.transferAway ? transferBack() + QStringLiteral(", ") : QString();
        for (int p = 0; p < m_day.pcs; ++p)
            if (m_away.contains(p))
                back += shareBack(p) + QStringLiteral(", ");
        // Twice; with every answer Yes again while the last pass still sent a families database on
        // (families deleted on two PCs reach the others one export later), as the users would go on.
        bool sentOn = true;
        QStringList sent; // with a PC off: the batch files in the transfer folder after the first exports
        for (int pass = 0; pass < 2 || (sentOn && pass < 4 && m_day.answers == ModelAnswers::Yes); ++pass) {
            const size_t boxesBefore = m_presenter.boxes.size();
            for (int p = 0; p < m_day.pcs; ++p) {
                if (!present(p) || m_down.count(p))
                    continue;
                openProgram(p);
                const size_t exportBoxes = m_presenter.boxes.size();
                ui().mnuExportBatchfiles->trigger();
                if (!recordRefusedSince(exportBoxes))
                    noteIntent([&](IntentReference& i) { i.exported(p, m_step); });
            }
            if (pass == 0 && !m_down.empty())
                sent = QDir(m_xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files);
            sentOn = false;
            for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
                sentOn = sentOn || m_presenter.boxes[b].text.contains(QLatin1String("Database exported"));
            for (int p = 0; p < m_day.pcs; ++p) {
                if (!present(p) || m_down.count(p))
                    continue;
                openProgram(p);
                ui().mnuImportBatchfiles->trigger();
            }
        }
        // A batch file sent and taken by every PC that shares the folder within the round left it
        // after each of them joined: a PC off meanwhile that first shares the folder later never gets it.
        const QStringList now = QDir(m_xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files);
        for (const QString& name : std::as_const(sent))
            if (!now.contains(name) && m_firstLeft < 0)
                m_firstLeft = m_step + 1;
        closeProgram();
        return back + QStringLiteral("done");
    }
    case K::ShareAway:
        if (m_away.contains(s.pc))
            return QStringLiteral("away already");
        m_away.insert(s.pc);
        noteIntent([&](IntentReference& i) { i.targetAway(s.pc, true); });
        QDir().rename(m_pcs[s.pc].tgt, m_pcs[s.pc].tgt + QStringLiteral(".away"));
        return QStringLiteral("the target folder is away");
    case K::ShareBack:
        return m_away.contains(s.pc) ? shareBack(s.pc) : QStringLiteral("not away");
    case K::TransferAway:
        if (m_presenter.transferAway)
            return QStringLiteral("away already");
        m_presenter.transferAway = true;
        QDir().rename(m_xfr, m_xfr + QStringLiteral(".away"));
        return QStringLiteral("the transfer folder is away");
    case K::TransferBack:
        return m_presenter.transferAway ? transferBack() : QStringLiteral("not away");
    case K::Stop:
        if (m_down.count(s.pc))
            return QStringLiteral("down since the kill");
        if (m_open == s.pc)
            closeProgram();
        m_down[s.pc] = Down { s };
        return QStringLiteral("its program closed, the PC off");
    case K::Start: {
        const auto it = m_down.find(s.pc);
        if (it == m_down.end())
            return QStringLiteral("not off");
        const Down down = it->second;
        m_down.erase(it);
        return QStringLiteral("off until now") + startAfterKill(s.pc, down);
    }
    case K::Days:
        m_clock.current = m_clock.current.addDays(s.days);
        return QStringLiteral("the clock is now %1").arg(m_clock.current.toString(Qt::ISODate));
    }
    return {};
}

QString ModelWorld::shareBack(int p)
{
    m_away.remove(p);
    noteIntent([&](IntentReference& i) { i.targetAway(p, false); });
    const QString tgt = m_pcs[p].tgt;
    // Brought back already by a full round killed in a child process.
    if (QFileInfo::exists(tgt) && !QFileInfo::exists(tgt + QStringLiteral(".away")))
        return QStringLiteral("the target folder of %1 is back already").arg(m_pcs[p].name);
    QString made;
    if (QFileInfo::exists(tgt)) {
        QStringList inside;
        for (const auto& [path, bytes] : filesBelow(tgt))
            inside << path;
        m_faultsNow << m_pcs[p].name
                + QStringLiteral(": while the target folder was away, the program made one in its place (%1)")
                      .arg(inside.join(", "));
        made = QStringLiteral(", one made in its place meanwhile");
        QDir().rename(tgt, tgt + QStringLiteral(".made-while-away"));
    }
    QDir().rename(tgt + QStringLiteral(".away"), tgt);
    return QStringLiteral("the target folder of %1 is back").arg(m_pcs[p].name) + made;
}

QString ModelWorld::transferBack()
{
    m_presenter.transferAway = false;
    // Brought back already by a full round killed in a child process.
    if (QFileInfo::exists(m_xfr) && !QFileInfo::exists(m_xfr + QStringLiteral(".away")))
        return QStringLiteral("the transfer folder is back already");
    QString made;
    if (QFileInfo::exists(m_xfr)) {
        QStringList inside;
        for (const auto& [path, bytes] : filesBelow(m_xfr))
            inside << path;
        m_faultsNow << QStringLiteral(
            "while the transfer folder was away, the program made one in its place (%1)")
                           .arg(inside.join(", "));
        made = QStringLiteral(", one made in its place meanwhile");
        QDir().rename(m_xfr, m_xfr + QStringLiteral(".made-while-away"));
    }
    QDir().rename(m_xfr + QStringLiteral(".away"), m_xfr);
    return QStringLiteral("the transfer folder is back") + made;
}

QString ModelWorld::rename(const ModelStep& s)
{
    openProgram(s.pc);
    const QString from = familyFolders(s.pc).value(s.family);
    if (from.isEmpty())
        return QStringLiteral("no such family");
    bool found = false;
    QTimer::singleShot(0, [&] {
        QWidget* families = QApplication::activeModalWidget();
        if (!families)
            return;
        auto* list = families->findChild<QListWidget*>(QStringLiteral("lvwFamilies"));
        for (int i = 0; list && i < list->count(); ++i)
            if (list->item(i)->text().contains(from)) {
                list->setCurrentRow(i);
                found = true;
                break;
            }
        if (found) {
            auto* edit = families->findChild<QLineEdit*>(QStringLiteral("txtLastName"));
            edit->selectAll();
            QTest::keyClicks(edit, s.newLast);
            QTest::mouseClick(families->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
        }
        families->close();
    });
    m_window->mnuFamilies_Click();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != m_window.get() && w->isVisible() && !m_ended.contains(w))
            w->close();
    QApplication::setActiveWindow(m_window.get());
    return found ? from + QStringLiteral(" -> ") + familyFolders(s.pc).value(s.family)
                 : QStringLiteral("not in the Families window");
}

QString ModelWorld::importUnalloc(const ModelStep& s)
{
    openProgram(s.pc);
    noteIntent([&](IntentReference& i) { i.tookUnallocated(s.pc, m_step); });
    // Asked of some files only, the others wait aside meanwhile, as the user would have put them.
    const QString mailbox = m_xfr + QStringLiteral("/Unallocated"), aside = m_tree.path(QStringLiteral("aside"));
    QStringList setAside;
    if (!s.photos.isEmpty())
        for (const auto& [name, bytes] : filesBelow(mailbox))
            if (!s.photos.contains(name) && QDir().mkpath(QFileInfo(aside + u'/' + name).path())
                && QFile::rename(mailbox + u'/' + name, aside + u'/' + name))
                setAside << name;
    const auto putBack = qScopeGuard([&] {
        for (const QString& name : setAside)
            if (QDir().mkpath(QFileInfo(mailbox + u'/' + name).path()))
                QFile::rename(aside + u'/' + name, mailbox + u'/' + name);
    });
    // A photo its PC filed after it sent it comes untagged where that save's replay ran before: it is
    // the user's to file once the import's box names it so.
    QStringList filedThere;
    for (const auto& [path, bytes] : filesBelow(m_xfr + QStringLiteral("/Unallocated")))
        if (const QString k = m_photoKeys.value(photoHash(bytes)); m_savedSinceSent.contains(k))
            filedThere << k;
    const size_t boxesBefore = m_presenter.boxes.size();
    const auto settle = qScopeGuard([&] {
        for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b) {
            const QString list = m_presenter.boxes[b].text.section(QStringLiteral("file them here too:"), 1);
            for (const QString& k : filedThere)
                if (list.contains(QFileInfo(IntentReference::nameOfKey(k)).completeBaseName()))
                    noteIntent([&](IntentReference& i) { i.placedOtherwise(k); });
        }
    });
    QString killed;
    if (s.cutImport) {
        // The child's boxes come back, those shown before its kill included.
        const QString note = m_tree.path(QStringLiteral("killed.txt"));
        if (QFile f(note); f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(m_open) + '\x1e');
        forkReady();
        const pid_t child = ::fork();
        // Killed at a file operation, not after a time: the day repeats exactly, however loaded the machine.
        if (child == 0) {
            m_presenter.echo = note;
            armFileOperationCut(FileCut::Kill, s.cutAt / 500, [&] { keepChildNotes(note, boxesBefore, {}); });
            ui().mnuImportUnalloc->trigger();
            disarmFileOperationCut();
            keepChildNotes(note, boxesBefore, {}); // the boxes of an import that ended before its kill
            ::_exit(0);
        }
        const int status = waitForChild(child);
        takeChildNotes(note);
        // Whether the kill cut the import short: photos still wait in the transfer folder.
        const auto left = filesBelow(m_xfr + QStringLiteral("/Unallocated")).size();
        // The file-operation cut ends the child with status 9.
        killed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 9)
            ? QStringLiteral("killed at file operation %1, %2 files still to move, then ").arg(s.cutAt / 500).arg(left)
            : QStringLiteral("ended before its kill, then ");
        // The killed program does nothing more: its window goes without being closed.
        m_window.reset();
        m_open = -1;
        closeProgram();
        openProgram(s.pc);
    }
    ui().mnuImportUnalloc->trigger();
    return killed + QStringLiteral("done");
}

QString ModelWorld::changeFamily(const ModelStep& s)
{
    openProgram(s.pc);
    const QMap<int, QString> before = familyFolders(s.pc);
    const QMap<int, QString> identitiesBefore = familyIdentities(s.pc);
    const QString gone = before.value(s.family);
    if (s.kind == ModelStep::Kind::DeleteFamily && gone.isEmpty())
        return QStringLiteral("no such family");
    QTimer::singleShot(0, [&] {
        QWidget* families = QApplication::activeModalWidget();
        if (!families)
            return;
        if (s.kind == ModelStep::Kind::AddFamily) {
            QTest::mouseClick(families->findChild<QPushButton*>(QStringLiteral("cmdAdd")), Qt::LeftButton);
            QTest::keyClicks(families->findChild<QLineEdit*>(QStringLiteral("txtFirstName")), s.newFirst);
            QTest::keyClicks(families->findChild<QLineEdit*>(QStringLiteral("txtLastName")), s.newLast);
            QTest::mouseClick(families->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
        } else {
            auto* list = families->findChild<QListWidget*>(QStringLiteral("lvwFamilies"));
            for (int i = 0; list && i < list->count(); ++i)
                if (list->item(i)->text().contains(gone)) {
                    list->setCurrentRow(i);
                    QTest::mouseClick(
                        families->findChild<QPushButton*>(QStringLiteral("cmdDelete")), Qt::LeftButton);
                    break;
                }
        }
        families->close();
    });
    // The user's own delete is confirmed, as its photos' deletes are; what the user asked for is
    // noted first, as a full disk or a kill may leave it to the next start-up to finish.
    const QString asked = identitiesBefore.value(s.family);
    if (s.kind == ModelStep::Kind::DeleteFamily) {
        m_dialogs.inputs = { QStringLiteral("YES") };
        m_deletedIds.insert(s.family);
        noteIntent([&](IntentReference& i) { i.familyDeleted(asked); });
    }
    m_window->mnuFamilies_Click();
    m_dialogs.inputs.clear();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != m_window.get() && w->isVisible() && !m_ended.contains(w))
            w->close();
    QApplication::setActiveWindow(m_window.get());
    const QMap<int, QString> after = familyFolders(s.pc);
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed << QStringLiteral("%1 %2 added").arg(it.key()).arg(it.value());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key())) {
            changed << QStringLiteral("%1 %2 deleted").arg(it.key()).arg(it.value());
            m_deletedIds.insert(it.key());
        }
    // The family stays asked deleted unless a box of the step told why it is kept (a box that names
    // it as finished at the next start keeps it only until then).
    if (s.kind == ModelStep::Kind::DeleteFamily && after.contains(s.family)) {
        bool told = false;
        for (const auto& box : m_presenter.boxes)
            told = told
                || (box.step == m_step && box.text.contains(gone)
                    && !box.text.contains(QLatin1String("The delete is finished when the program starts next: ")));
        if (told)
            noteIntent([&](IntentReference& i) { i.familyKept(asked); });
    }
    return changed.isEmpty() ? QStringLiteral("nothing changed") : changed.join(", ");
}

} // namespace qv::test::multi_pc

namespace qv::test {

QString ModelResult::report() const
{
    QStringList out = log;
    if (failed())
        out << QStringLiteral("step %1 broke:").arg(failedStep + 1) << violations;
    return out.join('\n');
}

ModelResult runDay(const ModelDay& day)
{
    multi_pc::ModelWorld world(day);
    return world.run();
}

} // namespace qv::test
