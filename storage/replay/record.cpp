#include "storage/replay/record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

QString identityText(const std::optional<PhotoIdentity>& identity)
{
    return identity ? QString::number(identity->size) + u':' + QString::number(identity->hash) : QStringLiteral("-");
}

constexpr qint64 kCap = 64 << 20;

} // namespace

ReplayRecord::ReplayRecord(const QString& dataDir)
    : m_path(QDir(dataDir).filePath(fileName()))
{
    read();
}

QString ReplayRecord::fileName()
{
    return QStringLiteral("_Replayed here.log");
}

void ReplayRecord::read()
{
    const QFileInfo info(m_path);
    if (!info.isFile() || info.isSymLink() || info.size() > kCap)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringList f = line.split(u'\t');
        // A line cut short by a kill is short of fields and adds nothing.
        if (f.size() == 4 && f[0] == QLatin1String("save"))
            m_saves.insert(f[1] + u'\t' + f[2]);
        else if (f.size() == 6 && f[0] == QLatin1String("copy"))
            m_copies[copyKey(f[1], f[3], f[4])].insert(f[2]);
        else if (f.size() == 5 && f[0] == QLatin1String("-copy"))
            drop(f[1], f[2], f[3], f[4]);
        else if (f.size() == 5 && f[0] == QLatin1String("tag"))
            m_tags.insert(tagKey(f[1], f[2], f[3].toInt()));
        else if (f.size() == 4 && f[0] == QLatin1String("-tag"))
            m_tags.remove(tagKey(f[1], f[2], f[3].toInt()));
    }
}

bool ReplayRecord::append(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + "\r\n";
    const int fd
        = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool ReplayRecord::noteSave(const QString& pc, const QString& photo, const std::optional<PhotoIdentity>& identity)
{
    const QString key = pc + u'\t' + photo;
    if (m_saves.contains(key))
        return true;
    if (!append(QStringLiteral("save\t") + key + u'\t' + identityText(identity)))
        return false;
    m_saves.insert(key);
    return true;
}

bool ReplayRecord::addCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest,
    const std::optional<PhotoIdentity>& identity)
{
    if (!append(QStringLiteral("copy\t") + pc + u'\t' + photo + u'\t' + family + u'\t' + rest + u'\t'
            + identityText(identity)))
        return false;
    m_copies[copyKey(pc, family, rest)].insert(photo);
    return true;
}

bool ReplayRecord::addTag(
    const QString& pc, const QString& photo, qint32 id, const std::optional<PhotoIdentity>& identity)
{
    if (!append(QStringLiteral("tag\t") + tagKey(pc, photo, id) + u'\t' + identityText(identity)))
        return false;
    m_tags.insert(tagKey(pc, photo, id));
    return true;
}

void ReplayRecord::drop(const QString& pc, const QString& photo, const QString& family, const QString& rest)
{
    const auto it = m_copies.find(copyKey(pc, family, rest));
    if (it == m_copies.end())
        return;
    if (photo.isEmpty())
        it->clear();
    else
        it->remove(photo);
    if (it->isEmpty())
        m_copies.erase(it);
}

bool ReplayRecord::dropCopy(const QString& pc, const QString& photo, const QString& family, const QString& rest)
{
    if (photo.isEmpty() ? !madeCopyOfAny(pc, family, rest) : !madeCopy(pc, photo, family, rest))
        return true;
    if (!append(QStringLiteral("-copy\t") + pc + u'\t' + photo + u'\t' + family + u'\t' + rest))
        return false;
    drop(pc, photo, family, rest);
    return true;
}

bool ReplayRecord::dropTag(const QString& pc, const QString& photo, qint32 id)
{
    if (!m_tags.contains(tagKey(pc, photo, id)))
        return true;
    if (!append(QStringLiteral("-tag\t") + tagKey(pc, photo, id)))
        return false;
    m_tags.remove(tagKey(pc, photo, id));
    return true;
}

QStringList ReplayRecord::savesOf(const QString& photo) const
{
    QStringList pcs;
    const QString end = u'\t' + photo;
    for (const QString& save : m_saves)
        if (save.endsWith(end))
            pcs << save.left(save.size() - end.size());
    pcs.sort();
    return pcs;
}

} // namespace qv
