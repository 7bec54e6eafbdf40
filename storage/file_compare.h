#pragma once

#include <QString>

namespace qv {

// Whether two regular files hold the same bytes; false when either cannot be read.
bool sameContent(const QString& a, const QString& b);

} // namespace qv
