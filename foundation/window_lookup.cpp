/*
 * Finds the program's main or first window by process id, reads window titles and class names, and
 * turns numeric show commands into Qt calls. A registered MainWindowServices takes precedence in
 * the main window lookup; until one is set, the lookup searches Qt's top-level widgets.
 */
#include "foundation/window_lookup.h"

#include "foundation/main_window_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QWidget>

namespace qv {

namespace {
// Held without ownership: whoever registers the object must replace it or set null before
// destroying it.
MainWindowServices* g_mainWindow = nullptr;

// Filters out popups, tool tips, the desktop and splash screens, which are top-level widgets too
// but come and go.
bool isOrdinaryWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen;
}
} // namespace

MainWindowServices* mainWindowServices()
{
    return g_mainWindow;
}

void setMainWindowServices(MainWindowServices* services)
{
    g_mainWindow = services;
}

QWidget* lib_GetProcessMainWindow(qint64 processId)
{
    if (processId != QCoreApplication::applicationPid())
        return nullptr;
    if (g_mainWindow && g_mainWindow->widget())
        return g_mainWindow->widget();
    // A visible QMainWindow wins wherever it stands in the list; the first other ordinary window
    // is remembered and returned only when there is none. Windows with a parent, such as owned
    // dialogs, are passed over.
    QWidget* first = nullptr;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->parentWidget() || !w->isVisible() || !isOrdinaryWindow(w))
            continue;
        if (qobject_cast<QMainWindow*>(w))
            return w;
        if (!first)
            first = w;
    }
    return first;
}

QWidget* lib_GetProcessWindow(qint64 processId)
{
    if (processId != QCoreApplication::applicationPid())
        return nullptr;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isVisible() && isOrdinaryWindow(w))
            return w;
    return nullptr;
}

QString lib_GetWindowCaption(QWidget* window)
{
    if (!window)
        window = QApplication::activeWindow();
    return window ? window->windowTitle().left(199) : QString();
}

QString lib_GetWindowClass(QWidget* window)
{
    return window ? QString::fromLatin1(window->metaObject()->className()).left(99) : QString();
}

void lib_ShowWindow(QWidget* window, int showCommand)
{
    if (!window)
        return;
    switch (showCommand) {
    case kSwHide: window->hide(); break;
    case kSwShowMinimized: window->showMinimized(); break;
    case kSwShowMaximized: window->showMaximized(); break;
    case kSwShow: window->show(); break;
    case kSwShowNormal:
    case kSwRestore:
    // An unknown command shows the window at its normal size.
    default: window->showNormal(); break;
    }
}

} // namespace qv
