// The batch replay's own cost per command: parsing, the path checks, the progress window and the
// processed copy, over a file layer that only counts what it is asked to do. At 100,000 commands
// it must stay under 0.1 ms a command, everything included (also the half second the progress
// window waits when it opens), and the cost of each further command must not grow with the file.
// Each run's result is checked: every command carried out once and recorded as done.
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/batch_replay.h"
#include "storage/batch_replay_ops.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;

namespace {

class YesPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest&) override { return MsgAnswer::Yes; }
};

// Every photo is there and every operation succeeds; nothing touches the disk.
class CountingOps : public ReplayFileOps {
public:
    bool fileExists(const QString&) override { return true; }
    bool makePath(const QString& f) override { return QDir().mkpath(f); }
    bool copyFile(const QString&, const QString&) override { return ++copies; }
    CopyResult copyFileResized(const QString&, const QString&, qint16, qint16) override
    {
        ++copies;
        return CopyResult::Copied;
    }
    bool moveFile(const QString&, const QString&) override { return ++moves; }
    bool renameFile(const QString&, const QString&) override { return ++renames; }
    bool killFile(const QString&, bool) override { return ++kills; }
    bool deltree(const QString&) override { return true; }
    bool nameFile(const QString&, const QString&) override { return true; }
    bool rotateJpeg(const QString&, bool) override { return ++rotations; }
    int copies = 0, moves = 0, renames = 0, kills = 0, rotations = 0;
};

struct Result {
    double seconds = 0;
    bool right = false;
};

// A file of `commands` commands (a quarter each CS, NS, RSL, DS), with an empty line after each.
Result replay(int commands)
{
    QTemporaryDir root;
    ReplaySettings s;
    s.dataDir = root.filePath("data");
    s.srcDir = root.filePath("src");
    s.tgtDir = root.filePath("tgt");
    s.putAsideDir = root.filePath("aside");
    s.pcName = "HOME";
    for (const QString& d : { s.dataDir, s.srcDir + "/2025", s.tgtDir })
        QDir().mkpath(d);
    QByteArray text = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
    const int photos = commands / 4;
    for (int i = 0; i < photos; ++i) {
        const QByteArray name = "2025\\p" + QByteArray::number(i) + ".jpg";
        const QByteArray renamed = "p" + QByteArray::number(i) + "_7.jpg";
        text += "CS\r\n" + name + "\r\nFam " + QByteArray::number(i % 40) + "\\" + renamed + "\r\n\r\n";
        text += "NS\r\n" + name + "\r\n" + renamed + "\r\n\r\n";
        text += "RSL\r\n2025\\" + renamed + "\r\n\r\n";
        text += "DS\r\n2025\\" + renamed + "\r\n\r\n";
    }
    QFile batch(s.dataDir + "/_Batchfile_260101000000_OTHER.log");
    batch.open(QIODevice::WriteOnly);
    batch.write(text);
    batch.close();

    CountingOps ops;
    ProgramReplayHost host(root.filePath("trace.log"));
    QElapsedTimer t;
    t.start();
    const bool noErrors = runBatchReplay(s, ops, host);
    Result r;
    r.seconds = t.nsecsElapsed() / 1e9;

    const QStringList done = QDir(s.dataDir + "/Batchfiles Done").entryList(QDir::Files);
    QFile record(done.size() == 1 ? s.dataDir + "/Batchfiles Done/" + done[0] : QString());
    const QByteArray recorded = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    r.right = noErrors && ops.copies == photos && ops.renames == photos && ops.rotations == photos
        && ops.kills == photos + 1 // the DS commands and the processed batch file
        && recorded.count("\r\nResults: ok\r\n") == photos * 4;
    if (!r.right)
        std::fprintf(stderr, "replay of %d commands: wrong result (%d copies, %d renames, %d rotations, %d deletes)\n",
            commands, ops.copies, ops.renames, ops.rotations, ops.kills);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    YesPresenter yes;
    ScopedSeam<MessagePresenter> presenter(&yes);
    replay(400); // warm-up
    const Result small = replay(1000);
    const Result middle = replay(10000);
    const Result large = replay(100000);
    const double perCommand = large.seconds / 100000;
    const double marginalLow = (middle.seconds - small.seconds) / 9000;
    const double marginalHigh = (large.seconds - middle.seconds) / 90000;
    std::printf("replay of 100,000 commands, progress window included: %.1f s, %.1f us per command (target < 100 us)\n",
        large.seconds, perCommand * 1e6);
    std::printf("each further command: %.1f us from 1,000 to 10,000, %.1f us from 10,000 to 100,000; ratio %.2f "
                "(must stay under 2)\n",
        marginalLow * 1e6, marginalHigh * 1e6, marginalHigh / marginalLow);
    std::printf(
        "fixed cost of a replay (the progress window opening): %.0f ms\n", (small.seconds - 1000 * marginalLow) * 1e3);
    const bool ok
        = small.right && middle.right && large.right && perCommand < 100e-6 && marginalHigh / marginalLow < 2.0;
    return ok ? 0 : 1;
}
