// The batch replay, progress window and processed copy included, in two runs:
// - over a file layer that only counts what it is asked to do, so that the replay's own cost per
//   command shows: at 100,000 commands under 0.1 ms a command, and the cost of each further
//   command must not grow with the file;
// - over real files (photos copied into family folders, renamed, turned and sent to the Trash) at
//   1,000, 10,000 and 20,000 commands, where n commands may cost at most 1.2 times what 1,000 cost
//   per command, the fixed cost of a replay counted once on each side.
// Every file ends in the same tail of photos that are copied and deleted, never turned, longer than the
// rest below which a turn rewrites the file instead of noting where the rest begins: so every turn of
// every size takes the same write path, and the tail alone, replayed on its own, is the fixed cost.
// Each run's result is checked: every command carried out once and recorded as done; in the real-file
// runs every turned photo (in the Trash after its DS) holds the photo turned a quarter to the left,
// byte for byte as one turn of it apart from the replay, and every other one the photo as it was.
// Usage: bench_replay [rounds = 3] [largest counting run = 100000; 0: the real-file runs only]
#include "bench/harness.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/batch/identity.h"
#include "storage/replay/replay.h"
#include "storage/replay/ops.h"
#include "storage/photo_copy.h"

#include <FreeImage.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;
using namespace qv::bench;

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

QString photoName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i);
}
QString renamedName(int i)
{
    return QStringLiteral("p%1_7.jpg").arg(i);
}
QString familyOf(int i)
{
    return QStringLiteral("Fam %1").arg(i % 40);
}
// The tail: photos copied to a family and deleted, with long names so the tail is over 16 KB.
constexpr int kTailPhotos = 120;
QString tailName(int i)
{
    return QStringLiteral("tail photo %1 with a name as long as a camera app would give it.jpg").arg(i);
}
QString tailFamily(int i)
{
    return QStringLiteral("Family of the tail %1").arg(i % 8);
}
constexpr int kTailCommands = 2 * kTailPhotos;

// The identity lines of the photo before and after its turn, as the writing PC puts them before each
// block; none when the photo is empty.
struct Lines {
    QByteArray photo, turned;
};
Lines identityLines(const QByteArray& photo)
{
    if (photo.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath("p.jpg");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size())
        fail("cannot write the photo to turn");
    f.close();
    if (!RotateJpegFile(path, false))
        fail("cannot turn the photo");
    const auto turned = identityOfFile(path);
    if (!turned)
        fail("cannot read the turned photo");
    return { identityLine(identityOfBytes(photo)).toLatin1() + "\r\n", identityLine(*turned).toLatin1() + "\r\n" };
}

// A file of `commands` commands (per photo CS, NS, RSL and DS, with an empty line after each, each
// after the photo's identity line), then the tail's kTailCommands.
ReplaySettings writeBatchfile(const QString& root, int commands, const QByteArray& photo = {})
{
    const Lines id = identityLines(photo);
    ReplaySettings s;
    s.dataDir = root + "/data";
    s.srcDir = root + "/src";
    s.tgtDir = root + "/tgt";
    s.putAsideDir = root + "/aside";
    s.pcName = "HOME";
    for (const QString& d : { s.dataDir, s.srcDir + "/2025", s.tgtDir })
        QDir().mkpath(d);
    QByteArray text = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
    for (int i = 0; i < commands / 4; ++i) {
        const QByteArray name = "2025\\" + photoName(i).toLatin1();
        const QByteArray renamed = renamedName(i).toLatin1();
        text += id.photo + "CS\r\n" + name + "\r\n" + familyOf(i).toLatin1() + "\\" + renamed + "\r\n\r\n";
        text += id.photo + "NS\r\n" + name + "\r\n" + renamed + "\r\n\r\n";
        text += id.photo + "RSL\r\n2025\\" + renamed + "\r\n\r\n";
        text += id.turned + "DS\r\n2025\\" + renamed + "\r\n\r\n";
    }
    const qsizetype tailStart = text.size();
    for (int i = 0; i < kTailPhotos; ++i) {
        const QByteArray name = tailName(i).toLatin1();
        text += id.photo + "CS\r\n2025\\" + name + "\r\n" + tailFamily(i).toLatin1() + "\\" + name + "\r\n\r\n";
        text += id.photo + "DS\r\n2025\\" + name + "\r\n\r\n";
    }
    if (text.size() - tailStart <= 16 * 1024)
        fail("the tail is too short to keep every turn on one write path");
    QFile batch(s.dataDir + "/_Batchfile_260101000000_OTHER.log");
    if (!batch.open(QIODevice::WriteOnly) || batch.write(text) != text.size())
        fail("cannot write the batch file");
    return s;
}

