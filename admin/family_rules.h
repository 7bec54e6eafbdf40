#pragma once

#include "admin/family_record.h"
#include "platform/ole_date.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// The Families window's rules that need no widget.

// The characters a first or last name may hold, because names become folder names: those of
// NameCharacters and the letters of any language (with their combining marks), as typed.
const QString& NameCharacters();
bool isNameCharacter(char32_t c);
// The first character of text that a name may not hold, or 0 when there is none.
char32_t firstInvalidNameCharacter(const QString& text);
// The message that refuses a character of a name.
QString invalidNameCharacterText(char32_t c);

// The first fault of the names as typed, as the message shown for it; "" when they may be saved.
// Besides the characters, the family name (FamilyFolderName of the trimmed names) must be usable as
// one folder name directly inside the target folder. For a stored family, pass its stored names: a
// name left as it is stored (blanks round it aside) keeps characters outside NameCharacters that a
// database made elsewhere may hold, so its days and flags can still be saved; only "/" and control
// characters, which no folder name can hold, are refused in it.
QString nameFault(const QString& firstName, const QString& lastName);
QString nameFault(
    const QString& firstName, const QString& lastName, const QString& storedFirstName, const QString& storedLastName);
// Whether text can name one folder inside another: not empty, not "." or "..", no "/", no control
// character, and short enough for the file system.
bool isSingleFolderName(const QString& name);

// The last name a non-current namesake is moved aside to: "Smith (ex 250131)", or "(ex 250131)" when it
// has none; the date part is empty without an end date.
QString retiredLastName(const Variant& lastName, const Variant& endDate);

// A list entry's text.
QString familyListText(const FamilyRecord& family, bool showParent);
// "12 families, 15 children", or "" when no entry counts (entries beginning with "(" never do).
QString familyCountsText(const QStringList& entryTexts);
// The Copy List text: one CR LF ended line per entry not beginning with "("; with showParent the
// parent and the family name separated by a tab.
QString copyListText(const QStringList& entryTexts, bool showParent);

// A date column as its box shows it, in the Options window's form: "dd/MM/yyyy", with " HH:mm:ss"
// when it has a time; "" for Null.
QString familyDateText(const Variant& date);
// A date box's text read back; blanks around it allowed. None when it is not such a date.
std::optional<OleDate> readFamilyDateText(const QString& text);

// Which controls the editing state enables.
struct FamiliesControls {
    bool listEnabled;
    bool addEnabled;
    bool viewChoicesEnabled; // a view change would load another family over the edits
    QString cancelCaption;
};
FamiliesControls familiesControls(bool editing);

} // namespace qv
