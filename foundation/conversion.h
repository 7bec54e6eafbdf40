#pragma once

#include "platform/variant.h"

#include <QString>
#include <optional>

namespace qv {

// Text and value helpers: pure functions, no state, no files, no program-wide variables.
// Text positions are 1-based; 0 means "not found". Comparison modes: 0 exact, 1 ignoring case.
inline constexpr int kCompareExact = 0;
inline constexpr int kCompareText = 1;

// Removes space characters (code 32) at both ends; tabs and line ends stay.
QString lib_Trim(const QString& text);

QString lib_AddChars(QString text, const QString& chars, bool onlyIfMissing, bool atStart, bool atBothEnds);
// Overlapping occurrences count.
int lib_CountOccurrences(const QString& text, const QString& sought, int compareMode);
QString lib_DropChars(QString text, const QString& chars, bool repeat, bool fromStart);
// Null when either is null; a tie gives b.
Variant lib_Max(const Variant& a, const Variant& b);
Variant lib_Min(const Variant& a, const Variant& b);
// The default when value is null, empty or the text "".
Variant lib_Nz(const Variant& value, const Variant& defaultValue);
QString lib_Plural(int count, const QString& stem, const QString& singular, const QString& plural);
QString lib_RemoveQuotes(QString text);
QString lib_ReplaceHTMLCodes(QString text, bool namedEntities, bool numericReferences, bool replaceTabs,
    const QString& tabReplacement, bool replaceLineEnds, const QString& lineEndReplacement);
// Position of the last occurrence that begins at or before the limit (the whole text when distanceFromEnd
// is missing or 1); 0 when there is none.
int lib_RevInStr(std::optional<int> distanceFromEnd, const QString& text, const QString& sought, int compareMode);
// Replaces ignoring case; see the rules on adaptCase and rescan in the source.
QString lib_StrReplace(QString text, const QString& sought, const QString& replacement, bool adaptCase, bool rescan);
// The text before the first character of code 0.
QString lib_TrimNull(const QString& text);
// Tolerant reading of a setting text: null, a 16-bit whole number (0, or -1 for "true") or a double.
Variant lib_Val(const Variant& value);
// Null for "" and for numeric values equal to 0; any other value unchanged.
Variant lib_ValueOrNull(const Variant& value);

// Orders two non-null values: numbers, truth values, dates and empty by value; texts by character code
// (or ignoring case); an empty value against a text counts as ""; a number sorts before a text.
// Returns <0, 0 or >0.
int compareValues(const Variant& a, const Variant& b, int compareMode = kCompareExact);
// The leading number of a text as a conversion to a number reads it: blanks, tabs and line feeds are
// ignored anywhere, then an optional sign, digits, a point and an exponent; 0 when there is none.
double leadingNumber(const QString& text);
// Whether the whole text (blanks around it allowed) is one decimal number.
bool isNumericText(const QString& text);

} // namespace qv
