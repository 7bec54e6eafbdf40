#include "multi_pc_world.h"

#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "storage/batch/identity.h"
#include "storage/families/database.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"

#include <QDataStream>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace qv::test::multi_pc {

namespace {

// The program's file operations for a replay, cut short at one of them: Cancel pressed there, a
// full disk from there on (every copy fails), or the process ended there (before or after it).
class CutReplayOps : public LibReplayOps {
public:
    CutReplayOps(ModelStep::Cut how, int at)
        : m_how(how)
        , m_at(at)
    {
    }
    bool makePath(const QString& folder) override
    {
        return pass(false, QStringLiteral("makePath ") + folder) && LibReplayOps::makePath(folder);
    }
    bool copyFile(const QString& source, const QString& target) override
    {
        if (!pass(true, QStringLiteral("copyFile ") + target))
            return false;
        const bool done = LibReplayOps::copyFile(source, target);
        after();
        return done;
    }
    CopyResult copyFileResized(const QString& source, const QString& target, qint16 size, qint16 quality) override
    {
        if (!pass(true, QStringLiteral("copyFileResized ") + target))
            return CopyResult::SkippedAfterFailure;
        const CopyResult done = LibReplayOps::copyFileResized(source, target, size, quality);
        after();
        return done;
    }
    bool moveFile(const QString& source, const QString& target) override
    {
        return pass(false, QStringLiteral("moveFile ") + source) && done(LibReplayOps::moveFile(source, target));
    }
    bool renameFile(const QString& path, const QString& newName) override
    {
        return pass(false, QStringLiteral("renameFile ") + path) && done(LibReplayOps::renameFile(path, newName));
    }
    bool killFile(const QString& path, bool permanent) override
    {
        return pass(false, QStringLiteral("killFile ") + path) && done(LibReplayOps::killFile(path, permanent));
    }
    bool deltree(const QString& folder) override
    {
        return pass(false, QStringLiteral("deltree ") + folder) && done(LibReplayOps::deltree(folder));
    }
    bool nameFile(const QString& from, const QString& to) override
    {
        return pass(false, QStringLiteral("nameFile ") + from) && done(LibReplayOps::nameFile(from, to));
    }
    bool rotateJpeg(const QString& path, bool right) override
    {
        return pass(false, QStringLiteral("rotateJpeg ") + path) && done(LibReplayOps::rotateJpeg(path, right));
    }
    int count() const { return m_count; }
    QString cutWhat; // the operation cut, "" when the replay ended before it
    std::function<void()> onKill; // run just before the process ends

private:
    // False when this operation fails.
    bool pass(bool copy, const QString& what)
    {
        m_current = m_count++;
        if (m_current == m_at)
            cutWhat = QFileInfo(what.section(u' ', 1)).fileName().prepend(what.section(u' ', 0, 0) + u' ');
        if (m_current < m_at)
            return true;
        switch (m_how) {
        case ModelStep::Cut::Cancel:
            if (m_current == m_at)
                gblnCancelJob = true;
            return true;
        case ModelStep::Cut::DiskFull:
            return !copy;
        case ModelStep::Cut::Kill:
            if (m_current == m_at && m_at % 2 == 0)
                end();
            return true;
        }
        return true;
    }
    void after()
    {
        if (m_how == ModelStep::Cut::Kill && m_current == m_at && m_at % 2 == 1)
            end();
    }
    [[noreturn]] void end()
    {
        if (onKill)
            onKill();
        ::_exit(9);
    }
    bool done(bool result)
    {
        after();
        return result;
    }
    ModelStep::Cut m_how;
    int m_at, m_count = 0, m_current = 0;
};

// The program's replay host without its progress window.
class QuietProgramHost : public ProgramReplayHost {
public:
    using ProgramReplayHost::ProgramReplayHost;
    void progressShow(int, const QString&) override { }
    void progressStep(int) override { }
    void progressHide() override { }
};

} // namespace

QString ModelWorld::performCounted(const ModelStep& s)
{
    m_ops = 0;
    // A database copied by hand is no command of the program: never counted, never cut.
    if (s.kind == ModelStep::Kind::CopyDatabase)
        return perform(s);
    if (s.cutStep)
        return cutStep(s);
    // Counted as a cut one is: from its window open.
    if (const int pc = stepPc(s); pc >= 0 && s.kind != ModelStep::Kind::CutReplay)
        openProgram(pc);
    armFileOperationCut(FileCut::Count, 0);
    try {
        const QString did = perform(s);
        m_ops = disarmFileOperationCut();
        return did;
    } catch (...) {
        m_ops = disarmFileOperationCut();
        throw;
    }
}