QByteArray processedCopy(const ReplaySettings& s)
{
    const QString done = s.dataDir + "/Batchfiles Done";
    const QStringList names = QDir(done).entryList(QDir::Files);
    QFile record(names.size() == 1 ? done + "/" + names[0] : QString());
    return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
}

bool allRecordedOk(const ReplaySettings& s, int commands)
{
    const QByteArray recorded = processedCopy(s);
    return recorded.count("\r\nResults: ok\r\n") == commands && recorded.count("\r\nResults: ") == commands;
}

double countingRun(int commands)
{
    QTemporaryDir root;
    const ReplaySettings s = writeBatchfile(root.path(), commands);
    CountingOps ops;
    ProgramReplayHost host(root.filePath("trace.log"));
    QElapsedTimer t;
    t.start();
    const bool noErrors = runBatchReplay(s, ops, host);
    const double secs = t.nsecsElapsed() / 1e9;
    const int photos = commands / 4;
    if (!noErrors || ops.copies != photos + kTailPhotos || ops.renames != photos || ops.rotations != photos
        || ops.kills != photos + kTailPhotos + 1 // the DS commands and the processed batch file
        || !allRecordedOk(s, commands + kTailCommands))
        fail(QStringLiteral("counting replay of %1 commands: %2 copies, %3 renames, %4 rotations, %5 deletes")
                 .arg(commands)
                 .arg(ops.copies)
                 .arg(ops.renames)
                 .arg(ops.rotations)
                 .arg(ops.kills));
    return secs;
}

// A small photo of its own for the real-file runs: the file layer's cost per command shows, not
// the photo's size.
QByteArray smallJpeg()
{
    FIBITMAP* bmp = FreeImage_Allocate(320, 240, 24);
    for (unsigned y = 0; y < 240; ++y) {
        BYTE* line = FreeImage_GetScanLine(bmp, y);
        for (unsigned x = 0; x < 320; ++x) {
            line[3 * x] = BYTE(x);
            line[3 * x + 1] = BYTE(y);
            line[3 * x + 2] = BYTE(x ^ y);
        }
    }
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, bmp, mem, 90);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &bytes, &size);
    QByteArray out(reinterpret_cast<const char*>(bytes), int(size));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(bmp);
    return out;
}

