/*
 * Compares two lists of families by ID and identity, and words the result as a warning to put
 * before the user. The lists come from the open database, an incoming copy or a snapshot kept as
 * JSON in the local store's store_meta table. familyChanges sorts the differences into kinds and
 * counts the tagged photos behind each; FamilyChanges then gives the text and whether it is risky.
 * The snapshot is rewritten by noteHeld, which leaves it alone while the follow flag is set, so
 * that flag must be cleared before a new snapshot can be taken. The last two functions work on
 * folder names, not IDs.
 */
#include "storage/families/changes.h"

#include "foundation/conversion.h"
#include "platform/database.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/families/database.h"
#include "storage/families/database_incoming.h"
#include "storage/families/family.h"
#include "storage/local/store.h"
#include "storage/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace qv {

namespace {

// Null and empty both become "", so names and identities can be compared as plain strings further
// down.
QString textOf(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

// Photos per family ID, by the allocation tags of the source list's file names.
std::map<int32_t, int> photosById(const TaggedPhotoSource& source)
{
    // Counts files, not tags: "a (#12#P#7#).jpg" adds one to 12 and one to 7. An ID that no file
    // carries has no entry, so an entry found here is at least 1.
    std::map<int32_t, int> out;
    if (source.dir.isEmpty())
        return out;
    // The tag must end the name, with at most one extension after it: "x (#12#).jpg" matches, "x
    // (#12#) b.jpg" does not. The group captures the parts with their closing marks, such as
    // "12#P#".
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)(?:\\.[^.]*)?\\z"));
    QDirIterator it(source.dir, QDir::Files | QDir::Hidden,
        source.subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        const QRegularExpressionMatch m = tag.match(name);
        if (!m.hasMatch())
            continue;
        // A set, so that a name giving the same ID twice still counts as one photo.
        std::set<int32_t> ids;
        for (const QString& part : m.captured(1).split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
            bool ok = false;
            // "P" is a valid part of a tag but no number, so toInt fails and it is passed over, as
            // is a number too large for an int.
            const int32_t id = part.toInt(&ok);
            if (ok)
                ids.insert(id);
        }
        for (const int32_t id : ids)
            ++out[id];
    }
    return out;
}

// With hereName set, the photos counted belong to that other child, so the wording speaks of the
// ID and not of photos filed to the family. Counts of 0 and 1 have their own forms.
QString photosText(const FamilyChange& c)
{
    const int n = c.photos;
    if (!c.hereName.isEmpty())
        return QStringLiteral("its ID %1 names %2 here, %3")
            .arg(c.id)
            .arg(c.hereName)
            .arg(n == 0      ? QStringLiteral("no photos carry it")
                    : n == 1 ? QStringLiteral("1 photo carries it")
                             : QStringLiteral("%1 photos carry it").arg(n));
    if (n == 0)
        return QStringLiteral("no photos filed here");
    return QStringLiteral("%1 photo%2 filed here").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// An empty last name goes to FormatFamilyName as Null, turning back what textOf did when the row
// was read.
QString FamilyNameRow::name() const
{
    return FormatFamilyName(firstName, lastName.isEmpty() ? Variant() : Variant(lastName));
}

std::vector<FamilyNameRow> localFamilyNames()
{
    std::vector<FamilyNameRow> out;
    Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FirstName, LastName, FamilyUID FROM tblFamilies"));
    while (st.next()) {
        FamilyNameRow f { int32_t(st.value(0).toDouble()), textOf(st.value(1)), textOf(st.value(2)),
            textOf(st.value(3)) };
        // A row without a stored FamilyUID gets an identity worked out from its ID and names, so
        // the comparison has something to match on.
        if (f.identity.isEmpty())
            f.identity = legacyFamilyIdentity(f.id, f.firstName, f.lastName);
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<FamilyNameRow> copyFamilyNames(const IncomingDatabase& rows)
{
    std::vector<FamilyNameRow> out;
    for (size_t i = 0; i < rows.families.size(); ++i) {
        const std::vector<Variant>& row = rows.families[i];
        // ID, first name and last name are read by position, so a shorter row is left out. The
        // identities run parallel to the rows by index; where that list is shorter the identity
        // stays "", which familyChanges takes as unknown.
        if (row.size() < 3)
            continue;
        out.push_back({ int32_t(row[0].toDouble()), textOf(row[1]), textOf(row[2]),
            i < rows.identities.size() ? rows.identities[i] : QString() });
    }
    return out;
}

namespace {
const QString kHeldKey = QStringLiteral("families held");
const QString kFollowWaitingKey = QStringLiteral("families follow waiting");

// The flag is the presence of the row, whatever its value. A read that fails answers false, the
// same as no row.
bool followWaiting(LocalStore& store)
{
    try {
        LocalStore::Query q = store.query(QStringLiteral("SELECT 1 FROM store_meta WHERE key = ?1"));
        q->bind(1, Variant(kFollowWaitingKey));
        return q->next();
    } catch (const AppError&) {
        return false;
    }
}
} // namespace

bool followIsWaiting(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    return store && followWaiting(*store);
}

bool setFollowWaiting(const QString& dataDir, bool waiting)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    try {
        // Both statements have the key as ?1, so one bind serves either. Clearing a flag that is
        // not set deletes nothing and still returns true.
        LocalStore::Query q = store->query(waiting
                ? QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, '1')")
                : QStringLiteral("DELETE FROM store_meta WHERE key = ?1"));
        q->bind(1, Variant(kFollowWaitingKey)).execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

// Returns the whole list or nothing. An empty list means that no families were held, which is
// different from nullopt, so callers must keep the two apart.
std::optional<std::vector<FamilyNameRow>> familiesHeld(const QString& dataDir)
{
    QString value;
    try {
        if (LocalStore* store = LocalStore::of(dataDir)) {
            LocalStore::Query q = store->query(QStringLiteral("SELECT value FROM store_meta WHERE key = ?1"));
            q->bind(1, Variant(kHeldKey));
            if (!q->next())
                return std::nullopt;
            value = q->textAt(0);
        } else {
            // A store refused for now (a full disk) still tells the follow that its folders wait.
            const QString path = QDir(dataDir).filePath(LocalStore::fileName());
            if (dataDir.isEmpty() || !QFileInfo(path).isFile())
                return std::nullopt;
            // The database is declared before its statement, so the statement is destroyed first;
            // the text is already in value by then.
            const std::unique_ptr<Database> db = Database::open(path, Database::Mode::ReadOnly);
            Statement st = db->prepare(QStringLiteral("SELECT value FROM store_meta WHERE key = ?1"));
            st.bind(1, Variant(kHeldKey));
            if (!st.next())
                return std::nullopt;
            value = st.textAt(0);
        }
    } catch (const AppError&) {
        return std::nullopt;
    }
    // Each family as [ID, identity, first name, last name].
    const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    std::vector<FamilyNameRow> out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonArray row = v.toArray();
        // One malformed row voids the list, since a family merely left out would look like one
        // that was never held. The stored order puts the identity second, while FamilyNameRow has
        // it last, hence the crossed indexes below.
        if (row.size() != 4 || !row[0].isDouble() || !row[1].isString() || !row[2].isString() || !row[3].isString())
            return std::nullopt;
        out.push_back({ int32_t(row[0].toInteger()), row[2].toString(), row[3].toString(), row[1].toString() });
    }
    return out;
}

namespace {
// families is the full snapshot to store; changed holds just the rows to add to the known
// families. True can also mean that the snapshot was left as it was because the follow is waiting.
bool noteHeld(LocalStore& store, const QString& dataDir, const std::vector<FamilyNameRow>& families,
    const std::vector<FamilyNameRow>& changed)
{
    std::vector<KnownFamily> known;
    for (const FamilyNameRow& f : changed)
        known.push_back({ f.id, f.identity, f.name() });
    QJsonArray rows;
    for (const FamilyNameRow& f : families)
        rows.append(QJsonArray { qint64(f.id), f.identity, f.firstName, f.lastName });
    // The known families are noted first: if that fails, the snapshot stays at its former state
    // and the caller gets false.
    if (!noteKnownFamilies(dataDir, known))
        return false;
    // A change made meanwhile (a family added) must not hide the replaced database from the follow.
    if (followWaiting(store))
        return true;
    try {
        LocalStore::Query q
            = store.query(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, ?2)"));
        // The snapshot is a single row replaced as a whole, so a reader finds either the former
        // list or the new one.
        q->bindAll(
             { Variant(kHeldKey), Variant(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))) })
            .execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}
} // namespace

bool noteFamiliesHeld(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    const std::vector<FamilyNameRow> families = localFamilyNames();
    return noteHeld(*store, dataDir, families, families);
}

// With 1 Ann, 2 Ben, 3 Cal held, ids {2}, and a database that now has 2 Bob and 3 Dan, the result
// is 1 Ann, 3 Cal, 2 Bob. Cal stays, so the difference at ID 3 can still be noticed.
bool noteFamilyRowsHeld(const QString& dataDir, const std::vector<int32_t>& ids)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return false;
    const std::optional<std::vector<FamilyNameRow>> held = familiesHeld(dataDir);
    // With no snapshot to merge into, all the families of the open database are noted.
    if (!held)
        return noteFamiliesHeld(dataDir);
    const auto changed
        = [&ids](const FamilyNameRow& f) { return std::find(ids.begin(), ids.end(), f.id) != ids.end(); };
    std::vector<FamilyNameRow> families, rows;
    // Rows of the given IDs are dropped here and added again from the open database below; an ID
    // the database no longer has is therefore gone from the snapshot.
    std::copy_if(held->begin(), held->end(), std::back_inserter(families), std::not_fn(changed));
    for (const FamilyNameRow& f : localFamilyNames())
        if (changed(f))
            rows.push_back(f);
    families.insert(families.end(), rows.begin(), rows.end());
    return noteHeld(*store, dataDir, families, rows);
}

// A family that goes counts only when photos are filed to it here; with hereName set they belong
// to another child and are not affected. A rename is never risky, as the ID keeps its child.
bool FamilyChanges::risky() const
{
    for (const FamilyChange& c : changes)
        if (c.kind == FamilyChange::Kind::OtherChild || c.kind == FamilyChange::Kind::IdGivenAgain
            || (c.kind == FamilyChange::Kind::Goes && c.photos > 0 && c.hereName.isEmpty()))
            return true;
    return false;
}

QString FamilyChanges::text(const QString& heading) const
{
    if (changes.empty())
        return {};
    QString out = heading;
    int shown = 0;
    for (const FamilyChange& c : changes) {
        // With 12 changes, ten are listed and the last line says "and 2 more".
        if (shown == kMaxNamedFamilies)
            break;
        ++shown;
        out += QStringLiteral("\n   ") + c.from + QStringLiteral(" (") + photosText(c) + QStringLiteral("): ");
        switch (c.kind) {
        case FamilyChange::Kind::Goes:
            out += QStringLiteral("goes");
            break;
        case FamilyChange::Kind::Renamed:
            out += QStringLiteral("becomes ") + c.to;
            break;
        case FamilyChange::Kind::OtherChild:
            // arg replaces both places marked %1 with the ID in one call, so the name is the
            // second argument.
            out += QStringLiteral("goes, and its ID %1 will name %2 instead, another child: the two databases give "
                                  "ID %1 to different children")
                       .arg(c.id)
                       .arg(c.to);
            break;
        case FamilyChange::Kind::IdGivenAgain:
            out += QStringLiteral("went before, and its ID %1, which photos here still carry, will name %2, another "
                                  "child")
                       .arg(c.id)
                       .arg(c.to);
            break;
        }
    }
    if (const auto more = changes.size() - size_t(shown); more > 0)
        out += QStringLiteral("\n   and %1 more").arg(more);
    // Judged over all the changes, so the warning appears even when the risky one is among those
    // not listed.
    if (risky())
        out += QStringLiteral("\n\nPhotos already filed to a family that goes keep its ID and would then be named "
                              "for no family; those filed to one whose ID will name another child come back to the "
                              "list, to be filed again. Answer No unless you are sure, and add and change families "
                              "on one PC only.");
    return out;
}

// Reads the settings anew at each call, so the result is a snapshot that does not follow later
// changes.
TaggedPhotoSource sourceListPhotos()
{
    return { GetIniSetting(QStringLiteral("SrcDir")),
        lib_Val(Variant(GetIniSetting(QStringLiteral("SrcDirInclSubs")))).isTrue() };
}

// Two passes: the first takes the IDs of before and finds those gone, renamed or given to another
// child; the second takes IDs that only after has and checks them against known. The maps point
// into the caller's vectors, and where a list repeats an ID the later row wins.
FamilyChanges familyChanges(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const TaggedPhotoSource& photoSource, const std::vector<FamilyNameRow>& here, const std::vector<KnownFamily>& known)
{
    std::map<int32_t, const FamilyNameRow*> byId, hereById;
    for (const FamilyNameRow& f : after)
        byId[f.id] = &f;
    for (const FamilyNameRow& f : here)
        hereById[f.id] = &f;
    FamilyChanges out;
    std::map<int32_t, int> photos;
    // The source folder is walked once at most, and only when a change needs a count, since it may
    // hold many files.
    bool counted = false;
    for (const FamilyNameRow& f : before) {
        const auto it = byId.find(f.id);
        FamilyChange c { .kind = FamilyChange::Kind::Goes, .id = f.id, .from = f.name(), .to = {}, .hereName = {} };
        if (it != byId.end()) {
            const FamilyNameRow& now = *it->second;
            // For 5 Ann with identity A: Anna with A is a rename, Ann with B is another child, and
            // Ann with no identity is taken as unchanged. Anna with no identity is another child,
            // because nothing proves a rename.
            const bool same = !f.identity.isEmpty() && now.identity == f.identity;
            // A family of one name added on each PC is two children under one ID, not one.
            if (now.name() == f.name() && (same || f.identity.isEmpty() || now.identity.isEmpty()))
                continue;
            c.to = now.name();
            c.kind = same ? FamilyChange::Kind::Renamed : FamilyChange::Kind::OtherChild;
        }
        // Set when this PC has the ID under a different identity, or when the family in before has
        // none to compare; a matching identity leaves it empty.
        if (const auto h = hereById.find(f.id);
            h != hereById.end() && (f.identity.isEmpty() || h->second->identity != f.identity))
            c.hereName = h->second->name();
        if (!counted) {
            photos = photosById(photoSource);
            counted = true;
        }
        const auto n = photos.find(f.id);
        c.photos = n == photos.end() ? 0 : n->second;
        out.changes.push_back(c);
    }
    // A family gone from here before, whose ID photos here still carry: another child must not get it.
    std::set<int32_t> inBefore;
    for (const FamilyNameRow& f : before)
        inBefore.insert(f.id);
    for (const FamilyNameRow& f : after) {
        if (inBefore.count(f.id))
            continue;
        // Searched from the end, so the last listed holder of the ID gives the name shown to the
        // user.
        const auto gone = std::find_if(known.rbegin(), known.rend(),
            [&](const KnownFamily& k) { return k.id == f.id && k.identity != f.identity; });
        // A family held here once coming back under another name: its folder, when one is left, takes that name.
        const auto former = std::find_if(known.rbegin(), known.rend(),
            [&](const KnownFamily& k) { return k.id == f.id && !f.identity.isEmpty() && k.identity == f.identity; });
        // A return counts as a rename only if no other identity is known under the ID and no
        // family of after bears the former name, as the folder of that name would then be that
        // family's. Known 7 Ann coming back as 7 Anna gives "Ann becomes Anna", unless after also
        // has an Ann.
        const bool returns = gone == known.rend() && former != known.rend() && former->name != f.name()
            && std::none_of(
                after.begin(), after.end(), [&](const FamilyNameRow& a) { return a.name() == former->name; });
        if (gone == known.rend() && !returns)
            continue;
        if (!counted) {
            photos = photosById(photoSource);
            counted = true;
        }
        const auto n = photos.find(f.id);
        if (returns) {
            out.changes.push_back(
                { FamilyChange::Kind::Renamed, f.id, former->name, f.name(), n == photos.end() ? 0 : n->second, {} });
            continue;
        }
        // Without photos carrying the ID, giving it to another child misleads nobody here, so no
        // change is reported. A return, handled above, is reported even with no photos.
        if (n == photos.end())
            continue;
        out.changes.push_back({ FamilyChange::Kind::IdGivenAgain, f.id, gone->name, f.name(), n->second, {} });
    }
    return out;
}

// Works on names alone: a folder stays named as long as some family of after has that name, even
// under another ID.
QStringList foldersNoLongerNamed(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& tgtDir, const std::vector<std::pair<QString, QString>>& waitingRenames)
{
    QStringList out;
    if (tgtDir.isEmpty())
        return out;
    std::set<QString> named;
    for (const FamilyNameRow& f : after)
        named.insert(f.name());
    // A rename counts only when its new name is one of after's. With Ann before, Anna after and a
    // waiting rename from Ann to Anna, the folder Ann is not listed.
    std::set<QString> renamedToNamed;
    for (const auto& [from, to] : waitingRenames)
        if (named.count(to))
            renamedToNamed.insert(from);
    for (const FamilyNameRow& f : before) {
        const QString name = f.name();
        // Two families of one name share a folder, so it is listed once. The disk is asked last,
        // after the checks in memory have passed.
        if (!named.count(name) && !renamedToNamed.count(name) && !out.contains(name)
            && QFileInfo(QDir(tgtDir).filePath(name)).isDir())
            out << name;
    }
    return out;
}

std::vector<std::pair<QString, QString>> waitingFolderRenames(const QString& dataDir, const QString& pcName)
{
    std::vector<std::pair<QString, QString>> out;
    const QDir dir(dataDir);
    for (const QString& name : dir.entryList({ QStringLiteral("_Batchfile_*.log") }, QDir::Files | QDir::Hidden)) {
        // This PC's own batch files are passed over, and below so is one that cannot be read, so
        // the result may lack renames that are in fact waiting.
        if (isBatchFileOfPc(name, pcName))
            continue;
        QStringList lines;
        if (readBatchLines(dir.filePath(name), &lines).result != BatchRead::Result::Ok)
            continue;
        // The first three lines are never taken as an entry. The bound leaves room for both names
        // after "NTD": in a file of six lines only index 3 is tried, with the names at 4 and 5.
        for (qsizetype i = 3; i + 2 < lines.size(); ++i)
            if (lines[i] == QLatin1String("NTD"))
                out.emplace_back(lines[i + 1], lines[i + 2]);
    }
    return out;
}

} // namespace qv
