#include "storage/families/identity.h"

#include "platform/database.h"
#include "platform/regular_file.h"
#include "storage/families/database.h"
#include "storage/families/family.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <map>

namespace qv {

namespace {

const QString kLinePrefix = QStringLiteral("Family\t");
// The namespace of the legacy identities: fixed, so that every PC makes the same one.
const QUuid kLegacyNamespace(QStringLiteral("6f1c2a4e-3b7d-5e90-8a1f-2c4d6e8f0a13"));
constexpr qint64 kMaxRecordBytes = 8 * 1024 * 1024;

QString text(const Variant& v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.displayText();
}

} // namespace

QString newFamilyIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString legacyFamilyIdentity(int32_t id, const QString& firstName, const QString& lastName)
{
    const QString key = QString::number(id) + u'\t' + firstName + u'\t' + lastName;
    return QUuid::createUuidV5(kLegacyNamespace, key).toString(QUuid::WithoutBraces);
}

bool isFamilyIdentity(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull()
        && QUuid::fromString(text).toString(QUuid::WithoutBraces) == text;
}

void upgradeFamilyIdentities(Database& db)
{
    const bool hasColumn = db.columnNames(QStringLiteral("tblFamilies"))
                               .contains(QLatin1String(kFamilyIdentityColumn), Qt::CaseInsensitive);
    if (hasColumn) {
        Statement missing
            = db.prepare(QStringLiteral("SELECT 1 FROM tblFamilies WHERE FamilyUID IS NULL OR FamilyUID = '' LIMIT 1"));
        if (!missing.next())
            return;
    }
    Transaction tx(db);
    if (!hasColumn)
        db.exec(QStringLiteral("ALTER TABLE tblFamilies ADD COLUMN FamilyUID TEXT"));
    std::vector<std::pair<int32_t, QString>> made;
    {
        Statement rows = db.prepare(QStringLiteral(
            "SELECT FamilyID, FirstName, LastName FROM tblFamilies WHERE FamilyUID IS NULL OR FamilyUID = ''"));
        while (rows.next())
            made.emplace_back(int32_t(rows.value(0).toDouble()),
                legacyFamilyIdentity(int32_t(rows.value(0).toDouble()), text(rows.value(1)), text(rows.value(2))));
    }
    for (const auto& [id, identity] : made)
        db.run(QStringLiteral("UPDATE tblFamilies SET FamilyUID = ?1 WHERE FamilyID = ?2"),
            { Variant(identity), Variant::int32(id) });
    tx.commit();
}

QString knownFamiliesPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("_FamilyIdentities.log"));
}

std::vector<KnownFamily> readKnownFamilies(const QString& path)
{
    std::vector<KnownFamily> out;
    QByteArray bytes;
    if (readRegularFile(path, kMaxRecordBytes, &bytes) != ReadResult::Ok)
        return out;
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        bool ok = false;
        const int32_t id = parts.value(0).toInt(&ok);
        if (parts.size() != 3 || !ok || id <= 0 || !isFamilyIdentity(parts[1]))
            continue;
        out.push_back({ id, parts[1], parts[2] });
    }
    return out;
}

