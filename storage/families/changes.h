#pragma once

#include "platform/variant.h"
#include "storage/families/identity.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

struct IncomingDatabase;

// A family's ID and the name its folder and the Families window show.
struct FamilyNameRow {
    int32_t id = 0;
    QString firstName;
    QString lastName; // "" for Null
    QString identity; // family_identity.h
    QString name() const;
};

// The families of this PC's database (open), and of a copy's rows.
std::vector<FamilyNameRow> localFamilyNames();
std::vector<FamilyNameRow> copyFamilyNames(const IncomingDatabase& rows);

// The families of this PC's database as the program last left them, kept in the local store: a database
// put in its place by other means (a copy by hand) holds others. nullopt when none were noted yet (or the
// store cannot be read; a store refused as it cannot be written is read as it stands).
std::optional<std::vector<FamilyNameRow>> familiesHeld(const QString& dataDir);
// Notes the open database's families as held, and as known; false when the store could not be written.
// While the folders wait to follow a replaced database, the families held stay those before it.
bool noteFamiliesHeld(const QString& dataDir);
// The same for the rows of ids alone (each as the open database has it now, or gone): the other families
// held stay as noted, so that a database copied here meanwhile still shows to the follow.
bool noteFamilyRowsHeld(const QString& dataDir, const std::vector<int32_t>& ids);
// The family folders wait to follow a replaced database (the target folder away at a start), or follow it now.
bool setFollowWaiting(const QString& dataDir, bool waiting);
bool followIsWaiting(const QString& dataDir);

// What a whole-database exchange does to the families before it.
struct FamilyChange {
    // IdGivenAgain: a family this PC held once, gone, whose ID photos here still carry, and that
    // the database would give to another child.
    enum class Kind { Goes, Renamed, OtherChild, IdGivenAgain };
    Kind kind = Kind::Goes;
    int32_t id = 0;
    QString from, to; // to: "" for one that goes
    int photos = 0; // photos in the source list whose allocation tag names the ID
    QString hereName; // the other child the ID names on this PC, when it does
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

// The photos the source list covers: the Source Dir, with its subfolders when it lists them.
struct TaggedPhotoSource {
    QString dir;
    bool subfolders = true;
};
// The source list's settings of the moment.
TaggedPhotoSource sourceListPhotos();

// An ID of before names the same child in after only when both give it the same identity: a
// changed name is then a rename, else the ID names another child, whatever the names. Photos are
// those the source list holds tagged with the family's ID; where here (this PC's families) gives
// the ID to another child, the count is of that child's photos and the change says so. known (the
// families this PC ever held) adds the IDs of gone families that after gives to another child
// while photos here carry them.
FamilyChanges familyChanges(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const TaggedPhotoSource& photos, const std::vector<FamilyNameRow>& here,
    const std::vector<KnownFamily>& known = {});

// The folders in tgtDir that a family of before names and no family of after does, leaving out
// those a waiting rename gives a name of after.
QStringList foldersNoLongerNamed(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& tgtDir, const std::vector<std::pair<QString, QString>>& waitingRenames);

// The "NTD" renames (old, new name) in the batch files of other PCs waiting in dataDir.
std::vector<std::pair<QString, QString>> waitingFolderRenames(const QString& dataDir, const QString& pcName);

} // namespace qv
