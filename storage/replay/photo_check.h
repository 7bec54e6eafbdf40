#pragma once

#include "storage/batch/identity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv {

class LocalStore;

// What one replay knows of the photos its blocks name: which differ from the photo the block
// means (refused), which had a copy fail (not tagged by that save's rename), where a photo of an
// identity is here, and the lists for the closing message.
class ReplayPhotoCheck {
public:
    enum class Verdict { Go, OtherPhoto, CopyFailed, Done, Unreadable };
    // Before a block about the photo at path. With an identity, OtherPhoto when the file is not that
    // photo, Done for a turn whose photo here is what the turn makes. Without one (an older file),
    // OtherPhoto for a photo refused so earlier in the same file (then renamed, the name an NS gives
    // it, too). CopyFailed for the rename of a save whose copy failed. A DTF is judged by its own rules.
    Verdict before(BatchCode code, const QString& path, const QString& renamed, const BlockIdentity& identity);
    // After the block was carried out (failed: it failed).
    void after(BatchCode code, const QString& path, const QString& renamed, const BlockIdentity& identity, bool failed,
        bool notFound);
    // The store that knows the photos kept here under a new name.
    void setStore(std::shared_ptr<LocalStore> store);
    // SQLite's error once a look-up of the photos renamed on import failed (it raised), "" before.
    QString failure() const { return m_error; }
    // A block whose photo is not at its own name here but is, as the block means it, under the name
    // an import gave it: args then name that photo (and an NS its new name beside it). True then.
    bool followRenamed(const QString& srcDir, BatchCode code, QStringList& args, const BlockIdentity& identity);
    // The args of a turn whose photo is not at its own name here but is, as the block means it (or as
    // the turn makes it), in that folder under another allocation tag: filed otherwise here. Two such
    // files leave the args as they are, as does every other block.
    QStringList followTag(const QString& srcDir, BatchCode code, QStringList args, const BlockIdentity& identity);
    // A new batch file: what older files without identity lines refused stays in their file.
    void newFile() { m_refused.clear(); }

    // Whether the file at path is not the photo identity names. Reads it at most once while it
    // stays unchanged.
    bool isOther(const QString& path, const PhotoIdentity& identity);
    // Whether the file at path is that photo.
    bool isThat(const QString& path, const PhotoIdentity& identity);
    // Where this replay saw the photo of that identity last, its blocks carried out or not; "" when
    // no block named it.
    QString lastSeen(const PhotoIdentity& identity) const { return m_seen.value(key(identity)); }

    // A step judged whole elsewhere names its photo: refused as another photo, its line unreadable,
    // left untagged; and where it saw the photo of an identity.
    // renamed: the name the step would have given it, refused too for the older blocks after it.
    void noteOther(const QString& path, const QString& renamed = {})
    {
        m_others.add(path);
        m_refused.insert(path);
        if (!renamed.isEmpty())
            m_refused.insert(renamed);
    }
    void noteUnreadable(const QString& path) { m_unreadable.add(path); }
    void noteUntagged(const QString& path) { m_untagged.add(path); }
    void noteSeen(const PhotoIdentity& identity, const QString& path) { m_seen.insert(key(identity), path); }

    // A copy kept on purpose, with why.
    void keptCopy(const QString& copy, const QString& why) { m_kept.add(copy + QStringLiteral(": ") + why); }
    bool isEmpty() const
    {
        return m_others.count == 0 && m_untagged.count == 0 && m_kept.count == 0 && m_unreadable.count == 0
            && m_notRemoved.count == 0;
    }
    // The paragraphs for the closing message, each list capped at shown lines.
    QString listText(int shown = 15) const;

private:
    static QString key(const PhotoIdentity& id) { return QString::number(id.size) + u':' + QString::number(id.hash); }
    struct Known {
        qint64 size = -1;
        qint64 modified = 0;
        std::optional<PhotoIdentity> identity;
    };
    QHash<QString, Known> m_known;
    QHash<QString, QString> m_seen; // identity key -> path
    // Each name here their name was given; the name here of a photo known there by theirName.
    QStringList renamedAs(const QString& theirs) const;
    QString renamedNamed(const QString& theirName, const QString& ourName) const;
    std::shared_ptr<LocalStore> m_store;
    mutable QString m_error;
    bool m_anyRenamed = false;
    // Each photo once; the first ones kept for the message.
    struct Listed {
        QSet<QString> seen;
        QStringList kept;
        qsizetype count = 0;
        void add(const QString& argument);
        QString text(int shown) const;
    };
    QSet<QString> m_refused, m_copyFailed;
    Listed m_others, m_untagged, m_kept, m_unreadable, m_notRemoved;
};

} // namespace qv
