/*
 * Times an external thumbnail tool, spread over the cores by xargs, and then verifies what it
 * wrote. The paths go through a list file to xargs, the clock stops when xargs ends, and only then
 * are the thumbnails loaded in parallel and their stripes read with indexShownIn. paths must be in
 * the order makeLinkedCorpus returns.
 */
#include "bench/vips_anchor.h"

#include "bench/harness.h"
#include "bench/jpeg_corpus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <numeric>

namespace qv::bench {

double vipsWithCores(const QString& tool, const QStringList& paths, int distinct, const QString& outDir)
{
    // Thumbnails left from an earlier run would otherwise pass the check below.
    emptyFolder(outDir);
    QFile list(outDir + "/list");
    if (!list.open(QIODevice::WriteOnly))
        fail("cannot write " + list.fileName());
    for (const QString& p : paths)
        list.write(QFile::encodeName(p) + '\0');
    // Closing flushes the list before xargs opens it.
    list.close();
    QProcess p;
    p.setStandardInputFile(list.fileName());
    QElapsedTimer t;
    t.start();
    // Each process gets up to 50 paths, so 1000 photos start 20 processes, and their start-up is
    // part of the time.
    p.start("xargs",
        { "-0", "-P", QString::number(QThread::idealThreadCount()), "-n", "50", tool, "--size", "96", "-o",
            outDir + "/%s.jpg" });
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("vipsthumbnail failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    const double secs = t.nsecsElapsed() / 1e9;
    std::atomic_int wrong = 0;
    QList<int> rows(paths.size());
    std::iota(rows.begin(), rows.end(), 0);
    QtConcurrent::blockingMap(rows, [&](int i) {
        // The tool puts the base name in place of %s, so base names must be unique within paths.
        const QImage im(outDir + "/" + QFileInfo(paths.at(i)).completeBaseName() + ".jpg");
        if (im.isNull() || std::max(im.width(), im.height()) != 96 || indexShownIn(im) != i % distinct)
            ++wrong;
    });
    if (wrong)
        fail(QStringLiteral("vipsthumbnail: %1 thumbnails missing, of the wrong size or of another photo")
                 .arg(wrong.load()));
    return secs;
}

} // namespace qv::bench
