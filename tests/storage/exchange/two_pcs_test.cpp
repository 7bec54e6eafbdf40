#include "exchange_fixture.h"
#include "foundation/path_helpers.h"
#include "storage/batch/file.h"
#include "storage/families/database.h"
#include "storage/exchange/batchfiles.h"
#include "storage/globals.h"

#include <QRegularExpression>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 40;
#else
constexpr int kRounds = 120;
#endif

// Answers the replay's question with Yes and keeps every other box that is not a plain report.
class TwoPcPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        if (request.icon == MsgIcon::Question && request.text.endsWith(QLatin1String("Process it now?")))
            return MsgAnswer::Yes;
        if (request.icon != MsgIcon::Information && request.kind != 3)
            faults << request.text;
        return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
    }
    QStringList faults;
};

// What one list has that the other has not, for a readable failure.
std::string difference(const QStringList& got, const QStringList& wanted)
{
    QStringList out;
    for (const QString& g : got)
        if (got.count(g) != wanted.count(g))
            out << QStringLiteral("got %1 x%2, wanted x%3").arg(g).arg(got.count(g)).arg(wanted.count(g));
    for (const QString& w : wanted)
        if (!got.contains(w))
            out << QStringLiteral("missing ") + w;
    out.removeDuplicates();
    return out.join('\n').toStdString();
}

class TwoPcsTest : public ExchangeTest {
protected:
    static QString photoName(const QString& pc, int round) { return QStringLiteral("%1_%2.jpg").arg(pc).arg(round); }
    static QString taggedName(const QString& pc, int round)
    {
        return QStringLiteral("%1_%2(#%3#).jpg").arg(pc).arg(round).arg(round % 5 + 1);
    }
    static QString familyOf(int round) { return QStringLiteral("Family %1").arg(round % 5); }

    // A save on this PC: the family copy, the tagged source name, and both commands in its batch file.
    void save(int round)
    {
        const QString photo = src(current, photoName(current, round));
        const QString copy = tgt(current, familyOf(round) + u'/' + photoName(current, round));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(photo, copy);
        BatchFileWriter w;
        if (w.open(gstrBatchfile, src(current), tgt(current))) {
            w.add(BatchCode::CS, { photo, copy });
            w.add(BatchCode::NS, { photo, taggedName(current, round) });
        }
        w.close();
        QFile::rename(photo, src(current, taggedName(current, round)));
    }
    // One PC's day in a child process: a save, a new family on pcA, then the export and the import
    // with its replay, round after round.
    [[noreturn]] void runPc(const QString& pc)
    {
        gblnShowErrorDetails = true;
        TwoPcPresenter presenter;
        ScopedSeam<MessagePresenter> usePresenter(&presenter);
        usePc(pc);
        current = pc;
        OpenDatabase();
        SetBatchfileName(false);
        host.onRefresh = [] { ProcessBatchfiles(); };
        for (int round = 0; round < kRounds; ++round) {
            seams.clock.current = seams.clock.current.addSecs(1);
            save(round);
            if (pc == QLatin1String("pcA")) {
                DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, \"Current\") VALUES (?, -1)"),
                    { Variant(QStringLiteral("Child %1").arg(round)) });
                SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seams.clock.current)));
            }
            ExportBatchfiles(host);
            ImportBatchfiles(host);
        }
        CloseDatabase();
        QFile out(tree.path(pc + QStringLiteral("/faults.txt")));
        out.open(QIODevice::WriteOnly);
        out.write(presenter.faults.join(QStringLiteral("\n----\n")).toUtf8());
        out.close();
        ::_exit(0);
    }
    QStringList families()
    {
        QStringList out;
        Statement st = DbConn().prepare(QStringLiteral("SELECT FirstName FROM tblFamilies ORDER BY FirstName"));
        while (st.next())
            out << st.value(0).displayText();
        return out;
    }
    // The commands of the other PC's files this PC replayed, from their processed copies: each
    // "CS <photo>" and "NS <photo>" with its result; a copy processed more than once is marked.
    QStringList replayed(const QString& pc, const QString& other)
    {
        QStringList out;
        const QDir done(tree.path(pc + QStringLiteral("/share/Quorvantelmisk/Batchfiles Done")));
        for (const QString& name : done.entryList({ QStringLiteral("*_Batchfile_*_") + other + ".log" }, QDir::Files)) {
            const QStringList lines
                = QString::fromUtf8(TempTree::read(done.filePath(name))).split(QStringLiteral("\r\n"));
            if (lines.value(2) != QLatin1String("Number of times processed: 1"))
                out << name + QStringLiteral(" processed again: ") + lines.value(2);
            for (qsizetype i = 3; i + 3 < lines.size(); ++i) {
                if (lines[i] == QLatin1String("CS") || lines[i] == QLatin1String("NS"))
                    out << lines[i] + ' ' + QFileInfo(QString(lines[i + 1]).replace('\\', '/')).fileName() + ' '
                            + lines[i + 3];
            }
        }
        out.sort();
        return out;
    }
};

