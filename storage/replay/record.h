#pragma once

#include "storage/batch/identity.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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
    QString storePath() const;

    using Identity = std::optional<PhotoIdentity>;

    // Rows written together in one transaction, committed by commit(); without one each write
    // commits on its own.
    bool begin();
    bool commit();
    void rollback();

    // A save of that PC's photo was replayed here by a build that keeps this record.
    bool noteSave(const QString& pc, const QString& photo, const Identity& identity);
    bool addCopy(
        const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity);
    bool addTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity);
    // Taken back (by the step's own failure or by the undo): no longer this replay's.
    // photo "" takes back the copy whoever's photo it was made from.
    bool dropCopy(
        const QString& pc, const QString& photo, const QString& family, const QString& rest, const Identity& identity);
    bool dropTag(const QString& pc, const QString& photo, qint32 id, const Identity& identity);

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

private:
    bool write(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
        const QString& a = {}, const QString& b = {}, qint32 id = 0);
    bool found(const QString& sql, const QString& pc, const QString& photo, const Identity& identity,
        const QString& a = {}, const QString& b = {}, qint32 id = 0) const;
    std::shared_ptr<LocalStore> m_store;
    bool m_inTransaction = false;
};

} // namespace qv
