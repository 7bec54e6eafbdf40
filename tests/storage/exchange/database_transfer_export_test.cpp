#include "database_transfer_fixture.h"
#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/local/store.h"

#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

TEST_F(TransferTest, ExportOnlyWhatChanged)
{
    EXPECT_TRUE(exported("LastExportFromPC").isEmpty()); // no copy yet
    EXPECT_FALSE(ExportDatabase()); // LastDbUpdate and LastExport both Null
    EXPECT_FALSE(QFileInfo::exists(xfr + QStringLiteral("/Database")));

    edit(QStringLiteral("A1"));
    const Variant stamp = GetDbParam(QStringLiteral("LastDbUpdate"));
    seams.clock.advance(100);
    ASSERT_TRUE(ExportDatabase());
    EXPECT_TRUE(gobjDbConn != nullptr);
    EXPECT_EQ(exported("LastExportFromPC"), Variant(QStringLiteral("pcA")));
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A1")));
    EXPECT_EQ(exported("LastExport"), GetDbParam(QStringLiteral("LastExport")));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastDbUpdate")), stamp); // the export is not a change
    EXPECT_FALSE(ExportDatabase());

    // An edit in the same second as the export still counts.
    edit(QStringLiteral("A2"));
    // Our own copy still waiting is replaced without a question.
    ASSERT_TRUE(ExportDatabase());
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A2")));
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_EQ(QDir(xfr + QStringLiteral("/Database")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(TransferTest, AnotherPcsCopyWaiting)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));

    // Unchanged here: nothing to export, nothing asked.
    EXPECT_FALSE(ExportDatabase());
    EXPECT_TRUE(seams.presenter.requests.empty());

    // Changed here, answer No: both copies stay and the reminder shows.
    edit(QStringLiteral("A1"));
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    const MsgBoxRequest& q = seams.presenter.requests[0];
    EXPECT_FALSE(q.appBox);
    EXPECT_EQ(q.icon, MsgIcon::Question);
    EXPECT_EQ(q.buttons, MsgButtons::YesNo);
    EXPECT_EQ(q.defaultAnswer, MsgAnswer::No);
    EXPECT_TRUE(q.text.startsWith(QLatin1String("An updated database (family details) from another PC")));
    EXPECT_TRUE(q.text.endsWith(QLatin1String("lost).\nContinue to export the copy from this PC?")));
    const MsgBoxRequest& reminder = seams.presenter.requests[1];
    EXPECT_TRUE(reminder.appBox);
    EXPECT_EQ(reminder.icon, MsgIcon::Information);
    EXPECT_EQ(reminder.countdownSeconds, 3);
    EXPECT_EQ(
        reminder.text, QStringLiteral("Don't forget to import the other copy by running one of the import functions."));
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("B1")));
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull());

    // Import, answer No: nothing changes either.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_TRUE(seams.presenter.requests[0].text.startsWith(
        QLatin1String("An updated database (family details) was found for importing, however")));
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    // Export, answer Yes: this PC's copy replaces the other one.
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ExportDatabase());
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("A1")));
    EXPECT_EQ(exported("LastExportFromPC"), Variant(QStringLiteral("pcA")));
}

TEST_F(TransferTest, FailedExportCopyPutsTheStampsBack)
{
    edit(QStringLiteral("A1"));
    QDir().mkpath(copyPath()); // a folder where the copy should go
    EXPECT_FALSE(ExportDatabase());
    EXPECT_TRUE(gobjDbConn != nullptr);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull());
    EXPECT_TRUE(GetDbParam(QStringLiteral("LastExportFromPC")).isNull());
    EXPECT_TRUE(QFileInfo(copyPath()).isDir());
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRaceRounds = 24;
#else
constexpr int kRaceRounds = 60;
#endif