// Two PCs export and import at the same time through one transfer folder: every batch file reaches
// the other PC whole and is replayed there exactly once, and both end with the same family folders,
// the same source names and the same families.
TEST_F(TwoPcsTest, ExportsAndImportsAtTheSameTimeLoseNothingAndReplayOnce)
{
    const QStringList pcs { QStringLiteral("pcA"), QStringLiteral("pcB") };
    for (const QString& pc : pcs)
        for (const QString& owner : pcs)
            for (int round = 0; round < kRounds; ++round)
                write(src(pc, photoName(owner, round)), photoName(owner, round).toUtf8());
    QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    // The families the photos are filed to, in a database both PCs shared before.
    for (const QString& pc : pcs) {
        switchTo(pc);
        for (int k = 0; k < 5; ++k)
            DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\") "
                                        "VALUES (?, 'Family', ?, -1)"),
                { Variant::int32(k + 1), Variant(QString::number(k)) });
        tree.write(pc + QStringLiteral("/share/Quorvantelmisk/_FamilyCommon.log"), "1,2,3,4,5\r\n");
    }
    CloseDatabase();

    std::vector<pid_t> children;
    for (const QString& pc : pcs) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            runPc(pc);
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const QString& pc : pcs)
        EXPECT_EQ(TempTree::read(tree.path(pc + QStringLiteral("/faults.txt"))).toStdString(), "") << pc.toStdString();

    // What was still on its way when the day ended.
    host.onRefresh = [] { ProcessBatchfiles(); };
    seams.clock.current = seams.clock.current.addSecs(kRounds + 10);
    for (const QString& pc : { QStringLiteral("pcA"), QStringLiteral("pcB"), QStringLiteral("pcA") }) {
        switchTo(pc);
        SetBatchfileName(false);
        seams.clock.current = seams.clock.current.addSecs(1);
        ImportBatchfiles(host);
        ExportBatchfiles(host);
    }
    switchTo(QStringLiteral("pcB"));
    ImportBatchfiles(host);
    // A replay takes a limited number of files at a time: Refresh again until none waits.
    for (const QString& pc : pcs) {
        switchTo(pc);
        for (int again = 0; again < 5; ++again)
            ProcessBatchfiles();
    }

    QStringList photos, tagged, expectedReplayed[2];
    for (int round = 0; round < kRounds; ++round)
        for (int p = 0; p < 2; ++p) {
            photos << familyOf(round) + u'/' + photoName(pcs[p], round) + u'=' + photoName(pcs[p], round);
            tagged << taggedName(pcs[p], round) + u'=' + photoName(pcs[p], round);
            expectedReplayed[1 - p] << "CS " + photoName(pcs[p], round) + " Results: ok"
                                    << "NS " + photoName(pcs[p], round) + " Results: ok";
        }
    photos.sort();
    tagged.sort();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(pcs[p].toStdString());
        expectedReplayed[p].sort();
        EXPECT_EQ(difference(files(tgt(pcs[p])), photos), "");
        // The family ID file follows the database on each PC.
        EXPECT_EQ(difference(files(src(pcs[p])).filter(QRegularExpression("^(?!_FamilyIDs.csv=)")), tagged), "");
        EXPECT_EQ(difference(replayed(pcs[p], pcs[1 - p]), expectedReplayed[p]), "");
        EXPECT_EQ(QDir(tree.path(pcs[p] + "/share/Quorvantelmisk"))
                      .entryList({ "_Batchfile_*_" + pcs[1 - p] + ".log" }, QDir::Files)
                      .join(' ')
                      .toStdString(),
            "");
    }
    EXPECT_EQ(
        QDir(xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "");
    // Nothing half-made or taken aside is left beside the database copy.
    EXPECT_EQ(QDir(xfr + QStringLiteral("/Database"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QRegularExpression("^(?!QuorvantelmiskData.mdb$|\\.QuorvantelmiskData\\.mdb\\.took-)"))
                  .join(' ')
                  .toStdString(),
        "");
    QStringList added;
    for (int round = 0; round < kRounds; ++round)
        added << QStringLiteral("Child %1").arg(round);
    for (int k = 0; k < 5; ++k)
        added << QStringLiteral("Family");
    added.sort();
    switchTo(QStringLiteral("pcA"));
    EXPECT_EQ(difference(families(), added), "");
    switchTo(QStringLiteral("pcB"));
    EXPECT_EQ(difference(families(), added), "");
    EXPECT_TRUE(seams.presenter.texts().filter(QRegularExpression("could not|cannot|failed")).isEmpty())
        << seams.presenter.texts().join('\n').toStdString();
}

} // namespace
