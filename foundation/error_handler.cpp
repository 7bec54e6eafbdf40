/*
 * Turns an error into a report text and shows it in an exclamation or a critical box.
 * lib_ErrorHandler takes the time from the Clock seam, lets composeErrorReport build the text and
 * choose the kind, and then opens the box; an exception on that path ends in a plain system box.
 * lib_ReportOutOfMemory goes through the same handler without showing, then shows its own fixed
 * text.
 */
#include "foundation/error_handler.h"

#include "foundation/globals.h"
#include "foundation/message_box.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/seam.h"

#include <QCoreApplication>

namespace qv {

ErrorReport composeErrorReport(const QString& timeText, const QString& procName, qint64 errNumber,
    const QString& description, const QString& extra)
{
    ErrorReport r;
    r.text = timeText + QStringLiteral(" An error has occurred in ") + procName + QStringLiteral("\r\n\r\n");
    if (errNumber != 0) {
        // The distance from kAppErrorBase picks the tag: below 1000 SQL, 1000 to 65535 AppDef,
        // above that the plain number. A distance of 1005 gives "AppDef 1005" and the exclamation
        // box; exactly 1000 is AppDef too, but goes to the critical box.
        r.offset = errNumber - qint64(kAppErrorBase);
        // Cut to 32 bits first, so a negative number shows in two's complement: -1 gives FFFFFFFF.
        const QString hex = QString::number(quint32(qint32(errNumber)), 16).toUpper();
        if (r.offset < 1000) {
            r.kind = ErrorKind::Sql;
            r.text += QStringLiteral("(&H%1)(SQL %2) ").arg(hex).arg(r.offset);
        } else if (r.offset <= 65535) {
            r.kind = ErrorKind::App;
            r.text += QStringLiteral("(&H%1)(AppDef %2) ").arg(hex).arg(r.offset);
        } else {
            r.kind = ErrorKind::Sys;
            r.text += QStringLiteral("(%1) ").arg(errNumber);
        }
    }
    r.text += description;
    if (!extra.isEmpty())
        r.text += QStringLiteral("\r\n") + extra;
    r.exclamation = r.kind == ErrorKind::App && r.offset > 1000;
    return r;
}

void lib_ErrorHandler(const QString& procName, long errNumber, const QString& description, bool show,
    const QString& extra, int countdownSeconds)
{
    try {
        const QString timeText = seam<Clock>().now().time().toString(QStringLiteral("HH:mm:ss"));
        ErrorReport report = composeErrorReport(timeText, procName, errNumber, description, extra);
        if (!show)
            return;
        // Only the text is replaced; the choice of box still follows the real error.
        if (!gblnShowErrorDetails)
            report.text = timeText + QStringLiteral(" The application has encountered an error");
        if (report.exclamation)
            lib_Exclamation(report.text, countdownSeconds);
        else
            lib_Critical(report.text, countdownSeconds);
    } catch (const std::exception& e) {
        long number = kErrLibGeneral;
        QString text = QString::fromLocal8Bit(e.what());
        if (const auto* app = dynamic_cast<const AppError*>(&e)) {
            number = app->number();
            text = app->description();
        }
        try {
            // Not lib_Critical, which may be what has just failed.
            lib_SystemBox(MsgIcon::Critical,
                QStringLiteral("Fatal Error: the system encountered an error within the error handler\r\n(%1) %2")
                    .arg(number)
                    .arg(text));
        } catch (...) {
        }
    } catch (...) {
    }
}

void lib_ReportOutOfMemory(const QString& procName)
{
    const QString text = QString::fromLatin1(kOutOfMemoryText);
    // Passing false for show keeps the handler from opening a second box.
    lib_ErrorHandler(procName, kErrOutOfMemory, text, false);
    try {
        lib_Exclamation(text);
    } catch (...) {
    }
}

} // namespace qv
