#pragma once

#include "platform/variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

struct IncomingDatabase;

// A family's ID and the name its folder and the Families window show.
struct FamilyNameRow {
    int32_t id = 0;
    QString firstName;
    QString lastName; // "" for Null
    QString name() const;
};

// The families of this PC's database (open), and of a copy's rows.
std::vector<FamilyNameRow> localFamilyNames();
std::vector<FamilyNameRow> copyFamilyNames(const IncomingDatabase& rows);

// What a whole-database exchange does to the families before it.
struct FamilyChange {
    enum class Kind { Goes, Renamed, OtherChild };
    Kind kind = Kind::Goes;
    int32_t id = 0;
    QString from, to; // to: "" for one that goes
    int photos = 0; // photos in the Source Dir whose allocation tag names the ID
};

struct FamilyChanges {
    std::vector<FamilyChange> changes;
    bool empty() const { return changes.empty(); }
    // A family with photos filed here goes, or its ID would name another child.
    bool risky() const;
    // The heading, one line per family (at most kMaxNamed, then "and N more") and, when risky, why
    // No is the safe answer.
    QString text(const QString& heading) const;
};
inline constexpr int kMaxNamedFamilies = 10;

// A changed name counts as the same child when the first or the last name stays. Photos are those
// the Source Dir holds tagged with the family's ID, unless here (this PC's families) gives that ID
// to another child.
FamilyChanges familyChanges(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& srcDir, const std::vector<FamilyNameRow>& here);

// The folders in tgtDir that a family of before names and no family of after does, leaving out
// those a waiting rename gives a name of after.
QStringList foldersNoLongerNamed(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& tgtDir, const std::vector<std::pair<QString, QString>>& waitingRenames);

// The "NTD" renames (old, new name) in the batch files of other PCs waiting in dataDir.
std::vector<std::pair<QString, QString>> waitingFolderRenames(const QString& dataDir, const QString& pcName);

} // namespace qv
