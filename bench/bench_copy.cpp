// Plain copies of distinct 4 MB photos: lib_CopyFile against cp, both as whole processes, each
// process copying every file once (so each pays its start-up once), over several rounds in
// alternating order. Every copy is checked against its source.
// Usage: bench_copy [folder on the disk to measure] [files = 60] [rounds = 3]
#include "foundation/file_operations.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// The child side: lib_CopyFile of every file into the folder.
int copyInto(const QString& folder, const QStringList& files)
{
    for (const QString& f : files) {
        if (!qv::lib_CopyFile(f, folder + '/', false))
            return 1;
    }
    return 0;
}

double timed(const QString& program, const QStringList& args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

int wrongCopies(const QStringList& sources, const QString& folder)
{
    int wrong = 0;
    for (const QString& s : sources) {
        QFile a(s), b(QDir(folder).filePath(QFileInfo(s).fileName()));
        wrong += !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll();
    }
    return wrong;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() > 2 && a.at(1) == "--copy-into")
        return copyInto(a.at(2), a.mid(3));

    const QString base = a.size() > 1 ? a.at(1) : QDir::tempPath();
    const int count = a.size() > 2 ? a.at(2).toInt() : 60;
    const int rounds = a.size() > 3 ? a.at(3).toInt() : 3;
    QTemporaryDir dir(base + "/qv-bench-copy-XXXXXX");
    if (!dir.isValid() || count < 1 || rounds < 1)
        return 1;

    QStringList sources;
    QByteArray photo(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(42);
    QDir().mkpath(dir.filePath("src"));
    for (int i = 0; i < count; ++i) {
        rng.fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
        sources << dir.filePath(QStringLiteral("src/photo_%1.jpg").arg(i, 3, 10, QChar('0')));
        QFile f(sources.last());
        if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size())
            return 1;
    }

    const QString self = QCoreApplication::applicationFilePath();
    double ours = 0, cp = 0;
    int wrong = 0;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms the cache and is not counted
        const QString oursDir = dir.filePath(QStringLiteral("ours%1").arg(round));
        const QString cpDir = dir.filePath(QStringLiteral("cp%1").arg(round));
        QDir().mkpath(oursDir);
        QDir().mkpath(cpDir);
        double q = 0, c = 0;
        auto runOurs = [&] { q = timed(self, QStringList { "--copy-into", oursDir } + sources); };
        auto runCp = [&] { c = timed("cp", QStringList { "--" } + sources + QStringList { cpDir + '/' }); };
        if (round % 2) {
            runOurs();
            runCp();
        } else {
            runCp();
            runOurs();
        }
        wrong += wrongCopies(sources, oursDir) + wrongCopies(sources, cpDir);
        QDir(oursDir).removeRecursively();
        QDir(cpDir).removeRecursively();
        if (round > 0) {
            ours += q;
            cp += c;
        }
    }
    const int copies = count * rounds;
    std::printf("copies of distinct 4 MB files: %d files x %d rounds in %s, one process per side and round\n", count,
        rounds, qPrintable(dir.path()));
    std::printf("lib_CopyFile %.2f ms/copy, cp %.2f ms/copy, %d copies not identical to their source\n", ours / copies,
        cp / copies, wrong);
    std::printf("ratio lib_CopyFile/cp: %.2f (target <= 1.2)\n", ours / cp);
    return wrong == 0 ? 0 : 1;
}
