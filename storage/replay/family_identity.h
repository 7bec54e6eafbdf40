#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace qv {

class ReplayHost;

// What an ID in a block of another PC means here, by the identity the writing PC gave beside the
// block: the ID means what it meant when the block was written, not what it means here now.
enum class FamilyHere {
    Same, // this PC gives the ID to that child
    Other, // this PC gives the ID to another child
    NotHeld, // this PC holds no family of that ID
    Unknown, // the block names no identity for the ID (a file of an older build)
};
FamilyHere familyHere(qint32 id, const QHash<qint32, QString>& written, ReplayHost& host);

// The identities a batch file's family lines give, by ID, noted in the data folder's record of
// known families, so that this PC never gives one of those IDs to a new family of its own.
void noteWrittenFamilies(const QStringList& lines, const QString& dataDir);

} // namespace qv
