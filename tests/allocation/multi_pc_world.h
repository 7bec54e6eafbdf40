#pragma once

// What the parts of the model of several PCs share: the world a day runs in and the helpers for
// photo names. The world's members are defined by part: multi_pc_runner.cpp carries the steps out,
// multi_pc_cuts.cpp cuts them short, multi_pc_rules.cpp checks the rules every PC keeps and
// multi_pc_judgement.cpp judges each PC against what its users asked.

#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "imaging/thumbnail_generator.h"
#include "fake_program_end.h"
#include "fakes.h"
#include "imaging_fakes.h"
#include "multi_pc_intent.h"
#include "multi_pc_model.h"
#include "platform/seam.h"
#include "platform/thumbnail_store.h"
#include "storage/batch/file.h"
#include "temp_tree.h"
#include "ui_frm_main.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qv::test::multi_pc {

inline const char* const kPcNames[] = { "pcA", "pcB", "pcC", "pcD" };

// IMG_01(#1#2#).jpg -> IMG_01.jpg
QString tagFree(const QString& fileName);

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
Tag tagOf(const QString& fileName);

// Files below a folder by their path there ("/"-separated), with their content.
std::map<QString, QByteArray> filesBelow(const QString& folder);
bool isPhotoName(const QString& name);
bool isTemporary(const QString& name);
// Whether the text names the photo by a name it has on some PC: its card name, or that with a free
// name's number or a tag ("IMG_03 (2)(#1#).jpg"); never its stem alone.
bool namesPhoto(const QString& text, const QString& cardName);
// The card name of a photo an import kept under a free name ("IMG_03 (2).jpg"), else plain itself.
QString cardNameOf(const QString& plain, const QStringList& card);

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
        const MsgAnswer a = answer(r);
        if (a == MsgAnswer::Yes && r.text.endsWith(QLatin1String("Do you wish to cancel?")))
            cancelledAt = step;
        return a;
    }
    ModelAnswers answers = ModelAnswers::Yes;
    bool declineProcessing = false;
    bool transferAway = false;
    int pc = -1, step = -1;
    int cancelledAt = -1; // the step whose work the user cancelled last, in a box asking so
    std::vector<Box> boxes;
    QString echo; // a child that may be killed at any moment: each box also goes to this file as it is shown

private:
    MsgAnswer answer(const MsgBoxRequest& r) const
    {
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
};

// What a processed copy in "Batchfiles Done" says of one block.
struct DoneBlock {
    BatchCode code;
    QStringList args;
    QString result;
    QString file = {}; // the processed copy it stands in
    bool judged = false; // when a copy of its round recorded it before
};
// The blocks of a processed copy with their results.
std::vector<DoneBlock> doneBlocks(const QByteArray& bytes);
// A batch file's path ("sub\a.jpg") as the model's ("sub/a.jpg").
QString slashed(QString batchPath);

// A day's PCs with their folders, programs and fakes; run() carries out the steps and checks the
// rules after each.
class ModelWorld {
public:
    explicit ModelWorld(const ModelDay& day);
    ~ModelWorld();
    ModelResult run();

private:
    struct Pc {
        QString name, root, home, src, tgt, share, data, trash;
    };

    // Carrying the steps out on the PCs (multi_pc_runner.cpp).

    void setUpPc(int p);
    // The portable copy: the card, the families, its locked settings; pcA takes its work home.
    void setUpLaptop();
    static void makeDatabase(const QString& path, const QString& extra);
    // The PC's environment: its data folder, home and Trash.
    void use(int p);
    // The program started on the PC (closed on the one it ran on).
    void openProgram(int p);
    bool recordRefusedSince(size_t boxesBefore) const; // a box said the local store cannot be used
    void closeProgram();
    // The list row showing the photo of that card name, -1 when none does.
    int photoRow(const QString& cardName);
    void clickPhoto(int r, Qt::KeyboardModifiers mods = Qt::NoModifier);
    bool clickFamily(const QString& text, Qt::KeyboardModifiers mods);
    // Selects the photos of the card names that are listed; the names selected.
    QStringList selectPhotos(const QStringList& names);
    QString perform(const ModelStep& s);
    // The share back; whatever the program made in its place meanwhile is a fault, and goes under it.
    QString shareBack(int p);
    QString transferBack();
    QString rename(const ModelStep& s);
    // Import unallocated files; cut: first killed at a random moment, then the program started again
    // (which clears what the kill left) and the import repeated.
    QString importUnalloc(const ModelStep& s);
    // A family added (first and last name) or deleted (by ID) in the Families window.
    QString changeFamily(const ModelStep& s);
    Ui::frmMain& ui() { return *m_window->ui; }
    void key(Qt::Key k) { QTest::keyClick(m_window.get(), k); }
    QString message() { return ui().lblMsg->text(); }

