#include "foundation/message_box.h"

#include "foundation/hourglass.h"
#include "foundation/globals.h"
#include "platform/seam.h"

#include <QCoreApplication>

namespace qv {

MsgAnswer showAppBox(MsgIcon icon, const QString& text, int countdownSeconds, MsgButtons buttons,
                     MsgAnswer defaultAnswer)
{
    MsgBoxRequest r;
    r.appBox = true;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultAnswer = defaultAnswer;
    r.countdownSeconds = countdownSeconds;
    r.title = QCoreApplication::applicationName();
    r.text = text;
    // The box turns the hourglass off while it is open.
    const bool saved = gblnHourglass;
    lib_SetHourglass(false);
    const MsgAnswer answer = seam<MessagePresenter>().present(r);
    lib_SetHourglass(saved);
    return answer;
}

} // namespace qv
