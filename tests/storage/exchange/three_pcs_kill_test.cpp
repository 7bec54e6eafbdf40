#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/portable_import.h"
#include "storage/exchange/unallocated.h"
#include "storage/leftovers.h"
#include "three_pcs_fixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>

using namespace qv;
using namespace qv::test;

namespace {

// Each day cut replays whole days on three PCs: about twenty cut points spread over the command by
// default, eight under the sanitizers; QV_EVERY_CUT=1 takes them all.
int cutStride(int operations)
{
    if (qEnvironmentVariableIntValue("QV_EVERY_CUT") == 1)
        return 1;
#if defined(__SANITIZE_ADDRESS__)
    const int points = 8;
#else
    const int points = 20;
#endif
    return std::max(3, operations / points);
}

// Three PCs with photos, sharing one transfer folder; each day starts at the same clock time, so the
// day cut and the day uncut name their files alike.
class ThreePcsKillTest : public ThreePcsFixture {
protected:
    void SetUp() override
    {
        ThreePcsFixture::SetUp();
        host.onRefresh = [this] { replay(); };
    }
    void startDay(const QString& name)
    {
        seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
        ThreePcsFixture::startDay(name, [&](const char*) {
            return QStringLiteral("CreateBatchs=1\r\nPortableCopyXfrDir=%1\r\n")
                .arg(tree.path(day + QStringLiteral("/laptop")));
        });
        for (const char* pc : kThreePcs)
            for (const char* name : { "a.jpg", "2025/b.jpg", "c.jpg" })
                tree.write(relative(folder(pc, "photos")) + u'/' + QLatin1String(name), QByteArray("photo ") + name);
        QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
        QDir().mkpath(xfr + QStringLiteral("/Unallocated"));
    }
    // A save on this PC: the family copy, the tagged name, and both commands in its batch file.
    void save(const QString& rel, const QString& family, const QString& tagged)
    {
        const QString photo = folder(current, "photos") + u'/' + rel;
        const QString copy = folder(current, "families") + u'/' + family + u'/' + QFileInfo(photo).fileName();
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(photo, copy));
        BatchFileWriter w;
        ASSERT_TRUE(w.open(setBatchfileNameIn(GetAppDataDir(), QLatin1String(current), false, seams.clock.now()),
            folder(current, "photos"), folder(current, "families")));
        ASSERT_TRUE(w.add(BatchCode::CS, { photo, copy }));
        ASSERT_TRUE(w.add(BatchCode::NS, { photo, tagged }));
        w.close();
        ASSERT_TRUE(QFile::rename(photo, QFileInfo(photo).dir().filePath(tagged)));
    }
    // The refresh's replay of the other PCs' batch files in this PC's data folder.
    void replay()
    {
        ReplaySettings s;
        s.dataDir = GetAppDataDir();
        s.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
        s.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
        s.putAsideDir = folder(current, "putaside");
        s.pcName = GetIniSetting(QStringLiteral("PCname"));
        s.ownBatchfile = lib_CombinePath(s.dataDir, batchCurrentFileName(s.pcName));
        FsReplayOps ops;
        RecordingHost replayHost;
        runBatchReplay(s, ops, replayHost);
    }
    // The photo list on this PC: its untagged photos tagged BLACK.
    void listUnallocated()
    {
        host.items.clear();
        QDirIterator it(folder(current, "photos"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("(#")))
                host.add(QStringLiteral("BLACK"), QFileInfo(path).fileName(), path);
        }
    }
    // The command on pcB, killed at file operation `at` after the run's start-up, which marks its
    // temporary copies.
    int runOnB(const std::function<void()>& command, int at)
    {
        return ThreePcsFixture::runOnB(command, at, [] { RemoveLeftoverFiles(); });
    }
    // pcB's start-up clean-up, in a run of its own: it marks the run's temporary copies for good.
    void clearLeftoversOnB()
    {
        CloseDatabase();
        LocalStore::closeAll();
        const pid_t child = ::fork();
        if (child == 0) {
            usePc(day + QStringLiteral("/pcB"));
            RemoveLeftoverFiles();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A PC's turn at the exchange: everything in, everything out.
    void turn(const char* pc)
    {
        on(pc);
        seams.clock.advance(1000);
        ImportDatabase();
        ImportBatchfiles(host);
        ImportUnallocated(host);
        seams.clock.advance(1000);
        ExportBatchfiles(host);
        ExportDatabase();
    }
    static QStringList filesBelow(const QString& top, const QRegularExpression& leaveOut = {})
    {
        QStringList out;
        QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(top).relativeFilePath(path);
            if (leaveOut.pattern().isEmpty() || !leaveOut.match(rel).hasMatch())
                out << rel + u'=' + QString::fromUtf8(TempTree::read(path)).left(40);
        }
        out.sort();
        return out;
    }
    // Every PC's families, photos under their tagged names and family copies, and what is left in the
    // transfer folder besides the database copy and its takers' marks.
    QStringList outcome()
    {
        QStringList out;
        for (const char* pc : kThreePcs) {
            on(pc);
            out << QLatin1String(pc) + QStringLiteral(" families: ") + familiesById().join(u", ");
            out << QLatin1String(pc) + QStringLiteral(" photos: ") + filesBelow(folder(pc, "photos")).join(u", ");
            out << QLatin1String(pc) + QStringLiteral(" copies: ") + filesBelow(folder(pc, "families")).join(u", ");
        }
        const QRegularExpression database(QStringLiteral("^Database/\\.?QuorvantelmiskData\\.mdb"));
        out << QStringLiteral("left: ") + filesBelow(xfr, database).join(u' ');
        out << QStringLiteral("laptop: ") + filesBelow(tree.path(day + QStringLiteral("/laptop"))).join(u' ');
        return out;
    }

    // The day uncut, then cut at each file operation of pcB's command: after pcB's start-up and two
    // rounds of every PC, every PC holds what it holds on the day uncut.
    void cutAtEachOperation(const Scenario& s)
    {
        const auto rest = [&] {
            clearLeftoversOnB();
            on("pcB");
            seams.clock.advance(1000);
            FollowReplacedDatabase(); // its start-up, then the start-up's refresh
            replay();
            s.command(); // the user runs it again
            for (int round = 0; round < 2; ++round)
                for (const char* pc : kThreePcs)
                    turn(pc);
        };
        startDay(QStringLiteral("%1-uncut").arg(QLatin1String(s.what)));
        s.before();
        const int operations = runOnB(s.command, -1);
        s.meanwhile();
        rest();
        const QStringList uncut = outcome();
        ASSERT_TRUE(uncut.contains(QLatin1String(s.uncutHolds))) << uncut.join(u'\n').toStdString();
        // What every PC took is gone from the transfer folder.
        EXPECT_FALSE(uncut.filter(QStringLiteral("left: "))
                         .join(u'\n')
                         .contains(QRegularExpression(QStringLiteral("(Batchfiles|Unallocated)/"))))
            << uncut.join(u'\n').toStdString();
        ASSERT_GT(operations, 0);
        for (int at = 0; at < operations; at += cutStride(operations)) {
            SCOPED_TRACE(
                QStringLiteral("%1, cut at %2 of %3").arg(QLatin1String(s.what)).arg(at).arg(operations).toStdString());
            startDay(QStringLiteral("%1-%2").arg(QLatin1String(s.what)).arg(at));
            s.before();
            ASSERT_EQ(runOnB(s.command, at), 1);
            s.meanwhile();
            rest();
            EXPECT_EQ(outcome().join(u'\n').toStdString(), uncut.join(u'\n').toStdString());
        }
    }

    FakeExchangeHost host;
};

