#pragma once

#include "file_operation_cut.h"

#include <QRandomGenerator>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// Runs work in a forked child, which calls step() after each step it finishes, and kills the child
// with SIGKILL somewhere inside step `at` (drawn from 0 to lastStep when negative); then waits for it. True when the
// child was killed, false when it ended first. A child that hangs fails the test. The child waits
// at each step's end until the parent lets it go on, so however loaded the machine, the kill lands
// before the step after the drawn one begins.
inline bool killMidway(int lastStep, const std::function<void(const std::function<void()>& step)>& work, int at = -1)
{
    int steps[2], goOn[2];
    if (::pipe(steps) != 0 || ::pipe(goOn) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no fork";
        return false;
    }
    if (child == 0) {
        ::close(steps[0]);
        ::close(goOn[1]);
        work([out = steps[1], in = goOn[0]] {
            char c = 's';
            [[maybe_unused]] auto n = ::write(out, &c, 1);
            n = ::read(in, &c, 1);
        });
        ::_exit(0);
    }
    ::close(steps[1]);
    ::close(goOn[0]);
    auto* rng = QRandomGenerator::global();
    const int killAfter = at >= 0 ? at % (lastStep + 1) : int(rng->bounded(lastStep + 1));
    pollfd ready { steps[0], POLLIN, 0 };
    char c = 0;
    for (int done = 0; done < killAfter; ++done) {
        if (::poll(&ready, 1, 60000) != 1) {
            ADD_FAILURE() << "the child hangs";
            break;
        }
        if (::read(steps[0], &c, 1) != 1 || ::write(goOn[1], &c, 1) != 1)
            break;
    }
    // Somewhere inside the next step, not at its edge; a sanitized child takes longer over a step.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kSpin = 1200000;
#else
    constexpr int kSpin = 300000;
#endif
    volatile int spin = int(rng->bounded(kSpin));
    while (spin > 0)
        spin = spin - 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(steps[0]);
    ::close(goOn[1]);
    return WIFSIGNALED(status);
}

// Runs work in a forked child and tells how many file operations it made (see file_operation_cut.h);
// -1 when the child did not end by itself.
inline int fileOperationsInChild(const std::function<void()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no fork";
        return -1;
    }
    if (child == 0) {
        ::close(fds[0]);
        armFileOperationCut(FileCut::Count, 0);
        work();
        const int n = disarmFileOperationCut();
        [[maybe_unused]] const auto written = ::write(fds[1], &n, sizeof n);
        ::_exit(0);
    }
    ::close(fds[1]);
    int n = -1;
    if (::read(fds[0], &n, sizeof n) != sizeof n)
        n = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? n : -1;
}

// Runs work in a forked child that is killed at its file operation number at, counted from 0, before
// that operation is carried out. True when it was killed there, false when the work ended first.
inline bool killAtFileOperation(int at, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no fork";
        return false;
    }
    if (child == 0) {
        armFileOperationCut(FileCut::Kill, at);
        work();
        disarmFileOperationCut();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

} // namespace qv::test
