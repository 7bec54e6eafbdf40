#pragma once

#include <QRandomGenerator>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// Runs work in a forked child, which calls step() after each step it finishes, and kills the child
// with SIGKILL somewhere inside a step drawn from 0 to lastStep; then waits for it. True when the
// child was killed, false when it ended first. A child that hangs fails the test.
inline bool killMidway(int lastStep, const std::function<void(const std::function<void()>& step)>& work)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no fork";
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        work([fd = fds[1]] {
            const char c = 's';
            [[maybe_unused]] const auto n = ::write(fd, &c, 1);
        });
        ::_exit(0);
    }
    ::close(fds[1]);
    auto* rng = QRandomGenerator::global();
    const int killAfter = int(rng->bounded(lastStep + 1));
    pollfd ready { fds[0], POLLIN, 0 };
    char c = 0;
    for (int steps = 0; steps < killAfter; ++steps) {
        if (::poll(&ready, 1, 60000) != 1) {
            ADD_FAILURE() << "the child hangs";
            break;
        }
        if (::read(fds[0], &c, 1) != 1)
            break;
    }
    // Somewhere inside the next step, not at its edge; a sanitized child takes longer over a step.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kSpin = 1200000;
#else
    constexpr int kSpin = 300000;
#endif
    for (volatile int spin = int(rng->bounded(kSpin)); spin > 0;)
        spin = spin - 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    return WIFSIGNALED(status);
}

// Runs work in a forked child and kills it with SIGKILL after a random wait of up to maxMicros;
// true when the child was killed before its end.
inline bool killAfterRandomWait(int maxMicros, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no fork";
        return false;
    }
    if (child == 0) {
        work();
        ::_exit(0);
    }
    ::usleep(useconds_t(QRandomGenerator::global()->bounded(maxMicros + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

} // namespace qv::test
