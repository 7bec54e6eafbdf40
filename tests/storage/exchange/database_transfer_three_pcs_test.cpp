#include "exchange_fixture.h"
#include "file_operation_cut.h"
#include "platform/database.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/database_incoming.h"
#include "storage/local/store.h"
#include "storage_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Every third cut point by default (most are writes inside one database file), every sixth under the
// sanitizers; QV_EVERY_CUT=1 takes them all.
int cutStride()
{
    if (qEnvironmentVariableIntValue("QV_EVERY_CUT") == 1)
        return 1;
#if defined(__SANITIZE_ADDRESS__)
    return 6;
#else
    return 3;
#endif
}

// Every PC says Yes to every question, on the day cut and on the day uncut alike.
class YesPresenter : public FakePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        FakePresenter::present(request);
        return request.icon == MsgIcon::Question       ? MsgAnswer::Yes
            : request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok
                                                       : request.defaultAnswer;
    }
};

// Three PCs sharing one transfer folder. Each day has folders of its own, so a day cut short
// leaves nothing to the next.
class ThreePcsTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        presenterSeam.emplace(&presenter);
    }
    void TearDown() override
    {
        CloseDatabase();
        LocalStore::closeAll();
        presenterSeam.reset();
        StorageTest::TearDown();
    }
    void startDay(const QString& name)
    {
        CloseDatabase();
        LocalStore::closeAll();
        day = name;
        xfr = tree.mkdir(day + QStringLiteral("/xfr"));
        for (const char* pc : { "pcA", "pcB", "pcC" }) {
            usePc(day + u'/' + QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            const QString src = tree.mkdir(day + u'/' + QLatin1String(pc) + QStringLiteral("/photos"));
            const QString tgt = tree.mkdir(day + u'/' + QLatin1String(pc) + QStringLiteral("/families"));
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\nSrcDir=%3\r\nTgtDir=%4\r\n")
                              .arg(QLatin1String(pc), xfr, src, tgt));
        }
    }
    void on(const char* pc)
    {
        CloseDatabase();
        usePc(day + u'/' + QLatin1String(pc));
        OpenDatabase();
    }
    void addFamily(const char* first)
    {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES (?, 'Lee', -1)"),
            { Variant(QString::fromLatin1(first)) });
        seams.clock.advance(250);
        SetDbParam(QStringLiteral("PrivacyText"), Variant(QString::fromLatin1(first)));
    }
    void exchange(const char* pc)
    {
        on(pc);
        seams.clock.advance(1000);
        ImportDatabase();
        seams.clock.advance(1000);
        ExportDatabase();
    }
    // The command on pcB: run here, counting its file operations (at < 0), or in a child killed at
    // file operation `at`.
    int runOnB(const std::function<void()>& command, int at)
    {
        on("pcB");
        seams.clock.advance(1000);
        if (at < 0) {
            armFileOperationCut(FileCut::Count, 0);
            command();
            return disarmFileOperationCut();
        }
        CloseDatabase();
        LocalStore::closeAll();
        const pid_t child = ::fork();
        if (child == 0) {
            usePc(day + QStringLiteral("/pcB"));
            OpenDatabase();
            armFileOperationCut(FileCut::Kill, at);
            command();
            disarmFileOperationCut();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        usePc(day + QStringLiteral("/pcB"));
        OpenDatabase();
        return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 1; // 1: killed
    }
    // Every PC's families, and what the exchanges left beside the transfer copy besides the takers' marks.
    QStringList outcome()
    {
        QStringList out;
        for (const char* pc : { "pcA", "pcB", "pcC" }) {
            on(pc);
            out << QLatin1String(pc) + QStringLiteral(": ") + familiesById().join(u", ");
        }
        const QStringList left = QDir(xfr + QStringLiteral("/Database"))
                                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                     .filter(QRegularExpression("^(?!\\.QuorvantelmiskData\\.mdb\\.took-)"));
        out << QStringLiteral("left: ") + left.join(u' ');
        return out;
    }

    struct Scenario {
        const char* what;
        std::function<void()> before; // the day up to pcB's command
        std::function<void()> command; // pcB's, cut
        std::function<void()> meanwhile; // the other PCs, before pcB starts again
    };
    // The day uncut, then cut at each file operation of pcB's command: after pcB's restart and two
    // rounds of every PC, every PC holds what it holds on the day uncut.
    void cutAtEachOperation(const Scenario& s)
    {
        const auto rest = [&] {
            on("pcB");
            FollowReplacedDatabase(); // its start-up
            exchange("pcB");
            for (int round = 0; round < 2; ++round)
                for (const char* pc : { "pcA", "pcB", "pcC" })
                    exchange(pc);
        };
        startDay(QStringLiteral("%1-uncut").arg(QLatin1String(s.what)));
        s.before();
        const int operations = runOnB(s.command, -1);
        s.meanwhile();
        rest();
        const QStringList uncut = outcome();
        ASSERT_GT(operations, 0);
        const int stride = cutStride();
        for (int at = 0; at < operations; at += stride) {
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

    YesPresenter presenter;
    std::optional<ScopedSeam<MessagePresenter>> presenterSeam;
    QString day;
    QString xfr;
};

// pcB cut in its import of pcA's new family: pcC, whose families changed, is asked before it takes that
// copy as it is on the day uncut, and pcA's family reaches every PC.
TEST_F(ThreePcsTest, AnImportCutShortHidesNoCopyFromTheOtherPcs)
{
    cutAtEachOperation({ "import",
        [&] {
            on("pcA");
            addFamily("Ann");
            ASSERT_TRUE(ExportDatabase());
        },
        [] { ImportDatabase(); },
        [&] {
            on("pcC");
            addFamily("Cid");
            exchange("pcC");
            exchange("pcA");
            exchange("pcC");
        } });
}

// pcB cut in its export of its new family, which the others take meanwhile or after its restart.
TEST_F(ThreePcsTest, AnExportCutShortLosesNoFamily)
{
    cutAtEachOperation({ "export",
        [&] {
            on("pcA");
            addFamily("Ann");
            ASSERT_TRUE(ExportDatabase());
            exchange("pcB");
            addFamily("Bea");
        },
        [] { ExportDatabase(); },
        [&] {
            exchange("pcC");
            exchange("pcA");
            exchange("pcC");
        } });
}

// An export of batch files sends the database first: at no file operation of it does a PC taking the
// batch file find it without the families its saves name waiting beside it.
TEST_F(ThreePcsTest, ABatchFileNeverReachesTheTransferFolderBeforeItsFamilies)
{
    FakeExchangeHost host;
    const QString name = QStringLiteral("_Batchfile_260101000000_pcA.log");
    const auto prepare = [&](const QString& d) {
        startDay(d);
        QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
        on("pcA");
        addFamily("Ann");
        tree.write(relative(GetAppDataDir()) + u'/' + name, "CS\r\n");
    };
    prepare(QStringLiteral("order-count"));
    armFileOperationCut(FileCut::Count, 0);
    ExportBatchfiles(host);
    const int operations = disarmFileOperationCut();
    ASSERT_TRUE(QFileInfo::exists(xfr + QStringLiteral("/Batchfiles/") + name));
    for (int at = 0; at < operations; at += cutStride()) {
        SCOPED_TRACE(at);
        prepare(QStringLiteral("order-%1").arg(at));
        QString seen = QStringLiteral("not reached");
        armFileOperationCut(FileCut::Cancel, at, [&] {
            if (!QFileInfo::exists(xfr + QStringLiteral("/Batchfiles/") + name)) {
                seen = QStringLiteral("no batch file yet");
                return;
            }
            IncomingDatabase rows;
            const QString copy = exportedDatabasePath();
            seen = !QFileInfo::exists(copy) ? QStringLiteral("batch file without database")
                : readIncomingDatabase(copy, &rows).isEmpty()
                ? incomingParam(rows, QStringLiteral("PrivacyText")).displayText()
                : QStringLiteral("unreadable database");
        });
        ExportBatchfiles(host);
        disarmFileOperationCut();
        EXPECT_TRUE(seen == QLatin1String("no batch file yet") || seen == QLatin1String("Ann")) << seen.toStdString();
    }
}

} // namespace
