#pragma once

#include "platform/variant.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The yes/no columns of tblFamilies that the Families window edits, in the window's order; the
// window's check box for each is named "chk" followed by the column name.
inline constexpr int kFamilyFlagCount = 14;
extern const std::array<const char*, kFamilyFlagCount> kFamilyFlagColumns;
inline constexpr int kFlagCurrent = 0; // position of "Current" in kFamilyFlagColumns

// One row of tblFamilies as the Families window shows and edits it.
struct FamilyRecord {
    int32_t FamilyID = 0;
    QString FirstName;
    Variant LastName; // text or Null
    Variant Parent; // text or Null
    std::array<bool, kFamilyFlagCount> flags {}; // Null reads as false
    Variant StartDate; // Date or Null
    Variant EndDate; // Date or Null

    bool current() const { return flags[kFlagCurrent]; }
    // The list key: "K" and the FamilyID.
    QString key() const { return QStringLiteral("K") + QString::number(FamilyID); }
};

// The FamilyID a list key names; none for anything that is not "K" and a number.
std::optional<int32_t> familyIdFromKey(const QString& key);

// The families in the window's order: by parent (with showParent) or first name, then last name, the
// families whose first name begins with "(" after all others by first name. currentOnly keeps the
// current ones. Reads gobjDbConn; database errors reach the caller.
std::vector<FamilyRecord> QueryFamilies(bool currentOnly, bool showParent);
// The stored row, read again; none when there is no such row (any more).
std::optional<FamilyRecord> ReadFamily(int32_t familyID);

} // namespace qv
