/*
 * Keeps one help window and shows pages in it. The window deletes itself on closing, which turns
 * the QPointer gHelp null, so the next showPage creates a new one and current returns null until
 * then.
 */
#include "foundation/help_window.h"

#include <QApplication>
#include <QPointer>

namespace qv {

namespace {
QPointer<HelpWindow> gHelp;
}

HelpWindow::HelpWindow(QWidget* parent)
    : QTextBrowser(parent)
{
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setOpenExternalLinks(true);
    setReadOnly(true);
    setWindowTitle(QApplication::applicationName() + QStringLiteral(" Help"));
    resize(800, 600);
}

HelpWindow* HelpWindow::showPage(const QUrl& page)
{
    if (!gHelp)
        gHelp = new HelpWindow(QApplication::activeWindow());
    gHelp->setSource(page);
    gHelp->show();
    gHelp->raise();
    gHelp->activateWindow();
    return gHelp;
}

HelpWindow* HelpWindow::current()
{
    return gHelp;
}

} // namespace qv
