#pragma once

#include "platform/variant.h"

#include <QString>

namespace qv {

// One or two values as a short text for messages and trace lines, in styles 1 to 11:
//  1 ordinal suffix of a; 2 noun b in singular or plural by the count a;
//  3 "hh:mm:ss" (c hides a non-positive hours part, d drops the seconds); 4 "2h 5m"; 5 "1h 5m 07s";
//  6 "yy-mm-dd"; 7 "mm-dd"; 8 template c ("yY mM dD"; d false drops leading zero units);
//  9 "hh:mm:ss.hh", 10 "hh:mm:ss", 11 "hh:mm:ss.hh" or with d "hh:mm" (c hides the hours).
// Styles 3 to 8 take a and b as date-times or days, 9 to 11 as milliseconds; the duration is b - a.
// A duration is rounded once to the unit shown last and then split, so no field carries over.
// Omitted (empty) c and d take their defaults. "" for a null a, a null b in styles 3-11, or another style.
QString lib_FormatValue(int style, const Variant& a, const Variant& b = Variant(), const Variant& c = Variant(),
    const Variant& d = Variant());

} // namespace qv
