#include "storage/exchange/transfer_sharing.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kPcPrefix = QStringLiteral(".pc-");

QString markOf(const QString& pcName)
{
    QString mark;
    for (const QChar c : pcName)
        mark += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar(u'_');
    return mark;
}

// Written without following a link in its place: the folder is shared.
bool writeSmall(const QString& path, const QByteArray& bytes)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

QString readSmall(const QString& path)
{
    QByteArray bytes;
    if (readRegularFile(path, 4096, &bytes) != ReadResult::Ok)
        return {};
    return QString::fromUtf8(bytes);
}

QString markPath(const QString& path, const QString& pcName)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".took-") + markOf(pcName);
}

} // namespace

void registerSharingPc(const QString& xfrDir, const QString& pcName)
{
    if (xfrDir.isEmpty() || pcName.isEmpty() || !QFileInfo(xfrDir).isDir())
        return;
    writeSmall(QDir(xfrDir).filePath(kPcPrefix + markOf(pcName)), pcName.toUtf8());
}

QStringList sharingPcs(const QString& xfrDir)
{
    QStringList out;
    const QDir dir(xfrDir);
    for (const QString& name : dir.entryList({ kPcPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden)) {
        const QString pc = readSmall(dir.filePath(name));
        if (!pc.isEmpty() && markOf(pc) == name.mid(kPcPrefix.size()))
            out << pc;
    }
    return out;
}

QStringList longUnseenPcs(const QString& xfrDir, const QString& pcName, const QDateTime& now)
{
    QStringList out;
    const QDir dir(xfrDir);
    for (const QString& pc : sharingPcs(xfrDir)) {
        if (pc == pcName)
            continue;
        const QDateTime seen = QFileInfo(dir.filePath(kPcPrefix + markOf(pc))).lastModified();
        if (seen.isValid() && seen.daysTo(now) >= kLongUnseenDays)
            out << pc + QStringLiteral(" (last seen ") + seen.toString(QStringLiteral("yyyy-MM-dd")) + u')';
    }
    return out;
}

QString takenMark(const QString& path, const QString& pcName)
{
    return readSmall(markPath(path, pcName));
}

bool setTakenMark(const QString& path, const QString& pcName, const QString& what)
{
    return writeSmall(markPath(path, pcName), what.toUtf8());
}

bool takenByAll(const QString& xfrDir, const QString& path, const QString& writer, const QString& what)
{
    for (const QString& pc : sharingPcs(xfrDir))
        if (pc.compare(writer, Qt::CaseInsensitive) != 0 && takenMark(path, pc) != what)
            return false;
    return true;
}

void removeTakenMarks(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    for (const QString& name : dir.entryList(
             { QStringLiteral(".") + info.fileName() + QStringLiteral(".took-*") }, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

QString batchFileWriter(const QString& fileName)
{
    static const QString prefix = QStringLiteral("_Batchfile_");
    const qsizetype start = prefix.size() + 13;
    if (!fileName.startsWith(prefix, Qt::CaseInsensitive)
        || !fileName.endsWith(QLatin1String(".log"), Qt::CaseInsensitive) || fileName.size() <= start + 4
        || fileName[start - 1] != u'_')
        return {};
    return fileName.mid(start, fileName.size() - start - 4);
}

QString longUnseenText(const QStringList& pcs)
{
    if (pcs.isEmpty())
        return {};
    return QStringLiteral("These PCs have not used the transfer folder for %1 days or more, and the files they have "
                          "not taken wait there for them: %2. If one of them is no longer used, delete its file "
                          ".pc-<name> in the transfer folder.")
        .arg(kLongUnseenDays)
        .arg(pcs.join(QStringLiteral(", ")));
}

} // namespace qv