// Two PCs, each a process of its own, export at the same instant (or one exports while the other
// imports), round after round. The look at a copy waiting in the transfer folder and the move into
// place are one step: never do both say "exported" with one copy silently lost; the PC that loses
// the race is asked, and an import takes either the whole copy or none.
TEST_F(TransferTest, TwoPcsExportingAndImportingAtOnceLoseNoCopyUnasked)
{
    enum Kind { BothExportYes, BothExportNo, ExportWhileImport };
    struct Outcome {
        bool done = false; // exported, or imported
        int asked = 0;
        QString mark; // the local mark afterwards
    };
    const QStringList pcs { QStringLiteral("pcA"), QStringLiteral("pcB") };
    const auto resultFile = [&](const QString& pc) { return tree.path(pc + QStringLiteral("/result.txt")); };
    int raced = 0, asked = 0;
    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE(round);
        const Kind kind = Kind(round % 3);
        QFile::remove(copyPath());
        seams.clock.advance(2000); // the exports of the last round lie seconds back
        // Each PC changed its database; in an import round pcB's change went out with its last export.
        for (const QString& pc : pcs) {
            switchTo(pc);
            edit(pc + QString::number(round));
            if (kind == ExportWhileImport && pc == QLatin1String("pcB"))
                SetDbParam(QStringLiteral("LastExport"), GetDbParam(QStringLiteral("LastDbUpdate")));
        }
        CloseDatabase();
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (const QString& pc : pcs) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                ::close(go[1]);
                usePc(pc);
                OpenDatabase();
                seams.presenter.answers = { kind == BothExportNo ? MsgAnswer::No : MsgAnswer::Yes };
                const bool importer = kind == ExportWhileImport && pc == QLatin1String("pcB");
                char c = 1;
                (void)!::write(ready[1], &c, 1);
                (void)!::read(go[0], &c, 1); // returns when the parent closes its end
                if (importer)
                    ::usleep(useconds_t(round / 3 % 8) * 4000); // now before, now during, now after the export
                const bool done = importer ? ImportDatabase() : ExportDatabase();
                int questions = 0;
                for (const MsgBoxRequest& r : seams.presenter.requests)
                    questions += r.icon == MsgIcon::Question ? 1 : 0;
                QString text = QStringLiteral("%1 %2 %3").arg(int(done)).arg(questions).arg(localMark());
                for (const MsgBoxRequest& r : seams.presenter.requests)
                    text += QStringLiteral("\n") + r.text;
                CloseDatabase();
                QFile out(resultFile(pc));
                const bool written = out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) > 0 && out.flush();
                ::_exit(written ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c[2];
        ASSERT_EQ(::read(ready[0], c, 1) + ::read(ready[0], c + 1, 1), 2);
        ::close(go[1]);
        ::close(ready[0]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        Outcome out[2];
        QString detail; // each PC's result and boxes, for a failure
        for (int p = 0; p < 2; ++p) {
            const QString result = QString::fromUtf8(TempTree::read(resultFile(pcs[p])));
            detail += pcs[p] + QStringLiteral(": ") + result + u'\n';
            const QStringList parts = result.section(u'\n', 0, 0).split(u' ');
            ASSERT_EQ(parts.size(), 3) << parts.join(u'|').toStdString();
            out[p] = { parts[0] == QLatin1String("1"), parts[1].toInt(), parts[2] };
        }
        SCOPED_TRACE(detail.toStdString());
        OpenDatabase();
        const QString waiting = QFileInfo::exists(copyPath()) ? exported("PrivacyText").displayText() : QString();
        const QString markA = QStringLiteral("pcA") + QString::number(round);
        const QString markB = QStringLiteral("pcB") + QString::number(round);
        // Nothing half-made or set aside is left beside the copy.
        EXPECT_EQ(QDir(xfr + QStringLiteral("/Database"))
                      .entryList(QDir::Files | QDir::Hidden)
                      .filter(QRegularExpression("^(?!QuorvantelmiskData.mdb$|\\.QuorvantelmiskData\\.mdb\\.took-)"))
                      .join(' ')
                      .toStdString(),
            "");
        if (kind == ExportWhileImport) {
            // pcA's copy waits, or pcB took it whole; pcB had nothing to be asked about.
            EXPECT_TRUE(out[0].done);
            EXPECT_EQ(out[0].asked + out[1].asked, 0);
            // The copy stays whether pcB took it or not.
            EXPECT_EQ(out[1].mark, out[1].done ? markA : markB);
            EXPECT_EQ(waiting, markA);
            raced += out[1].done ? 1 : 0;
            continue;
        }
        // One PC placed its copy first; the other was asked, exactly once.
        EXPECT_EQ(out[0].asked + out[1].asked, 1);
        const int loser = out[0].asked ? 0 : 1;
        const QString loserMark = loser == 0 ? markA : markB;
        const QString winnerMark = loser == 0 ? markB : markA;
        EXPECT_TRUE(out[1 - loser].done);
        EXPECT_EQ(out[loser].done, kind == BothExportYes);
        EXPECT_EQ(waiting, kind == BothExportYes ? loserMark : winnerMark);
        // A declined export keeps this PC's change unexported, so its own import would ask.
        if (kind == BothExportNo) {
            switchTo(pcs[loser]);
            EXPECT_FALSE(GetDbParam(QStringLiteral("LastExport")) == GetDbParam(QStringLiteral("LastDbUpdate")));
        }
        asked += 1;
    }
    std::printf(
        "[ info ] %d rounds: %d races both exporting, %d imports that took the copy\n", kRaceRounds, asked, raced);
}

} // namespace