// pcA saves two photos and exports; pcB is cut in its import and replay, pcC takes the families meanwhile.
TEST_F(ThreePcsKillTest, ABatchImportCutShortReplaysEverySaveOnce)
{
    cutAtEachOperation({ "batch-import",
        [&] {
            on("pcA");
            addFamily("Ann");
            save(QStringLiteral("a.jpg"), QStringLiteral("Ann Lee"), QStringLiteral("a(#1#).jpg"));
            save(QStringLiteral("2025/b.jpg"), QStringLiteral("Ann Lee"), QStringLiteral("b(#1#).jpg"));
            ASSERT_TRUE(ExportBatchfiles(host).ran);
        },
        [&] { ImportBatchfiles(host); },
        [&] {
            exchangeFamilies("pcC");
            exchangeFamilies("pcA");
        },
        "pcB copies: Ann Lee/a.jpg=photo a.jpg, Ann Lee/b.jpg=photo 2025/b.jpg" });
}

// pcA sends its unallocated photos; pcB is cut taking them in, pcC takes the families meanwhile.
TEST_F(ThreePcsKillTest, AnUnallocatedImportCutShortLosesNoPhoto)
{
    cutAtEachOperation({ "unalloc-import",
        [&] {
            on("pcA");
            tree.write(relative(folder("pcA", "photos")) + QStringLiteral("/new/d.jpg"), "photo d of A");
            listUnallocated();
            ASSERT_TRUE(ExportUnallocated(host).ran);
        },
        [&] { ImportUnallocated(host); },
        [&] {
            exchangeFamilies("pcC");
            exchangeFamilies("pcA");
        },
        "pcB photos: 2025/b.jpg=photo 2025/b.jpg, a.jpg=photo a.jpg, c.jpg=photo c.jpg, new/d.jpg=photo d of A" });
}

