#pragma once

#include "foundation/error_handler.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"

#include <exception>
#include <utility>

namespace qv {

// The frame of the framed library routines: depth counted, hourglass on and the caller's state
// restored on every exit, an error reported without display and raised again with the source
// "Lib09." followed by the routine's name. Any other exception becomes a general library error.
template <class Body>
decltype(auto) framed(const char* routine, Body&& body)
{
    const QString source = QStringLiteral("Lib09.") + QLatin1String(routine);
    // Left in reverse order of entry: hourglass restored, timing line, depth.
    struct Depth {
        Depth() { ++gintProcDepth; }
        ~Depth() { --gintProcDepth; }
    } depth;
    struct Timing {
        const QString& name;
        bool on = gblnTraceTiming;
        qint32 start = on ? tickCount() : 0;
        ~Timing()
        {
            if (on)
                lib_DebugTrace(name, start, false);
        }
    } timing{source};
    HourglassGuard hourglass;
    try {
        return std::forward<Body>(body)();
    } catch (const AppError& e) {
        lib_ErrorHandler(source, e.number(), e.description(), false);
        throw e.withSource(source);
    } catch (const std::exception& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        lib_ErrorHandler(source, kErrLibGeneral, text, false);
        throw AppError(kErrLibGeneral, source, text);
    }
}

} // namespace qv
