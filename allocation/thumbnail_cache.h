#pragma once

#include <QHash>
#include <QImage>
#include <QString>

namespace qv {

// What tells one state of a file from another: a photo rotated, replaced or touched since gets a
// new modification or change time, so its old thumbnail is not used again.
struct FileIdentity {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at path; size -1 when it cannot be read.
FileIdentity fileIdentity(const QString& path);

// The thumbnails made during this run, by path, file identity and box, so that a reload of the
// source list decodes only photos that are new or changed. A load looks up all its photos between
// beginLookups and dropUnlooked, so the pictures of photos gone from the list (another folder, say)
// are released before new ones are made, and the cache holds about one list's worth.
// User-interface thread only.
class ThumbnailCache {
public:
    // The picture made for this path in this state and box, or a null image.
    QImage find(const QString& path, const FileIdentity& identity, QSize box);
    void store(const QString& path, const FileIdentity& identity, QSize box, const QImage& image);
    void beginLookups();
    // Drops every entry that find has not returned since beginLookups.
    void dropUnlooked();
    void clear() { m_entries.clear(); }
    int count() const { return int(m_entries.size()); }

private:
    struct Entry {
        FileIdentity identity;
        QSize box;
        QImage image;
        bool used = false;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace qv