// pcB is cut sending its unallocated photos; the others take what reached the transfer folder.
TEST_F(ThreePcsKillTest, AnUnallocatedExportCutShortLosesNoPhoto)
{
    cutAtEachOperation({ "unalloc-export",
        [&] {
            on("pcB");
            tree.write(relative(folder("pcB", "photos")) + QStringLiteral("/new/e.jpg"), "photo e of B");
            addFamily("Bea");
        },
        [&] {
            listUnallocated();
            ExportUnallocated(host);
        },
        [&] {
            turn("pcA");
            turn("pcC");
        },
        "pcA photos: 2025/b.jpg=photo 2025/b.jpg, _FamilyIDs.csv=1,\"Bea\",\"Lee\",#NULL#,\"Current\"\r\n, a.jpg=photo "
        "a.jpg, c.jpg=photo c.jpg, new/e.jpg=photo e of B" });
}

// A laptop's day comes home to pcB, cut in its import; the saves reach pcA and pcC through pcB.
TEST_F(ThreePcsKillTest, APortableImportCutShortBringsEveryPhotoHomeOnce)
{
    cutAtEachOperation({ "portable-import",
        [&] {
            const QString laptop = tree.mkdir(day + QStringLiteral("/laptop"));
            tree.write(relative(laptop) + QStringLiteral("/Quorvantelmisk.ini"),
                "[Settings]\r\nPCname=laptop\r\nPortCopyOrigCopyDir=Allocated\r\n");
            const QString photos = laptop + QStringLiteral("/photos");
            const QString families = laptop + QStringLiteral("/families");
            BatchFileWriter w;
            ASSERT_TRUE(w.open(laptop + QStringLiteral("/_Batchfile_260314090000_laptop.log"), photos, families));
            for (const char* name : { "d", "2025/e" }) {
                const QString rel = QLatin1String(name);
                const QString file = QFileInfo(rel).fileName();
                const QString tagged = file + QStringLiteral("(#1#).jpg");
                const QString dir = QFileInfo(rel).path();
                tree.write(relative(laptop) + QStringLiteral("/Allocated/")
                        + (dir == QLatin1String(".") ? QString() : dir + u'/') + file + QStringLiteral(".jpg"),
                    "laptop's " + rel.toLatin1());
                ASSERT_TRUE(w.add(BatchCode::CS,
                    { photos + u'/' + rel + QStringLiteral(".jpg"),
                        families + QStringLiteral("/Ann Lee/") + file + QStringLiteral(".jpg") }));
                ASSERT_TRUE(w.add(BatchCode::NS, { photos + u'/' + rel + QStringLiteral(".jpg"), tagged }));
            }
            w.close();
        },
        [&] { ImportFromPortableCopy(host); },
        [&] {
            turn("pcA");
            turn("pcC");
        },
        "pcB copies: Ann Lee/d.jpg=laptop's d, Ann Lee/e.jpg=laptop's 2025/e" });
}

} // namespace