double realRun(const QString& base, int commands, const QByteArray& photo, const QByteArray& turnedPhoto)
{
    const QString root = base + QStringLiteral("/real-%1").arg(commands);
    QDir(root).removeRecursively();
    QDir(base + "/share/Trash").removeRecursively();
    const ReplaySettings s = writeBatchfile(root, commands, photo);
    const int photos = commands / 4;
    QStringList names;
    for (int i = 0; i < photos; ++i)
        names << photoName(i);
    for (int i = 0; i < kTailPhotos; ++i)
        names << tailName(i);
    for (const QString& name : names) {
        QFile f(s.srcDir + "/2025/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size())
            fail("cannot write the photos");
    }
    LibReplayOps ops;
    ProgramReplayHost host(root + "/trace.log");
    QElapsedTimer t;
    t.start();
    const bool noErrors = runBatchReplay(s, ops, host);
    const double secs = t.nsecsElapsed() / 1e9;

    if (!noErrors || !allRecordedOk(s, commands + kTailCommands))
        fail(QStringLiteral("real replay of %1 commands: not every command recorded ok").arg(commands));
    if (!QDir(s.srcDir + "/2025").entryList(QDir::Files).isEmpty())
        fail("real replay: photos left in the source folder");
    const QString trash = base + "/share/Trash/files";
    if (QDir(trash).entryList(QDir::Files).size() != photos + kTailPhotos)
        fail("real replay: not every deleted photo is in the Trash");
    if (photos > 0 && spoiledHere(QString::number(commands))) {
        QFile turned(trash + "/" + renamedName(0));
        if (!turned.open(QIODevice::WriteOnly) || turned.write(photo) != photo.size())
            fail("cannot spoil the run");
    }
    for (int i = 0; i < photos + kTailPhotos; ++i) {
        const QString name = i < photos ? renamedName(i) : tailName(i - photos);
        QFile deleted(trash + "/" + name);
        if (!deleted.open(QIODevice::ReadOnly) || deleted.readAll() != (i < photos ? turnedPhoto : photo))
            fail("real replay: a photo in the Trash is missing or not " + QString(i < photos ? "turned: " : "as it was: ")
                + name);
    }
    QStringList copies;
    for (int i = 0; i < photos; ++i)
        copies << familyOf(i) + "/" + renamedName(i);
    for (int i = 0; i < kTailPhotos; ++i)
        copies << tailFamily(i) + "/" + tailName(i);
    for (const QString& c : copies) {
        QFile copy(s.tgtDir + "/" + c);
        if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != photo)
            fail("real replay: a family copy is missing or differs from its photo: " + c);
    }
    QDir(root).removeRecursively();
    return secs;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The Trash of the real-file runs lies in a folder of this run.
    QTemporaryDir base;
    setenv("XDG_DATA_HOME", QFile::encodeName(base.filePath("share")).constData(), 1);
    QApplication app(argc, argv);
    quietQtMessages();
    FreeImage_Initialise();
    const QStringList args = app.arguments();
    const int rounds = intArgument(args, 1, 3);
    const int largest = intArgument(args, 2, 100000);
    YesPresenter yes;
    ScopedSeam<MessagePresenter> presenter(&yes);
    bool met = true;

    if (largest > 0) {
        std::printf("counting file layer, 1,000, 10,000 and %d commands:\n", largest);
        const std::vector<Contender> countingRuns { { "1,000", [] { return countingRun(1000); } },
            { "10,000", [] { return countingRun(10000); } },
            { QString::number(largest), [&] { return countingRun(largest); } } };
        const auto counting = runInterleaved(rounds, countingRuns);
        printAll(countingRuns, counting);
        Series perCommandUs, lowMarginal, highMarginal;
        for (size_t r = 0; r < counting[0].values.size(); ++r) {
            perCommandUs.add(counting[2].values[r] / largest * 1e6);
            lowMarginal.add((counting[1].values[r] - counting[0].values[r]) / 9000);
            highMarginal.add((counting[2].values[r] - counting[1].values[r]) / (largest - 10000));
        }
        met &= reportTarget("us a command at the largest", perCommandUs, 100);
        met &= reportTarget("a further command beyond 10,000 / one below", ratio(highMarginal, lowMarginal), 2.0);
    }

    const QByteArray photo = smallJpeg();
    // The photo turned a quarter to the left once, apart from any replay: what every RSL must leave.
    QByteArray turned;
    {
        QFile f(base.filePath("turned.jpg"));
        if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size())
            fail("cannot write the photo to turn");
        f.close();
        if (!RotateJpegFile(f.fileName(), false) || !f.open(QIODevice::ReadOnly))
            fail("cannot turn the photo");
        turned = f.readAll();
        if (turned == photo)
            fail("the turned photo is the photo");
    }
    std::printf("real files (photos of %lld bytes; CS, NS, RSL, DS for each; then the tail of %d commands), "
                "1,000, 10,000 and 20,000 commands:\n",
        qint64(photo.size()), kTailCommands);
    const int sizes[] = { 1000, 10000, 20000 };
    std::vector<Contender> realRuns { { "the tail alone (the fixed cost)",
        [&] { return realRun(base.path(), 0, photo, turned); } } };
    for (int n : sizes)
        realRuns.push_back({ QString::number(n), [&, n] { return realRun(base.path(), n, photo, turned); } });
    const auto real = runInterleaved(rounds, realRuns);
    printAll(realRuns, real);
    std::printf("per command beyond the fixed cost: %.0f us at 1,000, %.0f us at 10,000, %.0f us at 20,000\n",
        (real[1].median() - real[0].median()) / 1000 * 1e6, (real[2].median() - real[0].median()) / 10000 * 1e6,
        (real[3].median() - real[0].median()) / 20000 * 1e6);
    for (size_t k = 2; k < realRuns.size(); ++k) {
        // n commands against what n would cost at 1,000's rate: the fixed cost once on each side.
        const double times = sizes[k - 1] / 1000.0;
        Series atOneThousandsRate;
        for (size_t r = 0; r < real[0].values.size(); ++r) {
            const double fixed = real[0].values[r];
            atOneThousandsRate.add(fixed + times * (real[1].values[r] - fixed));
        }
        const QString what = QStringLiteral("%1 commands / %2 at 1,000's rate").arg(sizes[k - 1]).arg(sizes[k - 1]);
        met &= reportTarget(qPrintable(what), ratio(real[k], atOneThousandsRate), 1.2);
    }
    return exitStatus(met);
}
