// Each benchmark must end with status 2 when one output of one timed round is wrong: a tool that
// answers wrongly once (a fake on PATH around the real one), or a contender told to spoil one output
// of one round (QV_BENCH_SPOIL).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BenchRun {
    int status = -1;
    QString errors;
};

struct Case {
    const char* name;
    QString spoil; // QV_BENCH_SPOIL, or the call of the fake tool that answers wrongly
    QString expected; // a part of the "wrong:" line
};

class BenchChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A script named `name` in the fake tools' folder: counts its calls (from 1 again for each new
    // fake) in a file of its own, and runs `body` with $n the number of this call.
    void fakeTool(const QString& name, const QString& body)
    {
        QDir().mkpath(dir.filePath("tools"));
        QFile::remove(dir.filePath(name + ".calls"));
        QFile f(dir.filePath("tools/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\ncount=%1\nn=$(( $(cat \"$count\" 2>/dev/null || echo 0) + 1 ))\n"
                               "echo $n > \"$count\"\n")
                    .arg(dir.filePath(name + ".calls"))
                    .toUtf8()
            + body.toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

    BenchRun run(const QString& bench, const QStringList& args, const QProcessEnvironment& extra = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("tools") + ":" + env.value("PATH"));
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral(QV_BENCH_DIR) + "/" + bench, args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return { p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()) };
    }

    static QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

    // A folder kept between the cases of one benchmark, so its corpus is written once.
    static QString corpus(const char* bench)
    {
        static QTemporaryDir keep(QDir::tempPath() + "/qv-bench-checks-XXXXXX");
        return keep.filePath(QString::fromLatin1(bench));
    }

    QTemporaryDir dir;
};

void expectWrong(const BenchRun& r, const Case& c)
{
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("wrong: ") && r.errors.contains(c.expected))
        << c.name << ": " << r.errors.toStdString();
}

TEST_F(BenchChecks, RotateFailsOnOneWrongRotationOfEitherSide)
{
    const QString jpegtran = tool("jpegtran");
    if (jpegtran.isEmpty())
        GTEST_SKIP() << "jpegtran is not installed (scripts/install-deps.sh bench)";
    // Two photos: calls 1-2 make the reference; then each round makes 3 start-up runs and 2 rotations,
    // jpegtran second in rounds 0 and 2, first in rounds 1 and 3.
    const Case cases[] = {
        { "jpegtran wrong in round 2", "16", "jpegtran's rotation differs" },
        { "ours differs from a right reference", "1", "jpegRotate90's rotation is not byte for byte" },
    };
    for (const Case& c : cases) {
        fakeTool("jpegtran",
            QStringLiteral("%1 \"$@\" || exit $?\nif [ \"$n\" = %2 ]; then\n"
                           "  prev=; for a in \"$@\"; do [ \"$prev\" = -outfile ] && out=$a; prev=$a; done\n"
                           "  printf x | dd of=\"$out\" bs=1 seek=2000 conv=notrunc 2>/dev/null\nfi\n")
                .arg(jpegtran, c.spoil));
        expectWrong(run("bench_rotate", { "2", "3", corpus("rotate") }), c);
    }
}

TEST_F(BenchChecks, FamilyListFailsOnOneWrongListOfEitherSide)
{
    const Case cases[] = {
        { "one rebuild wrong in round 2", "window rebuild for a photo@2", "a rebuild for photo" },
        { "the database read wrong in round 3", "database read of both orders@3", "the database read gave" },
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        env.insert("QV_BENCH_SPOIL", c.spoil);
        expectWrong(run("bench_family_list", { "3" }, env), c);
    }
}

TEST_F(BenchChecks, SourceListFailsOnOneWrongExifDate)
{
    const QString exiftool = tool("exiftool");
    if (exiftool.isEmpty() || tool("vipsthumbnail").isEmpty())
        GTEST_SKIP() << "exiftool or vipsthumbnail is not installed (scripts/install-deps.sh bench)";
    // exiftool runs once a round; in its second run it reads one date a year early.
    const Case c { "exiftool wrong in round 2", "2", "exiftool read" };
    fakeTool("exiftool",
        QStringLiteral("if [ \"$n\" = %2 ]; then %1 \"$@\" | sed '0,/\\t20/s/\\t20/\\t19/'; exit 0; fi\nexec %1 \"$@\"\n")
            .arg(exiftool, c.spoil));
    expectWrong(run("bench_source_list", { "8", "4", corpus("source"), "3" }), c);
}

TEST_F(BenchChecks, ReplayFailsOnOnePhotoNotTurned)
{
    const Case c { "a turned photo as it was, in round 1", "1000@1", "not turned" };
    QProcessEnvironment env;
    env.insert("QV_BENCH_SPOIL", c.spoil);
    expectWrong(run("bench_replay", { "3", "0" }, env), c);
}

TEST_F(BenchChecks, RestartFailsOnOneStartListingWrongly)
{
    if (tool("vipsthumbnail").isEmpty())
        GTEST_SKIP() << "vipsthumbnail is not installed (scripts/install-deps.sh bench)";
    // Starts: round 0 cold 1, second 2; round 1 second 3, cold 4; round 2 cold 5, second 6; round 3 cold 7,
    // second 8. The program around the real one spoils the list it wrote in one start.
    const struct {
        Case c;
        const char* spoil;
    } cases[] = {
        { { "second start of round 2: the first row shows the second photo", "6", "second start: the list has 4 rows" },
            "dd if=\"$QV_SOURCE_LIST_DUMP.raw\" of=\"$QV_SOURCE_LIST_DUMP.raw\" bs=20736 skip=1 count=1 "
            "conv=notrunc 2>/dev/null" },
        { { "cold start of round 2: one photo missing", "5", "cold start" },
            "sed -i '$d' \"$QV_SOURCE_LIST_DUMP.txt\"; truncate -s -20736 \"$QV_SOURCE_LIST_DUMP.raw\"" },
    };
    for (const auto& k : cases) {
        fakeTool("program",
            QStringLiteral("spoil() { if [ \"$n\" = %2 ]; then %3; fi; }\n%1 & pid=$!\n"
                           "trap 'kill -TERM $pid; wait $pid; rc=$?; spoil; exit $rc' TERM\n"
                           "wait $pid; rc=$?; spoil; exit $rc\n")
                .arg(QStringLiteral(QV_PROGRAM_PATH), k.c.spoil, QString::fromLatin1(k.spoil)));
        QProcessEnvironment env;
        env.insert("QV_BENCH_PROGRAM", dir.filePath("tools/program"));
        const BenchRun r = run("bench_restart", { "4", "2", corpus("restart"), "3" }, env);
        expectWrong(r, k.c);
        EXPECT_TRUE(r.errors.contains("0 photos missing, 1 rows without") || r.errors.contains("1 photos missing"))
            << r.errors.toStdString();
    }
}

} // namespace
