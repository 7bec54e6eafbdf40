#pragma once

#include "allocation/photo_session.h"
#include "storage/families/family.h"

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The item value of the entry that marks photos private.
inline constexpr int32_t kPrivacyEntryValue = -999;
// Where lstFamilies keeps an entry's item value (an int).
inline constexpr int kFamilyItemDataRole = Qt::UserRole;

// One entry of the family list: its text and item value (a FamilyID, or kPrivacyEntryValue).
struct FamilyEntry {
    QString text;
    int32_t value = 0;
    friend bool operator==(const FamilyEntry&, const FamilyEntry&) = default;
};

// A family whose first name begins with "(": listed last, never with its parent, not counted,
// skipped by Select All, and no reason to keep the day filter.
bool isBracketFamily(const clsFamily& family);

// " " & [Parent & " - " &] FamilyFolderName; the parent only when asked and not a "(" family.
QString familyEntryText(const clsFamily& family, bool showParent);
// " (" & privacy text & ")".
QString privacyEntryText(const QString& privacyText);

// Whether the family attends the photo's weekday and session: its flag for a weekday session,
// always for session 0 and at weekends.
bool attendsSlot(const clsFamily& family, PhotoSlot slot);

// What one rebuild of the list shows.
struct FamilyListView {
    bool showParent = false;
    bool currOnly = false;
    std::optional<PhotoSlot> slot; // the day filter of the selected photo, when it applies
    bool showPrivacy = false;
    QString privacyText;
};

struct BuiltFamilyList {
    std::vector<FamilyEntry> entries;
    int count = 0; // listed families that are not "(" families
    int privIdx = 0; // 0-based position of the privacy entry, 0 when it is not listed
    bool filtered = false; // the day filter held (it falls back to all families when it leaves none)
};

// The list in parent order (showParent) or name order, current families only when asked, with
// the day filter and its fallback, and the privacy entry last.
BuiltFamilyList buildFamilyList(colFamilies& byParent, colFamilies& byName, const FamilyListView& view);

// The remembered entries selected again in a rebuilt list: for each, the first row with its
// item value; the texts of those no longer listed, in order.
struct Reselection {
    std::vector<int> rows;
    QStringList lost;
};
Reselection reselectEntries(const std::vector<FamilyEntry>& remembered, const std::vector<FamilyEntry>& entries);

// The information text for entries lost by a rebuild.
QString lostSelectionText(const QStringList& lost);

// Select All takes an entry unless its text, trimmed, begins with "(".
bool selectAllTakes(const QString& entryText);

} // namespace qv
