/*
 * Starts a program and, when asked, waits for it in a nested event loop that ends when the program
 * does or the deadline passes. The finished handler fills the outcome before it stops the loop, as
 * the process object deletes itself after that signal.
 */
#include "platform/processes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace qv {

ProcessOutcome runProcess(
    const QString& program, const QStringList& arguments, bool wait, int timeoutSeconds, const QString& startFolder)
{
    ProcessOutcome out;
    if (!wait) {
        out.started = QProcess::startDetached(program, arguments, startFolder);
        return out;
    }
    // Owned by the application so that a program still running after the time-out keeps its
    // QProcess until it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (!startFolder.isEmpty())
        process->setWorkingDirectory(startFolder);
    // As receiver of the connections below, the loop drops them when it is destroyed, so the
    // handlers never touch these locals once a program outlives the wait.
    QEventLoop loop;
    bool failedToStart = false;
    // Read here: the process object may be gone once the loop returns.
    QObject::connect(process, &QProcess::finished, &loop, [&](int code, QProcess::ExitStatus status) {
        out.finished = true;
        // A crash has no usable exit code and gives -1.
        out.exitCode = status == QProcess::NormalExit ? code : -1;
        loop.quit();
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    process->start();
    if (!process->waitForStarted(-1)) {
        delete process;
        return out;
    }
    out.started = true;
    if (timeoutSeconds > 0)
        deadline.start(timeoutSeconds * 1000);
    // The program may already have ended during waitForStarted; a quit before exec is lost, so the
    // loop must not be entered then.
    if (!out.finished)
        loop.exec();
    if (failedToStart)
        out.started = false;
    return out;
}

} // namespace qv
