#include "database_transfer_fixture.h"
#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/local/store.h"

#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

class KillingSteps : public DatabaseExportSteps {
public:
    explicit KillingSteps(int at)
        : m_at(at)
    {
    }
    void reached(Step step) override
    {
        if (step == m_at)
            ::raise(SIGKILL);
    }

private:
    int m_at;
};

class KillingPresenter : public FakePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        if (request.icon == MsgIcon::Question)
            ::raise(SIGKILL);
        return FakePresenter::present(request);
    }
};

// Runs work in a child that the database step `at`, or a question, kills; it must end there.
void killedAt(int at, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillingSteps steps(at);
        KillingPresenter presenter;
        ScopedSeam<DatabaseExportSteps> stepsSeam(&steps);
        ScopedSeam<MessagePresenter> presenterSeam(&presenter);
        work();
        ::_exit(3); // not killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

// An import cut short leaves the copy it took under its own name. The next import puts it back;
// when a newer copy waits there, the one taken goes only when the same PC made both.
TEST_F(TransferTest, ACopyLeftTakenGoesOnlyWhenItsPcExportedANewerOne)
{
    const QString taken = xfr + QStringLiteral("/Database/.QuorvantelmiskData.mdb.taken-pcA");
    switchTo(QStringLiteral("pcB"));
    for (const char* newer : { "pcB", "pcC" }) {
        SCOPED_TRACE(newer);
        seams.presenter.requests.clear();
        edit(QStringLiteral("B1"));
        ASSERT_TRUE(ExportDatabase());
        ASSERT_TRUE(QFile::rename(copyPath(), taken));
        edit(QStringLiteral("B2"));
        ASSERT_TRUE(ExportDatabase());
        execOnFile(copyPath(), QStringLiteral("UPDATE _tblParams SET LastExportFromPC = '%1'").arg(newer));

        switchTo(QStringLiteral("pcA"));
        ASSERT_TRUE(ImportDatabase());
        EXPECT_EQ(localMark(), QStringLiteral("B2"));
        EXPECT_FALSE(QFileInfo::exists(taken));
        const QString kept = copyPath() + QStringLiteral(".kept-1");
        if (QLatin1String(newer) == QLatin1String("pcB")) {
            EXPECT_TRUE(seams.presenter.requests.empty());
            EXPECT_FALSE(QFileInfo::exists(kept));
        } else {
            // Another PC's: kept beside, and the user told where.
            ASSERT_EQ(seams.presenter.requests.size(), 1u);
            EXPECT_TRUE(seams.presenter.requests[0].text.endsWith(kept));
            ASSERT_TRUE(QFileInfo::exists(kept));
            EXPECT_EQ(readParamOf(kept, "PrivacyText"), QStringLiteral("B1"));
        }
        switchTo(QStringLiteral("pcB"));
    }
}

} // namespace

// A PC killed anywhere in its export counts as not exported, so its next export sends its families
// and no import replaces them unasked; what the kill left in the transfer folder is cleared.
TEST_F(FamilyTransferTest, AnExportKilledAtEachStepLosesNoFamilyAndLeavesNoHiddenCopy)
{
    constexpr int kAtQuestion = -1;
    for (const int at : { int(DatabaseExportSteps::Copied), int(DatabaseExportSteps::Stamped),
             int(DatabaseExportSteps::Placed), kAtQuestion }) {
        SCOPED_TRACE(at);
        CloseDatabase();
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            QFile::remove(dbPath());
            makeSchemaDatabase(dbPath());
        }
        QDir(xfr + QStringLiteral("/Database")).removeRecursively();
        seams.clock.advance(5000);
        if (at == kAtQuestion) {
            switchTo(QStringLiteral("pcB"));
            edit(QStringLiteral("B1"));
            ASSERT_TRUE(ExportDatabase());
        }
        switchTo(QStringLiteral("pcA"));
        addFamily(QStringLiteral("Kim"), QStringLiteral("Ray"));
        CloseDatabase();

        killedAt(at, [&] {
            usePc(QStringLiteral("pcA"));
            OpenDatabase();
            ExportDatabase();
        });
        if (HasFatalFailure())
            return;

        // A again: its families go out (replacing B's copy after the question); a copy placed
        // before the kill is A's export, its stamp finished from it.
        switchTo(QStringLiteral("pcA"));
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_EQ(ExportDatabase(), at != int(DatabaseExportSteps::Placed));
        EXPECT_EQ(hiddenLeft().toStdString(), "");
        EXPECT_EQ(GetDbParam(QStringLiteral("LastExport")), exported("LastExport"));

        // B takes them, adds a family and exports; A takes that without losing its own.
        switchTo(QStringLiteral("pcB"));
        EXPECT_TRUE(ImportDatabase());
        EXPECT_EQ(families(), QStringList { QStringLiteral("1 Kim Ray") });
        addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
        EXPECT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcA"));
        seams.presenter.requests.clear();
        EXPECT_TRUE(ImportDatabase());
        EXPECT_EQ(questions().join('\n').toStdString(), "");
        EXPECT_EQ(families(), (QStringList { QStringLiteral("1 Kim Ray"), QStringLiteral("2 Tom Hill") }));
        EXPECT_EQ(hiddenLeft().toStdString(), "");
        EXPECT_TRUE(QFileInfo::exists(copyPath())); // for a PC that starts to use the folder later
    }
}