void ModelWorld::keepChildNotes(const QString& note, size_t boxesBefore, const QString& cutWhat)
{
    QByteArray out = QByteArray::number(m_open) + '\x1e' + cutWhat.toUtf8();
    for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
        out += '\x1e' + QByteArray::number(m_presenter.boxes[b].pc) + '\x1f' + m_presenter.boxes[b].text.toUtf8();
    // Each note is put in place whole: a kill while it is written leaves the one before.
    const auto put = [](const QString& path, const QByteArray& bytes) {
        const QString part = path + QStringLiteral(".part");
        QFile f(part);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
            f.close();
            ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData());
        }
    };
    QByteArray noted;
    {
        QDataStream d(&noted, QIODevice::WriteOnly);
        QList<QPair<QString, QByteArray>> removed;
        for (const auto& r : m_removed)
            removed << qMakePair(r.first, r.second);
        d << m_filedTo << removed << m_deletedIds;
        m_intent.write(d);
    }
    put(note + QStringLiteral(".noted"), noted);
    put(note, out);
}

std::pair<int, QString> ModelWorld::takeChildNotes(const QString& note)
{
    const QList<QByteArray> parts = TempTree::read(note).split('\x1e');
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const qsizetype cut = parts[i].indexOf('\x1f');
        m_presenter.boxes.push_back(
            { parts[i].left(cut).toInt(), m_step, QString::fromUtf8(parts[i].mid(cut + 1)) });
    }
    if (QFile b(note + QStringLiteral(".noted")); b.open(QIODevice::ReadOnly)) {
        QDataStream d(&b);
        QList<QPair<QString, QByteArray>> removed;
        d >> m_filedTo >> removed >> m_deletedIds;
        for (const auto& r : removed)
            m_removed.insert({ r.first, r.second });
        m_childIntent.emplace(m_day.pcs);
        m_childIntent->read(d);
    }
    for (const QString& end : { QString(), QStringLiteral(".noted"), QStringLiteral(".part"), QStringLiteral(".noted.part") })
        QFile::remove(note + end);
    return { parts.size() > 1 ? parts[0].toInt() : -1, QString::fromUtf8(parts.value(1)) };
}

int ModelWorld::waitForChild(pid_t child)
{
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == 1200) {
            const QString where = hungThreads(child);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            m_faultsNow << QStringLiteral("the command ran a minute without ending (%1)").arg(where);
            break;
        }
        ::usleep(50000);
    }
    return status;
}

QString ModelWorld::hungThreads(pid_t child)
{
    QStringList threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(child);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto read = [&](const char* what) {
            return QString::fromUtf8(TempTree::read(tasks + u'/' + tid + u'/' + QLatin1String(what))).trimmed();
        };
        threads << read("comm") + u' ' + read("wchan");
    }
    if (qEnvironmentVariableIsSet("QV_HUNG_GDB")) {
        const QString out = QDir::tempPath() + QStringLiteral("/qv-hung-%1.txt").arg(child);
        const QByteArray command = QStringLiteral("gdb -p %1 -batch -ex 'thread apply all bt' > '%2' 2>&1")
                                       .arg(child)
                                       .arg(out)
                                       .toUtf8();
        if (std::system(command.constData()) == 0)
            threads << QStringLiteral("stacks in ") + out;
    }
    return threads.join(QStringLiteral(", "));
}

int ModelWorld::stepPc(const ModelStep& s)
{
    using K = ModelStep::Kind;
    switch (s.kind) {
    case K::FullRound:
    case K::PortableImport:
        return 0;
    case K::CopyDatabase:
    case K::ShareAway:
    case K::ShareBack:
    case K::Days:
    case K::TransferAway:
    case K::TransferBack:
    case K::Stop:
    case K::Start:
        return -1;
    default:
        return s.pc;
    }
}

