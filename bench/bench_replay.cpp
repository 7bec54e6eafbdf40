// The batch replay's cost per command at 1,000 and at 10,000 commands: the ratio shows whether any
// step grows faster than the file (it should stay near 1, and must stay under 2).
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/batch_replay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace qv;

namespace {

class YesPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest&) override { return MsgAnswer::Yes; }
};

// Plain file operations, so that the figure is the replay's own work plus cheap system calls.
class PlainOps : public ReplayFileOps {
public:
    bool fileExists(const QString& p) override { return QFileInfo(p).isFile(); }
    bool makePath(const QString& f) override { return QDir().mkpath(f); }
    bool copyFile(const QString& s, const QString& t) override { return QFile::copy(s, t); }
    CopyResult copyFileResized(const QString& s, const QString& t, qint16, qint16) override
    {
        return QFile::copy(s, t) ? CopyResult::Copied : CopyResult::SkippedAfterFailure;
    }
    bool moveFile(const QString& s, const QString& t) override { return QFile::rename(s, t); }
    bool renameFile(const QString& p, const QString& n) override
    {
        return QFile::rename(p, QFileInfo(p).dir().filePath(n));
    }
    bool killFile(const QString& p, bool) override { return QFile::remove(p); }
    bool deltree(const QString& f) override { return QDir(f).removeRecursively(); }
    bool nameFile(const QString& a, const QString& b) override { return QDir().rename(a, b); }
    bool rotateJpeg(const QString&, bool) override { return true; }
};

class QuietHost : public ReplayHost {
public:
    void progressShow(int, const QString&) override { }
    void progressStep(int) override { }
    void progressHide() override { }
    void trace(const QString&) override { }
};

// Seconds per command for a file of commands commands (a quarter each CS, NS, RSL, DS).
double secondsPerCommand(int commands)
{
    QTemporaryDir root;
    ReplaySettings s;
    s.dataDir = root.filePath("data");
    s.srcDir = root.filePath("src");
    s.tgtDir = root.filePath("tgt");
    s.putAsideDir = root.filePath("aside");
    s.pcName = "HOME";
    for (const QString& d : { s.dataDir, s.srcDir, s.tgtDir })
        QDir().mkpath(d);
    QByteArray text = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
    const int photos = commands / 4;
    for (int i = 0; i < photos; ++i) {
        const QByteArray name = "2025\\p" + QByteArray::number(i) + ".jpg";
        const QByteArray renamed = "p" + QByteArray::number(i) + "_7.jpg";
        QDir().mkpath(s.srcDir + "/2025");
        QFile f(s.srcDir + "/2025/p" + QString::number(i) + ".jpg");
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(2048, 'x'));
        text += "CS\r\n" + name + "\r\nFam " + QByteArray::number(i % 40) + "\\" + renamed + "\r\n";
        text += "NS\r\n" + name + "\r\n" + renamed + "\r\n";
        text += "RSL\r\n2025\\" + renamed + "\r\n";
        text += "DS\r\n2025\\" + renamed + "\r\n";
    }
    QFile batch(s.dataDir + "/_Batchfile_260101000000_OTHER.log");
    batch.open(QIODevice::WriteOnly);
    batch.write(text);
    batch.close();

    PlainOps ops;
    QuietHost host;
    QElapsedTimer t;
    t.start();
    runBatchReplay(s, ops, host);
    return t.nsecsElapsed() / 1e9 / (photos * 4);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    YesPresenter yes;
    ScopedSeam<MessagePresenter> presenter(&yes);
    secondsPerCommand(400); // warm-up
    const double small = secondsPerCommand(1000);
    const double large = secondsPerCommand(10000);
    std::printf("replay per command: %.1f us at 1,000 commands, %.1f us at 10,000\n", small * 1e6, large * 1e6);
    std::printf("ratio 10,000 / 1,000 per command: %.2f (must stay under 2)\n", large / small);
    return large / small < 2.0 ? 0 : 1;
}
