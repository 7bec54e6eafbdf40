#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qv {

enum class BatchCode;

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
// Batch file text without its identity lines (also one cut short at its end).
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

// What one replay knows of the photos its blocks name: which differ from the photo the block
// means (refused, with every later block about them), which had a copy fail (never tagged),
// and the lists for the closing message.
class ReplayPhotoCheck {
public:
    enum class Verdict { Go, OtherPhoto, CopyFailed };
    // Before a block about the photo at path (for a DTF the copy): OtherPhoto when it is not the
    // photo identity names, or was refused so before (then renamed, the name an NS gives it, is
    // refused too); CopyFailed for an NS of a photo whose copy failed.
    Verdict before(
        BatchCode code, const QString& path, const QString& renamed, const std::optional<PhotoIdentity>& identity);
    // After the block was carried out.
    void after(BatchCode code, const QString& path, bool failed);

    // Whether the file at path is not the photo identity names. Reads it at most once while it
    // stays unchanged.
    bool isOther(const QString& path, const PhotoIdentity& identity);

    bool isEmpty() const { return m_others.count == 0 && m_untagged.count == 0; }
    // The paragraphs for the closing message, each list capped at shown lines.
    QString listText(int shown = 15) const;

private:
    struct Known {
        qint64 size = -1;
        qint64 modified = 0;
        std::optional<PhotoIdentity> identity;
    };
    QHash<QString, Known> m_known;
    // Each photo once; the first ones kept for the message.
    struct Listed {
        QSet<QString> seen;
        QStringList kept;
        qsizetype count = 0;
        void add(const QString& argument);
        QString text(int shown) const;
    };
    QSet<QString> m_refused, m_copyFailed;
    Listed m_others, m_untagged;
};

} // namespace qv
