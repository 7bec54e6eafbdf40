/*
 * Builds message box requests and passes them to the current MessagePresenter. The application's
 * own boxes are described by a kind digit and go through displayKind and presentOne, which also
 * record the request in gstrMsg and a Yes or No in gblnMsgBoxAnswer. lib_SystemBox takes a direct
 * route that touches neither global.
 */
#include "foundation/message_box.h"

#include "foundation/frm_msg_box.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/msg_box_text.h"
#include "foundation/window_lookup.h"
#include "platform/seam.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

namespace qv {

namespace {
// Registers the application's box with the presenter once; the static's initialiser runs on the
// first call and later calls do nothing.
void ensureAppBoxPresenter()
{
    static const bool registered = (MessagePresenter::setAppBoxPresenter(&msgBoxPresenter()), true);
    (void)registered;
}

// Kinds 4 and 5 are both questions and differ only in the default answer, Yes for 4 and No for 5.
MsgIcon iconOfKind(int kind)
{
    switch (kind) {
    case 1:
        return MsgIcon::Critical;
    case 2:
        return MsgIcon::Exclamation;
    case 3:
        return MsgIcon::Information;
    case 4:
    case 5:
        return MsgIcon::Question;
    default:
        return MsgIcon::None;
    }
}

// Switches the hourglass off while a box is open and puts back the earlier state on leaving, also
// by an exception. The member is initialised before the constructor body runs, so it holds the
// state from before the switch.
struct HourglassOff {
    bool saved = gblnHourglass;
    HourglassOff() { lib_SetHourglass(false); }
    ~HourglassOff() { lib_SetHourglass(saved); }
};

MsgAnswer presentOne(int kind, const QString& text, int countdownSeconds, const QString& title)
{
    // Overwrites gstrMsg before text is read again below, so text must not refer to gstrMsg
    // itself.
    gstrMsg = encodeMsgRequest(kind, countdownSeconds, text);
    MsgBoxRequest r;
    r.appBox = true;
    r.kind = kind;
    r.icon = iconOfKind(kind);
    r.buttons = (kind == 4 || kind == 5) ? MsgButtons::YesNo : MsgButtons::Ok;
    r.defaultAnswer = kind == 4 ? MsgAnswer::Yes : kind == 5 ? MsgAnswer::No : MsgAnswer::Ok;
    r.countdownSeconds = countdownSeconds;
    r.title = title;
    r.text = text;
    HourglassOff off;
    const MsgAnswer answer = seam<MessagePresenter>().present(r);
    // Other answers, such as Ok, leave the global as it was; lib_Question relies on this for its
    // default.
    if (answer == MsgAnswer::Yes)
        gblnMsgBoxAnswer = true;
    else if (answer == MsgAnswer::No)
        gblnMsgBoxAnswer = false;
    return answer;
}

MsgAnswer displayKind(int kind, const QString& text, int countdownSeconds)
{
    ensureAppBoxPresenter();
    const QString copy = text; // the caller may pass gstrMsg itself
    QWidget* main = lib_GetProcessMainWindow(QCoreApplication::applicationPid());
    // Restores at most one window: the active one if it is minimised, otherwise a minimised main
    // window.
    if (QWidget* active = QApplication::activeWindow(); active && active->isMinimized())
        active->showNormal();
    else if (main && main->isMinimized())
        main->showNormal();
    QString title = lib_GetWindowCaption(main);
    if (title.isEmpty())
        title = QCoreApplication::applicationName();

    // A long message is shown as two boxes in turn, and the answer returned is the second one's.
    // Each box gets the full countdown, so 5 seconds can add up to 10.
    if (const auto parts = splitLongMessage(copy)) {
        presentOne(kind, parts->first, countdownSeconds, title);
        return presentOne(kind, parts->second, countdownSeconds, title);
    }
    return presentOne(kind, copy, countdownSeconds, title);
}
} // namespace

void lib_DisplayMsg(const QString& kind, const QString& text, int countdownSeconds)
{
    // Only the first character counts: "3" gives 3, while an empty or non-digit kind gives 0, a
    // box with no icon and an Ok button.
    const int k = !kind.isEmpty() && kind.at(0).isDigit() ? kind.at(0).digitValue() : 0;
    displayKind(k, text, countdownSeconds);
}

void lib_Critical(const QString& text, int countdownSeconds)
{
    QApplication::beep();
    lib_DisplayMsg(QStringLiteral("1"), text, countdownSeconds);
}

void lib_Exclamation(const QString& text, int countdownSeconds)
{
    QApplication::beep();
    lib_DisplayMsg(QStringLiteral("2"), text, countdownSeconds);
}

void lib_Information(const QString& text, int countdownSeconds)
{
    lib_DisplayMsg(QStringLiteral("3"), text, countdownSeconds);
}

bool lib_Question(const QString& text, int countdownSeconds, bool defaultAnswer)
{
    // Set beforehand because lib_DisplayMsg returns nothing: the answer comes back through the
    // global, and a box that ends without Yes or No leaves the default.
    gblnMsgBoxAnswer = defaultAnswer;
    lib_DisplayMsg(defaultAnswer ? QStringLiteral("4") : QStringLiteral("5"), text, countdownSeconds);
    return gblnMsgBoxAnswer;
}

MsgAnswer showAppBox(
    MsgIcon icon, const QString& text, int countdownSeconds, MsgButtons buttons, MsgAnswer defaultAnswer)
{
    // Every choice becomes a Yes/No question here, so a caller asking for Ok and Cancel gets Yes
    // or No back. Any default but No counts as Yes.
    if (buttons != MsgButtons::Ok || icon == MsgIcon::Question) {
        const bool yes = defaultAnswer != MsgAnswer::No;
        gblnMsgBoxAnswer = yes;
        displayKind(yes ? 4 : 5, text, countdownSeconds);
        return gblnMsgBoxAnswer ? MsgAnswer::Yes : MsgAnswer::No;
    }
    // Icons other than Critical and Exclamation, None included, are shown as Information, without
    // a beep.
    const int kind = icon == MsgIcon::Critical ? 1 : icon == MsgIcon::Exclamation ? 2 : 3;
    if (kind != 3)
        QApplication::beep();
    return displayKind(kind, text, countdownSeconds);
}

MsgAnswer lib_SystemBox(MsgIcon icon, const QString& text, MsgButtons buttons, MsgAnswer defaultAnswer,
    const QString& title)
{
    // Returns the presenter's answer unchanged, so Cancel can come back. The text is neither split
    // nor given a countdown here.
    MsgBoxRequest r;
    r.appBox = false;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultAnswer = defaultAnswer;
    r.title = title.isEmpty() ? QCoreApplication::applicationName() : title;
    r.text = text;
    return seam<MessagePresenter>().present(r);
}

} // namespace qv
