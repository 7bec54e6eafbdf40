#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

namespace qv {

// Trace lines go to stderr through this category (the debugger output of the program).
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

// "dd/MM/yy, HH:mm:ss, " of the given moment.
QString traceDateTimeText(const QDateTime& moment);

// Writes one trace line: to the debug output when debugOutput is set, and appended to the file
// at logPath when it is not empty (CR LF after it unless noLineEnd). A file that cannot be
// written is skipped with a warning; the caller goes on. Lets pending events run afterwards.
void lib_DebugPrint(const QString& message, bool debugOutput = true, const QString& logPath = {},
                    bool dateTime = true, bool noLineEnd = false, const QString& prefix = {});

// The exit-timing line of a framed routine: ";(depth)ms;;...;name" (depth + 1 semicolons).
QString debugTraceText(short depth, qint32 elapsedMs, const QString& routine);
void lib_DebugTrace(const QString& routine, qint32 startTick, bool entering);

// The 32-bit millisecond tick count; differences are taken modulo 2^32.
qint32 tickCount();

// The program-wide stopwatch: 1 start, 2 stop, 3 restart, 4 read, 5 stop and read.
qint32 lib_EventTimer(int command);

// The system's text for the error code of the last failed system call.
QString lib_GetDllErrorText();

} // namespace qv
