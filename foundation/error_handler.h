#pragma once

#include <QString>

namespace qv {

// The central error report: composes the report for an error raised in procName and, when
// show is true, displays it in the application's box (countdown passed to the box).
void lib_ErrorHandler(const QString& procName, long errNumber, const QString& description, bool show,
                      const QString& extra = {}, int countdownSeconds = 0);

} // namespace qv
