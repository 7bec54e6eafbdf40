#pragma once

#include <QString>

namespace qv {

// Wildcard match of the whole text: "?" one character, "*" any run, "#" one digit 0-9,
// "[list]" one character of the list (ranges as "a-z"), "[!list]" one character not in it.
// A "[" without its "]" stands for itself.
bool lib_Like(const QString& text, const QString& pattern, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

} // namespace qv