    // Steps cut short: cancelled, out of disk, or killed in a child process (multi_pc_cuts.cpp).

    // The step, its file operations counted; or cut at one of them.
    QString performCounted(const ModelStep& s);
    // In a child process that a kill may end: the PC open, what was cut, the boxes shown since
    // boxesBefore and what the model noted of the users' steps, for the parent (takeChildNotes).
    void keepChildNotes(const QString& note, size_t boxesBefore, const QString& cutWhat);
    std::pair<int, QString> takeChildNotes(const QString& note);
    // The child's status once it ended; one that runs a minute is killed and noted as hung.
    int waitForChild(pid_t child);
    // Where a hung child waits: each thread's name and kernel wait; with QV_HUNG_GDB set, every
    // thread's stack goes to a file beside the day's tree.
    static QString hungThreads(pid_t child);
    // The PC whose window a step starts on; -1 for none.
    static int stepPc(const ModelStep& s);
    QString cutStep(const ModelStep& s);
    // Imports without processing, then the replay on the settings of the moment, cut short.
    QString cutReplay(const ModelStep& s);
    // A PC whose program is off (a Stop step): what its start must finish of a step killed there.
    struct Down {
        ModelStep step; // the step killed there, or the Stop
        bool killed = false; // its data folder as a kill left it
        bool giveAgain = false; // the command killed, not done whole or not at all: given again once it started
        QMap<int, QString> familiesBefore = {},
                           identitiesBefore = {}; // a DeleteFamily killed: the PC's families before
    };
    // Whether the step after this one leaves the PC off: a kill there leaves it down.
    bool staysDown(int pc) const;
    // The PC started after a kill (at once, or at its Start): the start-up settles what the kill
    // left, then the command killed is given again.
    QString startAfterKill(int pc, const Down& down);
    // Of the photos named, those whose files on the PC changed since the step began.
    QStringList changedThisStep(int pc, const QStringList& names) const;
    // The thread pool's threads do not cross a fork, while the pool would still count them: without
    // any, the child starts its own.
    // No worker thread in the middle of its work at the fork: a lock it holds would never be released in the child.
    // Only the forking thread crosses a fork: a pool that had idle threads would, in the child, hand
    // work to threads that are not there and wait for them for ever. Every pool is emptied first, and
    // the fork waits until the threads it joined are gone.
    static void forkReady()
    {
        if (gobjThumbGen)
            gobjThumbGen->CancelPrefetch();
        QThreadPool::globalInstance()->waitForDone();
        ThumbnailStore::user().flush();
        QThreadPool::globalInstance()->waitForDone();
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (int i = 0; i < 500 && tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1; ++i)
            QThread::msleep(2);
    }

    // The rules every PC keeps after each step (multi_pc_rules.cpp).