QString ModelWorld::cutStep(const ModelStep& s)
{
    static const char* const how[] = { "cancelled", "disk full", "killed" };
    const QString at = s.cutAfter.isEmpty()
        ? QStringLiteral("%1 at file operation %2").arg(QLatin1String(how[int(s.cut)])).arg(s.cutAt)
        : QStringLiteral("killed after the file operation on %1").arg(s.cutAfter);
    if (s.cut != ModelStep::Cut::Kill) {
        const IntentReference asBefore = m_intent;
        const std::optional<IntentReference> withoutBefore = m_intentWithout;
        const size_t boxesBefore = m_presenter.boxes.size();
        armFileOperationCut(s.cut == ModelStep::Cut::Cancel ? FileCut::Cancel : FileCut::DiskFull, s.cutAt,
            [] { gblnCancelJob = true; });
        QString did;
        try {
            did = perform(s);
        } catch (...) {
            m_ops = disarmFileOperationCut();
            throw;
        }
        m_ops = disarmFileOperationCut();
        // A photo command the program refused whole, with the box that says nothing was done: the
        // day goes on without it.
        using K = ModelStep::Kind;
        if (s.kind == K::Save || s.kind == K::Undo || s.kind == K::Turn || s.kind == K::Delete
            || s.kind == K::PutAside)
            for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
                if (m_presenter.boxes[b].text.startsWith(QLatin1String("Nothing was "))) {
                    m_intent = asBefore;
                    m_intentWithout = withoutBefore;
                }
        // An export the cut stopped before its box said what it exported sent nothing the day knows of.
        if (s.kind == K::Export) {
            static const QRegularExpression told(QStringLiteral("^\\d+ files? exported"));
            bool exported = false;
            for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
                exported = exported
                    || (m_presenter.boxes[b].pc == s.pc && told.match(m_presenter.boxes[b].text).hasMatch());
            if (!exported) {
                m_intent = asBefore;
                m_intentWithout = withoutBefore;
            }
        }
        // The user makes room, which takes longer than the wait before a store that could not be
        // made is tried again (else the day would hang on the machine's speed).
        if (s.cut == ModelStep::Cut::DiskFull)
            LocalStore::forgetProblems();
        // What the step could not do whole it names; a full round runs on every PC.
        for (int p = 0; p < m_day.pcs; ++p)
            if (s.kind == ModelStep::Kind::FullRound || p == stepPc(s))
                noteIntent([&](IntentReference& i) { i.replayCut(p); });
        const QString what = fileOperationCutWhat();
        return at + QStringLiteral(" (%1; %2 operations): ").arg(what.isEmpty() ? "none" : what).arg(m_ops) + did;
    }
    // The command runs in a process of its own on the window open before it (a window made after a
    // fork may wait for threads that did not cross it); the boxes it showed are kept.
    const int pc = stepPc(s);
    if (pc >= 0)
        openProgram(pc);
    const QMap<int, QString> familiesBefore = s.kind == ModelStep::Kind::DeleteFamily ? familyFolders(s.pc)
                                                                                      : QMap<int, QString>();
    const QMap<int, QString> identitiesBefore = s.kind == ModelStep::Kind::DeleteFamily
        ? familyIdentities(s.pc)
        : QMap<int, QString>();
    const QStringList laptopBefore
        = s.kind == ModelStep::Kind::PortableImport ? laptopBatchFiles() : QStringList();
    const QString mailbox = m_xfr + QStringLiteral("/Unallocated");
    const auto mailboxBefore
        = s.kind == ModelStep::Kind::ImportUnalloc ? filesBelow(mailbox) : std::map<QString, QByteArray>();
    const QString note = m_tree.path(QStringLiteral("killed.txt"));
    QFile::remove(note);
    const size_t boxesBefore = m_presenter.boxes.size();
    const auto keep = [&](const QString& end) { keepChildNotes(note, boxesBefore, end); };
    forkReady();
    const pid_t child = ::fork();
    if (child == 0) {
        if (s.cutAfter.isEmpty())
            armFileOperationCut(FileCut::Kill, s.cutAt, [&] { keep(fileOperationCutWhat()); });
        else
            armFileOperationKillAfter(s.cutAfter, [&] { keep(fileOperationCutWhat()); });
        QString did;
        try {
            did = perform(s);
        } catch (const ProgramEnded&) {
        }
        disarmFileOperationCut();
        keep({});
        ::_exit(0);
    }
    const int status = waitForChild(child);
    const bool killed = WIFEXITED(status) && WEXITSTATUS(status) == 9;
    const auto [killedOn, cutWhat] = takeChildNotes(note);
    // Whatever ran in the child is gone without its close: this process's copy of it too.
    m_window.reset();
    m_open = -1;
    closeProgram();
    QString did = killed ? at + QStringLiteral(" (%1)").arg(cutWhat) : QStringLiteral("ended before its kill");
    const int restart = killedOn >= 0 ? killedOn : pc;
    // What the kill left of a take: a file marked taken has its copy here, for the start-up to put in place.
    if (killed)
        for (int p = 0; p < m_day.pcs; ++p)
            m_faultsNow << takenFilesHeld(p);
    // An import of unallocated files killed part-way: the files it took or put in the Trash.
    if (killed && s.kind == ModelStep::Kind::ImportUnalloc) {
        const auto left = filesBelow(mailbox);
        QStringList handled;
        for (const auto& [name, bytes] : mailboxBefore)
            if (!left.count(name))
                handled << name;
        m_cutLeftDone = handled;
    }
    using K = ModelStep::Kind;
    const bool whole = s.kind == K::Save || s.kind == K::Undo || s.kind == K::Turn || s.kind == K::Delete
        || s.kind == K::PutAside || s.kind == K::Rename || s.kind == K::AddFamily || s.kind == K::DeleteFamily
        || s.kind == K::LaptopSave || s.kind == K::CopyDatabase || s.kind == K::Refresh;
    // What the child noted of the users' wishes: all of it when the command ended; killed, the
    // command as asked (the notes made before it), beside the day without it. One given again
    // is noted again.
    if (m_childIntent && (!killed || whole)) {
        if (killed)
            m_intentWithout = m_intent;
        m_intent = *m_childIntent;
    }
    m_childIntent.reset();
    const Down down { s, killed, killed && !whole, familiesBefore, identitiesBefore };
    if (restart >= 0 && staysDown(restart)) {
        m_down[restart] = down;
        return did + QStringLiteral(", %1 left down").arg(m_pcs[restart].name);
    }
    did += startAfterKill(restart, down);
    // The batch files the child took were taken by this step, whether or not it was given again.
    if (s.kind == ModelStep::Kind::PortableImport && laptopBatchFiles() != laptopBefore)
        m_portableTaken = m_step;
    return did;
}

