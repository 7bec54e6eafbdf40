#include "multi_pc_model.h"

#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "exif_jpeg.h"
#include "fake_program_end.h"
#include "fakes.h"
#include "file_operation_cut.h"
#include "foundation/conversion.h"
#include "foundation/globals.h"
#include "imaging_fakes.h"
#include "multi_pc_intent.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/families/identity.h"
#include "storage/globals.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/replay.h"
#include "storage/settings.h"
#include "temp_tree.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

namespace {

const QString kPrivacy = QStringLiteral("Not for the web");
struct ModelFamily {
    int id;
    const char *first, *last;
};
const ModelFamily kFamilies[]
    = { { 1, "Anna", "Adams" }, { 2, "Ben", "Brook" }, { 3, "Cara", "Moss" }, { 4, "Dan", "Dale" } };
const char* const kNewLasts[] = { "Lane", "Ford", "Wood", "Hart", "Stone" };
const char* const kPcNames[] = { "pcA", "pcB", "pcC", "pcD" };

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
    }
    return {};
}

QByteArray cameraJpeg(const QByteArray& taken, int seed)
{
    QImage picture(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb((seed * 37 + x * 8) % 256, (seed * 91 + y * 16) % 256, x < 16 ? 40 : 220));
    return exifJpeg(taken, picture);
}

// IMG_01(#1#2#).jpg -> IMG_01.jpg
QString tagFree(const QString& fileName)
{
    const qsizetype from = fileName.indexOf(QStringLiteral("(#"));
    const qsizetype to = from < 0 ? -1 : fileName.indexOf(QStringLiteral("#)"), from);
    return to < 0 ? fileName : fileName.left(from) + fileName.mid(to + 2);
}

// The tag's IDs and privacy mark, as "(#1#3#P#)" without the brackets' order mattering.
struct Tag {
    QSet<int> ids;
    bool privacy = false;
    bool operator==(const Tag&) const = default;
    QString text() const
    {
        QList<int> sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        QStringList parts;
        for (int id : sorted)
            parts << QString::number(id);
        if (privacy)
            parts << QStringLiteral("P");
        return parts.isEmpty() ? QStringLiteral("untagged")
                               : QStringLiteral("(#") + parts.join('#') + QStringLiteral("#)");
    }
};
Tag tagOf(const QString& fileName)
{
    Tag t;
    const qsizetype from = fileName.indexOf(QStringLiteral("(#"));
    const qsizetype to = from < 0 ? -1 : fileName.indexOf(QStringLiteral("#)"), from);
    if (to < 0)
        return t;
    for (const QString& token : fileName.mid(from + 2, to - from - 2).split('#')) {
        bool ok = false;
        const int id = token.toInt(&ok);
        if (ok)
            t.ids.insert(id);
        else if (token.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0)
            t.privacy = true;
    }
    return t;
}

QString shortHash(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8));
}

// Files below a folder by their path there ("/"-separated), with their content.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = TempTree::read(path);
    }
    return out;
}

bool isPhotoName(const QString& name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

bool isTemporary(const QString& name)
{
    return name.contains(QLatin1String(".~")) || !isPhotoName(name);
}

// The card name of a photo an import kept under a free name ("IMG_03 (2).jpg"), else plain itself.
QString cardNameOf(const QString& plain, const QStringList& card)
{
    static const QRegularExpression kept(QStringLiteral("^(.*) \\([0-9]+\\)(\\.[^.]*)$"));
    const QRegularExpressionMatch m = kept.match(plain);
    if (m.hasMatch() && card.contains(m.captured(1) + m.captured(2)))
        return m.captured(1) + m.captured(2);
    return plain;
}

// Answers as the user of the day would, and keeps every box with the PC and step it came in.
class ModelPresenter : public MessagePresenter {
public:
    struct Box {
        int pc, step;
        QString text;
    };
    MsgAnswer present(const MsgBoxRequest& r) override
    {
        boxes.push_back({ pc, step, r.text });
        if (!echo.isEmpty())
            if (QFile f(echo); f.open(QIODevice::Append))
                f.write('\x1e' + QByteArray::number(pc) + '\x1f' + r.text.toUtf8());
        if (r.text.endsWith(QLatin1String("Process it now?")) && declineProcessing)
            return MsgAnswer::No;
        if (r.text.contains(QLatin1String("Delete selected pictures"))
            || r.text.contains(QLatin1String("Move selected photos to temp folder")))
            return MsgAnswer::Yes;
        // The user knows the share is away and leaves it to come back.
        if (r.text.startsWith(QLatin1String("Target Dir not found."))
            || (transferAway && r.text.startsWith(QLatin1String("Batch Transfer Dir ("))))
            return MsgAnswer::No;
        if (answers == ModelAnswers::Yes) {
            switch (r.buttons) {
            case MsgButtons::YesNo:
            case MsgButtons::YesNoCancel:
                return MsgAnswer::Yes;
            case MsgButtons::OkCancel:
                return MsgAnswer::Ok;
            default:
                break;
            }
        }
        return r.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : r.defaultAnswer;
    }
    ModelAnswers answers = ModelAnswers::Yes;
    bool declineProcessing = false;
    bool transferAway = false;
    int pc = -1, step = -1;
    std::vector<Box> boxes;
    QString echo; // a child that may be killed at any moment: each box also goes to this file as it is shown
};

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

// What a processed copy in "Batchfiles Done" says of one block.
struct DoneBlock {
    BatchCode code;
    QStringList args;
    QString result;
    QString file = {}; // the processed copy it stands in
    bool judged = false; // when a copy of its round recorded it before
};
std::vector<DoneBlock> doneBlocks(const QByteArray& bytes)
{
    const QStringList lines = splitBatchLines(bytes);
    std::vector<DoneBlock> out;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (!code)
            continue;
        const int n = batchArgumentCount(*code);
        if (i + n >= lines.size())
            break;
        DoneBlock b { *code, lines.mid(i + 1, n), {} };
        if (i + n + 1 < lines.size() && lines[i + n + 1].startsWith(QLatin1String("Results: ")))
            b.result = lines[i + n + 1].mid(9);
        out.push_back(b);
        i += n;
    }
    return out;
}

QString slashed(QString batchPath)
{
    return batchPath.replace('\\', '/');
}

class ModelWorld {
public:
    explicit ModelWorld(const ModelDay& day)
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
    ~ModelWorld()
    {
        closeProgram();
        CloseDatabase();
        resetStorageGlobals();
        resetAdminGlobals();
        resetAllocationGlobals();
        qputenv("HOME", m_savedHome);
        qputenv("XDG_DATA_HOME", m_savedData);
    }

