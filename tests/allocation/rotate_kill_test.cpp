#include "fakes.h"
#include "foundation/copy_leftovers.h"
#include "kill_trial.h"
#include "save_fixture.h"
#include "storage/photo_copy.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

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
    int killedMidway = 0;
    for (int trial = 0; trial < 50; ++trial) {
        TempTree t;
        const QString photo = writeJpeg(t.path("p.jpg"), 64, 48);
        killedMidway += killMidway(kTurns - 1, [&](const std::function<void()>& step) {
            for (int i = 0; i < kTurns; ++i) {
                RotateJpegFile(photo, i % 3 != 0);
                step();
            }
        });
        EXPECT_TRUE(states.contains(TempTree::read(photo))) << trial;
        // Anything else is a temporary name the start-up clean-up knows.
        for (const QString& name : QDir(t.path()).entryList(QDir::Files))
            EXPECT_TRUE(name == "p.jpg" || isCopyTempName(name)) << trial << " " << name.toStdString();
    }
    EXPECT_GT(killedMidway, 25);
}

} // namespace
} // namespace qv::test
