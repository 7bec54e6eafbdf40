// Plain copy of a 4 MB photo: lib_CopyFile against cp, in one run, as a ratio.
// Usage: bench_copy [folder on the disk to measure] [copies]
#include "foundation/file_operations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

double runAll(const QString& program, const QStringList& (*args)(int), int copies)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < copies; ++i) {
        QProcess p;
        p.start(program, args(i));
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(program));
            std::exit(1);
        }
    }
    return t.nsecsElapsed() / 1e6;
}

QString gFolder;
const QStringList& cpArgs(int i)
{
    static QStringList a;
    a = {gFolder + "/photo.jpg", gFolder + QStringLiteral("/cp_%1.jpg").arg(i)};
    return a;
}
const QStringList& trueArgs(int)
{
    static QStringList a;
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int copies = argc > 2 ? std::atoi(argv[2]) : 40;
    QTemporaryDir dir(base + "/qv-bench-copy-XXXXXX");
    if (!dir.isValid())
        return 1;
    gFolder = dir.path();

    QByteArray photo(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
    QFile f(gFolder + "/photo.jpg");
    if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size())
        return 1;
    f.close();

    // One warm-up of each, then alternate rounds so that both see the same cache state.
    double ours = 0, cp = 0, spawn = 0;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < copies; ++i)
            if (!qv::lib_CopyFile(gFolder + "/photo.jpg", gFolder + QStringLiteral("/qv_%1_%2.jpg").arg(round).arg(i),
                                  false))
                return 1;
        const double q = t.nsecsElapsed() / 1e6;
        const double c = runAll("cp", cpArgs, copies);
        const double s = runAll("true", trueArgs, copies);
        for (int i = 0; i < copies; ++i)
            QFile::remove(gFolder + QStringLiteral("/cp_%1.jpg").arg(i));
        if (round == 1) {
            ours = q;
            cp = c;
            spawn = s;
        }
    }
    std::printf("copies of a 4 MB file: %d in %s\n", copies, qPrintable(gFolder));
    std::printf("lib_CopyFile %.2f ms/copy, cp %.2f ms/copy (process start-up %.2f ms)\n", ours / copies, cp / copies,
                spawn / copies);
    std::printf("ratio lib_CopyFile/cp: %.2f\n", ours / cp);
    if (cp - spawn > 0)
        std::printf("ratio lib_CopyFile/(cp - start-up): %.2f (target <= 1.2)\n", ours / (cp - spawn));
    return 0;
}
