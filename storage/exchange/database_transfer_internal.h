#pragma once

#include "platform/message_presenter.h"
#include "platform/variant.h"
#include "storage/families/changes.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qv {
struct IncomingDatabase;
}

// What the export, the import and the following of a replaced database share.
namespace qv::detail {

double dateOrZero(const Variant& v);
QString textOrEmpty(const Variant& v);
MsgAnswer askYesNo(const QString& text);
void tellUnreadable(const QString& path, const QString& reason);
QString freeNameBeside(const QString& path, const QString& owner = {}, const char* kind = "new");
bool localChangedSinceExport();
bool entryExists(const QString& path);
void removeOwnReceipt(const QString& target, const QString& pcName);
QString versionOf(const QString& from, const Variant& exported);
bool holdsVersion(const QString& from, const Variant& exported);

// A file by its device, inode, size and last write: a copy keeps them while it is renamed from name
// to name, and a new copy that gets a freed inode again differs in the rest.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    time_t mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> fileKey(const QString& path);

// Who made the copy at path, read whole and checked; the key tells which file was read.
struct CopyMaker {
    FileKey key;
    QString from; // LastExportFromPC
    QString unreadable; // why the copy cannot be read, or ""
    std::vector<FamilyNameRow> families;
    Variant exported; // LastExport
    Variant updated; // LastDbUpdate
};

std::optional<CopyMaker> copyMaker(const QString& path);
void keepBeside(const QString& path, const QString& source, const QString& why);

void clearOwnLeftovers(const QString& target, const QString& pcName);
void finishCutStamp(const QString& target, const QString& pcName);
void settleKeptCopies(const QString& target, const QString& pcName, bool importing);

void keepImportNote(const QString& note);
QString keptImportNote();

FamilyChanges changesTaken(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const std::vector<std::pair<QString, QString>>& waiting);
struct FoldersFollowed {
    QString note; // for the closing box, a line for each kind
    QStringList renamed; // "old -> new"
    bool unfinished = false; // a step could not be done: the follow waits to be done again
};
FoldersFollowed followFamilies(const std::vector<FamilyNameRow>& before, const std::vector<FamilyNameRow>& after,
    const FamilyChanges& changes, const std::vector<std::pair<QString, QString>>& waiting);

} // namespace qv::detail
