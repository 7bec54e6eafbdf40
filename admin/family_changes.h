#pragma once

#include "admin/admin_host.h"
#include "admin/family_record.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace qv {

// Saving and deleting a family: the database row, the family's folder under TgtDir and the batch
// blocks for the other PCs, as one step each. Messages and questions go through the box seam, folder
// work through seam<FamilyFolderOps>(). User-interface thread; database errors reach the caller with
// nothing changed.

// What the window's edit controls hold, as typed.
struct FamilyEdit {
    QString familyID; // "" for a family not yet stored
    QString firstName;
    QString lastName;
    QString parent;
    std::array<bool, kFamilyFlagCount> flags {};
    QString startDate;
    QString endDate;
};

enum class SaveOutcome {
    NamesRefused, // a name failed its check
    NotSaved, // a current namesake, No to the namesake question, a bad date or parent, a folder that cannot move
    FamilyGone, // the stored row is no longer in the database
    Saved,
};
struct SaveResult {
    SaveOutcome outcome;
    int32_t familyID = 0; // the saved row
};

// Checks the names and dates, moves non-current namesakes aside, writes the row and renames the
// family folders. The rows and the folders change together or not at all: a rename that fails puts
// the folders already renamed back and leaves the database as it was. Saved also stamps LastDbUpdate,
// appends an "NTD" block for every changed family name and rewrites the family ID file.
SaveResult SaveFamily(const FamilyEdit& edit);

// Start-up, once the database is open and before any batch file is replayed: a family rename that
// a kill cut short is finished when its rows were committed, else taken back: the folders, the undo
// rows (through undoFile, back true for the old paths) and the "NTD" blocks, each exactly once;
// a trace line says which.
void RecoverFamilyRename(const std::function<bool(const std::vector<UndoTargetEdit>&, bool back)>& undoFile);

enum class DeleteOutcome { NotDeleted, FamilyGone, Deleted };

// Deletes the stored family and moves its folder to the Trash once confirm() says yes. Refused
// without a usable TgtDir, except on a PC with "Batch only, no copy", which has no folder to remove. When the folder
// cannot be removed the user chooses whether the row goes alone. Deleted stamps LastDbUpdate, appends a "DTD" block and
// rewrites the family ID file.
DeleteOutcome DeleteFamily(int32_t familyID, const std::function<bool()>& confirm);
// Finishes a family delete that a kill cut short (its journal), before anything else at start-up.
void RecoverFamilyDelete();
// The same for a delete that waited for the target folder, once the folder is there (before a replay).
void FinishWaitingFamilyDelete();
// At start-up: a database put here by hand (another PC's copy, a backup) may name families deleted on
// this PC. Those whose folders are gone from the target folder stay deleted, as an import leaves them;
// the next export carries the delete. Tells the user which.
void KeepDeletedFamiliesDeleted();

} // namespace qv