bool noteKnownFamilies(const QString& path, const std::vector<KnownFamily>& families)
{
    std::vector<KnownFamily> known = readKnownFamilies(path);
    bool changed = false;
    for (const KnownFamily& f : families) {
        if (f.id <= 0 || !isFamilyIdentity(f.identity))
            continue;
        const auto it = std::find_if(
            known.begin(), known.end(), [&](const KnownFamily& k) { return k.id == f.id && k.identity == f.identity; });
        if (it == known.end()) {
            known.push_back(f);
            changed = true;
        } else if (it->name != f.name && !f.name.isEmpty()) {
            it->name = f.name;
            changed = true;
        }
    }
    if (!changed)
        return true;
    QByteArray bytes;
    for (const KnownFamily& k : known) {
        QString name = k.name;
        name.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
        bytes += (QString::number(k.id) + u'\t' + k.identity + u'\t' + name + QStringLiteral("\r\n")).toUtf8();
    }
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

std::vector<KnownFamily> databaseFamilies(Database& db)
{
    std::vector<KnownFamily> out;
    Statement st = db.prepare(QStringLiteral("SELECT FamilyID, FamilyUID, FirstName, LastName FROM tblFamilies"));
    while (st.next()) {
        const int32_t id = int32_t(st.value(0).toDouble());
        const Variant last = st.value(3);
        QString identity = text(st.value(1));
        if (identity.isEmpty())
            identity = legacyFamilyIdentity(id, text(st.value(2)), text(last));
        out.push_back({ id, identity,
            FormatFamilyName(text(st.value(2)), last.isNull() || last.isEmpty() ? Variant() : Variant(text(last))) });
    }
    return out;
}

QString databaseFamilyIdentity(int32_t id)
{
    if (!gobjDbConn)
        return {};
    try {
        Statement st = gobjDbConn->prepare(
            QStringLiteral("SELECT FamilyUID, FirstName, LastName FROM tblFamilies WHERE FamilyID = ?1"));
        st.bind(1, Variant::int32(id));
        if (!st.next())
            return {};
        const QString identity = text(st.value(0));
        return identity.isEmpty() ? legacyFamilyIdentity(id, text(st.value(1)), text(st.value(2))) : identity;
    } catch (const AppError&) {
        return {};
    }
}

void reserveFamilyIds(Database& db, const std::vector<KnownFamily>& known)
{
    int32_t highest = 0;
    for (const KnownFamily& k : known)
        highest = std::max(highest, k.id);
    if (highest <= 0)
        return;
    const Variant seq = Variant::int32(highest);
    db.run(QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'tblFamilies' AND seq < ?1"), { seq });
    db.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT 'tblFamilies', ?1 "
                          "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tblFamilies')"),
        { seq });
}

QString familyLine(int32_t id, const QString& identity)
{
    return kLinePrefix + QString::number(id) + u'\t' + identity;
}

std::optional<std::pair<int32_t, QString>> familyFromLine(const QString& line)
{
    if (!line.startsWith(kLinePrefix))
        return std::nullopt;
    const QStringList parts = line.mid(kLinePrefix.size()).split(u'\t');
    bool ok = false;
    const int32_t id = parts.value(0).toInt(&ok);
    if (parts.size() != 2 || !ok || id <= 0 || !isFamilyIdentity(parts[1]))
        return std::nullopt;
    return std::make_pair(id, parts[1]);
}

bool isFamilyLine(const QString& line)
{
    return line.startsWith(kLinePrefix);
}

QHash<int32_t, QString> familiesAfterBlock(const QStringList& lines, qsizetype next)
{
    QHash<int32_t, QString> out;
    for (qsizetype k = next; k < lines.size() && isFamilyLine(lines[k]); ++k)
        if (const auto f = familyFromLine(lines[k]))
            out.insert(f->first, f->second);
    return out;
}

QByteArray familyLinesFor(const QString& code, const QStringList& arguments)
{
    if (!gobjDbConn)
        return {};
    QList<qint32> ids;
    try {
        if (code == QLatin1String("NS") && arguments.size() >= 2) {
            ids = allocationTagIds(arguments[1]);
        } else if (code == QLatin1String("DTD") && !arguments.isEmpty()) {
            // A deleted family is gone from the database: the record still knows it.
            const std::vector<KnownFamily> families = readKnownFamilies(knownFamiliesPath(GetAppDataDir()));
            for (auto it = families.rbegin(); it != families.rend(); ++it)
                if (it->name == arguments[0])
                    return (familyLine(it->id, it->identity) + QStringLiteral("\r\n")).toUtf8();
            return {};
        }
    } catch (const AppError&) {
        return {};
    }
    QByteArray out;
    for (const qint32 id : ids) {
        const QString identity = databaseFamilyIdentity(id);
        if (isFamilyIdentity(identity))
            out += (familyLine(id, identity) + QStringLiteral("\r\n")).toUtf8();
    }
    return out;
}

} // namespace qv
