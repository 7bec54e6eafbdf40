#pragma once

#include "storage/batch/identity.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class LocalStore;

// What the replays made here for other PCs' saves, kept in the data folder's local store: each copy
// made and each family ID added to a photo's tag, with the writing PC and the photo's identity. An
// undo from that PC takes back only those. Each row is committed before the step it names is taken,
// so a step cut short by a kill is never one the record does not know.
//
// A photo is found by the writing PC, its identity and its name: a name that another photo took
// meets nothing. Rows without an identity (from an older build's batch files) are found by name,
// as are lookups without one.
//
// Keys: photo is the writer's source argument without its allocation tag ("sub\a.jpg"); family is
// the family's ID here as text (or "folder " and its name when the ID cannot be told) and rest
// the copy's path below the family folder.
class ReplayRecord {
public:
    explicit ReplayRecord(const QString& dataDir);
    // False when the store cannot be used: nothing is then recorded, and the replay does not run.
    bool usable() const { return m_store != nullptr; }
    // SQLite's error once a look-up or a write of the record failed, "" before. A look-up that fails
    // raises it (AppError) rather than answer "not on record"; nothing may then act on the record.
    QString failure() const { return m_error; }
    QString storePath() const;

    using Identity = std::optional<PhotoIdentity>;

    // Rows written together in one transaction, committed by commit(); without one each write
    // commits on its own.
    bool begin();
    bool commit();
    void rollback();

