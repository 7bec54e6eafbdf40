#pragma once

#include "platform/message_presenter.h"

#include <QString>

namespace qv {

// The application's own box, through the presenter seam. Each returns once the box (or both
// boxes of a very long text) has closed. "@" in the text is a line break; the text is shown
// as plain text. A countdown of 0 means none; otherwise the box answers with its default.
void lib_Critical(const QString& text, int countdownSeconds = 0); // beeps first
void lib_Exclamation(const QString& text, int countdownSeconds = 0); // beeps first
void lib_Information(const QString& text, int countdownSeconds = 0);
// True for Yes. Closing the box other than by Yes or No gives the default.
bool lib_Question(const QString& text, int countdownSeconds, bool defaultAnswer);
// kind: a text whose first character is the kind digit "1" to "5".
void lib_DisplayMsg(const QString& kind, const QString& text, int countdownSeconds);

// The same box by icon and buttons: Ok boxes, or a Yes/No question with its default.
MsgAnswer showAppBox(MsgIcon icon, const QString& text, int countdownSeconds = 0, MsgButtons buttons = MsgButtons::Ok,
    MsgAnswer defaultAnswer = MsgAnswer::Ok);

// The system's own box (not the application's), captioned with the program's name: the few
// notices that must not depend on the application box, and plain confirmations.
MsgAnswer lib_SystemBox(MsgIcon icon, const QString& text, MsgButtons buttons = MsgButtons::Ok,
    MsgAnswer defaultAnswer = MsgAnswer::Ok, const QString& title = {});

} // namespace qv
