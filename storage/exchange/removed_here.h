#pragma once

#include "storage/batch/identity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// The photos this PC deleted or put aside: those in the put-aside folder, and by their identity
// lines those its own batch files (waiting, or kept in "Batchfiles Done" by the export) and its
// replays deleted or put aside; and those another PC deleted or put aside, by the blocks of its that
// a replay here met (done, or finding nothing to do). Such a photo coming back from a PC, or from the
// portable copy, that had not yet seen the delete stays where it is and is named; so does one turned
// there before, told by the photo put aside or, while the Trash holds it, the photo deleted here.
class RemovedHere {
public:
    RemovedHere(const QString& dataDir, const QString& pcName);
    // Why the incoming photo is not taken: "" when it is taken.
    QString why(const QString& incoming, const QString& name) const;
    // The family folders another PC filed the incoming photo to after it sent the photo, where its
    // replay here found the photo not here yet (or another of its name): empty for none.
    QStringList filedThere(const QString& incoming) const;
    QStringList filedThere(const PhotoIdentity& photo) const;
    // The quarter turns (right: true) another PC made of the photo after it sent it, where its replay
    // here found the photo not here yet (or another of its name), oldest first.
    QList<bool> turnedThere(const PhotoIdentity& photo) const { return m_turnedThere.value(identityLine(photo)); }
    bool anyTurnedThere() const { return !m_turnedThere.isEmpty(); }

private:
    // replayed: a processed copy, whose blocks count where they were done here, or found nothing
    // here to do: then another PC removed the photo.
    void read(const QString& path, bool replayed);
    // The photos of that file name deleted here that the Trash still holds.
    QStringList deletedInTrash(const QString& name) const;
    QString m_putAside;
    QSet<QString> m_identities, m_elsewhere;
    // By the photo's name without its tag: what it was before this PC turned it, and whether it went.
    QHash<QString, QSet<QString>> m_turnedFrom;
    QSet<QString> m_removedNames;
    // The same for what another PC turned and removed, where its blocks found the photo not here.
    QHash<QString, QSet<QString>> m_turnedFromThere;
    QSet<QString> m_elsewhereNames;
    mutable std::optional<QHash<QString, QStringList>> m_trashed; // file name -> files in the Trash
    QHash<QString, QStringList> m_filedThere; // identity line -> family folders
    QHash<QString, QList<bool>> m_turnedThere; // identity line -> turns, right or left
};

// The closing words for the photos left in where (a folder's description), "" for none.
QString removedText(const QStringList& left, const QString& where);

} // namespace qv
