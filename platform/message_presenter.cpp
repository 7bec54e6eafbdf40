/*
 * Shows a message request as a Qt message box and turns the button pressed back into the program's
 * own answer. SystemPresenter first hands application-box requests to the registered presenter, if
 * there is one, and builds a QMessageBox for the rest. The small conversion functions keep Qt's
 * types out of the public header.
 */
#include "platform/message_presenter.h"

#include <QApplication>
#include <QMessageBox>

namespace qv {

namespace {
QMessageBox::StandardButton toButton(MsgAnswer a)
{
    switch (a) {
    case MsgAnswer::Ok: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    case MsgAnswer::None: break;
    }
    return QMessageBox::NoButton;
}

// Takes an int because QMessageBox::exec returns one; a value outside the seven known buttons
// becomes None.
MsgAnswer fromButton(int b)
{
    switch (b) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Abort: return MsgAnswer::Abort;
    case QMessageBox::Ignore: return MsgAnswer::Ignore;
    default: return MsgAnswer::None;
    }
}

QMessageBox::StandardButtons toButtons(MsgButtons b)
{
    switch (b) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Reached only by a value outside the enumeration; the box still gets a button to close it.
    return QMessageBox::Ok;
}

QMessageBox::Icon toIcon(MsgIcon i)
{
    switch (i) {
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Not owned: whoever registers a presenter must keep it alive until another, or null, is set.
MessagePresenter* g_appBoxPresenter = nullptr;

class SystemPresenter final : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& r) override
    {
        if (r.appBox && g_appBoxPresenter)
            return g_appBoxPresenter->present(r);
        QMessageBox box(toIcon(r.icon), r.title, r.text, toButtons(r.buttons), QApplication::activeWindow());
        // Without this Qt guesses the format, and text that looks like HTML would be rendered as
        // markup.
        box.setTextFormat(Qt::PlainText);
        // With None, Qt picks the default button itself.
        if (r.defaultAnswer != MsgAnswer::None)
            box.setDefaultButton(toButton(r.defaultAnswer));
        return fromButton(box.exec());
    }
};
} // namespace

void MessagePresenter::setAppBoxPresenter(MessagePresenter* presenter)
{
    g_appBoxPresenter = presenter;
}

MessagePresenter& MessagePresenter::real()
{
    static SystemPresenter presenter;
    return presenter;
}

} // namespace qv
