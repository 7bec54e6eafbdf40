#pragma once

#include "admin/admin_host.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// What a family rename is about to do, kept in the data folder until it has finished, so that a
// start-up after a kill can finish it or take it back (RecoverFamilyRename).
struct FamilyRenameRecord {
    struct Row {
        int32_t id = 0;
        QString oldFirst, oldLast; // a last name "" is stored as Null
        QString newFirst, newLast;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows; // the stored families whose names change, in one transaction
    std::vector<FolderRename> folders; // full paths, in the order they are renamed
    std::vector<FolderRename> names; // the family names of the "NTD" blocks
    std::vector<UndoTargetEdit> undoEdits;
    QString batchFile; // "" when no block is written
    qint64 batchSize = -1; // its size before the blocks, -1 when it did not exist
    bool operator==(const FamilyRenameRecord&) const = default;
};

QString familyRenameJournalPath();
// Writes the record, synced, in place of any older one; false when it could not be written.
bool writeFamilyRenameJournal(const QString& path, const FamilyRenameRecord& record);
// The record of the file; nothing, with why set, when it cannot be read ("" when it is missing).
std::optional<FamilyRenameRecord> readFamilyRenameJournal(const QString& path, QString* why);

} // namespace qv
