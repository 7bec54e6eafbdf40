#include "storage/family_rename_log.h"

#include "platform/regular_file.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>

namespace qv {

QString familyRenameLogPath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_FamilyRenames.log"));
}

namespace {

// Far more than the newest entries take, however long their names.
constexpr qint64 kMaxLogBytes = 4 * 1024 * 1024;

ReadResult readLog(const QString& path, std::vector<FamilyRenameEntry>* out)
{
    QByteArray bytes;
    const ReadResult read = readRegularFile(path, kMaxLogBytes, &bytes);
    if (read != ReadResult::Ok)
        return read;
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(u'\t');
        bool ok = false;
        const int32_t id = parts.value(0).toInt(&ok);
        if (parts.size() != 3 || !ok || parts[1].isEmpty() || parts[2].isEmpty())
            continue;
        out->push_back({ id, parts[1], parts[2] });
    }
    return read;
}

} // namespace

std::vector<FamilyRenameEntry> readFamilyRenames(const QString& path)
{
    std::vector<FamilyRenameEntry> out;
    readLog(path, &out);
    return out;
}

bool appendFamilyRenames(const QString& path, const std::vector<FamilyRenameEntry>& entries)
{
    std::vector<FamilyRenameEntry> all;
    // Something else in its place (a pipe, a folder, a huge file) is left as it is.
    const ReadResult read = readLog(path, &all);
    if (read != ReadResult::Ok && read != ReadResult::Missing)
        return false;
    for (const FamilyRenameEntry& e : entries)
        if (!e.from.isEmpty() && !e.to.isEmpty() && e.from != e.to)
            all.push_back(e);
    const size_t first = all.size() > size_t(kMaxFamilyRenames) ? all.size() - size_t(kMaxFamilyRenames) : 0;
    QByteArray bytes;
    for (size_t i = first; i < all.size(); ++i)
        bytes += (QString::number(all[i].id) + u'\t' + all[i].from + u'\t' + all[i].to).toUtf8() + "\r\n";
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

QString presentFamilyFolderName(const std::vector<FamilyRenameEntry>& renames, const QString& name,
    const std::function<int32_t(const QString&)>& idNamed)
{
    // In the order they were made: a name given up and later taken again goes with the later one.
    QString present = name;
    for (const FamilyRenameEntry& e : renames) {
        if (e.from != present)
            continue;
        const int32_t holder = idNamed(present);
        if (holder != 0 && holder != e.id)
            continue; // the name belongs to another child now
        present = e.to;
    }
    return present == name ? QString() : present;
}

} // namespace qv
