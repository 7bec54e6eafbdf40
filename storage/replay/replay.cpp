#include "storage/replay/replay.h"

#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "foundation/value_format.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "platform/shell.h"
#include "storage/batch/identity.h"
#include "storage/batch/read.h"
#include "storage/file_compare.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/progress_protocol.h"
#include "storage/replay/copy.h"
#include "storage/replay/family.h"
#include "storage/replay/held.h"
#include "storage/replay/names.h"
#include "storage/replay/photo_check.h"
#include "storage/replay/record.h"
#include "storage/replay/report.h"
#include "storage/replay/resume.h"
#include "storage/replay/steps.h"
#include "storage/replay/units.h"
#include "storage/replay/waiting_report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kTraceName = QStringLiteral("ProcessBatchfiles");

bool entryExists(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// The "\"-separated parts of an argument, each a safe name; the first no drive.
std::optional<QStringList> argumentParts(const QString& argument)
{
    if (argument.isEmpty())
        return std::nullopt;
    const QStringList parts = argument.split(u'\\');
    for (const QString& part : parts) {
        if (!isSafeBatchName(part))
            return std::nullopt;
    }
    const QString& first = parts.front();
    if (first.size() == 2 && first[1] == u':' && first[0].isLetter())
        return std::nullopt;
    return parts;
}

// The path with every link resolved; "" when a link leads nowhere or round in a loop (where
// QFileInfo::canonicalFilePath gives the path back unresolved).
QString resolvedPath(const QString& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return {};
    return QFile::decodeName(buffer);
}

// Whether path, with its existing part's links resolved, lies strictly inside root.
bool liesInside(const QString& root, const QString& path)
{
    const QString rootCanon = resolvedPath(root);
    if (rootCanon.isEmpty())
        return false;
    QString existing = QDir::cleanPath(path);
    QStringList tail;
    while (!entryExists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        tail.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString full = resolvedPath(existing);
    if (full.isEmpty())
        return false;
    for (const QString& part : tail)
        full += u'/' + part;
    return full.startsWith(rootCanon + u'/') && full.size() > rootCanon.size() + 1;
}

using Outcome = BlockOutcome;
using Listed = BlockOutcome::Listed;

Outcome ok()
{
    return Outcome::ok();
}
Outcome failed(const char* text)
{
    return Outcome::failed(text);
}
Outcome notFound()
{
    return Outcome::notFound();
}

enum class FileEnd { Done, Declined, Cancelled, Skipped };

class Replay {
public:
    Replay(const ReplaySettings& s, ReplayFileOps& ops, ReplayHost& host)
        : m_s(s)
        , m_ops(ops)
        , m_host(host)
    {
    }

    bool run()
    {
        m_host.stopwatch(1);
        m_earlier = readWaitingReport(m_s.dataDir);
        trace(QStringLiteral("Looking for batchfiles to process"));
        if (!m_record.usable()) {
            // Without the record of what replays made here, no other PC's undo could be judged: the
            // files wait. Said once a run for each data folder, and whenever files wait.
            trace(QStringLiteral("The local record cannot be used, batchfiles left for later"));
            if (!selectFiles().isEmpty() || !gRefusedRecordsTold.contains(m_s.dataDir)) {
                m_storeRefusal = LocalStore::refusal(m_s.dataDir);
                m_noErrors = false;
                gRefusedRecordsTold.insert(m_s.dataDir);
            }
        } else if (!foldersUsable()) {
            // Nor are planned rows settled: with a folder away, copies the replay made look missing.
            trace(QStringLiteral("Source or target folder missing, batchfiles left for later"));
        } else if (!m_record.settlePlanned()) {
            // What a replay killed had planned cannot be settled: nothing may act on it.
            trace(QStringLiteral("The local record cannot be written, batchfiles left for later"));
            m_recordUnwritable = true;
            m_noErrors = false;
        } else {
            // Without what the processed copies say of the earlier replays, no undo could be judged.
            if (!m_record.rebuildFromDoneCopies(QDir(m_s.dataDir).filePath(QLatin1String(kBatchDoneFolder)),
                    [this](const QString& folder) { return m_steps.familyKey(folder); })) {
                trace(QStringLiteral("The local record cannot be written, batchfiles left for later"));
                m_recordUnwritable = true;
                m_noErrors = false;
            } else {
                const QStringList files = selectFiles();
                for (const QString& path : files) {
                    if (processFile(path) == FileEnd::Cancelled)
                        break;
                }
            }
        }
        finish();
        return m_noErrors;
    }

private:
    void trace(const QString& text) { m_host.trace(kTraceName + QStringLiteral(": \t") + text); }

    bool foldersUsable() const
    {
        return !m_s.srcDir.isEmpty() && !m_s.tgtDir.isEmpty() && QFileInfo(m_s.srcDir).isDir()
            && QFileInfo(m_s.tgtDir).isDir();
    }

    QStringList selectFiles()
    {
        const QDir dir(m_s.dataDir);
        const QFileInfoList found = dir.entryInfoList({ QStringLiteral("_Batchfile_*.log") },
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        QStringList selected, others;
        for (const QFileInfo& f : found)
            if (f.filePath() != m_s.ownBatchfile && !isBatchFileOfPc(f.fileName(), m_s.pcName))
                others << f.filePath();
        HeldBatchfiles held;
        try {
            held = heldBatchfiles(others, m_s.dataDir, m_host);
        } catch (const AppError& e) {
            m_heldFailure = e.description();
            held.files = others;
        }
        for (const QFileInfo& f : found) {
            const QString full = f.filePath();
            const bool own = !others.contains(full);
            if (own) {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", not from another computer, ignore"));
            } else if (held.files.contains(full)) {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", held: it waits for the families it names"));
            } else if (selected.size() >= kMaxReplayFiles) {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", left for the next replay"));
            } else {
                trace(QStringLiteral("   Found ") + full + QStringLiteral(", will process"));
                selected << full;
            }
        }
        return selected;
    }

    bool ask(const QString& text)
    {
        return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::Yes, m_s.title) == MsgAnswer::Yes;
    }

    static std::optional<int> headerCount(const QStringList& lines)
    {
        if (lines.size() < 3 || !lines[2].startsWith(QLatin1String(kBatchHeaderCount)))
            return std::nullopt;
        const QString rest = lines[2].mid(int(sizeof(kBatchHeaderCount)) - 1).trimmed();
        if (rest.isEmpty() || !std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool fits = false;
        const int n = rest.toInt(&fits);
        return fits ? n : std::numeric_limits<int>::max();
    }

    FileEnd processFile(const QString& path)
    {
        QStringList lines;
        const BatchRead read = readBatchLines(path, &lines);
        if (read.result == BatchRead::Result::Missing)
            return FileEnd::Skipped;
        if (read.result == BatchRead::Result::Unreadable) {
            m_unreadable << path;
            return FileEnd::Skipped;
        }
        if (read.result == BatchRead::Result::Refused) {
            // Out of the way, or it would stop every replay and start-up again.
            trace(QStringLiteral("   ") + path + QStringLiteral(" refused: ") + read.reason);
            m_refused << refusedBatchfileText(path, read.reason, setBatchfileAside(path));
            return FileEnd::Skipped;
        }
        const auto n = headerCount(lines);
        if (!n) {
            trace(QStringLiteral("   ") + path + QStringLiteral(" has no batchfile header, skipped"));
            m_unreadable << path;
            return FileEnd::Skipped;
        }
        const QString title = QFileInfo(path).completeBaseName();
        const QString sender = title.mid(title.lastIndexOf(u'_') + 1);

        m_host.stopwatch(2);
        const QString nl = QStringLiteral("\n");
        const QString question = QStringLiteral("Found batchfile from:  ") + cutForDisplay(sender) + nl + nl
            + QStringLiteral("This batchfile is based on:") + nl + QStringLiteral("Source Dir = ")
            + cutForDisplay(lines[0]) + nl + QStringLiteral("Target Dir = ") + cutForDisplay(lines[1]) + nl + nl
            + QStringLiteral("Your current settings are:") + nl + QStringLiteral("Source Dir = ") + m_s.srcDir + nl
            + QStringLiteral("Target Dir = ") + m_s.tgtDir + nl + nl
            + QStringLiteral(
                "If you think the Source & Target dirs on both systems are equivalent, go ahead and process the file.")
            + nl + QStringLiteral("If not, select No and change your Settings to match.") + nl + nl
            + QStringLiteral("Process it now?");
        bool go = ask(question);
        if (go && *n > 0) {
            go = ask(QStringLiteral("This batchfile has already been processed ") + QString::number(*n)
                + (*n == 1 ? QStringLiteral(" time") : QStringLiteral(" times"))
                + QStringLiteral(". Do you wish to reprocess it?") + nl
                + QStringLiteral("(rotations will be skipped this time)"));
        }
        m_host.stopwatch(3);
        if (!go)
            return FileEnd::Declined;

        OnDisk disk;
        resumeAfterNote(path, lines, disk);
        m_families.prepare(lines, m_s, m_host);

        int commandCount = 0;
        for (qsizetype i = 3; i < lines.size(); ++i) {
            if (batchCodeFromLine(lines[i]))
                ++commandCount;
        }

        const QString doneDir = QDir(m_s.dataDir).filePath(QLatin1String(kBatchDoneFolder));
        m_ops.makePath(doneDir);
        const QString copyPath = doneCopyPath(doneDir, QFileInfo(path).fileName(), m_now);
        const QString count
            = QLatin1String(kBatchHeaderCount) + QString::number(*n < std::numeric_limits<int>::max() ? *n + 1 : *n);
        // A replay of this round that was cut short: its processed copy is continued in the new one.
        const CutCopies cut = cutCopiesOf(doneDir, QFileInfo(path).fileName(), { lines[0], lines[1], count }, lines);
        m_missing.setDoneBefore(cut.doneOk);
        if (!m_record.beginFile()) {
            trace(
                QStringLiteral("   ") + path + QStringLiteral(": the local record cannot be written, left for later"));
            m_recordUnwritable = true;
            m_noErrors = false;
            return FileEnd::Cancelled;
        }
        struct FileRecord {
            ReplayRecord& record;
            ~FileRecord() { record.endFile(); }
        } fileRecord { m_record };
        QFile copy(copyPath);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Without its record no command is carried out.
            m_unwritable << copyPath;
            return FileEnd::Skipped;
        }
        m_host.progressShow(commandCount, QStringLiteral("Processing batchfile..."));

        // Every write of the record is checked, and it reaches the file before the command it
        // records is carried out: once it cannot be written, no further command is.
        bool recorded = true;
        auto put = [&copy, &recorded](const QString& line) {
            const QByteArray bytes = line.toUtf8() + "\r\n";
            recorded = recorded && copy.write(bytes) == bytes.size();
        };
        put(lines[0]);
        put(lines[1]);
        // The count stops at the largest int rather than wrapping to a negative one.
        put(count);
        for (const QString& line : cut.carried)
            put(line);
        if (!cut.paths.isEmpty() && recorded && copy.flush() && ::fsync(copy.handle()) == 0) {
            for (const QString& earlier : cut.paths)
                if (earlier != copyPath)
                    QFile::remove(earlier);
        }
        gblnCancelJob = false;

        m_photos.newFile();
        m_photos.setStore(LocalStore::shared(m_s.dataDir));
        m_sender = sender;
        int done = 0;
        qsizetype resumeFrom = 3; // first line of the step not carried out
        auto recordCut = [&] {
            copy.close();
            m_noErrors = false;
            m_recordCut << RecordCut { copyPath, path, keepRemainder(path, lines, resumeFrom) };
            return FileEnd::Cancelled;
        };
        const std::vector<ReplayUnit> units = replayUnits(lines);
        size_t plannedTo = 0; // the units before it were planned
        for (size_t u = 0; u < units.size(); ++u) {
            const ReplayUnit& unit = units[u];
            resumeFrom = unit.start();
            if (gblnCancelJob) {
                copy.close();
                keepRemainder(path, lines, resumeFrom);
                return FileEnd::Cancelled;
            }
            // What was written of the record is on the disk before the next step acts.
            if (!recorded || !copy.flush())
                return recordCut();
            if (u >= plannedTo) {
                try {
                    plannedTo = planBatch(units, u);
                } catch (const AppError&) {
                    if (storeFailure().isEmpty())
                        throw;
                }
            }
            // A look-up or a write of the record failed: no step acts on what it would have said.
            if (!storeFailure().isEmpty()) {
                m_recordUnwritable = true;
                m_noErrors = false;
                copy.close();
                keepRemainder(path, lines, resumeFrom);
                return FileEnd::Cancelled;
            }
            m_record.setUnit(qsizetype(u));
            // A delete or put aside that finds its photo is marked in the record before the photo goes.
            const ReplayBlock& first = unit.blocks.front();
            const bool removal = unit.kind == ReplayUnit::Kind::Single && first.whole()
                && (first.code == BatchCode::DS || first.code == BatchCode::MS);
            const QString noted = removal ? removalKey(lines, first.start, first.end) : QString();
            m_removedBefore = removal && cut.removed.contains(noted);
            if (removal && (m_removedBefore || m_steps.findsPhoto(first)) && !noteRemoving(doneDir, copyPath, noted))
                return recordCut();
            std::vector<Outcome> outcomes;
            try {
                outcomes = carryOutUnit(unit, lines, path, disk);
            } catch (const AppError&) {
                if (storeFailure().isEmpty())
                    throw;
                m_record.rollback();
                outcomes.assign(unit.blocks.size(), failed(kOutcomeNotRecorded));
            }
            m_removedBefore = false;
            bool cancelled = false;
            for (size_t k = 0; k < unit.blocks.size(); ++k) {
                const ReplayBlock& b = unit.blocks[k];
                Outcome o = outcomes[k];
                // What this round's replay cut short did is no longer here to find.
                if (o.list == Listed::NotFound && m_missing.doneBefore(b.code, b.args))
                    o = { QLatin1String(kOutcomeDoneBeforeCut), Listed::None, o.cancelled };
                for (qsizetype line = b.start; line < b.end; ++line)
                    put(lines[line]);
                put(QStringLiteral("Results: ") + o.text);
                ++done;
                if (o.list == Listed::Failed) {
                    m_noErrors = false;
                    if (!isLeftOnPurpose(o.text))
                        addOnce(m_failed, copyPath);
                } else if (o.list == Listed::NotFound) {
                    addOnce(m_notFound, copyPath);
                    if (unit.kind == ReplayUnit::Kind::Single)
                        m_missing.add(b.code, b.args, b.identity.photo, b.identity.doneAs);
                }
                cancelled = cancelled || o.cancelled;
                // Nothing more is done while the record of what the replay makes here cannot be written.
                if (o.text == QLatin1String(kOutcomeNotRecorded)) {
                    cancelled = true;
                    m_recordUnwritable = true;
                }
            }
            if (removal && recorded && copy.flush())
                removingRecorded(doneDir);
            if (cancelled)
                gblnCancelJob = true; // the step was taken back: it waits whole
            else
                resumeFrom = unit.end();
            noteWaitingReport();
            m_host.progressStep(done);
        }
        if (!units.empty() && !gblnCancelJob)
            resumeFrom = lines.size();
        if (!recorded || !copy.flush())
            return recordCut();
        copy.close();
        if (copy.error() != QFileDevice::NoError) {
            resumeFrom = lines.size(); // every command was carried out: none may run again
            return recordCut();
        }
        if (gblnCancelJob && resumeFrom < lines.size()) {
            keepRemainder(path, lines, resumeFrom);
            return FileEnd::Cancelled;
        }
        if (!deleteReplayed(path, m_record, m_ops)) {
            trace(QStringLiteral("   ") + path + QStringLiteral(" could not be deleted after processing"));
            m_undeleted << path;
        }
        return gblnCancelJob ? FileEnd::Cancelled : FileEnd::Done;
    }

    // The rows of the steps from `first` on that can be told apart by the files go on record in one
    // commit: no step of the batch makes or takes away a path that shows whether another one acted.
    // The end of the batch.
    size_t planBatch(const std::vector<ReplayUnit>& units, size_t first)
    {
        constexpr size_t kMostSteps = 256; // a kill leaves at most these to settle
        std::vector<ReplayRecord::Planned> saves;
        QSet<QString> touched, evidence;
        m_steps.newBatch();
        size_t next = first;
        for (; next < units.size() && next - first < kMostSteps; ++next) {
            ReplaySteps::Reach r = m_steps.reach(units[next], m_sender);
            if (r.all) {
                if (next == first)
                    ++next;
                break;
            }
            const auto meets = [](const QStringList& paths, const QSet<QString>& set) {
                return std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return set.contains(p); });
            };
            if (meets(r.touched, evidence) || meets(r.evidence, touched))
                break;
            for (ReplayRecord::Planned& p : saves)
                p.turned = p.turned || (!r.turned.isEmpty() && p.renamed == r.turned);
            for (const QString& p : std::as_const(r.touched))
                touched.insert(p);
            for (const QString& p : std::as_const(r.evidence))
                evidence.insert(p);
            if (r.save) {
                r.save->unit = qsizetype(next);
                saves.push_back(std::move(*r.save));
            }
        }
        // Unplanned, each save commits its own rows before it acts.
        m_record.plan(saves, qsizetype(first));
        return next;
    }

    static void addOnce(QStringList& list, const QString& path)
    {
        if (list.size() < kMaxReplayListEntries && !list.contains(path))
            list << path;
    }

    std::optional<QString> src(const QString& argument) const { return checkedBatchJoin(m_s.srcDir, argument); }
    std::optional<QString> tgt(const QString& argument) const { return checkedBatchJoin(m_s.tgtDir, argument); }

    // What a look-up or a write of the local store met, "" while none failed.
    QString storeFailure() const
    {
        QStringList all { m_record.failure(), m_photos.failure(), m_families.failure(), m_host.failure() };
        all.removeAll(QString());
        all.removeDuplicates();
        return all.join(QStringLiteral("; "));
    }

    std::vector<Outcome> carryOutUnit(
        const ReplayUnit& unit, const QStringList& lines, const QString& path, OnDisk& disk)
    {
        if (unit.kind == ReplayUnit::Kind::Save)
            return m_steps.save(unit, m_sender);
        if (unit.kind == ReplayUnit::Kind::Undo)
            return m_steps.undo(unit, m_sender);
        const ReplayBlock& b = unit.blocks.front();
        QStringList args = m_photos.followTag(m_s.srcDir, b.code, b.args, b.identity);
        if (!b.whole())
            return { failed(kOutcomeIncomplete) };
        if (const char* refused = m_families.check(b.codeLine, args))
            return { failed(refused) };
        if (b.code == BatchCode::RSL || b.code == BatchCode::RSR)
            markTurn(path, lines, b.codeLine, b.end, src(args[0]), disk);
        const Outcome o = carryOutChecked(b.code, args, b.end < lines.size() ? lines[b.end] : QString(), b.identity);
        // What the replays made here of the photo is known by what it is now.
        if ((b.code == BatchCode::RSL || b.code == BatchCode::RSR) && b.identity.photo && o.list == Listed::None)
            if (const auto here = src(args[0]))
                if (const auto now = identityOfFile(*here))
                    m_record.turned(*b.identity.photo, *now);
        if (b.code == BatchCode::NTD)
            m_families.prepare(lines, m_s, m_host, b.end);
        return { o };
    }

    // A block about a photo acts only when the photo here is the one it means; a photo refused so,
    // or whose copy failed, is left as it is by the rename after.
    Outcome carryOutChecked(BatchCode code, QStringList args, const QString& following, const BlockIdentity& photo)
    {
        if (m_photos.followRenamed(m_s.srcDir, code, args, photo))
            trace(QStringLiteral("   the batchfile's photo is here as ") + args[0]);
        const bool turn = code == BatchCode::RSL || code == BatchCode::RSR;
        const auto path = !carriesIdentity(code) ? std::nullopt : code == BatchCode::DTF ? tgt(args[0]) : src(args[0]);
        const QString renamed = path && code == BatchCode::NS && isSafeBatchName(args[1])
            ? QFileInfo(*path).dir().filePath(args[1])
            : QString();
        if (path) {
            BlockIdentity judged = photo;
            if (turn && turnedAlready(*path, following))
                judged.photo.reset();
            switch (m_photos.before(code, *path, renamed, judged)) {
            case ReplayPhotoCheck::Verdict::Go:
                break;
            case ReplayPhotoCheck::Verdict::Done:
                return { QStringLiteral("skipped, already rotated") };
            case ReplayPhotoCheck::Verdict::OtherPhoto:
                trace(QStringLiteral("   ") + *path + QStringLiteral(" is another photo than the batchfile's"));
                return failed(kOutcomeOtherPhoto);
            case ReplayPhotoCheck::Verdict::Unreadable:
                return failed(kOutcomeUnreadableIdentity);
            case ReplayPhotoCheck::Verdict::CopyFailed:
                return failed(kOutcomeCopyFailed);
            }
        }
        m_identity = photo.photo;
        const Outcome o = carryOutGuarded(code, args, following);
        m_identity.reset();
        if (path)
            m_photos.after(code, *path, renamed, photo, o.list == Listed::Failed, o.list == Listed::NotFound);
        return o;
    }

    static bool turnedAlready(const QString& photo, const QString& following)
    {
        return following.startsWith(QLatin1String("Results: ok")) || following.startsWith(QLatin1String("Results: sk"))
            || (following.startsWith(turnMark()) && fingerprint(photo) != following.mid(turnMark().size()));
    }

    // The database does not change during a replay: one look-up a family.
    qint32 familyId(const QString& folder)
    {
        auto it = m_familyIds.find(folder);
        return it != m_familyIds.end() ? *it : *m_familyIds.insert(folder, m_host.familyIdNamed(folder));
    }

    // A file operation that raises counts as failed; the replay goes on.
    Outcome carryOutGuarded(BatchCode code, const QStringList& args, const QString& following)
    {
        try {
            return carryOut(code, args, following);
        } catch (const std::exception& e) {
            if (!storeFailure().isEmpty())
                throw; // a look-up of the local store: the step waits
            trace(QStringLiteral("   ") + batchCodeText(code) + QStringLiteral(" raised: ")
                + QString::fromUtf8(e.what()));
            return failed(replayFailureText(code));
        }
    }

    Outcome carryOut(BatchCode code, const QStringList& args, const QString& following)
    {
        const Outcome refused = failed(kOutcomeRefused);
        const Outcome ignored { QStringLiteral("ignored, BatchOnly is set") };
        switch (code) {
        case BatchCode::CS: {
            if (m_s.batchOnly)
                return ignored;
            const auto s = src(args[0]);
            const QString into = presentTargetArgument(m_s.tgtDir, args[1], m_host);
            const auto t = tgt(into);
            if (!s || !t)
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            const QString family = into.section(u'\\', 0, 0);
            const bool resized = m_s.targetResize && family != m_s.excludedFolder;
            // Another child's photo under the copy's name is never replaced; this very copy,
            // made by an earlier run, is the command done.
            if (entryExists(*t))
                return m_ops.holdsCopy(
                           *s, *t, resized ? m_s.resizeSize : qint16(0), resized ? m_s.resizeQuality : qint16(0))
                    ? ok()
                    : failed(kOutcomeTaken);
            if (!m_ops.makePath(QFileInfo(*t).path()))
                return failed("failed to make tgt dir");
            if (resized) {
                switch (m_ops.copyFileResized(*s, *t, m_s.resizeSize, m_s.resizeQuality)) {
                case CopyResult::Copied:
                    return ok();
                case CopyResult::SkippedAfterFailure:
                    return failed("failed to copy file");
                case CopyResult::Cancelled: {
                    Outcome o = failed("failed to copy file");
                    o.cancelled = true;
                    return o;
                }
                }
            }
            return m_ops.copyFile(*s, *t) ? ok() : failed("failed to copy file");
        }
        case BatchCode::NS: {
            const auto s = src(args[0]);
            if (!s || !isSafeBatchName(args[1]))
                return refused;
            const QString renamed = QFileInfo(*s).dir().filePath(args[1]);
            if (!liesInside(m_s.srcDir, renamed))
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            if (m_ops.renameFile(*s, args[1]))
                return ok();
            // Renamed here already: the old name may only go when it holds the same photo.
            if (m_ops.fileExists(renamed) && !sameFile(*s, renamed) && sameContent(*s, renamed)
                && m_ops.killFile(*s, true))
                return ok();
            return failed("failed to rename file");
        }
        case BatchCode::DS: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            if (!m_ops.fileExists(*s))
                return m_removedBefore ? ok() : m_steps.deleteOfAPhotoNotThere(*s, m_identity, m_sender);
            return m_ops.killFile(*s, false) ? ok() : failed("failed to delete file");
        }
        case BatchCode::MS: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            m_ops.makePath(m_s.putAsideDir);
            const QString target = QDir(m_s.putAsideDir).filePath(QFileInfo(*s).fileName());
            if (!liesInside(m_s.putAsideDir, target))
                return refused;
            if (!m_ops.fileExists(*s))
                return m_removedBefore && entryExists(target) ? ok() : notFound();
            // Killed between the put-aside copy and the photo's removal: the removal is what is left.
            if (m_removedBefore && entryExists(target)
                && m_ops.holdsCopy(*s, target, m_s.targetResize ? m_s.resizeSize : qint16(0),
                    m_s.targetResize ? m_s.resizeQuality : qint16(0)))
                return m_ops.killFile(*s, false) ? ok() : failed("failed to move file");
            if (!m_s.targetResize)
                return m_ops.moveFile(*s, target) ? ok() : failed("failed to move file");
            if (entryExists(target))
                return failed("failed to move (with resize) file");
            const CopyResult r = m_ops.copyFileResized(*s, target, m_s.resizeSize, m_s.resizeQuality);
            if (r == CopyResult::Copied && m_ops.killFile(*s, false))
                return ok();
            Outcome o = failed("failed to move (with resize) file");
            o.cancelled = r == CopyResult::Cancelled;
            return o;
        }
        case BatchCode::RSL:
        case BatchCode::RSR: {
            const auto s = src(args[0]);
            if (!s)
                return refused;
            if (!m_ops.fileExists(*s))
                return notFound();
            if (following.startsWith(QLatin1String("Results: ok"))
                || following.startsWith(QLatin1String("Results: sk")))
                return { QStringLiteral("skipped, already rotated") };
            // Left by a replay that ended around this turn: turned already when the photo changed.
            if (following.startsWith(turnMark()) && fingerprint(*s) != following.mid(turnMark().size()))
                return { QStringLiteral("skipped, already rotated") };
            return m_ops.rotateJpeg(*s, code == BatchCode::RSR) ? ok() : failed("failed to rotate file");
        }
        case BatchCode::DTD: {
            // A family folder's name, never a path further down.
            auto t = isSafeBatchName(args[0]) ? tgt(args[0]) : std::nullopt;
            if (!t)
                return refused;
            if (!entryExists(*t)) {
                // A rename replayed here took the folder of a family gone here to a name no family here has: the
                // delete follows it. Else nothing to delete: the folder's end is what the line asks for.
                const QString present = m_host.presentFamilyFolder(args[0]);
                const auto there = isSafeBatchName(present) ? tgt(present) : std::nullopt;
                if (!there || !QFileInfo(*there).isDir() || familyId(args[0]) != 0 || familyId(present) != 0)
                    return ok();
                trace(QStringLiteral("   the family's folder is here as ") + present);
                t = there;
            }
            if (!m_ops.deltree(*t))
                return failed("failed to delete dir");
            m_unnamedRenamed.removeAll(QFileInfo(*t).fileName());
            return ok();
        }
        case BatchCode::DTF:
            return refused; // only as a part of an undo
        case BatchCode::NTD: {
            const auto a = isSafeBatchName(args[0]) ? tgt(args[0]) : std::nullopt;
            const auto b = isSafeBatchName(args[1]) ? tgt(args[1]) : std::nullopt;
            if (!a || !b)
                return refused;
            if (keptWaitingForDatabase(args[0], args[1], m_host)) {
                m_namesKept << args[0] + QStringLiteral(" (not renamed to ") + args[1] + QStringLiteral(")");
                return failed(kOutcomeNameKept);
            }
            // The families database taken before this file gave the folder its new name already.
            if (!entryExists(*a) && QFileInfo(*b).isDir() && familyId(args[0]) == 0 && familyId(args[1]) > 0) {
                m_host.familyFolderRenamed(*a, *b);
                return { QLatin1String(kOutcomeRenamedByDatabase) };
            }
            // Neither folder is here (nothing of the family was filed here): the rename's end is what the line
            // asks for.
            if (!entryExists(*a) && !entryExists(*b) && QFileInfo(m_s.tgtDir).isDir()) {
                m_host.familyFolderRenamed(*a, *b);
                return { QLatin1String(kOutcomeNothingToRename) };
            }
            // A copy of this file made the new folder before its rename came: the two become one, but
            // only where the old name is no family's here any more and the new one is a family's.
            const bool renamed = m_ops.nameFile(*a, *b)
                || (familyId(args[0]) == 0 && familyId(args[1]) > 0 && mergeFamilyFolder(*a, *b));
            // The undo rows follow the family's new name unless its old folder stays here.
            if (renamed || !entryExists(*a))
                m_host.familyFolderRenamed(*a, *b);
            // The folder of a family gone here, renamed as the other PC renamed it: named at the end, unless its
            // delete comes too.
            if (renamed) {
                m_unnamedRenamed.removeAll(args[0]);
                if (familyId(args[0]) == 0 && familyId(args[1]) == 0)
                    addOnce(m_unnamedRenamed, args[1]);
            }
            return renamed ? ok() : failed("failed to rename dir");
        }
        }
        return refused;
    }

    // What the end would tell of the photos and commands so far, kept on the disk whenever it
    // changes, so that a replay cut short before its end still tells it at the next one.
    QString reportSoFar() const
    {
        QStringList parts;
        QStringList left { m_photos.listText(), m_steps.listText() };
        left.removeAll(QString());
        if (!m_noErrors && (!m_failed.isEmpty() || !m_namesKept.isEmpty() || left.isEmpty())) {
            const QString kept = namesKeptText(m_namesKept) + m_families.refusedText();
            if (m_failed.isEmpty() && !kept.isEmpty())
                parts << onPurposeText(kept);
            else
                parts << errorsText(false, {}) + kept + u'\n' + m_failed.join(u'\n');
        }
        if (!left.isEmpty())
            parts << photosLeftText(left.join(QStringLiteral("\n\n")));
        if (!m_unnamedRenamed.isEmpty())
            parts << unnamedRenamedText(m_unnamedRenamed);
        if (!m_notFound.isEmpty())
            parts << QStringLiteral("Some source files were not found during processing of the batchfiles "
                                    "(look for lines starting 'Results: source' in these):\n")
                    + m_notFound.join(u'\n') + QStringLiteral("\n\n")
                    + m_missing.listText([this](qint32 id) { return m_host.familyName(id); });
        return parts.join(QStringLiteral("\n\n")).trimmed();
    }
    void noteWaitingReport()
    {
        const QString now = reportSoFar();
        if (now == m_written)
            return;
        if (now.isEmpty())
            removeWaitingReport(m_s.dataDir);
        else
            writeWaitingReport(m_s.dataDir, m_earlier.isEmpty() ? now : m_earlier + QStringLiteral("\n\n") + now);
        m_written = now;
    }

    void finish()
    {
        m_host.progressHide();
        const qint32 ms = m_host.stopwatch(5);
        m_host.trace(kTraceName + QStringLiteral(": \t") + lib_FormatValue(9, Variant(0), Variant(int(ms))));
        if (!m_earlier.isEmpty())
            showBox(MsgIcon::Exclamation, waitingReportText(m_earlier));
        for (const QString& text : std::as_const(m_refused))
            showBox(MsgIcon::Exclamation, text);
        for (const QString& path : std::as_const(m_unreadable)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("This batchfile cannot be processed: it does not begin with "
                               "the three lines of a batchfile. It is left where it is.\n")
                    + path);
        }
        for (const QString& path : std::as_const(m_unwritable)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("The processed copy of a batchfile could not be written, so the batchfile was "
                               "not processed. It is left for the next time.\n")
                    + path);
        }
        for (const RecordCut& r : std::as_const(m_recordCut)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("The processed copy of a batchfile could not be written whole (is the disk full?), so "
                               "processing stopped there.\n")
                    + r.copy + QStringLiteral("\n")
                    + (r.shortened ? QStringLiteral("The batchfile is kept with the commands not yet carried out:\n")
                                   : QStringLiteral("The batchfile is kept as it was; commands already carried out "
                                                    "will be carried out again at the next replay:\n"))
                    + r.batchfile);
        }
        if (!m_storeRefusal.isEmpty())
            showBox(MsgIcon::Exclamation, m_storeRefusal);
        if (!m_heldFailure.isEmpty())
            showBox(MsgIcon::Exclamation, heldLookupFailedText(m_heldFailure));
        if (m_recordUnwritable)
            showBox(MsgIcon::Exclamation,
                QStringLiteral("The record of what the replay makes here could not be written (is the disk full?), "
                               "so processing stopped before the save it was for. The batchfile is kept with the "
                               "commands not yet carried out.\n")
                    + m_record.storePath()
                    + (storeFailure().isEmpty()
                            ? QString()
                            : QStringLiteral("\nIt could not be read or written: ") + storeFailure()));
        for (const QString& path : std::as_const(m_undeleted)) {
            showBox(MsgIcon::Exclamation,
                QStringLiteral("This batchfile was processed but could not be deleted. Delete it yourself, or its "
                               "commands will be carried out again at the next replay.\n")
                    + path);
        }
        QStringList left { m_photos.listText(), m_steps.listText() };
        left.removeAll(QString());
        if (!m_noErrors && m_storeRefusal.isEmpty()
            && (!m_failed.isEmpty() || !m_namesKept.isEmpty() || left.isEmpty())) {
            // Only a command that failed is an error; what this PC declined on purpose is told as such.
            const QString kept = namesKeptText(m_namesKept) + m_families.refusedText();
            if (m_failed.isEmpty() && !kept.isEmpty())
                showBox(MsgIcon::Exclamation, onPurposeText(kept));
            else
                showBox(MsgIcon::Exclamation, errorsText(!m_failed.isEmpty(), openQuietly(m_failed)) + kept);
        }
        if (!left.isEmpty())
            showBox(MsgIcon::Exclamation, photosLeftText(left.join(QStringLiteral("\n\n"))));
        if (!m_unnamedRenamed.isEmpty())
            showBox(MsgIcon::Exclamation, unnamedRenamedText(m_unnamedRenamed));
        if (!m_notFound.isEmpty()) {
            const QString text = QStringLiteral("Some source files were not found during processing of the batchfiles. "
                                                " This is often ok if you have "
                                                "already moved/allocated them on this computer. If required, review "
                                                "the batchfiles. Would you like to "
                                                "open these now? (look for lines starting 'Results: source').")
                + QStringLiteral("\n\n") + m_missing.listText([this](qint32 id) { return m_host.familyName(id); });
            if (lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::No, m_s.title) == MsgAnswer::Yes) {
                openCopies(m_notFound);
            }
        }
        // Told: nothing waits any more.
        if (!m_earlier.isEmpty() || !m_written.isEmpty())
            removeWaitingReport(m_s.dataDir);
    }

    void showBox(MsgIcon icon, const QString& text)
    {
        MsgBoxRequest r;
        r.icon = icon;
        r.title = m_s.title;
        r.text = text;
        seam<MessagePresenter>().present(r);
    }

    // Without a program for text files the desktop opens nothing and says nothing.
    static QStringList openQuietly(const QStringList& copies)
    {
        QStringList unopened;
        for (const QString& path : copies)
            if (!seam<ShellOpen>().open(path))
                unopened << path;
        return unopened;
    }

    void openCopies(const QStringList& copies)
    {
        const QStringList unopened = openQuietly(copies);
        if (!unopened.isEmpty())
            showBox(MsgIcon::Exclamation,
                QStringLiteral("No program could open the processed batchfiles. Open them with a text editor:\n")
                    + unopened.join(QLatin1Char('\n')));
    }

    const ReplaySettings& m_s;
    ReplayFileOps& m_ops;
    mutable WatchedReplayHost m_host; // the reports look names up from const members
    const QDateTime m_now = seam<Clock>().now();
    bool m_noErrors = true;
    QStringList m_failed, m_notFound, m_unreadable, m_unwritable, m_undeleted;
    QStringList m_namesKept; // family folders an "NTD" left as this PC's database names them
    QStringList m_unnamedRenamed; // family folders an "NTD" renamed between two names no family here has
    MissingSources m_missing { m_s.srcDir };
    ReplayPhotoCheck m_photos;
    ReplayFamilyCheck m_families;
    QHash<QString, qint32> m_familyIds;
    ReplayRecord m_record { m_s.dataDir };
    QString m_sender; // the PC whose file is replayed
    std::optional<PhotoIdentity> m_identity; // of the block carried out
    bool m_removedBefore = false; // the delete or put aside carried out was done by a replay cut short
    bool m_recordUnwritable = false;
    QString m_storeRefusal;
    QString m_heldFailure; // the known families could not be looked up: every file waits
    ReplaySteps m_steps { { m_s, m_ops, m_host, m_photos, m_families, m_record, m_missing,
        [this](BatchCode code, const QStringList& args) { return carryOutGuarded(code, args, QString()); },
        [this](const QString& folder) { return familyId(folder); } } };
    struct RecordCut {
        QString copy, batchfile;
        bool shortened = false;
    };
    QList<RecordCut> m_recordCut;
    QStringList m_refused; // messages
    QString m_earlier; // what a replay cut short before its end left to tell
    QString m_written; // what this one keeps on the disk for a cut
};

