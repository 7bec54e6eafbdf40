/*
 * Carries SIGTERM into Qt's event loop: the handler writes a byte to a pipe, and a notifier on its
 * read end empties the pipe and emits received().
 */
#include "allocation/termination_signal.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {
int g_pipe[2] = { -1, -1 };

void onSignal(int)
{
    // write may change errno, and the handler can interrupt code that is about to read it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignal::TerminationSignal(int readFd)
    : m_readFd(readFd)
    , m_notifier(new QSocketNotifier(readFd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);
}

TerminationSignal* TerminationSignal::install()
{
    static TerminationSignal* instance = nullptr;
    if (instance)
        return instance;
    // Non-blocking, so that the handler cannot stall on a full pipe and the loop in drain() ends
    // once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0)
        return nullptr;
    instance = new TerminationSignal(g_pipe[0]);
    return instance;
}

void TerminationSignal::drain()
{
    char buffer[64];
    while (::read(m_readFd, buffer, sizeof buffer) > 0) { }
    emit received();
}

} // namespace qv
