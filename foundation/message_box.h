#pragma once

#include "platform/message_presenter.h"

namespace qv {

// Shows the application's own box through the presenter seam.
MsgAnswer showAppBox(MsgIcon icon, const QString& text, int countdownSeconds = 0,
                     MsgButtons buttons = MsgButtons::Ok, MsgAnswer defaultAnswer = MsgAnswer::Ok);

} // namespace qv