QString ModelWorld::cutReplay(const ModelStep& s)
{
    const QString doneDir = m_pcs[size_t(s.pc)].data + u'/' + QLatin1String(kBatchDoneFolder);
    const auto doneBefore = filesBelow(doneDir);
    openProgram(s.pc);
    // A start-up that replayed what waited is judged, as an import's replay is, against the files as the step began.
    const bool startUpReplayed = filesBelow(doneDir) != doneBefore;
    m_presenter.declineProcessing = true;
    ui().mnuImportBatchfiles->trigger();
    m_presenter.declineProcessing = false;
    // The replay's records, of a killed run and of its restart alike, are judged against the files
    // as it began, after the import's own folder work.
    if (!startUpReplayed)
        m_before[size_t(s.pc)] = stateOf(s.pc);
    // What Refresh does, with the replay's file operations cut short.
    const auto replay = [&](CutReplayOps& ops, bool window) {
        const ReplaySettings r = programReplaySettings();
        QuietProgramHost host(GetDebugFilePath());
        runBatchReplay(r, ops, host);
        if (window)
            m_window->InitData();
    };
    static const char* const how[] = { "cancelled", "disk full", "killed" };
    const QString at = QStringLiteral("%1 at file operation %2").arg(QLatin1String(how[int(s.cut)])).arg(s.cutAt);
    if (s.cut != ModelStep::Cut::Kill) {
        noteIntent([&](IntentReference& i) { i.replayCut(s.pc); });
        CutReplayOps ops(s.cut, s.cutAt);
        replay(ops, true);
        gblnCancelJob = false;
        return at
            + QStringLiteral(" (%1; %2 operations)")
                  .arg(ops.cutWhat.isEmpty() ? QStringLiteral("none") : ops.cutWhat)
                  .arg(ops.count());
    }
    // The program in a process of its own, which the cut ends; no connection crosses the fork.
    closeProgram();
    const QString note = m_tree.path(QStringLiteral("cut.txt"));
    QFile::remove(note);
    const size_t boxesBefore = m_presenter.boxes.size();
    forkReady();
    const pid_t child = ::fork();
    if (child == 0) {
        // No window here: one made after a fork can wait for threads that did not cross it.
        use(s.pc);
        resetStorageGlobals();
        OpenDatabase();
        SetBatchfileName(false);
        CutReplayOps ops(s.cut, s.cutAt);
        ops.onKill = [&] { keepChildNotes(note, boxesBefore, ops.cutWhat); };
        replay(ops, false);
        keepChildNotes(note, boxesBefore, {});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool killed = WIFEXITED(status) && WEXITSTATUS(status) == 9;
    const QString cutWhat = takeChildNotes(note).second;
    m_childIntent.reset(); // a replay notes nothing of the users' wishes
    if (killed)
        m_faultsNow << takenFilesHeld(s.pc);
    const QString did = at + (killed ? QStringLiteral(" (") + cutWhat + u')' : QStringLiteral(" (ended before)"));
    if (staysDown(s.pc)) {
        m_down[s.pc] = Down { s, killed };
        return did + QStringLiteral(", left down");
    }
    return did + startAfterKill(s.pc, Down { s, killed });
}

QStringList ModelWorld::changedThisStep(int pc, const QStringList& names) const
{
    const auto of = [&](const std::map<QString, QByteArray>& files) {
        QMap<QString, std::map<QString, QByteArray>> by;
        for (const auto& [path, bytes] : files)
            by[cardNameOf(tagFree(QFileInfo(path).fileName()), m_day.card)][path] = bytes;
        return by;
    };
    const auto was = of(m_before[size_t(pc)]), now = of(stateOf(pc));
    QStringList out;
    for (const QString& name : names)
        if (was.value(name) != now.value(name))
            out << name;
    return out;
}

bool ModelWorld::staysDown(int pc) const
{
    const size_t next = size_t(m_step + 1);
    return next < m_day.steps.size() && m_day.steps[next].kind == ModelStep::Kind::Stop && m_day.steps[next].pc == pc;
}

QString ModelWorld::startAfterKill(int pc, const Down& down)
{
    QString did;
    const bool settles = down.killed && pc >= 0 && !m_away.contains(pc) && !m_unopened.contains(pc);
    // The start-up's replay waits for the folder: so does what the killed run left half done.
    if (down.killed && pc >= 0 && m_away.contains(pc))
        m_killUnreplayed.insert(pc);
    // What the killed run wrote there is no replay that ran whole, though it is judged later.
    if (down.killed && pc >= 0) {
        const QDir done(m_pcs[size_t(pc)].data + u'/' + QLatin1String(kBatchDoneFolder));
        QMap<QString, QByteArray>& left = m_doneAtKill[pc];
        left.clear();
        for (const QString& name : done.entryList(QDir::Files))
            left[name] = TempTree::read(done.filePath(name));
    }
    // Started again: the start-up finishes what the killed run left.
    if (pc >= 0) {
        openProgram(pc);
        did += QStringLiteral(", %1 started again").arg(m_pcs[size_t(pc)].name);
    }
    // Then what the killed run planned is settled: before any replay acts again, the store's rows say
    // what the files show (read once the start-up finished a family rename the kill cut short).
    if (settles) {
        ReplayRecord(m_pcs[size_t(pc)].data).settlePlanned();
        for (const QString& f : storeRowsMatchFiles(pc))
            m_faultsNow << f + QStringLiteral(" (as the kill's planned rows were settled)");
    }
    const ModelStep& s = down.step;
    // A photo command killed part-way: what the start-up left done of it, at once or once its PC,
    // left off since the kill, starts again (its files before the kill are m_before's either way).
    using K = ModelStep::Kind;
    if (down.killed && pc >= 0 && pc == stepPc(s)
        && (s.kind == K::Save || s.kind == K::Turn || s.kind == K::Delete || s.kind == K::PutAside))
        m_cutLeftDone = changedThisStep(pc, s.photos);
    // A delete the start-up finished: its family went.
    if (s.kind == ModelStep::Kind::DeleteFamily && down.familiesBefore.contains(s.family)
        && !familyFolders(s.pc).contains(s.family)) {
        m_deletedIds.insert(s.family);
        const QString identity = down.identitiesBefore.value(s.family);
        noteIntent([&](IntentReference& i) { i.familyDeleted(identity); });
    }
    if (down.giveAgain) {
        ModelStep again = s;
        again.cutStep = false;
        did += QStringLiteral(", given again: ") + perform(again);
    }
    return did;
}

} // namespace qv::test::multi_pc