    ModelResult run()
    {
        ModelResult r;
        m_doneSeen.resize(size_t(m_day.pcs));
        m_judged.resize(size_t(m_day.pcs));
        for (size_t i = 0; i < m_day.steps.size(); ++i) {
            const ModelStep& s = m_day.steps[i];
            m_step = int(i);
            m_presenter.step = m_step;
            m_clock.current = m_clock.current.addSecs(61);
            m_before.clear();
            for (int p = 0; p < m_day.pcs; ++p)
                m_before.push_back(stateOf(p));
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
            // The laptop's work reaches pcA once pcA processed its batch files, which the import's box
            // says may wait for a Refresh.
            if (m_day.laptop) {
                const QStringList home = laptopFilesDone();
                bool processed = false;
                for (const QString& name : home)
                    processed = processed || !m_laptopDone.contains(name);
                if (processed && m_portableTaken >= 0)
                    noteIntent([&](IntentReference& i) { i.portableImported(m_portableTaken); });
                m_laptopDone = home;
            }
            r.opsPerStep.push_back(m_ops);
            QStringList faults = m_faultsNow;
            m_faultsNow.clear();
            m_doneThisStep.clear();
            for (int p = 0; p < m_day.pcs; ++p) {
                // A database copied by hand is judged once a program opened it.
                const bool unopened = m_unopened.contains(p);
                if (!m_away.contains(p) && !unopened)
                    faults << copiesAndTagsAgree(p) << replayRecordsTrue(p, m_before[p]);
                faults << nothingLostOrDoubled(p) << noPhotoForAnotherChild(p);
            }
            // A round cancelled or out of disk carried what it could: the next one is judged.
            const bool fullRound
                = s.kind == ModelStep::Kind::FullRound && !(s.cutStep && s.cut != ModelStep::Cut::Kill);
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
        return r;
    }

private:
    struct Pc {
        QString name, root, home, src, tgt, share, data, trash;
    };

    void setUpPc(int p)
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

    // The portable copy: the card, the families, its locked settings; pcA takes its work home.
    void setUpLaptop()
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

    static void makeDatabase(const QString& path, const QString& extra)
    {
        QFile schema(QStringLiteral(QV_SOURCE_DIR "/app/schema.sql"));
        schema.open(QIODevice::ReadOnly);
        const QByteArray sql = schema.readAll() + extra.toUtf8();
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // The PC's environment: its data folder, home and Trash.
    void use(int p)
    {
        qputenv("XDG_DATA_HOME", m_pcs[p].share.toUtf8());
        qputenv("HOME", m_pcs[p].home.toUtf8());
        m_bin.binFolder = m_pcs[p].trash;
        m_presenter.pc = p;
    }

    // The program started on the PC (closed on the one it ran on).
    void openProgram(int p)
    {
        if (m_open == p && m_window)
            return;
        closeProgram();
        use(p);
        resetStorageGlobals();
        resetAdminGlobals();
        resetAllocationGlobals();
        gblnHourglass = false;
        // A start with the target folder away leaves the folders to follow a database copied by hand to the next.
        if (!m_away.contains(p))
            m_unopened.remove(p);
        m_window = std::make_unique<frmMain>();
        m_open = p;
        m_window->Form_Load();
        QApplication::setActiveWindow(m_window.get());
    }
    void closeProgram()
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
            if (!m_ended.contains(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseDatabase();
        m_open = -1;
    }

    Ui::frmMain& ui() { return *m_window->ui; }

    // The list row showing the photo of that card name, -1 when none does.
    int photoRow(const QString& cardName)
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
    void clickPhoto(int r, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QListView* view = ui().lvwSrcFiles;
        const QModelIndex index = view->model()->index(r, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->visualRect(index).center());
    }
    bool clickFamily(const QString& text, Qt::KeyboardModifiers mods)
    {
        QListWidget* list = ui().lstFamilies;
        const auto found = list->findItems(text, Qt::MatchStartsWith);
        if (found.isEmpty())
            return false;
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(found.first()).center());
        return true;
    }
    void key(Qt::Key k) { QTest::keyClick(m_window.get(), k); }
    QString message() { return ui().lblMsg->text(); }

    // Selects the photos of the card names that are listed; the names selected.
    QStringList selectPhotos(const QStringList& names)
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

    // Family ID -> folder name, from the PC's database file.
    QMap<int, QString> familyFolders(int p) const
    {
        QMap<int, QString> out;
        sqlite3* db = nullptr;
        const QString path = m_pcs[p].data + QStringLiteral("/QuorvantelmiskData.mdb");
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT FamilyID, FirstName, LastName FROM tblFamilies", -1, &st, nullptr)
                == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const auto text = [&](int c) {
                        const auto* t = sqlite3_column_text(st, c);
                        return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
                    };
                    const Variant last = sqlite3_column_type(st, 2) == SQLITE_NULL ? Variant() : Variant(text(2));
                    out[sqlite3_column_int(st, 0)] = FormatFamilyName(text(1), last);
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    static QByteArray photoHash(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    }

    // The key of the photo of a card name the PC shows now: the one untagged file of that name if any.
    QString photoKeyOn(int p, const QString& name) const
    {
        // Two photos of the name here (another camera's in a subfolder): the one the user selected.
        if (p == m_selectedOn && m_selectedPaths.contains(name)) {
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
            const QString known = m_photoKeys.value(photoHash(bytes));
            if (!known.isEmpty() && (key.isEmpty() || file == name))
                key = known;
        }
        return key.isEmpty() ? IntentReference::photoKey(name, m_day.differing.contains(name) ? p : -1) : key;
    }
    QStringList photoKeysOn(int p, const QStringList& names) const
    {
        QStringList out;
        for (const QString& name : names)
            out << photoKeyOn(p, name);
        return out;
    }
    // The keys of the photos the list shows.
    QStringList listedKeys()
    {
        QStringList out;
        const SourceListModel& list = m_window->srcFilesList();
        for (int r = 0; r < list.count(); ++r)
            if (const int row = srcFileRowOfKey(list.item(r).key); row > 0) {
                QFile file(gstrSrcFiles(row, 2));
                if (file.open(QIODevice::ReadOnly))
                    if (const QString known = m_photoKeys.value(photoHash(file.readAll())); !known.isEmpty())
                        out << known;
            }
        return out;
    }
    // Whether the list shows the photo selected for the name still (another of the name may stay).
    bool stillListed(const QString& name)
    {
        if (!m_selectedPaths.contains(name))
            return photoRow(name) >= 0;
        const SourceListModel& list = m_window->srcFilesList();
        for (int r = 0; r < list.count(); ++r)
            if (const int row = srcFileRowOfKey(list.item(r).key);
                row > 0 && gstrSrcFiles(row, 2) == m_selectedPaths[name])
                return true;
        return false;
    }
    // The keys of the photos the list shows still (listed) or no longer.
    QStringList stillListed(const QStringList& names, const QStringList& keys, bool listed)
    {
        QStringList out;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (stillListed(names[i]) == listed)
                out << keys[i];
        return out;
    }

    // Photos whose bytes are new (turned, or come from elsewhere) keep the key of the file they were.
    void learnPhotoKeys()
    {
        for (int p = 0; p < m_day.pcs; ++p) {
            const std::map<QString, QByteArray> now = stateOf(p);
            for (const auto& [path, bytes] : now) {
                if (path.startsWith(QLatin1String("tgt/")) || isTemporary(QFileInfo(path).fileName()))
                    continue;
                const QByteArray hash = photoHash(bytes);
                if (m_photoKeys.contains(hash))
                    continue;
                const QString plain = tagFree(QFileInfo(path).fileName());
                QString key;
                for (const auto& [was, old] : m_before[size_t(p)])
                    if (!was.startsWith(QLatin1String("tgt/")) && tagFree(QFileInfo(was).fileName()) == plain
                        && m_photoKeys.contains(photoHash(old)) && (key.isEmpty() || was == path))
                        key = m_photoKeys.value(photoHash(old));
                if (key.isEmpty()) {
                    const QString card = cardNameOf(plain, m_day.card);
                    key = IntentReference::photoKey(card, m_day.differing.contains(card) ? p : -1);
                }
                m_photoKeys[hash] = key;
            }
        }
    }
    QString keyOfBytes(const QByteArray& bytes) const { return m_photoKeys.value(photoHash(bytes)); }

    // After a full round the PC holds every photo as its users asked, or a box named it.
    QStringList asAsked(int p)
    {
        if (!present(p))
            return {}; // it left: the round passes it by
        IntentReference::Judged j;
        j.pc = p;
        j.pcName = m_pcs[p].name;
        const QMap<int, QString> identities = familyIdentities(p);
        const QMap<int, QString> folders = familyFolders(p);
        for (auto it = identities.cbegin(); it != identities.cend(); ++it) {
            j.knownIdentities.insert(it.value());
            j.familyNames[it.value()] = folders.value(it.key());
        }
        j.familyNames[QStringLiteral("private")] = QStringLiteral("private");
        for (const Photo& ph : photosOf(p)) {
            IntentReference::Held h { QStringLiteral("photos/") + ph.path, false, {} };
            for (int id : ph.tag.ids)
                if (identities.contains(id))
                    h.marks.insert(identities.value(id));
                else if (!m_deletedIds.contains(id))
                    h.marks.insert(QStringLiteral("ID %1").arg(id));
            if (ph.tag.privacy)
                h.marks.insert(QStringLiteral("private"));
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
        for (auto it = j.held.begin(); it != j.held.end();)
            it = touchedBefore(IntentReference::nameOfKey(it.key()), joined) ? j.held.erase(it) : std::next(it);
        j.heldAtStart.removeIf(
            [&](const QString& key) { return touchedBefore(IntentReference::nameOfKey(key), joined); });
        const auto named = [&](const QString& card) { return namedThisRound(card); };
        if (!m_intentWithout)
            return m_intent.judge(j, named);
        const QMap<QString, QStringList> with = m_intent.judgeEach(j, named);
        const QMap<QString, QStringList> without = m_intentWithout->judgeEach(j, named);
        QStringList out;
        for (auto it = with.cbegin(); it != with.cend(); ++it)
            if (without.contains(it.key()))
                out << it.value() << QStringLiteral("%1: ... nor as if the killed step had not been: %2")
                                         .arg(m_pcs[p].name, without.value(it.key()).join(QStringLiteral("; ")));
        return out;
    }
    // The batch files waiting in the laptop's data folder.
    QStringList laptopBatchFiles() const
    {
        return QDir(m_pcs[m_day.pcs].data).entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files);
    }
    // The laptop's batch files pcA processed.
    QStringList laptopFilesDone() const
    {
        const QDir dir(m_pcs[0].data + u'/' + QLatin1String(kBatchDoneFolder));
        return dir.entryList({ QStringLiteral("*_Batchfile_*_laptop.log") }, QDir::Files);
    }
    // Noted in both references of the users' wishes.
    void noteIntent(const std::function<void(IntentReference&)>& f)
    {
        f(m_intent);
        if (m_intentWithout)
            f(*m_intentWithout);
    }
    // A box shown since the last full round names the photo, or a batch file still waiting in the
    // transfer folder that holds a command for it (one that could not be taken).
    bool namedThisRound(const QString& cardName) const
    {
        static const QRegularExpression batchFile(QStringLiteral("_Batchfile_[^ /|]*\\.log"));
        const QString stem = QFileInfo(cardName).completeBaseName();
        for (const auto& box : m_presenter.boxes) {
            if (box.step < m_intent.roundStart())
                continue;
            if (box.text.contains(stem))
                return true;
            for (auto it = batchFile.globalMatch(box.text); it.hasNext();) {
                QFile waiting(m_xfr + QStringLiteral("/Batchfiles/") + it.next().captured());
                if (waiting.open(QIODevice::ReadOnly) && QString::fromUtf8(waiting.readAll()).contains(stem))
                    return true;
            }
        }
        return false;
    }

    QString perform(const ModelStep& s)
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
            const QStringList saved = stillListed(selected, keys, false);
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
            // rest saved: what came back to the list was undone.
            const QStringList back = listedKeys();
            noteIntent([&](IntentReference& i) { i.narrowUndo(back); });
            return message();
        }
        case K::Turn: {
            openProgram(s.pc);
            const QStringList selected = selectPhotos(s.photos);
            if (selected.isEmpty())
                return QStringLiteral("not listed");
            noteIntent([&, keys = photoKeysOn(s.pc, selected)](IntentReference& i) { i.touched(s.pc, m_step, keys); });
            QTest::mouseClick(ui().cmdRotateRight, Qt::LeftButton);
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
            const QStringList gone = stillListed(selected, keys, false);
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
            ui().mnuExportBatchfiles->trigger();
            if (!m_presenter.transferAway) // with the transfer folder away nothing leaves
                noteIntent([&](IntentReference& i) { i.exported(s.pc, m_step); });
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
            for (int pass = 0; pass < 2 || (sentOn && pass < 4 && m_day.answers == ModelAnswers::Yes); ++pass) {
                const size_t boxesBefore = m_presenter.boxes.size();
                for (int p = 0; p < m_day.pcs; ++p) {
                    if (!present(p))
                        continue;
                    openProgram(p);
                    ui().mnuExportBatchfiles->trigger();
                    noteIntent([&](IntentReference& i) { i.exported(p, m_step); });
                }
                sentOn = false;
                for (size_t b = boxesBefore; b < m_presenter.boxes.size(); ++b)
                    sentOn = sentOn || m_presenter.boxes[b].text.contains(QLatin1String("Database exported"));
                for (int p = 0; p < m_day.pcs; ++p) {
                    if (!present(p))
                        continue;
                    openProgram(p);
                    ui().mnuImportBatchfiles->trigger();
                }
            }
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
        case K::Days:
            m_clock.current = m_clock.current.addDays(s.days);
            return QStringLiteral("the clock is now %1").arg(m_clock.current.toString(Qt::ISODate));
        }
        return {};
    }

    // The share back; whatever the program made in its place meanwhile is a fault, and goes under it.
    QString shareBack(int p)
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

    QString transferBack()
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

    // Whether the PC takes part at this step: it has started and has not left.
    bool present(int p) const
    {
        if (p >= m_day.pcs)
            return true; // the laptop
        const int leaves = m_day.leavesAt.value(p, -1);
        return m_step >= m_day.joinsAt.value(p) && (leaves < 0 || m_step < leaves);
    }
    // Whether a step before `before` names the photo.
    bool touchedBefore(const QString& name, int before) const
    {
        for (int i = 0; i < before && i < int(m_day.steps.size()); ++i)
            if (m_day.steps[size_t(i)].photos.contains(name))
                return true;
        return false;
    }
    // A batch file left the transfer folder: a PC that comes to share the folder only after that never
    // gets it, and its first exchange says so.
    void noteBatchFilesLeft()
    {
        const QStringList now = QDir(m_xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files);
        for (const QString& name : std::as_const(m_batchSeen))
            if (!now.contains(name) && m_firstLeft < 0)
                m_firstLeft = m_step;
        m_batchSeen = QSet<QString>(now.begin(), now.end());
    }
    // The step from which the PC gets every other PC's work: its start, or its first exchange when
    // batch files had left the transfer folder before it.
    int joinedAt(int p) const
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
    bool batchOnly(int p) const
    {
        return m_day.settings.value(p).contains(QLatin1String("BatchOnly=1"));
    }

    // The step, its file operations counted; or cut at one of them.
    QString performCounted(const ModelStep& s)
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

    // In a child process that a kill may end: the PC open, what was cut, the boxes shown since
    // boxesBefore and what the model noted of the users' steps, for the parent (takeChildNotes).
    void keepChildNotes(const QString& note, size_t boxesBefore, const QString& cutWhat)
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
    std::pair<int, QString> takeChildNotes(const QString& note)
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

    // The child's status once it ended; one that runs a minute is killed and noted as hung.
    int waitForChild(pid_t child)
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

    // Where a hung child waits: each thread's name and kernel wait; with QV_HUNG_GDB set, every
    // thread's stack goes to a file beside the day's tree.
    static QString hungThreads(pid_t child)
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

    // The thread pool's threads do not cross a fork, while the pool would still count them: without
    // any, the child starts its own.
    static void forkReady() { QThreadPool::globalInstance()->waitForDone(); }

    // The PC whose window a step starts on; -1 for none.
    static int stepPc(const ModelStep& s)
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
            return -1;
        default:
            return s.pc;
        }
    }

    QString cutStep(const ModelStep& s)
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
        if (restart >= 0) {
            openProgram(restart);
            did += QStringLiteral(", %1 started again").arg(m_pcs[restart].name);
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
        // A delete the start-up finished: its family went.
        if (s.kind == ModelStep::Kind::DeleteFamily && familiesBefore.contains(s.family)
            && !familyFolders(s.pc).contains(s.family)) {
            m_deletedIds.insert(s.family);
            const QString identity = identitiesBefore.value(s.family);
            noteIntent([&](IntentReference& i) { i.familyDeleted(identity); });
        }
        if (killed && !whole) {
            ModelStep again = s;
            again.cutStep = false;
            did += QStringLiteral(", given again: ") + perform(again);
        }
        // The batch files the child took were taken by this step, whether or not it was given again.
        if (s.kind == ModelStep::Kind::PortableImport && laptopBatchFiles() != laptopBefore)
            m_portableTaken = m_step;
        return did;
    }

    // Every PC's photos, copies and put-aside photos, with their bytes.
    QString endState() const
    {
        QStringList out;
        for (int p = 0; p < int(m_pcs.size()); ++p)
            for (const auto& [path, bytes] : stateOf(p))
                if (!isTemporary(QFileInfo(path).fileName()))
                    out << m_pcs[p].name + u' ' + path + u' ' + shortHash(bytes);
        return out.join('\n');
    }

    QString rename(const ModelStep& s)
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

    // Import unallocated files; cut: first killed at a random moment, then the program started again
    // (which clears what the kill left) and the import repeated.
    QString importUnalloc(const ModelStep& s)
    {
        openProgram(s.pc);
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

    // A family added (first and last name) or deleted (by ID) in the Families window.
    QString changeFamily(const ModelStep& s)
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
        if (s.kind == ModelStep::Kind::DeleteFamily) {
            m_dialogs.inputs = { QStringLiteral("YES") };
            m_deletedIds.insert(s.family);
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
                noteIntent([&](IntentReference& i) { i.familyDeleted(identitiesBefore.value(it.key())); });
            }
        return changed.isEmpty() ? QStringLiteral("nothing changed") : changed.join(", ");
    }

    // Family ID -> identity, from the PC's database file (a row of an older build: its legacy one).
    QMap<int, QString> familyIdentities(int p) const
    {
        QMap<int, QString> out;
        sqlite3* db = nullptr;
        const QString path = m_pcs[p].data + QStringLiteral("/QuorvantelmiskData.mdb");
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(
                    db, "SELECT FamilyID, FamilyUID, FirstName, LastName FROM tblFamilies", -1, &st, nullptr)
                == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const auto text = [&](int c) {
                        const auto* t = sqlite3_column_text(st, c);
                        return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
                    };
                    const int id = sqlite3_column_int(st, 0);
                    const QString identity = text(1);
                    out[id] = identity.isEmpty() ? legacyFamilyIdentity(id, text(2), text(3)) : identity;
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // No photo is tagged with an ID that names, on its PC, a child no PC filed it to.
    QStringList noPhotoForAnotherChild(int p) const
    {
        QStringList out;
        const QMap<int, QString> identities = familyIdentities(p);
        const QMap<int, QString> folders = familyFolders(p);
        // A photo an import kept under a free name was filed under its card name.
        QMultiHash<QString, QString> cardNames;
        const QMultiHash<QString, QString> kept = readRenamedPhotos(m_pcs[p].data);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            cardNames.insert(it.value().section(u'\\', -1), it.key().section(u'\\', -1));
        const auto filedTo = [&](const QString& plain) {
            QSet<QString> out = m_filedTo.value(plain);
            for (const QString& card : cardNames.values(plain))
                out += m_filedTo.value(card);
            return out;
        };
        for (const Photo& ph : photosOf(p))
            for (int id : ph.tag.ids)
                if (identities.contains(id) && !filedTo(ph.plain).contains(identities.value(id)))
                    out << m_pcs[p].name
                            + QStringLiteral(": photo %1 is tagged with ID %2, which names %3 here, a child no PC "
                                             "filed it to")
                                  .arg(ph.path)
                                  .arg(id)
                                  .arg(folders.value(id));
        return out;
    }

    // Imports without processing, then the replay on the settings of the moment, cut short.
    QString cutReplay(const ModelStep& s)
    {
        openProgram(s.pc);
        m_presenter.declineProcessing = true;
        ui().mnuImportBatchfiles->trigger();
        m_presenter.declineProcessing = false;
        // The replay's records, of a killed run and of its restart alike, are judged against the files
        // as it began, after the import's own folder work.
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
        // Started again: the start-up finishes what the killed run left.
        openProgram(s.pc);
        return at
            + (killed ? QStringLiteral(" (") + cutWhat + u')'
                      : QStringLiteral(" (ended before)"))
            + QStringLiteral(", started again");
    }

    // Every file of the PC's photo, family and put-aside folders, by "src/", "tgt/" and "aside/" paths.
    std::map<QString, QByteArray> stateOf(int p) const
    {
        std::map<QString, QByteArray> out;
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].src))
            out[QStringLiteral("src/") + path] = bytes;
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].tgt))
            out[QStringLiteral("tgt/") + path] = bytes;
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
            out[QStringLiteral("aside/") + path] = bytes;
        return out;
    }

    struct Photo {
        QString path; // below src
        QString plain; // the tag-free file name
        Tag tag;
        QByteArray bytes;
    };
    std::vector<Photo> photosOf(int p) const
    {
        std::vector<Photo> out;
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].src)) {
            const QString name = QFileInfo(path).fileName();
            if (isTemporary(name))
                continue;
            out.push_back({ path, tagFree(name), tagOf(name), bytes });
        }
        return out;
    }

    // A box on that PC named the folder as one no family names any more: its family went with a database
    // taken (or copied here by hand), and the folder waits for that family's delete or for the user.
    bool namedAsUnfamilied(int p, const QString& folder) const
    {
        static const QString heading = QStringLiteral("No family names these family folders any more: ");
        for (const auto& box : m_presenter.boxes) {
            const qsizetype at = box.pc == p ? box.text.indexOf(heading) : -1;
            if (at < 0)
                continue;
            const QString list
                = box.text.mid(at + heading.size()).section(u'\n', 0, 0).section(QStringLiteral(" ("), 0, 0);
            if (list.split(QStringLiteral(", ")).contains(folder))
                return true;
        }
        return false;
    }

    // Every copy in a family folder belongs to a photo here whose tag names that family, and each
    // family a tag names holds the photo's copy; a folder no family names holds none, unless a box named it.
    QStringList copiesAndTagsAgree(int p) const
    {
        QStringList out;
        const QString pc = m_pcs[p].name + QStringLiteral(": ");
        const QMap<int, QString> folders = familyFolders(p);
        const std::vector<Photo> photos = photosOf(p);
        QMap<QString, QSet<QString>> copies; // folder -> names
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].tgt)) {
            const QString name = QFileInfo(path).fileName();
            if (isTemporary(name))
                continue;
            const QString folder = path.section('/', 0, 0);
            copies[folder].insert(name);
            const int id = folders.key(folder, 0);
            if (id == 0) {
                if (!namedAsUnfamilied(p, folder))
                    out << pc + QStringLiteral("copy %1 lies in a folder no family here names").arg(path);
                continue;
            }
            QStringList sameName;
            bool tagged = false, itsPhoto = false;
            // A plain copy is known by its bytes: it must be of the photo tagged for it, not another of its name.
            const QString copyKey = keyOfBytes(bytes);
            for (const Photo& ph : photos) {
                if (ph.plain != name)
                    continue;
                sameName << ph.path;
                tagged = tagged || ph.tag.ids.contains(id);
                itsPhoto = itsPhoto || (ph.tag.ids.contains(id) && keyOfBytes(ph.bytes) == copyKey);
            }
            if (tagged && !copyKey.isEmpty() && !itsPhoto)
                out << pc
                        + QStringLiteral("copy %1 is of photo %2, and no photo of that key here is tagged for ID %3")
                              .arg(path, copyKey)
                              .arg(id);
            if (!tagged)
                out << pc
                        + QStringLiteral("copy %1 belongs to no photo tagged for ID %2 (photos of that name: %3)")
                              .arg(path)
                              .arg(id)
                              .arg(sameName.isEmpty() ? QStringLiteral("none") : sameName.join(", "));
        }
        for (const Photo& ph : photos)
            for (int id : ph.tag.ids) {
                if (!folders.contains(id) && m_deletedIds.contains(id))
                    continue; // its family went: the photo keeps the tag, and no other child gets the ID
                else if (!folders.contains(id))
                    out << pc
                            + QStringLiteral("photo %1 is tagged with ID %2, which names no family here")
                                  .arg(ph.path)
                                  .arg(id);
                else if (!copies.value(folders.value(id)).contains(ph.plain) && !batchOnly(p))
                    out << pc
                            + QStringLiteral("photo %1 is tagged for %2, which holds no copy of it")
                                  .arg(ph.path, folders.value(id));
            }
        return out;
    }

    // Every photo of the card once, in the photo folder or put aside, unless a PC that held the
    // same photo deleted or put it aside.
    QStringList nothingLostOrDoubled(int p) const
    {
        QStringList out;
        const QString pc = m_pcs[p].name + QStringLiteral(": ");
        // By the photo itself: another PC's photo of a name cameras reuse may come in beside this PC's.
        QMap<QString, QStringList> where, named;
        const auto place = [&](const QString& plain, const QByteArray& bytes, const QString& at) {
            const QString key = keyOfBytes(bytes);
            where[key.isEmpty() ? cardNameOf(plain, m_day.card) : key] << at;
            named[cardNameOf(plain, m_day.card)] << at;
        };
        for (const Photo& ph : photosOf(p))
            place(ph.plain, ph.bytes, QStringLiteral("photos/") + ph.path);
        for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
            place(tagFree(QFileInfo(path).fileName()), bytes, QStringLiteral("put aside/") + path);
        for (const auto& [key, at] : where.asKeyValueRange())
            if (at.size() > 1)
                out << pc + QStringLiteral("%1 is there %2 times: %3").arg(key).arg(at.size()).arg(at.join(", "));
        for (const QString& name : m_day.card) {
            const QByteArray& bytes = m_original[p].at(name);
            if (where.value(keyOfBytes(bytes)).isEmpty() && !m_removed.count({ name, bytes }))
                out << pc + QStringLiteral("%1 is gone, and no PC that holds this photo removed it").arg(name);
        }
        for (const auto& [name, paths] : named.asKeyValueRange())
            if (!m_day.card.contains(name))
                out << pc + QStringLiteral("a photo no card had: %1").arg(paths.join(", "));
        return out;
    }

    // The blocks a replay recorded "ok" in the copies it left in "Batchfiles Done" since the step
    // began did what they say.
    QStringList replayRecordsTrue(int p, const std::map<QString, QByteArray>& before)
    {
        QStringList out;
        const QString pc = m_pcs[p].name + QStringLiteral(": ");
        const QDir done(m_pcs[p].data + u'/' + QLatin1String(kBatchDoneFolder));
        const QStringList copies = done.entryList(QDir::Files, QDir::Name);
        const QMultiHash<QString, QString> keptAs = readRenamedPhotos(m_pcs[p].data);
        // The files one step replayed, in the order a replay takes them (closed oldest first).
        std::vector<std::pair<QString, QString>> changed; // order, name
        for (const QString& name : copies) {
            const QByteArray bytes = TempTree::read(done.filePath(name));
            if (m_doneSeen[p].value(name) == bytes)
                continue;
            m_doneSeen[p][name] = bytes;
            m_doneThisStep << m_pcs[p].name + QStringLiteral(" processed ") + name + QStringLiteral(": ")
                    + splitBatchLines(bytes).mid(3).join(QStringLiteral(" | "));
            changed.push_back({ name.mid(name.indexOf(u'_')), name });
        }
        if (changed.empty())
            return out;
        std::sort(changed.begin(), changed.end());
        // A block a copy of this round already recorded so was judged then: a run cut short recorded it,
        // and the run after it carries that record over into its own copy.
        const auto blockKey = [](const QString& name, const QByteArray& bytes, const DoneBlock& b) {
            return QStringList { name.mid(name.indexOf(u'_')), splitBatchLines(bytes).value(2), batchCodeText(b.code),
                b.args.join(u'\n'), b.result }
                .join(u'\n');
        };
        std::vector<DoneBlock> blocks;
        QSet<QString> recorded;
        for (const auto& [order, name] : changed) {
            const QByteArray& bytes = m_doneSeen[p][name];
            for (DoneBlock b : doneBlocks(bytes)) {
                const QString key = blockKey(name, bytes, b);
                b.judged = m_judged[p].contains(key);
                recorded.insert(key);
                b.file = name;
                blocks.push_back(b);
            }
        }
        m_judged[p].unite(recorded);
        const std::map<QString, QByteArray> after = stateOf(p);
        const QMap<int, QString> folders = familyFolders(p);
        {
            for (size_t i = 0; i < blocks.size(); ++i) {
                const DoneBlock& b = blocks[i];
                const QString& name = b.file;
                if (b.judged)
                    continue;
                // A delete that found nothing: the photo was not there, or an earlier block of the step took it.
                if (b.code == BatchCode::DS && b.result.startsWith(QLatin1String("ok, not here"))
                    && before.count(QStringLiteral("src/") + slashed(b.args.value(0)))) {
                    bool earlier = false;
                    for (size_t j = 0; j < i; ++j)
                        earlier = earlier || blocks[j].args.value(0) == b.args.value(0);
                    if (!earlier)
                        out << pc
                                + QStringLiteral("DS %1 recorded \"%2\" in %3, and the photo was here")
                                      .arg(b.args.value(0), b.result, b.file);
                }
                if (b.result != QLatin1String("ok"))
                    continue;
                // A later block may take back what this one did.
                bool later = false;
                for (size_t j = i + 1; j < blocks.size(); ++j) {
                    const DoneBlock& l = blocks[j];
                    if (b.code == BatchCode::CS)
                        later = later || l.code == BatchCode::NTD
                            || (l.code == BatchCode::DTF && l.args.value(0) == b.args.value(1));
                    if (b.code == BatchCode::NS)
                        later = later || QFileInfo(slashed(l.args.value(0))).fileName() == b.args.value(1);
                }
                // A photo an import kept under a free name: the block acted on it under that name.
                if ((b.code == BatchCode::CS || b.code == BatchCode::NS) && keptAs.contains(b.args.value(0)))
                    continue;
                if (later)
                    continue;
                const QString what
                    = QStringLiteral("%1 %2 recorded ok in %3, ").arg(batchCodeText(b.code), b.args.join(" -> "), name);
                const auto has = [](const std::map<QString, QByteArray>& state, const QString& key) {
                    return state.count(key) > 0;
                };
                switch (b.code) {
                case BatchCode::CS: {
                    const QString copy = QStringLiteral("tgt/") + slashed(b.args.value(1));
                    const QString folder = copy.section('/', 0, 1);
                    bool folderThere = false;
                    for (const auto& [path, bytes] : after)
                        folderThere = folderThere || path.startsWith(folder + u'/');
                    if (folderThere && !has(after, copy))
                        out << pc + what + QStringLiteral("and no copy is there");
                    break;
                }
                case BatchCode::DTF: {
                    const QString copy = QStringLiteral("tgt/") + slashed(b.args.value(0));
                    // By a save earlier in the step: "ok", or done before by a run of this replay killed.
                    bool made = false;
                    for (size_t j = 0; j < i; ++j)
                        made = made
                            || (blocks[j].code == BatchCode::CS && blocks[j].args.value(1) == b.args.value(0)
                                && blocks[j].result.startsWith(QLatin1String("ok")))
                            || copiedByFamilyId(blocks, j, b.args.value(0), folders);
                    bool folderThere = false; // else the replay may follow a rename made here
                    for (const auto& [path, bytes] : before)
                        folderThere = folderThere || path.startsWith(copy.section('/', 0, 1) + u'/');
                    // The copy of a photo an import kept under a free name has that name here.
                    bool followed = false;
                    for (auto it = keptAs.cbegin(); it != keptAs.cend(); ++it)
                        if (it.key().section(u'\\', -1) == copy.section(u'/', -1)) {
                            const QString ours = copy.left(copy.lastIndexOf(u'/') + 1) + it.value().section(u'\\', -1);
                            followed = followed || (has(before, ours) && !has(after, ours));
                        }
                    if (folderThere && !has(before, copy) && !made && !followed)
                        out << pc + what + QStringLiteral("and no copy was there");
                    break;
                }
                case BatchCode::DS:
                case BatchCode::MS: {
                    const QString photo = QStringLiteral("src/") + slashed(b.args.value(0));
                    // A photo an import kept under a free name is deleted or put aside under that name.
                    bool followed = false;
                    for (const QString& ours : keptAs.values(b.args.value(0))) {
                        const QString here = QStringLiteral("src/") + slashed(ours);
                        for (const auto& [was, bytes] : before)
                            followed = followed
                                || (QFileInfo(was).path() == QFileInfo(here).path()
                                    && tagFree(QFileInfo(was).fileName()) == QFileInfo(here).fileName()
                                    && !has(after, was));
                    }
                    if (followed) {
                    } else if (has(after, photo)) {
                        out << pc + what + QStringLiteral("and the photo is still there");
                    } else if (!has(before, photo)) {
                        // Found here under another path: a photo of that name is gone from there.
                        const QString plain = tagFree(QFileInfo(photo).fileName());
                        bool gone = false;
                        for (const auto& [path, bytes] : before)
                            gone = gone
                                || (path.startsWith(QLatin1String("src/"))
                                    && tagFree(QFileInfo(path).fileName()) == plain && !has(after, path));
                        QStringList still;
                        for (const auto& [path, bytes] : after)
                            if (path.startsWith(QLatin1String("src/")) && tagFree(QFileInfo(path).fileName()) == plain)
                                still << path;
                        if (!gone)
                            out << pc + what
                                    + (still.isEmpty() ? QStringLiteral("and no photo of that name was here")
                                                       : QStringLiteral("and the photo of that name here stays: ")
                                                + still.join(", "));
                    }
                    break;
                }
                case BatchCode::NS: {
                    bool renamed = false;
                    for (const auto& [path, bytes] : after)
                        renamed = renamed
                            || (path.startsWith(QLatin1String("src/"))
                                && QFileInfo(path).fileName() == b.args.value(1));
                    if (!renamed)
                        out << pc + what + QStringLiteral("and no photo has that name");
                    break;
                }
                default:
                    break;
                }
            }
        }
        return out;
    }

    // Whether the save's copy of blocks[j] and copy, the undo's, are one copy here under two names of
    // its family's folder: the replay follows a folder of a name no family has here to its family's
    // folder, by the family's ID (one of the IDs the save's rename gives) or its renames.
    static bool copiedByFamilyId(
        const std::vector<DoneBlock>& blocks, size_t j, const QString& copy, const QMap<int, QString>& folders)
    {
        const DoneBlock& c = blocks[j];
        const QString into = c.args.value(1), folder = into.section(u'\\', 0, 0);
        if (c.code != BatchCode::CS || c.result != QLatin1String("ok") || into.section(u'\\', 1) != copy.section(u'\\', 1)
            || folder == copy.section(u'\\', 0, 0))
            return false;
        const int idInto = folders.key(folder, 0), idCopy = folders.key(copy.section(u'\\', 0, 0), 0);
        if ((idInto > 0) == (idCopy > 0))
            return false;
        const int id = qMax(idInto, idCopy);
        for (size_t k = j + 1; k < blocks.size() && blocks[k].file == c.file; ++k)
            if (blocks[k].code == BatchCode::NS && blocks[k].args.value(0) == c.args.value(0))
                return id > 0 && blocks[k].result == QLatin1String("ok")
                    && allocationTagIds(blocks[k].args.value(1)).contains(id);
        return false;
    }

    // After a full round with every question answered Yes, every PC holds the same families.
    QStringList familiesAlike() const
    {
        const auto families = [&](int p) {
            QStringList out;
            const QMap<int, QString> folders = familyFolders(p);
            const QMap<int, QString> identities = familyIdentities(p);
            for (auto it = folders.cbegin(); it != folders.cend(); ++it)
                out << QStringLiteral("%1 %2 %3").arg(it.key()).arg(it.value(), identities.value(it.key()));
            return out.join(QStringLiteral(", "));
        };
        int one = -1;
        for (int p = 0; p < m_day.pcs; ++p) {
            if (!present(p) || m_day.joinsAt.value(p) > 0)
                continue;
            if (one < 0)
                one = p;
            else if (families(p) != families(one))
                return { QStringLiteral("the PCs hold other families after a full round: %1 %2; %3 %4")
                             .arg(m_pcs[one].name, families(one), m_pcs[p].name, families(p)) };
        }
        return {};
    }

    // After a full round, a photo the PCs hold alike is sorted, turned, put aside or deleted alike
    // on each, or a box named it.
    QStringList sortedAlike()
    {
        QStringList out;
        for (const QString& name : m_day.card) {
            if (m_day.differing.contains(name))
                continue;
            QStringList states;
            QList<int> judged;
            QList<QPair<int, int>> tagged; // (PC, family ID) of the photo's tags
            for (int p = 0; p < m_day.pcs; ++p) {
                // A PC that joined late never got what was done to the photo before it started.
                if (!present(p) || touchedBefore(name, joinedAt(p)))
                    continue;
                judged << p;
                QStringList here;
                for (const Photo& ph : photosOf(p))
                    if (ph.plain == name) {
                        here << ph.tag.text() + u' ' + shortHash(ph.bytes);
                        for (int id : ph.tag.ids)
                            tagged << qMakePair(p, id);
                    }
                for (const auto& [path, bytes] : filesBelow(m_pcs[p].home + QStringLiteral("/Temp/QVtemp")))
                    if (tagFree(QFileInfo(path).fileName()) == name)
                        here << QStringLiteral("put aside");
                states << (here.isEmpty() ? QStringLiteral("gone") : here.join(','));
            }
            bool alike = true;
            for (const QString& st : states)
                alike = alike && st == states.first();
            if (alike)
                continue;
            // Only a photo worked on from two PCs may differ, and only once a box named it.
            bool mayBeListed = false;
            for (int p = 0; p < m_day.pcs; ++p)
                mayBeListed = mayBeListed || m_intent.mayBeListed(name, p);
            // Filed to a family that some PC does not have, or has as another child: a replay there
            // cannot file it and names it.
            QList<QMap<int, QString>> identities;
            for (int p : judged)
                identities << familyIdentities(p);
            for (const auto& [p, id] : tagged)
                for (qsizetype j = 0; j < judged.size() && !mayBeListed; ++j)
                    mayBeListed = !identities[j].contains(id)
                        || identities[j].value(id) != identities[judged.indexOf(p)].value(id);
            const bool excused = m_intent.settledByHand(name) || (mayBeListed && namedThisRound(name));
            if (excused)
                noteIntent([&](IntentReference& i) { i.settleByHand(name); });
            else {
                QStringList each;
                for (qsizetype j = 0; j < judged.size(); ++j)
                    each << m_pcs[judged[j]].name + u' ' + states[j];
                out << QStringLiteral("%1 differs after a full round and no box named it: %2")
                           .arg(name, each.join("; "));
            }
        }
        return out;
    }

    const ModelDay& m_day;
    TempTree m_tree;
    QString m_xfr;
    std::vector<Pc> m_pcs;
    std::vector<std::map<QString, QByteArray>> m_original;
    std::set<std::pair<QString, QByteArray>> m_removed; // (name, original bytes) some PC deleted or put aside
    QMap<QString, QSet<QString>> m_filedTo; // card name -> identities of the children a save filed it to
    QSet<int> m_deletedIds; // families deleted on some PC
    IntentReference m_intent;
    // After a step killed in the middle, the users' wishes without it: each photo may end as either
    // reference has it, as a command is done whole or not at all.
    std::optional<IntentReference> m_intentWithout;
    std::optional<IntentReference> m_childIntent; // what a child process had noted
    int m_portableTaken = -1; // the step of the last Import From Portable Copy that took batch files
    QStringList m_laptopDone; // the processed copies of the laptop's batch files on pcA
    QHash<QByteArray, QString> m_photoKeys; // a photo's bytes (hashed) -> its key, see IntentReference
    QHash<QString, QString> m_selectedPaths; // card name -> the file of the row last selected for it
    QSet<int> m_sentUnallocated; // PCs that exported unallocated photos
    QSet<QString> m_savedSinceSent; // photo keys a PC saved after it exported unallocated photos
    int m_selectedOn = -1;
    std::vector<QMap<QString, QByteArray>> m_doneSeen;
    std::vector<QSet<QString>> m_judged; // the processed copies' blocks judged so far, by round
    QStringList m_doneThisStep; // the processed copies the step's replays wrote, for the report
    std::vector<std::map<QString, QByteArray>> m_before; // each PC's files when the step began
    int m_step = -1;
    int m_ops = 0; // the file operations of the step
    QStringList m_faultsNow; // faults the step itself met
    QSet<int> m_away; // PCs whose target folder is away
    QSet<int> m_unopened; // PCs whose database was copied by hand and no program has opened since (with the target there)
    QSet<QWidget*> m_ended; // main windows of programs that ended: never closed
    QSet<QString> m_batchSeen; // the batch files in the transfer folder after the last step
    int m_firstLeft = -1; // the first step after which a batch file had left the transfer folder

    ModelPresenter m_presenter;
    FakeDialogs m_dialogs;
    FakeClock m_clock;
    FakeRecycleBin m_bin;
    FakeShell m_shell;
    FakeKeyState m_keys;
    FakePlacement m_placement;
    ScopedSeam<MessagePresenter> m_s1 { &m_presenter };
    ScopedSeam<Dialogs> m_s2 { &m_dialogs };
    ScopedSeam<Clock> m_s3 { &m_clock };
    ScopedSeam<RecycleBin> m_s4 { &m_bin };
    ScopedSeam<ShellOpen> m_s5 { &m_shell };
    ScopedSeam<KeyState> m_s6 { &m_keys };
    ScopedSeam<WindowPlacement> m_s7 { &m_placement };
    ScopedFakeProgramEnd m_end;
    QByteArray m_savedHome, m_savedData;
    std::unique_ptr<frmMain> m_window;
    int m_open = -1;
};

} // namespace