    struct Photo {
        QString path; // below src
        QString plain; // the tag-free file name
        Tag tag;
        QByteArray bytes;
    };
    // Family ID -> folder name, from the PC's database file.
    QMap<int, QString> familyFolders(int p) const;
    // Every PC's photos, copies and put-aside photos, with their bytes.
    QString endState() const;
    // Family ID -> identity, from the PC's database file (a row of an older build: its legacy one).
    QMap<int, QString> familyIdentities(int p) const;
    // No photo is tagged with an ID that names, on its PC, a child no PC filed it to.
    QStringList noPhotoForAnotherChild(int p) const;
    // Every file of the PC's photo, family and put-aside folders, by "src/", "tgt/" and "aside/" paths.
    std::map<QString, QByteArray> stateOf(int p) const;
    std::vector<Photo> photosOf(int p) const;
    // A box on that PC named the folder as one no family names any more: its family went with a database
    // taken (or copied here by hand), and the folder waits for that family's delete or for the user.
    bool namedAsUnfamilied(int p, const QString& folder) const;
    bool namedAsKeptDeleted(int p, const QString& family) const;
    // A box named the folder as one that keeps its name until the local store can note a follow.
    bool namedAsWaitingToFollow(int p, const QString& folder) const;
    // Every copy in a family folder belongs to a photo here whose tag names that family, and each
    // family a tag names holds the photo's copy; a folder no family names holds none, unless a box named it.
    QStringList copiesAndTagsAgree(int p) const;
    // Every photo of the card once, in the photo folder or put aside, unless a PC that held the
    // same photo deleted or put it aside.
    QStringList nothingLostOrDoubled(int p) const;
    // The blocks a replay recorded "ok" in the copies it left in "Batchfiles Done" since the step
    // began did what they say.
    QStringList replayRecordsTrue(int p, const std::map<QString, QByteArray>& before);
    bool doneUnseen(int p) const; // a processed copy changed since its records were judged
    // Whether the save's copy of blocks[j] and copy, the undo's, are one copy here under two names of
    // its family's folder: the replay follows a folder of a name no family has here to its family's
    // folder, by the family's ID (one of the IDs the save's rename gives) or its renames.
    static bool copiedByFamilyId(
        const std::vector<DoneBlock>& blocks, size_t j, const QString& copy, const QMap<int, QString>& folders);
    // What the PC's local store records of the replays (multi_pc_store.cpp): each copy row's copy is
    // there, each tag row's photo carries the tag, each copy a replay here recorded "ok" this step has
    // its row, and planned rows outlive no replay that was neither killed nor starved of disk (stopped).
    QStringList storeRecordsTrue(int p, bool stopped);
    // Whether a replay wrote a processed copy on that PC since its last kill.
    bool replayedSinceKill(int p) const;
    // Each copy row's copy is there and each tag row's photo carries the tag.
    QStringList storeRowsMatchFiles(int p) const;
    // Each batch file in the transfer folder the PC marked taken since the last step has its copy here:
    // in the data folder (as taken, or as a copy a kill left for the start-up), or processed.
    QStringList takenFilesHeld(int p);
    // After a full round with every question answered Yes, every PC holds the same families.
    QStringList familiesAlike() const;
    // After a full round, a photo the PCs hold alike is sorted, turned, put aside or deleted alike
    // on each, or a box named it.
    QStringList sortedAlike();

    // The judgement of each PC against what its users asked (multi_pc_judgement.cpp).