bool s_running = false;

} // namespace

bool isSafeBatchName(const QString& name)
{
    // The library's file routines trim the blanks a path ends with: "Fam " would name "Fam", and a
    // blank folder name the target folder itself.
    return isWritableBatchName(name) && !name.back().isSpace();
}

std::optional<QString> checkedBatchJoin(const QString& folder, const QString& argument)
{
    const auto parts = argumentParts(argument);
    if (!parts || folder.isEmpty())
        return std::nullopt;
    const QString joined = QDir::cleanPath(folder) + u'/' + parts->join(u'/');
    return liesInside(folder, joined) ? std::optional<QString>(joined) : std::nullopt;
}

bool ReplayFileOps::holdsCopy(const QString& source, const QString& target, qint16 sizeCode, qint16 qualityCode)
{
    return PhotoCopier(source).holds(target, sizeCode, qualityCode);
}

bool batchReplayRunning()
{
    return s_running;
}

bool runBatchReplay(const ReplaySettings& settings, ReplayFileOps& ops, ReplayHost& host)
{
    if (s_running) {
        host.trace(kTraceName + QStringLiteral(": \tA replay is running already, not started again"));
        return true;
    }
    s_running = true;
    struct Reset {
        ~Reset() { s_running = false; }
    } reset;
    Replay replay(settings, ops, host);
    return replay.run();
}

} // namespace qv
