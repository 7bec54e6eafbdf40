#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace qv {

// The photos this PC deleted or put aside: those in the put-aside folder, and by their identity
// lines those its own batch files (waiting, or kept in "Batchfiles Done" by the export) and its
// replays deleted or put aside; and those another PC deleted or put aside, by the blocks of its that
// a replay here met (done, or finding nothing to do). Such a photo coming back from a PC, or from the
// portable copy, that had not yet seen the delete stays where it is and is named.
class RemovedHere {
public:
    RemovedHere(const QString& dataDir, const QString& pcName);
    // Why the incoming photo is not taken: "" when it is taken.
    QString why(const QString& incoming, const QString& name) const;

private:
    // replayed: a processed copy, whose blocks count where they were done here, or found nothing
    // here to do: then another PC removed the photo.
    void read(const QString& path, bool replayed);
    QString m_putAside;
    QSet<QString> m_identities, m_elsewhere;
};

// The closing words for the photos left in where (a folder's description), "" for none.
QString removedText(const QStringList& left, const QString& where);

} // namespace qv
