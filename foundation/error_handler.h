#pragma once

#include <QString>

namespace qv {

// How an error number is tagged in a report, by its offset from the application error base.
enum class ErrorKind { None, Sql, App, Sys };

struct ErrorReport {
    QString text; // the full report
    ErrorKind kind = ErrorKind::None;
    qint64 offset = 0; // number minus the application error base
    bool exclamation = false; // shown in the exclamation box (else the critical box)
};

// The report of an error raised in procName, with the time of day text in front.
ErrorReport composeErrorReport(const QString& timeText, const QString& procName, qint64 errNumber,
    const QString& description, const QString& extra);

// The central error report: composes the report for an error raised in procName and, when
// show is true, displays it in the application's box (countdown passed to the box); with
// gblnShowErrorDetails off the box shows only a generic line. Never throws.
void lib_ErrorHandler(const QString& procName, long errNumber, const QString& description, bool show,
    const QString& extra = {}, int countdownSeconds = 0);

// The error number of a job that ran out of memory, as the old runtime numbered it.
inline constexpr long kErrOutOfMemory = 7;
inline const char kOutOfMemoryText[]
    = "The job was stopped: there was not enough memory to finish it. The program goes on; close other "
      "programs or use a smaller file, then try again.";

// A job the user started (an import, a load, a replay, a save...) ran out of memory: noted in the
// trace under procName and shown in one box with kOutOfMemoryText, whatever gblnShowErrorDetails
// says. Never throws.
void lib_ReportOutOfMemory(const QString& procName);

} // namespace qv
