/*
 * Keeps the record of common family IDs by reading it whole, changing it in memory and writing it
 * whole again. An export takes two steps: noteExportedFamilies parks its IDs under a stamp, and
 * noteExportTaken moves them to the common set once that stamp comes back.
 */
#include "storage/family_common.h"

#include "platform/regular_file.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>

namespace qv {

namespace {

constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

struct Record {
    CommonFamilyIds common;
    QString pendingStamp; // "" for none
    std::set<int32_t> pending;
};

// One part that is not a number rejects the whole text: "3,x" gives nullopt. Blanks around a
// number, empty parts and repeats do no harm: "3, 5,,3" gives {3, 5}. Empty text gives an empty
// set, which is not the same as nullopt.
std::optional<std::set<int32_t>> idsOf(const QString& text)
{
    std::set<int32_t> ids;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int32_t id = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        ids.insert(id);
    }
    return ids;
}

QString textOf(const std::set<int32_t>& ids)
{
    QStringList parts;
    for (const int32_t id : ids)
        parts << QString::number(id);
    return parts.join(u',');
}

// A damaged record knows nothing: no ID is common then.
Record readRecord(const QString& path)
{
    Record r;
    QByteArray bytes;
    if (readRegularFile(path, kMaxBytes, &bytes) != ReadResult::Ok)
        return r;
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // value() returns an empty string for a line that is not there, so a record without a second
    // line simply has nothing pending.
    r.common = idsOf(lines.value(0));
    const QStringList pending = lines.value(1).split(u'\t');
    // A pending export is accepted only when the first line could be read. So a non-empty
    // pendingStamp implies that common has a value, which noteExportTaken relies on.
    if (r.common && pending.size() == 3 && pending[0] == QLatin1String("exported") && !pending[1].isEmpty()) {
        if (const auto ids = idsOf(pending[2])) {
            r.pendingStamp = pending[1];
            r.pending = *ids;
        }
    }
    return r;
}

bool writeRecord(const QString& path, const Record& r)
{
    QString text = (r.common ? textOf(*r.common) : QString()) + QStringLiteral("\r\n");
    if (!r.pendingStamp.isEmpty())
        text += QStringLiteral("exported\t") + r.pendingStamp + u'\t' + textOf(r.pending) + QStringLiteral("\r\n");
    const QByteArray bytes = text.toUtf8();
    QSaveFile out(path);
    // The old record stays in place until commit succeeds; a failed open or a short write returns
    // before that, and the temporary file is dropped.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace

QString commonFamilyIdsPath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_FamilyCommon.log"));
}

CommonFamilyIds readCommonFamilyIds(const QString& path)
{
    return readRecord(path).common;
}

bool noteImportedFamilies(const QString& path, const std::vector<int32_t>& ids)
{
    Record r = readRecord(path);
    if (!r.common)
        r.common.emplace();
    r.common->insert(ids.begin(), ids.end());
    return writeRecord(path, r);
}

bool noteExportedFamilies(const QString& path, const QString& stamp, const std::vector<int32_t>& ids)
{
    Record r = readRecord(path);
    if (!r.common)
        r.common.emplace();
    // There is room for one pending export: a newer one replaces the older, whose stamp then no
    // longer matches.
    r.pendingStamp = stamp;
    r.pending = std::set<int32_t>(ids.begin(), ids.end());
    return writeRecord(path, r);
}

bool noteExportTaken(const QString& path, const QString& stamp)
{
    Record r = readRecord(path);
    // An unknown stamp is no failure, as there is nothing to write. The stamp is cleared once
    // used, so a repeated receipt for the same export also ends here.
    if (r.pendingStamp.isEmpty() || r.pendingStamp != stamp)
        return true;
    r.common->insert(r.pending.begin(), r.pending.end());
    r.pendingStamp.clear();
    r.pending.clear();
    return writeRecord(path, r);
}

} // namespace qv
