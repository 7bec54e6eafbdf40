#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qv {

enum class BatchCode;
class LocalStore;

// Which photo a batch block means: its size and the 64-bit XXH3 hash of its bytes.
struct PhotoIdentity {
    qint64 size = -1;
    quint64 hash = 0;
    bool operator==(const PhotoIdentity&) const = default;
};

// A hash fed the bytes as they are read anyway.
class PhotoHasher {
public:
    PhotoHasher();
    ~PhotoHasher();
    PhotoHasher(const PhotoHasher&) = delete;
    PhotoHasher& operator=(const PhotoHasher&) = delete;
    void add(const char* data, qsizetype size);
    PhotoIdentity result() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_size = 0;
};

PhotoIdentity identityOfBytes(const QByteArray& bytes);
// Reads the regular file at path once; nothing when it cannot be read.
std::optional<PhotoIdentity> identityOfFile(const QString& path);

// The line before a block: "Photo<TAB>size<TAB>hash". No argument line can hold a tab, and the
// line is longer than any code, so a reader that knows nothing of it skips it.
QString identityLine(const PhotoIdentity& identity);
std::optional<PhotoIdentity> identityFromLine(const QString& line);
bool isIdentityLine(const QString& line);
// Batch file text without its identity lines and family lines (also one cut short at its end).
QByteArray withoutIdentityLines(const QByteArray& text);
// The longest identity line with its line end.
inline constexpr qsizetype kMaxIdentityLineBytes = 48;
// The blocks about one photo, which carry its identity.
bool carriesIdentity(BatchCode code);

// The copies the CS blocks of a batch file name and no later DTF takes back, each with the
// photo it is made from: relative copy path -> relative photo path (as the blocks hold them).
QHash<QString, QString> batchCopyOwners(const QString& batchFile);

inline constexpr char kOutcomeOtherPhoto[] = "failed, the photo here is another photo of the same name";
inline constexpr char kOutcomeCopyFailed[] = "failed, not renamed: a copy of the photo failed here";
inline constexpr char kOutcomeUnreadableIdentity[] = "failed, the line naming the photo cannot be read";

// What the line before a block says of its photo. A line that begins like an identity line but
// cannot be read is damaged: the block is refused, never carried out unchecked.
struct BlockIdentity {
    std::optional<PhotoIdentity> photo;
    bool damaged = false;
    // For a turn: what the photo is once this turn, and the turns right after it, are done (the
    // identities of the next blocks about the same photo).
    QList<PhotoIdentity> doneAs;
};
BlockIdentity blockIdentity(const QStringList& lines, qsizetype codeLine);

// One block about a source photo: its code and the identity its line names.
struct PhotoStep {
    BatchCode code;
    PhotoIdentity identity;
};
// The blocks about each source argument over the batch files in order (DTF aside, its argument
// is a copy's).
QHash<QString, QList<PhotoStep>> photoSteps(const QStringList& batchFiles);
// Whether the writing PC's steps lead from the photo here to the incoming one: a block names
// here's identity, and every later block about the name is a turn of it or a save of what the
// turns made, ending at incoming's identity; a delete, a put aside or another photo of the name
// in between breaks the line (the name then holds another photo).
bool stepsLeadTo(const QList<PhotoStep>& steps, const PhotoIdentity& here, const PhotoIdentity& incoming);
// Whether the file at path is the earlier self of the incoming photo that the batch files name at
// argument (stepsLeadTo).
bool isEarlierSelf(const QString& path, const PhotoIdentity& incoming, const QString& argument,
    const QHash<QString, QList<PhotoStep>>& steps);

// A photo an import kept under a new name, as another photo here had its name: the name the other
// PC knows it by and the name here, both relative to the source folder ("\"-separated, untagged).
struct RenamedPhoto {
    QString theirs, ours;
    PhotoIdentity identity;
};
// The local store's record of those photos, which the replay looks up. Each photo goes on record
// before the move that gives it its name here, committed: a killed import forgets none. A name
// keeps every entry it was given, cameras reuse names. The path is the store's.
QString renamedPhotosPath(const QString& dataDir);
// ofImport false: an entry of no import (one the import's message does not name as renamed).
bool appendRenamedPhotos(const QString& dataDir, const QList<RenamedPhoto>& photos, bool ofImport = true);
// Every entry, oldest first (the whole record: for checks, never the replay).
QList<RenamedPhoto> renamedPhotoEntries(const QString& dataDir);
// Their name -> each name here it was given (the whole record: for checks, never the replay).
QMultiHash<QString, QString> readRenamedPhotos(const QString& dataDir);
// An import's begin and end lines around its entries (older builds skip them). begin: false at the
// end. The entries after a begin without its end are those of an import cut short.
bool markRenamedImport(const QString& dataDir, bool begin);
// The entries of the last import when it was cut short (*open set then), else none.
QList<RenamedPhoto> renamedByCutImport(const QString& dataDir, bool* open = nullptr);

} // namespace qv
