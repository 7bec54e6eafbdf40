#include "storage/exchange/batchfiles.h"
#include "storage/families/database_incoming.h"
#include "three_pcs_fixture.h"

#include <QRegularExpression>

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

// Three PCs that exchange their families.
class ThreePcsTest : public ThreePcsFixture {
protected:
    // Every PC's families, and what the exchanges left beside the transfer copy besides the takers' marks.
    QStringList outcome()
    {
        QStringList out;
        for (const char* pc : kThreePcs) {
            on(pc);
            out << QLatin1String(pc) + QStringLiteral(": ") + familiesById().join(u", ");
        }
        const QStringList left = QDir(xfr + QStringLiteral("/Database"))
                                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                     .filter(QRegularExpression("^(?!\\.QuorvantelmiskData\\.mdb\\.took-)"));
        out << QStringLiteral("left: ") + left.join(u' ');
        return out;
    }

    // The day uncut, then cut at each file operation of pcB's command: after pcB's restart and two
    // rounds of every PC, every PC holds what it holds on the day uncut.
    void cutAtEachOperation(const Scenario& s)
    {
        const auto rest = [&] {
            on("pcB");
            FollowReplacedDatabase(); // its start-up
            exchangeFamilies("pcB");
            for (int round = 0; round < 2; ++round)
                for (const char* pc : kThreePcs)
                    exchangeFamilies(pc);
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
            exchangeFamilies("pcC");
            exchangeFamilies("pcA");
            exchangeFamilies("pcC");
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
            exchangeFamilies("pcB");
            addFamily("Bea");
        },
        [] { ExportDatabase(); },
        [&] {
            exchangeFamilies("pcC");
            exchangeFamilies("pcA");
            exchangeFamilies("pcC");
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
