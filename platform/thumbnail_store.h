#pragma once

#include "platform/thumbnail_source.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

namespace qv {

// What the desktop's thumbnail cache records of a photo's state: its last-write time in whole
// seconds and its size in bytes. mtime is -1 for a path that is not a regular file.
struct ThumbnailStamp {
    qint64 mtime = -1;
    qint64 size = -1;
};
ThumbnailStamp thumbnailStampOf(const QString& path);

// The desktop's thumbnail cache as the freedesktop Thumbnail Managing Standard lays it out: PNGs
// named by the MD5 of the file's URI in normal/ (at most 128 x 128) and large/ (256 x 256), each
// carrying Thumb::URI, Thumb::MTime and Thumb::Size; failures as small PNGs in fail/<program>-<version>.
// An entry stands for the file only while all three keys match. Every program of the user writes
// there, so an entry is read bounded (platform/thumbnail_entry.h), regular files only, and one that
// is not sound is a missing one, replaced at the next write. Folders are made 0700, entries
// 0600, written under a temporary name beside the entry and renamed over it, so a reader (another
// program too) sees the old entry or the new one, never a part.
// find, failed, put and putFailure may be called from any thread at once.
class ThumbnailStore {
public:
    // root: the thumbnails folder itself; empty means $XDG_CACHE_HOME/thumbnails (else
    // ~/.cache/thumbnails), looked up at every use.
    explicit ThumbnailStore(QString root = {});
    ~ThumbnailStore(); // waits for the writes handed over by putLater
    ThumbnailStore(const ThumbnailStore&) = delete;
    ThumbnailStore& operator=(const ThumbnailStore&) = delete;

    // The size the cache keeps for pictures shown in box: 128 up to 128 x 128, 256 up to
    // 256 x 256, 0 (not kept) beyond.
    static int tierFor(QSize box);
    // file:// and the absolute path, escaped as the desktop's file managers escape it.
    static QByteArray fileUri(const QString& path);
    QString root() const;
    // The entry of path in folder ("normal", "large" or the failure folder's name).
    QString entryPath(const QString& folder, const QString& path) const;
    QString failFolder() const;

    // A valid thumbnail of path (in the state stamp) no larger than tier, or a larger valid one;
    // a null image when there is none.
    QImage find(const QString& path, const ThumbnailStamp& stamp, int tier) const;
    // True when a valid failure entry says this state of path could not be made into a thumbnail.
    bool failed(const QString& path, const ThumbnailStamp& stamp) const;
    // Writes the entry now; false when it could not be written (nothing is left behind then).
    bool put(const QString& path, const ThumbnailStamp& stamp, int tier, const QImage& thumbnail);
    bool putFailure(const QString& path, const ThumbnailStamp& stamp);
    // put or putFailure on the writer thread, so the caller (the user-interface thread) does not wait.
    void putLater(const QString& path, const ThumbnailStamp& stamp, int tier, const QImage& thumbnail);
    // Waits until the writes handed to putLater are done.
    void flush();
    // Drops the writes handed to putLater that have not begun and waits for the one in hand, so that
    // no thread of the store is left (until the next putLater). For the end of the program: the
    // threads must be gone before the application object is, and an entry not written is no loss.
    void stopWrites();
    // Removes path's entries of every size and this program's failure entry, after the writes
    // already handed over. For a photo changed in a way its stamp does not show (a rotation keeps
    // its last-write time).
    void forget(const QString& path);

    // The user's cache, which the program uses.
    static ThumbnailStore& user();

private:
    bool write(const QString& folder, const QString& path, const ThumbnailStamp& stamp, const QImage& image);

    QString m_root;
    QThreadPool m_writer;
};

// Thumbnails through the cache: a valid entry is used without decoding; otherwise decoder makes the
// picture at the cache's size, the entry is written (a failure entry for a file it could read but not
// decode) and the picture is fitted to the box. Boxes beyond 256 go straight to decoder. Entries
// stand upright by the photo's EXIF orientation, as the desktop's other programs write and read
// them; the pictures returned show the photo's pixels as stored, as decoder makes them.
class StoredThumbnailSource final : public ThumbnailSource {
public:
    StoredThumbnailSource(ThumbnailSource& decoder, ThumbnailStore& store);
    ThumbnailResult extract(const QString& path, QSize box, bool keepAspect) override;

private:
    ThumbnailSource& m_decoder;
    ThumbnailStore& m_store;
};

} // namespace qv
