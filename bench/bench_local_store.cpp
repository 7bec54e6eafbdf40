// What the local store costs at the start of the program, with ten years of a busy centre in it
// (3 PCs, 600 replayed saves a day, 250 days a year: 1.5 million saves, each with a copy and a tag
// added here, 2,000 families held, 20,000 photos renamed on import) against an empty store: the
// store opened as the start-up opens it and the start-up's replay with no batch file waiting
// (target: within 1.05 times the empty store's); beside it, for information, the look-ups that
// replayed undos make (their save, copy and tag), a known family and the highest ID known. Each run
// opens the store anew. The filled store is made once and kept in the
// folder given (it takes some minutes and about a gigabyte), so later runs reuse it.
// The look-ups are checked: the full store finds what it holds, the empty one nothing.
// Usage: bench_local_store [rounds = 3] [folder = <temp>/qv-bench-local-store]
#include "bench/harness.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/batch/identity.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "storage/replay/ops.h"
#include "storage/replay/record.h"
#include "storage/replay/replay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>

using namespace qv;
using namespace qv::bench;

namespace {

constexpr qint64 kSaves = 600LL * 250 * 10;
constexpr int kLookups = 200;

class YesPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest&) override { return MsgAnswer::Yes; }
};

QString photoOf(qint64 i)
{
    return QStringLiteral("20%1\\IMG_%2.JPG").arg(15 + i / 150000).arg(i % 10000, 4, 10, QLatin1Char('0'));
}
PhotoIdentity identityOf(qint64 i)
{
    return { 2000000 + i, quint64(i) * 2654435761ULL };
}
QString pcOf(qint64 i)
{
    return i % 2 ? QStringLiteral("hall") : QStringLiteral("office");
}

void fill(const QString& dataDir)
{
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        fail(QStringLiteral("the store cannot be made: ") + LocalStore::problem(dataDir));
    Database& db = store->db();
    Transaction tx(db);
    // Rows as the replay writes them, in bulk: the same keys photoOf and identityOf give.
    db.exec(QStringLiteral("CREATE TEMP TABLE n AS WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c "
                           "WHERE i < %1) SELECT i FROM c")
                .arg(kSaves - 1));
    const QString pc = QStringLiteral("CASE WHEN i % 2 THEN 'hall' ELSE 'office' END");
    const QString photo
        = QStringLiteral("'20' || (15 + i / 150000) || '\\IMG_' || substr('0000' || (i % 10000), -4, 4) || '.JPG'");
    const QString hash = QStringLiteral("(i * 2654435761)");
    db.exec(QStringLiteral("INSERT OR IGNORE INTO replay_save (pc, photo, size, hash) SELECT %1, %2, 2000000 + i, %3 "
                           "FROM n")
                .arg(pc, photo, hash));
    db.exec(QStringLiteral("INSERT INTO replay_copy (pc, photo, family, rest, size, hash) SELECT %1, %2, "
                           "CAST(1 + i % 2000 AS TEXT), substr(%2, 6), 2000000 + i, %3 FROM n")
                .arg(pc, photo, hash));
    db.exec(QStringLiteral("INSERT OR IGNORE INTO replay_tag (pc, photo, id, size, hash) SELECT %1, %2, 1 + i % 2000, "
                           "2000000 + i, %3 FROM n")
                .arg(pc, photo, hash));
    db.exec(QStringLiteral("INSERT INTO family_known (id, identity, name) SELECT i + 1, "
                           "printf('%08x-0000-4000-8000-%012x', i, i), 'Child ' || i FROM n WHERE i < 2000"));
    db.exec(QStringLiteral("INSERT INTO renamed_import (ended) VALUES (1)"));
    db.exec(QStringLiteral("INSERT INTO renamed_photo (import, theirs, ours, theirs_name, size, hash) SELECT 1, "
                           "'IMG_' || i || '.JPG', 'IMG_' || i || ' (2).JPG', 'IMG_' || i || '.JPG', i, i FROM n "
                           "WHERE i < 20000"));
    db.exec(QStringLiteral("DROP TABLE n"));
    tx.commit();
    LocalStore::closeAll();
}