QString ModelStep::text() const
{
    static const char* const how[] = { "cancelled", "disk full", "killed" };
    if (cutStep && !cutAfter.isEmpty())
        return baseText() + QStringLiteral(", killed after the file operation on %1").arg(cutAfter);
    return cutStep ? baseText() + QStringLiteral(", %1 at file operation %2").arg(QLatin1String(how[int(cut)])).arg(cutAt)
                   : baseText();
}

QString ModelStep::baseText() const
{
    QString t = QStringLiteral("%1 %2").arg(
        QLatin1String(kind == Kind::LaptopSave ? "laptop" : kPcNames[pc]), kindText(kind));
    switch (kind) {
    case Kind::LaptopSave:
    case Kind::Save: {
        QStringList ids;
        for (int id : families)
            ids << QString::number(id);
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
        return t + QStringLiteral(" from %1").arg(QLatin1String(kPcNames[fromPc]));
    case Kind::Days:
        return t + QStringLiteral(" %1").arg(days);
    case Kind::CutReplay: {
        static const char* const how[] = { "Cancel", "DiskFull", "Kill" };
        return t + QStringLiteral(" %1 at %2").arg(QLatin1String(how[int(cut)])).arg(cutAt);
    }
    case Kind::FullRound:
        return QStringLiteral("all FullRound");
    case Kind::ImportUnalloc:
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
    for (qsizetype p = 0; p < inSubfolder.size(); ++p)
        if (!inSubfolder[p].isEmpty())
            out << QStringLiteral("%1 keeps in cam1/: %2").arg(QLatin1String(kPcNames[p]), inSubfolder[p].join(','));
    for (size_t i = 0; i < steps.size(); ++i)
        out << QStringLiteral("%1. %2").arg(i + 1).arg(steps[i].text());
    return out.join('\n');
}

ModelDay generateDay(
    quint32 seed, int pcs, ModelAnswers answers, int stepCount, bool photoExchange, bool laptop, bool familySteps)
{
    QRandomGenerator rng(seed);
    ModelDay day = ModelDay::plain(pcs, answers);
    day.seed = seed;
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
    const int weights[] = { 30, 10, 7, 4, 4, 4, 12, 12, 8, 4, 5, photoExchange ? 8 : 0, photoExchange ? 10 : 0,
        laptop ? 14 : 0, laptop ? 6 : 0, familySteps ? 5 : 0, familySteps ? 3 : 0, familySteps ? 5 : 0 };
    const int kinds = int(std::size(weights));
    int total = 0;
    for (int k = 0; k < kinds; ++k)
        total += weights[k];
    while (int(day.steps.size()) < stepCount) {
        ModelStep s;
        int pick = int(rng.bounded(total));
        int k = 0;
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
                day.steps.push_back(s);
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
            s.cutAt = int(rng.bounded(30000));
            break;
        case K::LaptopSave:
            s.pc = pcs;
            s.photos = photos(2);
            s.families = { 1 + int(rng.bounded(4)) };
            break;
        case K::PortableImport:
            s.pc = 0;
        case K::AddFamily:
            s.newFirst = QStringLiteral("Kid%1").arg(day.steps.size());
            s.newLast = QLatin1String(kNewLasts[rng.bounded(int(std::size(kNewLasts)))]);
            break;
        case K::DeleteFamily:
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
    if (laptop) {
        ModelStep home; // the laptop's work comes home before the day ends
        home.kind = K::PortableImport;
        day.steps.push_back(home);
    }
    ModelStep round;
    round.kind = K::FullRound;
    day.steps.push_back(round);
    return day;
}

QString ModelResult::report() const
{
    QStringList out = log;
    if (failed())
        out << QStringLiteral("step %1 broke:").arg(failedStep + 1) << violations;
    return out.join('\n');
}

ModelResult runDay(const ModelDay& day)
{
    ModelWorld world(day);
    return world.run();
}

namespace {
// What kind of rule a day broke, its photos, PCs and families left out: a shorter day must break the same.
QString kindOfViolation(const ModelResult& r)
{
    static const QRegularExpression particular(QStringLiteral("[0-9./\\\\]|^pc[A-Z]"));
    QStringList words;
    for (const QString& w : r.violations.value(0).split(u' ', Qt::SkipEmptyParts))
        if (!w.contains(particular) && words.size() < 4)
            words << w;
    return words.join(u' ');
}
} // namespace

ModelDay shortestFailing(const ModelDay& day, int maxRuns)
{
    ModelResult r = runDay(day);
    if (!r.failed())
        return day;
    const QString kind = kindOfViolation(r);
    ModelDay best = day;
    best.steps.resize(size_t(r.failedStep) + 1);
    int runs = 1;
    bool shorter = true;
    while (shorter && runs < maxRuns) {
        shorter = false;
        for (size_t i = 0; i < best.steps.size() && runs < maxRuns; ++i) {
            ModelDay trial = best;
            trial.steps.erase(trial.steps.begin() + qsizetype(i));
            for (int& j : trial.joinsAt)
                j -= j > int(i) ? 1 : 0;
            for (int& l : trial.leavesAt)
                l -= l > int(i) ? 1 : 0;
            const ModelResult t = runDay(trial);
            ++runs;
            if (t.failed() && kindOfViolation(t) == kind) {
                trial.steps.resize(size_t(t.failedStep) + 1);
                best = trial;
                shorter = true;
                --i;
            }
        }
    }
    return best;
}

} // namespace qv::test