// A PC killed anywhere in its import, its question included, takes the copy at its next import,
// asked nothing it would not have been asked, and nothing is left behind in either folder.
TEST_F(FamilyTransferTest, AnImportKilledAtEachStepIsDoneWholeByTheNext)
{
    constexpr int kAtQuestion = -1;
    for (const int at : { int(DatabaseExportSteps::Taken), int(DatabaseExportSteps::Written),
             int(DatabaseExportSteps::Replaced), kAtQuestion }) {
        SCOPED_TRACE(at);
        CloseDatabase();
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            QFile::remove(dbPath());
            LocalStore::closeAll();
            QFile::remove(GetAppDataDir() + u'/' + LocalStore::fileName());
            makeSchemaDatabase(dbPath());
        }
        QDir(xfr + QStringLiteral("/Database")).removeRecursively();
        seams.clock.advance(5000);
        switchTo(QStringLiteral("pcB"));
        addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcA"));
        if (at == kAtQuestion)
            edit(QStringLiteral("A changed")); // so the import asks first
        CloseDatabase();

        killedAt(at, [&] {
            usePc(QStringLiteral("pcA"));
            OpenDatabase();
            ImportDatabase();
        });
        if (HasFatalFailure())
            return;

        switchTo(QStringLiteral("pcA"));
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        // Killed after the replace, the copy it had taken is taken again: it is the one in force.
        EXPECT_TRUE(ImportDatabase());
        EXPECT_EQ(questions().size(), at == kAtQuestion ? 1u : 0u) << questions().join('\n').toStdString();
        EXPECT_FALSE(seams.presenter.texts().join('\n').contains(QLatin1String("could not")));
        EXPECT_EQ(families(), QStringList { QStringLiteral("1 Tom Hill") });
        EXPECT_EQ(hiddenLeft().toStdString(), "");
        EXPECT_TRUE(QFileInfo::exists(copyPath()));
        EXPECT_FALSE(ImportDatabase()); // taken
        QStringList data = QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden);
        data.removeAll(QStringLiteral("Quorvantelmisk.ini"));
        data.removeAll(QStringLiteral("QuorvantelmiskData.mdb"));
        data.removeAll(LocalStore::fileName());
        data.removeAll(QStringLiteral("_FamilyIDs.csv"));
        // A half-made database of the kill is the start-up clean's.
        data = data.filter(QRegularExpression(QStringLiteral("^(?!\\.QuorvantelmiskData\\.mdb\\.new-)")));
        EXPECT_EQ(data.join(u' ').toStdString(), "");
    }
}

// A copy another PC's kill left outside the copy's name is that PC's to settle, and an export
// that was cut short after taking another PC's copy aside puts it back.
TEST_F(FamilyTransferTest, LeftoversOfACutExportAreSettledByTheirOwnPcOnly)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    const QString dir = xfr + QStringLiteral("/Database/");
    // B's copy, held aside by a cut export of A; a half copy of C.
    ASSERT_TRUE(QFile::rename(copyPath(), dir + QStringLiteral(".QuorvantelmiskData.mdb.new-pcA-1-abcdef")));
    tree.write(QStringLiteral("xfr/Database/.QuorvantelmiskData.mdb.part-pcC-1-abcdef"));
    switchTo(QStringLiteral("pcA"));
    EXPECT_FALSE(ExportDatabase()); // nothing changed here
    EXPECT_EQ(exported("PrivacyText"), Variant(QStringLiteral("B1")));
    EXPECT_EQ(hiddenLeft().toStdString(), ".QuorvantelmiskData.mdb.part-pcC-1-abcdef");
}