    // A save of that PC's photo was replayed here by a build that keeps this record.
    bool noteSave(const QString& pc, const QString& photo, const Identity& identity);
    // target: the copy's path here, which tells a start after a kill whether the copy was made.
    bool addCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
        const Identity& identity, const QString& target = {});
    bool addTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    // Taken back (by the step's own failure or by the undo): no longer this replay's.
    // photo "" takes back the copy whoever's photo it was made from.
    bool dropCopy(
        const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity);
    bool dropTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    // Drops that may follow file operations, put on record together by writePlannedDrops before the
    // first of them: a kill or a failed write between a file operation and its drop leaves the next
    // start to make the drop once the file at target is gone. writePlannedDrops raises when it cannot
    // write them.
    void planDropCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
        const Identity& identity, const QString& target);
    void planDropTag(
        const QString& pc, const QString& photo, qint32 id, const Identity& identity, const QString& target);
    void writePlannedDrops();
    // The planned drops are done (or their files stayed): off the record.
    void endPlannedDrops();

    // That PC's save asked the photo filed to family id here, and met it filed so already (by this PC
    // or another PC's replay): the save holds the filing too, and its undo leaves it to the others.
    bool noteHeld(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    bool dropHeld(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    // Whether the save of a PC other than pc holds that filing here: its replay added the tag, or met
    // the photo filed so. pc "" is this PC.
    bool heldByOthers(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const;
    // Whether pc's save holds that filing here: its replay added the tag or met the photo filed so.
    bool holdsFiling(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const;
    // Those PCs, in name order.
    QStringList othersHolding(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const;
    // The undo of pc (or of this PC, "") leaves the filing to the saves that met it here: from now on
    // it is theirs as if their replays had made it.
    bool leaveToHolders(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    // The photo lost family id here otherwise than by a replay (a database taken in untagged it): no
    // PC's save holds that filing here any more, whichever replay added or met it.
    bool forgetFiling(const QString& photo, qint32 id, const Identity& identity);

    bool knowsSave(const QString& pc, const QString& photo, const Identity& identity) const;
    bool madeCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
        const Identity& identity) const;
    // Whether a replay made that copy here for that PC's save of any photo (of that identity, when given).
    bool madeCopyOfAny(const QString& pc, const QString& family, const QString& rest, const Identity& identity) const;
    bool addedTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity) const;
    // The PCs whose save of the photo a replay here carried out, in name order.
    QStringList savesOf(const QString& photo) const;

    // A data folder of the previous version, which kept no record: what its replays made here is
    // rebuilt once from the processed copies in doneDir (each save whose blocks are "ok", each
    // undo taking back), oldest first. familyKey gives a family folder's key here.
    bool rebuildFromDoneCopies(const QString& doneDir, const std::function<QString(const QString&)>& familyKey);

    // Whether the record was rebuilt from processed copies of the previous version: a save it does
    // not know may then have been replayed here before the record began.
    bool mayMissOlderReplays() const;

    // A turn replayed here made the photo of that identity another: its rows follow it.
    bool turned(const PhotoIdentity& from, const PhotoIdentity& to);

    // The replay of one batch file commits its rows a batch of steps at a time. The rows of the next
    // steps go on record in one commit as planned (plan()), never taken for facts; a save whose rows
    // are the ones planned for it then acts without a commit of its own, and what the steps wrote since
    // (their rows, what failures and undos took back) is committed with the next plan or at the file's
    // end. A save whose rows were not planned (setUnitPhoto() named its photo) plans its own in one commit
    // before it acts; another step commits them itself. Planned rows left by a kill are settled by
    // settlePlanned().
    struct Row {
        enum class Kind { Save, Copy, Tag, DropCopy, DropTag };
        Kind kind = Kind::Save;
        QString pc, photo, family, rest;
        qint32 id = 0;
        Identity identity;
        QString target; // a copy's path here
        bool operator==(const Row& o) const
        {
            return kind == o.kind && pc == o.pc && photo == o.photo && family == o.family && rest == o.rest
                && id == o.id && identity == o.identity;
        }
    };
    // A save's planned rows with the paths that show afterwards whether it acted: its photo (gone once
    // its rename was done) and the name the rename gives it, where a turn planned after it finds it.
    struct Planned {
        qsizetype unit = 0;
        QString photo, renamed;
        bool turned = false;
        std::vector<Row> rows;
    };
    // Settles any planned rows left (a replay killed): a copy's row stands when its copy is there, the
    // save's and tags' rows when its photo was renamed (or a copy of it is there); the rest go. False
    // when it cannot be written: the replay must not go on.
    bool settlePlanned();
    bool beginFile();
    // Commits what the steps before unit wrote with the rows planned for the next ones.
    bool plan(const std::vector<Planned>& saves, qsizetype unit);
    // The step now carried out.
    void setUnit(qsizetype unit) { m_unit = unit; }
    // The photo of the save whose rows the next commit() takes and the name its rename gives it ("" without
    // one): rows that differ from the ones planned for the step go on record as planned with these.
    void setUnitPhoto(const QString& photo, const QString& renamed)
    {
        m_unitPhoto = photo;
        m_unitRenamed = renamed;
    }
    // Commits what is left and takes out what was planned for steps not carried out.
    bool endFile();

private:
    struct Op {
        QString sql, pc, photo;
        Identity identity;
        QString a, b;
        qint32 id = 0;
        std::optional<PhotoIdentity> turnedTo; // a turn: identity is what it turned
    };
    bool write(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
        const QString& a = {}, const QString& b = {}, qint32 id = 0);
    bool add(const Row& row, const QString& sql);
    bool found(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
        const QString& a = {}, const QString& b = {}, qint32 id = 0) const;
    void run(const Op& op);
    void insertPlanned(qint64 unit, const Row& row);
    void insertPlan(const Planned& plan);
    std::vector<Row> plannedRows(qint64 unit) const;
    // Writes what waits in one commit: the ops, with unitToo the current step's own, and takes out the
    // plans of steps below (and with unitToo the current one's); then more (a plan). False, nothing
    // written, when it fails.
    bool flush(qsizetype below, bool unitToo, const std::function<void()>& more = {});
    // A look-up of a row an op waiting may change: what waits is committed first.
    void settleFor(const QString& pc, const QString& photo, const QString& family = {}, const QString& rest = {},
        bool anyPhoto = false) const;
    void note(const Op& op);
    std::shared_ptr<LocalStore> m_store;
    mutable QString m_error;
    bool m_inTransaction = false;
    bool m_batch = false, m_collecting = false, m_planStands = false;
    qsizetype m_unit = -1;
    std::vector<Op> m_waiting, m_unitOps;
    std::vector<Row> m_unitRows;
    QString m_unitPhoto, m_unitRenamed;
    std::vector<Row> m_dropPlan; // until writePlannedDrops
    std::vector<Planned> m_plans;
    QSet<QString> m_waitingKeys; // pc and photo, pc and copy, photo: of the ops waiting
};

} // namespace qv
