#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qv {

// What a family delete is about to do, kept in the data folder until it has finished: the user
// confirmed it, so a start-up after a kill finishes it (RecoverFamilyDelete), rather than leave the
// family's row naming a folder already in the Trash.
struct FamilyDeleteRecord {
    int32_t id = 0;
    QString name; // the family's folder name, for the "DTD" block
    QString folder; // full path, "" when no folder is removed
    QString batchFile; // "" when no block is written
    qint64 batchSize = -1; // its size before the block, -1 when it did not exist
    bool operator==(const FamilyDeleteRecord&) const = default;
};

QString familyDeleteJournalPath();
// Writes the record, synced, in place of any older one; false when it could not be written.
bool writeFamilyDeleteJournal(const QString& path, const FamilyDeleteRecord& record);
// The record of the file; nothing when it is missing or cannot be read (why set then).
std::optional<FamilyDeleteRecord> readFamilyDeleteJournal(const QString& path, QString* why);

} // namespace qv
