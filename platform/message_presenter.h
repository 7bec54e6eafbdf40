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
    int kind = 0; // the application box's kind: 1 critical, 2 exclamation, 3 information, 4/5 question (Yes/No default)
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
    // The system box for system-box requests; application-box requests go to the presenter the
    // library registers with setAppBoxPresenter (the system box until one is registered).
    static MessagePresenter& real();
    static void setAppBoxPresenter(MessagePresenter* presenter);
};

} // namespace qv