// A kill while the database was written leaves its journal: a hot one SQLite rolls back at the
// next open, one it does not need (its header never written) goes then too; neither blocks the
// next import.
TEST_F(FamilyTransferTest, AJournalAKillLeftBesideTheDatabaseEndsAtTheNextOpen)
{
    addFamily(QStringLiteral("Kim"), QStringLiteral("Ray"));
    for (const bool hot : { false, true }) {
        SCOPED_TRACE(hot ? "hot journal" : "journal SQLite does not need");
        switchTo(QStringLiteral("pcB"));
        edit(QStringLiteral("B") + QString::number(hot));
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcA"));
        CloseDatabase();
        const QString journal = dbPath() + QStringLiteral("-journal");
        if (!hot) {
            QFile f(journal);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(512, '\0'));
        } else {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto db = Database::open(dbPath());
                db->exec(QStringLiteral("PRAGMA cache_size=1"));
                db->exec(QStringLiteral("BEGIN"));
                db->run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Lost'"));
                for (int i = 0; i < 300; ++i)
                    db->run(QStringLiteral("INSERT INTO tblFamilies (FirstName, \"Current\") VALUES (?, 0)"),
                        { Variant(QString(2000, u'x')) });
                ::raise(SIGKILL);
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
        }
        ASSERT_GT(QFileInfo(journal).size(), 0);
        OpenDatabase();
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(families(), QStringList { QStringLiteral("1 Kim Ray") });
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(ImportDatabase());
        EXPECT_FALSE(seams.presenter.texts().join('\n').contains(QLatin1String("journal")));
        EXPECT_EQ(localMark(), QStringLiteral("B") + QString::number(hot));
        addFamily(QStringLiteral("Kim"), QStringLiteral("Ray"));
    }
}

// What a kill left in the transfer folder under this PC's mark goes without a word; a copy kept
// beside the transfer copy is named at every exchange, with what to do, until it is taken.
TEST_F(FamilyTransferTest, LeftoversOfThisPcGoSilentlyAndAKeptCopyIsNamedUntilTaken)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("C1"));
    ASSERT_TRUE(ExportDatabase());
    const QString dir = xfr + QStringLiteral("/Database/");
    const QString kept = copyPath() + QStringLiteral(".kept-1");
    // A third PC's copy kept by an earlier clash; an empty name probe and a cut copy of A's.
    ASSERT_TRUE(QFile::rename(copyPath(), kept));
    execOnFile(kept, QStringLiteral("UPDATE _tblParams SET LastExportFromPC = 'pcC'"));
    tree.write(relative(dir + QStringLiteral(".QuorvantelmiskData.mdb.new-pcA-1-abcdef")), "");
    tree.write(relative(dir + QStringLiteral(".QuorvantelmiskData.mdb.new-pcA-2-abcdef")), "cut short");

    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A1"));
    seams.presenter.requests.clear();
    EXPECT_TRUE(ExportDatabase());
    ASSERT_EQ(seams.presenter.texts().size(), 1) << seams.presenter.texts().join('\n').toStdString();
    EXPECT_TRUE(seams.presenter.texts()[0].contains(kept));
    EXPECT_TRUE(seams.presenter.texts()[0].contains(QLatin1String("rename the kept copy")));
    EXPECT_EQ(hiddenLeft().toStdString(), "QuorvantelmiskData.mdb.kept-1");

    // B takes A's copy and is told of the kept one too; A's copy stays for the PCs that come later,
    // so the kept one waits until the user clears its name; A's next import takes it then.
    switchTo(QStringLiteral("pcB"));
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains(kept));
    switchTo(QStringLiteral("pcA"));
    seams.presenter.requests.clear();
    EXPECT_FALSE(ImportDatabase());
    EXPECT_TRUE(seams.presenter.texts().join('\n').contains(kept));
    ASSERT_TRUE(QFile::remove(copyPath()));
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("C1"));
    EXPECT_EQ(hiddenLeft().toStdString(), "");
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
}

// A copy of this PC's own kept beside by a clash goes as superseded only when the database here is that copy
// or a later one; kept while an older database is in its place, it is taken back as another PC's would be.
TEST_F(FamilyTransferTest, AnOwnKeptCopyGoesOnlyWhenTheDatabaseHereIsAsNew)
{
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    ASSERT_TRUE(ExportDatabase());
    const QString saved = tree.path(QStringLiteral("saved.mdb"));
    ASSERT_TRUE(QFile::copy(copyPath(), saved));
    const QString kept = copyPath() + QStringLiteral(".kept-1");
    ASSERT_TRUE(QFile::rename(copyPath(), kept));
    // An older database put in place by hand.
    CloseDatabase();
    ASSERT_TRUE(QFile::remove(dbPath()));
    makeSchemaDatabase(dbPath());
    OpenDatabase();

    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    // Once this PC exported again, a copy of its earlier export is superseded.
    edit(QStringLiteral("A2"));
    ASSERT_TRUE(ExportDatabase());
    ASSERT_TRUE(QFile::copy(saved, kept));
    seams.presenter.requests.clear();
    EXPECT_FALSE(ImportDatabase());
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(seams.presenter.texts().join('\n').toStdString(), "");
    EXPECT_EQ(hiddenLeft().toStdString(), "");
}