// The start-up's work with the store, kStarts times (each opening it anew): seconds.
constexpr int kStarts = 25;
double start(const QString& dataDir, const QString& srcDir)
{
    ReplaySettings s;
    s.dataDir = dataDir;
    s.srcDir = srcDir;
    s.tgtDir = srcDir;
    s.pcName = QStringLiteral("library");
    LibReplayOps ops;
    ProgramReplayHost host(QDir(dataDir).filePath(QStringLiteral("trace.log")));
    double secs = 0;
    for (int k = 0; k < kStarts; ++k) {
        LocalStore::closeAll();
        QElapsedTimer t;
        t.start();
        if (!runBatchReplay(s, ops, host))
            fail(QStringLiteral("the replay with nothing to replay failed"));
        secs += t.nsecsElapsed() / 1e9;
    }
    return secs;
}

// The look-ups of kLookups replayed undos (each its save, its copy, its tag), a known family and the
// highest ID known, on a store opened anew: seconds.
double lookUps(const QString& dataDir, bool full)
{
    LocalStore::closeAll();
    QRandomGenerator pick(quint32(currentRound()) + 7);
    QElapsedTimer t;
    t.start();
    ReplayRecord record(dataDir);
    int found = 0;
    for (int k = 0; k < kLookups; ++k) {
        const qint64 i = pick.bounded(kSaves);
        const QString photo = photoOf(i);
        found += record.knowsSave(pcOf(i), photo, identityOf(i));
        found += record.madeCopy(pcOf(i), photo, QString::number(1 + i % 2000), photo.mid(5), identityOf(i));
        found += record.addedTag(pcOf(i), photo, qint32(1 + i % 2000), identityOf(i));
    }
    found += highestKnownFamilyId(dataDir) == 2000;
    found += knownFamilyNamed(dataDir, QStringLiteral("Child 1234")).has_value();
    const double secs = t.nsecsElapsed() / 1e9;
    if (found != (full ? 3 * kLookups + 2 : 0))
        fail(QStringLiteral("%1 store: %2 look-ups found").arg(full ? "the full" : "the empty").arg(found));
    return secs;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    quietQtMessages();
    const QStringList args = app.arguments();
    const int rounds = intArgument(args, 1, 3);
    const QString folder = args.size() > 2 ? args[2] : QDir::temp().filePath(QStringLiteral("qv-bench-local-store"));
    YesPresenter yes;
    ScopedSeam<MessagePresenter> presenter(&yes);

    const QString full = QDir(folder).filePath(QStringLiteral("ten years"));
    const QString empty = emptyFolder(QDir(folder).filePath(QStringLiteral("empty")));
    const QString src = QDir(folder).filePath(QStringLiteral("src"));
    QDir().mkpath(src);
    if (!QFile::exists(QDir(full).filePath(LocalStore::fileName()))) {
        emptyFolder(full);
        std::printf("filling the store with ten years of records (once)...\n");
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        fill(full);
        std::printf("filled in %.0f s, %.0f MB\n", t.elapsed() / 1000.0,
            QFileInfo(QDir(full).filePath(LocalStore::fileName())).size() / 1e6);
    }
    const std::vector<Contender> runs { { "start, empty store", [&] { return start(empty, src); } },
        { "start, ten years", [&] { return start(full, src); } },
        { "undo look-ups, empty store", [&] { return lookUps(empty, false); } },
        { "undo look-ups, ten years", [&] { return lookUps(full, true); } } };
    const auto seconds = runInterleaved(rounds, runs);
    printAll(runs, seconds);
    const bool met = reportTarget("start: ten years / empty store", ratio(seconds[1], seconds[0]), 1.05);
    // A look-up descends a deeper tree in a full store, read from the disk's cache at its first use
    // after the open: it grows with the logarithm of the rows, never with their number.
    printRatio("undo look-ups: ten years / empty store", ratio(seconds[3], seconds[2]));
    Series perLookUp;
    for (const double v : seconds[3].values)
        perLookUp.add(v / (3 * kLookups + 2) * 1e6);
    printRatio("us a look-up, ten years", perLookUp);
    return exitStatus(met);
}
