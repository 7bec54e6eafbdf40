#pragma once

#include "storage/batch/identity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace qv {

// What the replays made here for other PCs' saves, kept in the data folder: each copy made and
// each family ID added to a photo's tag, with the writing PC and the photo's identity. An undo from
// that PC takes back only those. Each line is on the disk before the step it names is taken, so a
// step cut short by a kill is never one the record does not know. Read once per replay.
//
// Keys: photo is the writer's source argument without its allocation tag ("sub\a.jpg"); family is
// the family's ID here as text (or "folder " and its name when the ID cannot be told) and rest
// the copy's path below the family folder.
class ReplayRecord {
public:
    explicit ReplayRecord(const QString& dataDir);
    static QString fileName();

    // A save of that PC's photo was replayed here by a build that keeps this record.
    bool noteSave(const QString& pc, const QString& photo, const std::optional<PhotoIdentity>& identity);
    bool addCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
        const std::optional<PhotoIdentity>& identity);
    bool addTag(const QString& pc, const QString& photo, qint32 id, const std::optional<PhotoIdentity>& identity);
    // Taken back (by the step's own failure or by the undo): no longer this replay's.
    // photo "" takes back the copy whoever's photo it was made from.
    bool dropCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest);
    bool dropTag(const QString& pc, const QString& photo, qint32 id);

    bool knowsSave(const QString& pc, const QString& photo) const { return m_saves.contains(pc + u'\t' + photo); }
    bool madeCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest) const
    {
        return m_copies.value(copyKey(pc, family, rest)).contains(photo);
    }
    // Whether a replay made that copy here for that PC's save of any photo.
    bool madeCopyOfAny(const QString& pc, const QString& family, const QString& rest) const
    {
        return !m_copies.value(copyKey(pc, family, rest)).isEmpty();
    }
    bool addedTag(const QString& pc, const QString& photo, qint32 id) const
    {
        return m_tags.contains(tagKey(pc, photo, id));
    }
    // The PCs whose save of the photo a replay here carried out, in name order.
    QStringList savesOf(const QString& photo) const;

private:
    static QString copyKey(const QString& pc, const QString& family, const QString& rest)
    {
        return pc + u'\t' + family + u'\t' + rest;
    }
    static QString tagKey(const QString& pc, const QString& photo, qint32 id)
    {
        return pc + u'\t' + photo + u'\t' + QString::number(id);
    }
    bool append(const QString& line);
    void drop(const QString& pc, const QString& photo, const QString& family, const QString& rest);
    void read();

    QString m_path;
    QSet<QString> m_saves, m_tags;
    QHash<QString, QSet<QString>> m_copies; // pc, family, rest -> the photos made from
};

} // namespace qv
