/*
 * Keeps thumbnails in memory by path and returns one only while file identity and box still match;
 * the marks find sets decide what dropUnlooked removes.
 */
#include "allocation/thumbnail_cache.h"

#include <QFile>
#include <sys/stat.h>

namespace qv {

FileIdentity fileIdentity(const QString& path)
{
    struct stat st { };
    // stat follows links, so a link has the identity of the photo it points to; a folder counts as
    // unreadable.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    FileIdentity id;
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

QImage ThumbnailCache::find(const QString& path, const FileIdentity& identity, QSize box)
{
    auto it = m_entries.find(path);
    if (it == m_entries.end() || identity.size < 0 || !(it->identity == identity) || it->box != box)
        return {};
    it->used = true;
    return it->image;
}

void ThumbnailCache::store(const QString& path, const FileIdentity& identity, QSize box, const QImage& image)
{
    if (identity.size < 0 || image.isNull())
        return;
    // An entry starts unmarked: one stored between beginLookups and dropUnlooked is dropped unless
    // find returns it first.
    m_entries.insert(path, Entry { identity, box, image, false });
}

void ThumbnailCache::beginLookups()
{
    for (Entry& e : m_entries)
        e.used = false;
}

void ThumbnailCache::dropUnlooked()
{
    m_entries.removeIf([](const auto& it) { return !it.value().used; });
}

} // namespace qv
