#pragma once

#include <QFile>
#include <cerrno>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// Runs work in a forked child whose address space may grow by at most extraBytes beyond what it
// has mapped at the fork, so a case that would reach for gigabytes fails there instead of
// swapping the machine. work returns "" when all went as expected, else what did not. Returns
// that text, or why the child did not finish (a signal, a hang). AddressSanitizer reserves far
// more address space than any limit would allow, so there the child runs without one.
inline std::string runWithAddressLimit(qint64 extraBytes, const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
        QFile statm(QStringLiteral("/proc/self/statm"));
        qint64 pages = 0;
        if (statm.open(QIODevice::ReadOnly))
            pages = statm.readAll().split(' ').value(0).toLongLong();
        const rlim_t limit = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + extraBytes);
        const rlimit lim { limit, limit };
        ::setrlimit(RLIMIT_AS, &lim);
#else
        (void)extraBytes;
#endif
        std::string result;
        try {
            result = work();
        } catch (const std::bad_alloc&) {
            result = "ran out of memory";
        } catch (...) {
            result = "raised";
        }
        result = "done:" + result;
        [[maybe_unused]] const auto n = ::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    pollfd ready { fds[0], POLLIN, 0 };
    char buffer[512];
    while (::poll(&ready, 1, 60000) == 1) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    ::kill(child, SIGKILL); // a child that hangs
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out.rfind("done:", 0) != 0)
        return WIFSIGNALED(status) ? "the child ended by signal " + std::to_string(WTERMSIG(status))
                                   : "the child did not finish";
    return out.substr(5);
}

} // namespace qv::test
