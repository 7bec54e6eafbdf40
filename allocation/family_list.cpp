/*
 * Builds the rows of the family list and finds the user's selection again after a rebuild.
 * buildFamilyList walks one of two presorted collections, leaves out families by view and slot,
 * and turns the rest into pairs of text and value. reselectEntries looks remembered entries up in
 * the new rows, and lostSelectionText words the message for those that are gone.
 */
#include "allocation/family_list.h"

#include <algorithm>

namespace qv {

bool isBracketFamily(const clsFamily& family)
{
    return family.FirstName.startsWith(QLatin1Char('('));
}

QString familyEntryText(const clsFamily& family, bool showParent)
{
    QString text = QStringLiteral(" ");
    if (showParent && !isBracketFamily(family))
        text += (family.Parent.isNull() ? QString() : family.Parent.displayText()) + QStringLiteral(" - ");
    return text + FormatFamilyName(family.FirstName, family.LastName);
}

QString privacyEntryText(const QString& privacyText)
{
    return QStringLiteral(" (") + privacyText + QLatin1Char(')');
}

bool attendsSlot(const clsFamily& f, PhotoSlot slot)
{
    // Any other session has no flag to test, so the family is kept.
    if (slot.session != kSessionMorning && slot.session != kSessionAfternoon)
        return true;
    const bool am = slot.session == kSessionMorning;
    switch (slot.weekday) {
    case 1:
        return am ? f.FamDaysMam : f.FamDaysMpm;
    case 2:
        return am ? f.FamDaysTam : f.FamDaysTpm;
    case 3:
        return am ? f.FamDaysWam : f.FamDaysWpm;
    case 4:
        return am ? f.FamDaysTHam : f.FamDaysTHpm;
    case 5:
        return am ? f.FamDaysFam : f.FamDaysFpm;
    default:
        return true;
    }
}

BuiltFamilyList buildFamilyList(colFamilies& byParent, colFamilies& byName, const FamilyListView& view)
{
    colFamilies& families = view.showParent ? byParent : byName;
    BuiltFamilyList out;
    // Each run starts from empty, so the fallback run replaces the filtered rows instead of adding
    // to them. The slot is read only when filter is true, which requires view.slot to hold a
    // value.
    const auto pass = [&](bool filter) {
        out.entries.clear();
        out.count = 0;
        for (clsFamily& f : families) {
            if (view.currOnly && !f.Current)
                continue;
            if (filter && !attendsSlot(f, *view.slot))
                continue;
            out.entries.push_back({ familyEntryText(f, view.showParent), f.FamilyID });
            if (!isBracketFamily(f))
                ++out.count;
        }
    };
    out.filtered = view.slot.has_value();
    pass(out.filtered);
    // If only "(" families match the day, count is still 0 and the list is built again unfiltered.
    if (out.filtered && out.count == 0) {
        out.filtered = false;
        pass(false);
    }
    out.privIdx = 0;
    if (view.showPrivacy) {
        // Taken before the push: after 12 families in rows 0 to 11 it is 12.
        out.privIdx = static_cast<int>(out.entries.size());
        out.entries.push_back({ privacyEntryText(view.privacyText), kPrivacyEntryValue });
    }
    return out;
}

Reselection reselectEntries(const std::vector<FamilyEntry>& remembered, const std::vector<FamilyEntry>& entries)
{
    Reselection out;
    for (const FamilyEntry& r : remembered) {
        // Compares values, not texts, since a family's text changes when its parent is shown or
        // hidden.
        const auto it
            = std::find_if(entries.begin(), entries.end(), [&](const FamilyEntry& e) { return e.value == r.value; });
        if (it == entries.end())
            out.lost << r.text;
        else
            out.rows.push_back(static_cast<int>(it - entries.begin()));
    }
    return out;
}

QString lostSelectionText(const QStringList& lost)
{
    QString text = QStringLiteral(
        "Some of your family selections were lost when the family list was rebuilt using selected filtering\r\n\r\n");
    for (const QString& t : lost)
        text += t + QStringLiteral("\r\n");
    return text;
}

bool selectAllTakes(const QString& entryText)
{
    // Entry texts start with a space, which would otherwise hide the "(".
    return !entryText.trimmed().startsWith(QLatin1Char('('));
}

} // namespace qv
