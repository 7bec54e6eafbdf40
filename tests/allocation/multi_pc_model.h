#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv::test {

// A model of several PCs: days of work on two or three data folders sharing one transfer folder,
// carried out through the main window's commands, its Families window and the real replay, with
// the rules every PC must keep checked after each exchange.
//
// To add a step: a Kind at the end below, its text in ModelStep::text(), its weight (at the end of
// the table) and arguments in generateDay(), and its case in ModelWorld::perform (multi_pc_runner.cpp).
// A new weight changes the days the seeds make: pick the seeds of the tests again; the days written
// out step by step stay. To add a rule: a check beside copiesAndTagsAgree in ModelWorld::run, giving
// one line per fault, "pcB: ...".

// How the user answers the program's questions: with each box's default, or with Yes wherever Yes
// is offered. The confirmations of the user's own commands (delete, put aside) are always Yes.
enum class ModelAnswers { Defaults, Yes };

struct ModelStep {
    enum class Kind {
        Save, // photos to families (and the privacy mark) with F2
        Undo, // F9
        Turn, // the photo turned right
        Delete, // F12
        PutAside, // F11
        Rename, // a family's last name changed in the Families window
        Export, // External > Export Batchfiles
        Import, // External > Import Batchfiles, and its replay
        CutReplay, // Import without processing, then a replay cut short at one file operation
        Refresh, // F5: the replay of what waits
        FullRound, // every PC exports, then every PC imports; twice
        ExportUnalloc, // External > Export unallocated files
        ImportUnalloc, // External > Import unallocated files; with cut, killed first at a random moment
        LaptopSave, // the portable copy (pc: the laptop, after the PCs) saves photos with F2
        PortableImport, // pcA: External > Import From Portable Copy, and its replay
        AddFamily, // a new family in the Families window
        DeleteFamily, // a family deleted in the Families window
        CopyDatabase, // one PC's database file copied by hand over another's, both programs closed
        ShareAway, // the PC's target folder, a share, goes away (its program keeps running)
        ShareBack, // and comes back
        Days, // the clock moves on by `days`
        TransferAway, // the transfer folder, a share, goes away
        TransferBack, // and comes back
        // The PC's program closed and the PC left off: after a kill just before it, left down as the kill
        // left it (not started again, its data folder not settled) while the other PCs go on.
        Stop,
        Start, // the PC left off started again: its start-up finishes what a kill left, then the day goes on
    };
    // How a replay is cut short: Cancel pressed, a full disk from then on, or the program killed.
    enum class Cut { Cancel, DiskFull, Kill };

    Kind kind = Kind::Save;
    int pc = 0;
    QStringList photos; // card names (ImportUnalloc: the files of "Unallocated" it takes, all when none)
    QList<int> families; // family IDs
    bool privacy = false;
    int family = 0; // Rename
    QString newLast; // Rename, AddFamily
    QString newFirst; // AddFamily
    int fromPc = 0; // CopyDatabase: the PC whose file is copied (onto pc)
    Cut cut = Cut::Cancel;
    int cutAt = 0; // the replay's file operation (from 0) at which it is cut
    bool cutImport = false; // ImportUnalloc: killed at file operation cutAt / 500, started again, repeated
    // Any step: cut by `cut` at the cutAt-th file operation of its process (every write, rename,
    // removal, copy, records and database included). A kill ends a process of its own there; the
    // program is then started again (with a Stop of that PC next, at its Start), and a command that
    // is not done whole or not at all (an exchange, an import) is given again.
    bool cutStep = false;
    QString cutAfter; // a Kill aimed instead: just after the file operation on a path ending so
    int days = 0; // Days
    // The step comes within the same second of the clock as the one before: two closes of a batch file
    // there give one name.
    bool sameSecond = false;

    QString text() const;
    QString baseText() const; // without its cut

    // Steps by hand, for days written out as cases.
    static ModelStep save(int pc, const QStringList& photos, const QList<int>& families, bool privacy = false);
    static ModelStep on(int pc, Kind kind, const QStringList& photos = {}); // Undo, Turn, Delete, PutAside, Export...
    static ModelStep rename(int pc, int family, const QString& newLast);
    static ModelStep cutReplay(int pc, Cut cut, int at);
    static ModelStep fullRound();
};

struct ModelDay {
    quint32 seed = 0;
    int pcs = 2;
    ModelAnswers answers = ModelAnswers::Yes;
    bool familySteps = false; // adds, deletes and databases copied by hand among the steps
    QStringList card; // the photos' names, the same on every PC
    QStringList differing; // names whose photo is another one on each PC (cameras that number alike)
    QList<QStringList> inSubfolder; // per PC: names kept in the subfolder "cam1"
    bool laptop = false; // a portable copy with the card, brought home to pcA
    std::vector<ModelStep> steps; // the last is always a FullRound
    QStringList settings; // per PC: lines added to its settings file ("TargetResize=1", "BatchOnly=1")
    QList<int> joinsAt; // per PC: the step at which its program first starts (0 or missing: the first)
    QList<int> leavesAt; // per PC: the step from which it is never used again (-1 or missing: none)
    // Whether each full round is held against what the users asked for.
    bool judgeIntent = true;

    QString text() const; // the day's set-up and its steps, one a line

    // A day on the card of generateDay, every photo the same and at the top on each PC, no steps yet.
    static ModelDay plain(int pcs, ModelAnswers answers = ModelAnswers::Yes);
};

// The day a seed makes. With photoExchange the days also carry unallocated photos between the PCs,
// with laptop a portable copy comes home, with familySteps families are added, deleted and copied.
ModelDay generateDay(quint32 seed, int pcs, ModelAnswers answers, int steps = 24, bool photoExchange = false,
    bool laptop = false, bool familySteps = false);

struct ModelResult {
    QStringList violations; // of the first step that broke a rule: "pcB: ..." each
    int failedStep = -1; // its index, -1 when every rule held
    QStringList log; // each step run, with what it did
    int stepsRun = 0;
    qint64 ms = 0; // the steps' time, checks aside
    std::vector<int> opsPerStep; // the file operations each step made (a cut step: until its cut)
    QString endState; // after the last step: every PC's photos, copies and put-aside photos with their bytes
    // A photo command killed part-way: the photos it left done on its PC once started again; an
    // import of unallocated files: the files of the transfer folder it took or put in the Trash.
    std::optional<QStringList> cutLeftDone;
    bool failed() const { return failedStep >= 0; }
    QString report() const; // the log, then the violations
};

// Runs the day in a temporary tree of its own. Needs a QApplication (offscreen); sets and restores
// HOME and XDG_DATA_HOME, and installs its own fakes for the message box, clock and Trash.
ModelResult runDay(const ModelDay& day);

// The day with as few steps as still break a rule (steps dropped one at a time, at most maxRuns
// runs); the day itself when it passes.
ModelDay shortestFailing(const ModelDay& day, int maxRuns = 80);

} // namespace qv::test
