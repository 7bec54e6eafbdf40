#pragma once

#include <QString>

namespace qv {

enum class MsgIcon { None, Critical, Exclamation, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgAnswer { None, Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// One question or report to the user. The application's own box (appBox) knows the countdown
// that answers with the default; the system box is used for confirmations and fatal errors.
struct MsgBoxRequest {
    bool appBox = true;
    MsgIcon icon = MsgIcon::Information;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
    int countdownSeconds = 0;
    QString title;
    QString text; // plain text; "@" is a line break in the application's own box
};

// Shows a box modally and returns the user's answer. Called on the user-interface thread.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MsgAnswer present(const MsgBoxRequest& request) = 0;
    static MessagePresenter& real();
};

} // namespace qv
