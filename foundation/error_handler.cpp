#include "foundation/error_handler.h"

#include "foundation/message_box.h"

namespace qv {

void lib_ErrorHandler(const QString& procName, long errNumber, const QString& description, bool show,
                      const QString& extra, int countdownSeconds)
{
    if (!show)
        return;
    QString text = QStringLiteral("Error %1 in %2: %3").arg(errNumber).arg(procName, description);
    if (!extra.isEmpty())
        text += '@' + extra;
    showAppBox(MsgIcon::Critical, text, countdownSeconds);
}

} // namespace qv
