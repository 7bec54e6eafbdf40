#include "storage/families/rename_log.h"

#include "platform/file_system.h"
#include "platform/regular_file.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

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
        const bool waiting = parts.size() == 4 && parts[3] == QLatin1String("waiting");
        if ((parts.size() != 3 && !waiting) || !ok || parts[1].isEmpty() || parts[2].isEmpty())
            continue;
        out->push_back({ id, parts[1], parts[2], waiting });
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

namespace {

bool writeLog(const QString& path, const std::vector<FamilyRenameEntry>& all)
{
    const size_t first = all.size() > size_t(kMaxFamilyRenames) ? all.size() - size_t(kMaxFamilyRenames) : 0;
    QByteArray bytes;
    for (size_t i = first; i < all.size(); ++i)
        bytes += (QString::number(all[i].id) + u'\t' + all[i].from + u'\t' + all[i].to
                     + (all[i].waiting ? QStringLiteral("\twaiting") : QString()))
                     .toUtf8()
            + "\r\n";
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace

bool appendFamilyRenames(const QString& path, const std::vector<FamilyRenameEntry>& entries)
{
    std::vector<FamilyRenameEntry> all;
    // Something else in its place (a pipe, a folder, a huge file) is left as it is.
    const ReadResult read = readLog(path, &all);
    if (read != ReadResult::Ok && read != ReadResult::Missing)
        return false;
    for (const FamilyRenameEntry& e : entries) {
        if (e.from.isEmpty() || e.to.isEmpty() || e.from == e.to)
            continue;
        // A rename kept waiting once is kept once.
        if (e.waiting && std::find(all.begin(), all.end(), e) != all.end())
            continue;
        all.push_back(e);
    }
    return writeLog(path, all);
}

bool markFamilyRenameDone(const QString& path, const FamilyRenameEntry& entry)
{
    std::vector<FamilyRenameEntry> all;
    if (readLog(path, &all) != ReadResult::Ok)
        return false;
    for (FamilyRenameEntry& e : all)
        if (e == entry)
            e.waiting = false;
    return writeLog(path, all);
}

QStringList doWaitingFamilyRenames(const QString& logPath, const QString& tgtDir,
    const std::function<bool(const QString&)>& named,
    const std::function<void(const QString&, const QString&)>& renamed)
{
    QStringList undone;
    if (tgtDir.isEmpty())
        return undone;
    for (const FamilyRenameEntry& e : readFamilyRenames(logPath)) {
        if (!e.waiting || !named(e.to) || named(e.from))
            continue;
        const QDir dir(tgtDir);
        const QString from = dir.filePath(e.from), to = dir.filePath(e.to);
        const QFileInfo old(from);
        if (old.isDir() && !old.isSymLink()) {
            if (fs::renameNoReplace(from, to) != fs::RenameResult::Done) {
                undone << e.from + QStringLiteral(" -> ") + e.to;
                continue;
            }
            renamed(from, to);
        }
        markFamilyRenameDone(logPath, e);
    }
    return undone;
}

QString presentFamilyFolderName(const std::vector<FamilyRenameEntry>& renames, const QString& name,
    const std::function<int32_t(const QString&)>& idNamed)
{
    // In the order they were made: a name given up and later taken again goes with the later one.
    QString present = name;
    for (const FamilyRenameEntry& e : renames) {
        if (e.waiting || e.from != present)
            continue;
        const int32_t holder = idNamed(present);
        if (holder != 0 && holder != e.id)
            continue; // the name belongs to another child now
        present = e.to;
    }
    return present == name ? QString() : present;
}

} // namespace qv