    static QByteArray photoHash(const QByteArray& bytes);
    // The key of the photo of a card name the PC shows now: the one untagged file of that name if any.
    QString photoKeyOn(int p, const QString& name) const;
    QStringList photoKeysOn(int p, const QStringList& names) const;
    // The keys of the photos the list shows.
    QStringList listedKeys();
    // Whether the list shows the photo selected for the name still (another of the name may stay).
    bool stillListed(const QString& name);
    // The keys of the photos the step still asks: all but those still listed that a box of the step
    // names (or tells that nothing was done).
    QStringList askedStill(const QStringList& names, const QStringList& keys);
    bool toldThisStep(const QString& cardName) const;
    // The keys of the photos the list shows still (listed) or no longer.
    QStringList stillListed(const QStringList& names, const QStringList& keys, bool listed);
    // Photos whose bytes are new (turned, or come from elsewhere) keep the key of the file they were.
    void learnPhotoKeys();
    // The quarter turns right a model photo's pixels show, -1 when it cannot be read.
    static int turnsOf(const QByteArray& bytes);
    // After a full round the PC holds every photo as its users asked, or a box named it.
    QStringList asAsked(int p);
    // The batch files waiting in the laptop's data folder.
    QStringList laptopBatchFiles() const;
    // The laptop's batch files pcA processed.
    QStringList laptopFilesDone() const;
    // Noted in both references of the users' wishes.
    void noteIntent(const std::function<void(IntentReference&)>& f);
    // A box shown since the last full round names the photo, or a batch file still waiting in the
    // transfer folder that holds a command for it (one that could not be taken).
    bool namedThisRound(const QString& cardName) const;
    // Whether the PC takes part at this step: it has started and has not left.
    bool present(int p) const;
    // Whether a step before `before` names the photo.
    bool touchedBefore(const QString& name, int before) const;
    // A batch file left the transfer folder: a PC that comes to share the folder only after that never
    // gets it, and its first exchange says so.
    void noteBatchFilesLeft();
    // A box said another PC's batch files wait on a PC, unreplayed: that PC holds none of their work until
    // it replays them (the files leave its data folder).
    void noteHeldBatchFiles(size_t boxesBefore);
    QStringList heldFiles(int p, int sender) const; // the sender's batch files waiting in p's data folder
    // Some PC holds batch files that name the photo: it differs there until they are replayed, each PC
    // judged by the reference.
    bool heldNames(const QString& cardName) const;
    // The step from which the PC gets every other PC's work: its start, or its first exchange when
    // batch files had left the transfer folder before it.
    int joinedAt(int p) const;
    bool batchOnly(int p) const;
    QString keyOfBytes(const QByteArray& bytes) const { return m_photoKeys.value(photoHash(bytes)); }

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
    std::optional<QStringList> m_cutLeftDone; // see ModelResult::cutLeftDone
    int m_portableTaken = -1; // the step of the last Import From Portable Copy that took batch files
    QStringList m_laptopDone; // the processed copies of the laptop's batch files on pcA
    QHash<QByteArray, QString> m_photoKeys; // a photo's bytes (hashed) -> its key, see IntentReference
    QHash<QString, QString> m_selectedPaths; // card name -> the file of the row last selected for it
    QSet<int> m_sentUnallocated; // PCs that exported unallocated photos
    QSet<QString> m_savedSinceSent; // photo keys a PC saved after it exported unallocated photos
    int m_selectedOn = -1;
    std::vector<QMap<QString, QByteArray>> m_doneSeen;
    std::vector<int> m_plannedRows; // each PC's planned rows after the last step
    std::map<int, QMap<QString, QByteArray>> m_doneAtKill; // each PC's processed copies as its last kill left them
    std::vector<QSet<QString>> m_marked; // the batch files each PC had marked taken after the last step
    std::vector<QSet<QString>> m_judged; // the processed copies' blocks judged so far, by round
    QStringList m_doneThisStep; // the processed copies the step's replays wrote, for the report
    std::vector<std::map<QString, QByteArray>> m_before; // each PC's files when the step began
    // Each PC's files when the first step whose replay went unjudged there (a database copied by hand) began.
    std::map<int, std::map<QString, QByteArray>> m_unjudgedBefore;
    int m_step = -1;
    int m_ops = 0; // the file operations of the step
    QStringList m_faultsNow; // faults the step itself met
    QSet<int> m_away; // PCs whose target folder is away
    QSet<int> m_killUnreplayed; // PCs started after a kill with the target folder away, no replay since
    std::map<int, Down> m_down; // PCs left off until their Start
    QSet<int>
        m_unopened; // PCs whose database was copied by hand and no program has opened since (with the target there)
    QSet<QWidget*> m_ended; // main windows of programs that ended: never closed
    QSet<QString> m_batchSeen; // the batch files in the transfer folder after the last step
    int m_firstLeft = -1; // the first step after which a batch file had left the transfer folder
    QHash<int, QSet<int>> m_holding; // PC -> the senders whose batch files a box said wait there
    std::vector<qint64> m_stepSecond; // the clock's "yymmddhhnnss" at each step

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

} // namespace qv::test::multi_pc
