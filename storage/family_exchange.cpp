/*
 * Works out what exchanging one family list for another does to names, photos and folders.
 * localFamilyNames and copyFamilyNames bring both sources into the same row type; familyChanges
 * then compares two lists by ID and adds photo counts, from which FamilyChanges derives the risk
 * and the text for the user. foldersNoLongerNamed compares lists by name instead, and takes the
 * renames that waitingFolderRenames collects from batch files.
 */
#include "storage/family_exchange.h"

#include "platform/database.h"
#include "storage/batch_file.h"
#include "storage/batch_read.h"
#include "storage/database.h"
#include "storage/database_incoming.h"
#include "storage/family.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <set>

namespace qv {

namespace {

// Null and Empty both become "", so a missing name compares equal whichever source it came from.
QString textOf(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

// Photos per family ID, by the allocation tags of the Source Dir's file names.
std::map<int32_t, int> photosById(const QString& srcDir)
{
    std::map<int32_t, int> out;
    if (srcDir.isEmpty())
        return out;
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)(?:\\.[^.]*)?\\z"));
    const QStringList files = QDir(srcDir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : files) {
        const QRegularExpressionMatch m = tag.match(name);
        if (!m.hasMatch())
            continue;
        // The set makes a photo count once per ID even when its tag repeats one: "(#12#12#15#)"
        // adds one to 12 and one to 15.
        std::set<int32_t> ids;
        for (const QString& part : m.captured(1).split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int32_t id = part.toInt(&ok);
            if (ok)
                ids.insert(id);
        }
        for (const int32_t id : ids)
            ++out[id];
    }
    return out;
}

QString photosText(int n)
{
    if (n == 0)
        return QStringLiteral("no photos filed here");
    return QStringLiteral("%1 photo%2 filed here").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString FamilyNameRow::name() const
{
    // A missing last name is passed on as an empty Variant, not as empty text.
    return FormatFamilyName(firstName, lastName.isEmpty() ? Variant() : Variant(lastName));
}

std::vector<FamilyNameRow> localFamilyNames()
{
    std::vector<FamilyNameRow> out;
    Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies"));
    while (st.next())
        out.push_back({ int32_t(st.value(0).toDouble()), textOf(st.value(1)), textOf(st.value(2)) });
    return out;
}

std::vector<FamilyNameRow> copyFamilyNames(const IncomingDatabase& rows)
{
    std::vector<FamilyNameRow> out;
    for (const std::vector<Variant>& row : rows.families) {
        // Shorter rows are skipped because three columns are read below, in the order of the local
        // query: ID, first name, last name.
        if (row.size() < 3)
            continue;
        out.push_back({ int32_t(row[0].toDouble()), textOf(row[1]), textOf(row[2]) });
    }
    return out;
}

bool FamilyChanges::risky() const
{
    // OtherChild counts whatever its photo count is, since familyChanges leaves that at 0 when
    // this PC gives the ID to another child.
    for (const FamilyChange& c : changes)
        if (c.kind == FamilyChange::Kind::OtherChild || (c.kind == FamilyChange::Kind::Goes && c.photos > 0))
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
        if (shown == kMaxNamedFamilies)
            break;
        ++shown;
        out += QStringLiteral("\n   ") + c.from + QStringLiteral(" (") + photosText(c.photos) + QStringLiteral("): ");
        switch (c.kind) {
        case FamilyChange::Kind::Goes:
            out += QStringLiteral("goes");
            break;
        case FamilyChange::Kind::Renamed:
            out += QStringLiteral("becomes ") + c.to;
            break;
        case FamilyChange::Kind::OtherChild:
            out += QStringLiteral("goes, and its ID %1 will name %2 instead").arg(c.id).arg(c.to);
            break;
        }
    }
    // shown never exceeds the number of changes, so the unsigned difference cannot wrap: 12
    // changes name 10 and add "and 2 more", and 10 changes give 0 and no line.
    if (const auto more = changes.size() - size_t(shown); more > 0)
        out += QStringLiteral("\n   and %1 more").arg(more);
    // This looks at the whole list, so the warning also appears when the risky family is among
    // those not named above.
    if (risky())
        out += QStringLiteral("\n\nPhotos already filed to a family that goes keep its ID: they would then be named "
                              "for another child, or for no family. Answer No unless you are sure, and add and "
                              "change families on one PC only.");
    return out;
}

namespace {

// "A X" and "A Y" are the same child, as are "A X" and "B X"; "A X" and "B Y" are not. The
// comparison is exact, including case.
bool sameChild(const FamilyNameRow& a, const FamilyNameRow& b)
{
    return a.firstName == b.firstName || a.lastName == b.lastName;
}

} // namespace

// Walks before in its own order, so a family found only in after is not reported. An ID whose
// displayed name stays the same yields no entry.
FamilyChanges familyChanges(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& srcDir, const std::vector<FamilyNameRow>& here)
{
    // The maps point into the caller's vectors, which must stay unchanged while the maps are in
    // use. If an ID occurs twice, the last row wins.
    std::map<int32_t, const FamilyNameRow*> byId, hereById;
    for (const FamilyNameRow& f : after)
        byId[f.id] = &f;
    for (const FamilyNameRow& f : here)
        hereById[f.id] = &f;
    FamilyChanges out;
    std::map<int32_t, int> photos;
    bool counted = false;
    for (const FamilyNameRow& f : before) {
        const auto it = byId.find(f.id);
        // Each change starts as Goes with no new name, and is turned into another kind only if
        // after still has the ID.
        FamilyChange c { FamilyChange::Kind::Goes, f.id, f.name(), {} };
        if (it != byId.end()) {
            const FamilyNameRow& now = *it->second;
            if (now.name() == f.name())
                continue;
            c.to = now.name();
            c.kind = sameChild(now, f) ? FamilyChange::Kind::Renamed : FamilyChange::Kind::OtherChild;
        }
        // Tagged photos of an ID this PC gives to another child are not this family's.
        if (const auto h = hereById.find(f.id); h != hereById.end() && !sameChild(*h->second, f)) {
            out.changes.push_back(c);
            continue;
        }
        // The folder is read at the first change that needs a count and at most once, so equal
        // lists cost no directory scan.
        if (!counted) {
            photos = photosById(srcDir);
            counted = true;
        }
        const auto n = photos.find(f.id);
        c.photos = n == photos.end() ? 0 : n->second;
        out.changes.push_back(c);
    }
    return out;
}

QStringList foldersNoLongerNamed(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const QString& tgtDir, const std::vector<std::pair<QString, QString>>& waitingRenames)
{
    QStringList out;
    if (tgtDir.isEmpty())
        return out;
    // Names are compared here and not IDs: a folder stays wanted when its name has passed to a
    // family with another ID.
    std::set<QString> named;
    for (const FamilyNameRow& f : after)
        named.insert(f.name());
    std::set<QString> renamedToNamed;
    // A waiting rename from X to Y spares X only if Y is a name in after; otherwise X can still be
    // reported.
    for (const auto& [from, to] : waitingRenames)
        if (named.count(to))
            renamedToNamed.insert(from);
    for (const FamilyNameRow& f : before) {
        const QString name = f.name();
        // The disk is asked last, after the tests in memory. Two families with the same name give
        // one entry, and a name without a folder gives none.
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
        if (isBatchFileOfPc(name, pcName))
            continue;
        QStringList lines;
        if (readBatchLines(dir.filePath(name), &lines).result != BatchRead::Result::Ok)
            continue;
        // The first three lines are never taken as a rename. The bound keeps both names inside the
        // list: with six lines only i = 3 is tried, and it reads lines[4] and lines[5].
        for (qsizetype i = 3; i + 2 < lines.size(); ++i)
            if (lines[i] == QLatin1String("NTD"))
                out.emplace_back(lines[i + 1], lines[i + 2]);
    }
    return out;
}

} // namespace qv
