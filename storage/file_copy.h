#pragma once

#include <QString>

namespace qv {

// Copies source over target through a temporary file beside the target, so that the target is
// either the old file or the whole copy. A failure is shown to the user; the result says whether
// the copy is in place. Stands in for the library's safe copy until that is available here.
bool copyFileReplacing(const QString& source, const QString& target);

// A new, empty file with a free hidden name in the folder of path ("" when none could be made).
QString temporaryNameBeside(const QString& path);

} // namespace qv
