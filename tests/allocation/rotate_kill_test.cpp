#include "fakes.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {
namespace {

constexpr int kTurns = 12;

// Killed at any point of a run of turns, the photo's name holds the photo whole: as it was before
// one of the turns, byte for byte.
TEST(RotateKillTest, AKilledRotationLeavesTheWholePhotoUnderItsName)
{
    FakeSeams seams;
    TempTree reference;
    const QString start = writeJpeg(reference.path("p.jpg"), 64, 48);
    QSet<QByteArray> states { TempTree::read(start) };
    for (int i = 0; i < kTurns; ++i) {
        ASSERT_TRUE(RotateJpegFile(start, i % 3 != 0));
        states.insert(TempTree::read(start));
    }
    auto* rng = QRandomGenerator::global();
    int killedMidway = 0;
    for (int trial = 0; trial < 50; ++trial) {
        TempTree t;
        const QString photo = writeJpeg(t.path("p.jpg"), 64, 48);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            for (int i = 0; i < kTurns; ++i) {
                RotateJpegFile(photo, i % 3 != 0);
                const char c = 't';
                [[maybe_unused]] const auto n = ::write(pipeFds[1], &c, 1);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        const int killAfter = int(rng->bounded(kTurns));
        char c = 0;
        pollfd ready { pipeFds[0], POLLIN, 0 };
        for (int steps = 0; steps < killAfter; ++steps) {
            ASSERT_EQ(::poll(&ready, 1, 60000), 1) << trial;
            if (::read(pipeFds[0], &c, 1) != 1)
                break;
        }
        for (volatile int spin = int(rng->bounded(200000)); spin > 0; --spin) { }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        killedMidway += WIFSIGNALED(status) ? 1 : 0;
        EXPECT_TRUE(states.contains(TempTree::read(photo))) << trial;
    }
    EXPECT_GT(killedMidway, 25);
}

} // namespace
} // namespace qv::test
