#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/termination_signal.h"
#include "foundation/error_handler.h"
#include "storage/families/database.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <cstdlib>
#include <exception>

namespace {

// The last line of defence: a job that ran out of memory where nothing nearer caught it is
// reported, and the program goes on, instead of ending at once.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            qv::lib_ReportOutOfMemory(QStringLiteral("Quorvantelmisk"));
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Windows can only be placed where the window system lets the program do it: prefer X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Application app(argc, argv);
    QApplication::setApplicationName("Quorvantelmisk");
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(QV_VERSION_MAJOR).arg(QV_VERSION_MINOR, 2, 10, QChar('0')));
    // Relative folder settings resolve against the program's own folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    // An error nothing caught still closes the database before the program ends.
    std::set_terminate([] {
        try {
            qv::CloseDatabase();
        } catch (...) {
        }
        std::abort();
    });

    // Started without an installer on a fresh data folder: the empty families database an
    // installer would have put there.
    qv::CreateDatabaseOnFirstStart();

    qv::frmMain window;
    // SIGTERM and a session logout end the program through the same shut-down as the close box.
    if (auto* term = qv::TerminationSignal::install())
        QObject::connect(term, &qv::TerminationSignal::received, &window, &QWidget::close);
    // At a logout the session manager first asks for the data (the program must not end there), then
    // ends the program, which quits the event loop.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) { window.commitSessionData(); },
        Qt::DirectConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.Form_QueryUnload(); });
    window.Form_Load();
    const int code = QApplication::exec();
    // The workers use Qt's image readers and writers: none may run on once the application is gone.
    qv::StopBackgroundWork();
    return code;
}
