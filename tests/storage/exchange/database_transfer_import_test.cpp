#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/changes.h"
#include "storage/families/database_incoming.h"
#include "storage/families/identity.h"
#include "storage/families/rename_log.h"
#include "storage/local/store.h"
#include "storage/replay/family.h"
#include "storage/replay/replay.h"
#include "storage_fixture.h"

#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Two PCs with their own data folders and one transfer folder.
class TransferTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        xfr = tree.mkdir(QStringLiteral("xfr"));
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\n").arg(QLatin1String(pc), xfr));
        }
        OpenDatabase(); // pcA
    }
    void switchTo(const QString& pc)
    {
        CloseDatabase();
        usePc(pc);
        OpenDatabase();
    }
    // A change on the current PC, marked so the copies can be told apart.
    void edit(const QString& mark)
    {
        seams.clock.advance(250);
        SetDbParam(QStringLiteral("PrivacyText"), mark);
    }
    QString copyPath() const { return xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb"); }
    Variant exported(const char* column) { return GetExportedDbParam(QLatin1String(column)); }
    QString localMark() { return GetPrivacyText(); }
    static QString readParamOf(const QString& path, const char* column)
    {
        IncomingDatabase rows;
        if (!readIncomingDatabase(path, &rows).isEmpty())
            return QStringLiteral("unreadable");
        return incomingParam(rows, QLatin1String(column)).displayText();
    }
    QStringList texts() const { return seams.presenter.texts(); }

    QString xfr;
};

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

TEST_F(TransferTest, ImportTakesAnotherPcsCopy)
{
    EXPECT_FALSE(ImportDatabase()); // no copy
    edit(QStringLiteral("A1"));
    ASSERT_TRUE(ExportDatabase());
    EXPECT_FALSE(ImportDatabase()); // our own copy
    EXPECT_TRUE(QFileInfo::exists(copyPath()));

    switchTo(QStringLiteral("pcB"));
    // Unchanged on pcB: taken without a question; the copy stays for the PCs that start to use the
    // folder later, marked taken by pcB, and is not taken again.
    ASSERT_TRUE(ImportDatabase());
    EXPECT_TRUE(seams.presenter.requests.empty());
    EXPECT_TRUE(gobjDbConn != nullptr);
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    EXPECT_EQ(GetDbParam(QStringLiteral("LastExportFromPC")), Variant(QStringLiteral("pcA")));
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
    EXPECT_FALSE(ImportDatabase());
    EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden),
        (QStringList {
            QStringLiteral("Quorvantelmisk.ini"), QStringLiteral("QuorvantelmiskData.mdb"), LocalStore::fileName() }));
    // An imported database is not sent back unless it changes.
    EXPECT_FALSE(ExportDatabase());

    // Changed on pcA again and on pcB: pcB is asked and Yes takes pcA's copy.
    switchTo(QStringLiteral("pcA"));
    edit(QStringLiteral("A2"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(localMark(), QStringLiteral("A2"));
}

// A database put in place of this PC's by hand (another PC's, a backup) after this PC exported:
// its own copy waiting in the transfer folder is newer than anything that database made or took, and
// is taken as another PC's would be (asked when the database here changed; Yes here).
TEST_F(TransferTest, ImportTakesItsOwnCopyOnlyWhereTheDatabaseHereNeitherMadeNorTookIt)
{
    struct Case {
        const char* name;
        bool copiedByHand; // pcB's database put in the place of pcA's after pcA's export
        bool changedOnB; // pcB changed it after pcA's export
        bool changedHere; // a change on pcA after the copy or the export
        bool taken;
    };
    const Case cases[] = {
        { "nothing since the export", false, false, false, false },
        { "changed here since the export", false, false, true, false },
        { "an older database copied in by hand", true, false, false, true },
        { "an older database copied in by hand and changed then", true, false, true, true },
        { "a newer database copied in by hand", true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseDatabase();
        TearDown();
        for (const char* dir : { "pcA", "pcB", "xfr" })
            QDir(tree.path(QLatin1String(dir))).removeRecursively();
        SetUp();
        switchTo(QStringLiteral("pcB"));
        edit(QStringLiteral("B0"));
        switchTo(QStringLiteral("pcA"));
        edit(QStringLiteral("A1"));
        ASSERT_TRUE(ExportDatabase());
        if (c.changedOnB) {
            switchTo(QStringLiteral("pcB"));
            edit(QStringLiteral("B1"));
            switchTo(QStringLiteral("pcA"));
        }
        if (c.copiedByHand) {
            CloseDatabase();
            const QString fromB
                = tree.path(QStringLiteral("pcB")) + dbPath().mid(tree.path(QStringLiteral("pcA")).size());
            ASSERT_TRUE(QFile::remove(dbPath()));
            ASSERT_TRUE(QFile::copy(fromB, dbPath())) << fromB.toStdString();
            OpenDatabase();
        }
        if (c.changedHere)
            edit(QStringLiteral("A2"));
        const QString before = localMark();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_EQ(ImportDatabase(), c.taken);
        EXPECT_EQ(localMark(), c.taken ? QStringLiteral("A1") : before);
        if (c.copiedByHand) {
            // Nor is the copy replaced by such a database unasked: No leaves it for the import.
            CloseDatabase();
            const QString fromB
                = tree.path(QStringLiteral("pcB")) + dbPath().mid(tree.path(QStringLiteral("pcA")).size());
            ASSERT_TRUE(QFile::remove(dbPath()));
            ASSERT_TRUE(QFile::copy(fromB, dbPath()));
            OpenDatabase();
            seams.presenter.requests.clear();
            seams.presenter.answers = { MsgAnswer::No };
            edit(QStringLiteral("A3"));
            EXPECT_FALSE(ExportDatabase());
            ASSERT_FALSE(seams.presenter.requests.empty());
            EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String("that this PC exported was found")));
            EXPECT_EQ(readParamOf(copyPath(), "PrivacyText"), QStringLiteral("A1"));
            continue;
        }
        // Taken once: the database here holds the copy now.
        EXPECT_FALSE(ImportDatabase());
        EXPECT_TRUE(QFileInfo::exists(copyPath()));
    }
}

// The same for another PC's copy taken here before: an older database put back by hand takes it again.
TEST_F(TransferTest, ACopyTakenBeforeIsTakenAgainByAnOlderDatabasePutBackByHand)
{
    edit(QStringLiteral("A1"));
    CloseDatabase();
    const QString backup = tree.path(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    OpenDatabase();
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    seams.presenter.answers = { MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    EXPECT_FALSE(ImportDatabase());
    CloseDatabase();
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(backup, dbPath()));
    OpenDatabase();
    EXPECT_EQ(localMark(), QStringLiteral("A1"));
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("B1"));
    EXPECT_FALSE(ImportDatabase());
}

TEST_F(TransferTest, ImportRewritesTheFamilyIdList)
{
    DbConn().exec(
        "INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES ('Ann', 'Lee', -1), ('Bob', NULL, 0)");
    edit(QStringLiteral("A1"));
    ASSERT_TRUE(ExportDatabase());

    switchTo(QStringLiteral("pcB"));
    const QString src = tree.mkdir(QStringLiteral("photosB"));
    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcB\r\nBatchXfrDir=%1\r\nSrcDir=%2\r\n").arg(xfr, src));
    const QString list = tree.write(QStringLiteral("photosB/_FamilyIDs.csv"), {}); // as a new PC has it
    ASSERT_TRUE(ImportDatabase());
    const QStringList lines = QString::fromUtf8(TempTree::read(list)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("Ann")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("Bob")));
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

TEST_F(TransferTest, DamagedOrHostileIncomingCopyChangesNothing)
{
    enum Spoil { Sql, Garbage, Fifo, Sparse };
    struct Case {
        const char* name;
        Spoil spoil;
        const char* sql; // run on a good export
        const char* reasonPart;
    } cases[] = {
        { "not a database", Garbage, nullptr, "not a database" },
        { "trigger", Sql, "CREATE TRIGGER t AFTER INSERT ON tblFamilies BEGIN DELETE FROM _tblParams; END;",
            "triggers" },
        { "view", Sql, "CREATE VIEW v AS SELECT * FROM tblFamilies;", "views" },
        { "recursive view as the parameter row", Sql,
            "DROP TABLE _tblParams; CREATE VIEW _tblParams AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
            "SELECT n + 1 FROM r) SELECT n AS DBversion, 'pcB' AS LastExportFromPC FROM r;",
            "views" },
        { "index", Sql, "CREATE UNIQUE INDEX i ON tblFamilies (LastName);", "indexes" },
        { "missing column", Sql, "ALTER TABLE tblFamilies DROP COLUMN Parent;", "tblFamilies" },
        { "extra column", Sql, "ALTER TABLE _tblParams ADD COLUMN Extra TEXT;", "_tblParams" },
        { "generated column", Sql,
            "ALTER TABLE _tblParams DROP COLUMN PrivacyText; "
            "ALTER TABLE _tblParams ADD COLUMN PrivacyText TEXT GENERATED ALWAYS AS ('x') VIRTUAL;",
            "generated" },
        { "extra table", Sql, "CREATE TABLE more (x);", "tables" },
        { "no parameter row", Sql, "DELETE FROM _tblParams;", "parameter row is missing" },
        { "two parameter rows", Sql, "INSERT INTO _tblParams (DBversion) VALUES (2);", "2 parameter rows" },
        { "parameter of the wrong type", Sql, "UPDATE _tblParams SET DBversion = 'one';", "DBversion" },
        { "family of the wrong type", Sql, "INSERT INTO tblFamilies (FirstName, \"Current\") VALUES ('Ann', 'yes');",
            "family 1" },
        { "long text", Sql, "UPDATE _tblParams SET PrivacyText = printf('%.*c', 100000, 'x');", "PrivacyText" },
        { "huge text", Sql, "UPDATE _tblParams SET PrivacyText = printf('%.*c', 3000000, 'x');", "too big" },
        { "named pipe", Fifo, nullptr, "not a regular file" },
        { "sparse 3 GB file", Sparse, nullptr, "larger than 64 MB" },
    };
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        // A good copy from pcB, then spoiled.
        QFile::remove(copyPath());
        SetDbParam(QStringLiteral("LastExport"), Variant::null());
        ASSERT_TRUE(ExportDatabase());
        execOnFile(copyPath(), QStringLiteral("UPDATE _tblParams SET LastExportFromPC = 'pcB'"));
        QByteArray incoming;
        if (c.spoil == Sql) {
            execOnFile(copyPath(), QLatin1String(c.sql));
            incoming = TempTree::read(copyPath());
        } else if (c.spoil == Garbage) {
            QFile f(copyPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, '\x5a'));
            f.close();
            incoming = TempTree::read(copyPath());
        } else if (c.spoil == Fifo) {
            QFile::remove(copyPath());
            ASSERT_EQ(::mkfifo(QFile::encodeName(copyPath()).constData(), 0600), 0);
        } else {
            QFile f(copyPath());
            ASSERT_TRUE(f.resize(3LL * 1024 * 1024 * 1024));
        }

        switchTo(QStringLiteral("pcA"));
        const QByteArray before = TempTree::read(dbPath());
        EXPECT_FALSE(ImportDatabase());
        EXPECT_TRUE(gobjDbConn != nullptr);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        EXPECT_TRUE(seams.presenter.requests[0].text.contains(QLatin1String(c.reasonPart)))
            << seams.presenter.requests[0].text.toStdString();
        EXPECT_EQ(TempTree::read(dbPath()), before);
        if (c.spoil == Sql || c.spoil == Garbage) {
            EXPECT_EQ(TempTree::read(copyPath()), incoming);
        }
        EXPECT_TRUE(QFileInfo::exists(copyPath()));
        // ini, database and the local store
        EXPECT_EQ(QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        EXPECT_EQ(localMark(), QString());
        EXPECT_TRUE(seams.recycleBin.trashed.isEmpty());
        switchTo(QStringLiteral("pcB"));
    }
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

// The incoming rows go into a database of our own schema: what the other file declared beyond
// them (a CHECK constraint, other column types) is gone, and the replaced database is in the Trash.
TEST_F(TransferTest, ImportBuildsAFreshDatabaseFromTheRows)
{
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B1"));
    ASSERT_TRUE(ExportDatabase());
    execOnFile(copyPath(),
        QStringLiteral("CREATE TABLE f2 (FamilyID INTEGER PRIMARY KEY AUTOINCREMENT, FirstName TEXT "
                       "CHECK (length(FirstName) < 5), LastName TEXT, Parent TEXT, \"Current\" INTEGER, "
                       "NoUploadToWeb INTEGER, NoCopyToCd INTEGER, FamDaysMam INTEGER, FamDaysMpm INTEGER, "
                       "FamDaysTam INTEGER, FamDaysTpm INTEGER, FamDaysWam INTEGER, FamDaysWpm INTEGER, "
                       "FamDaysTHam INTEGER, FamDaysTHpm INTEGER, FamDaysFam INTEGER, FamDaysFpm INTEGER, "
                       "FamDaysOverride INTEGER, StartDate TEXT, EndDate TEXT);"
                       "DROP TABLE tblFamilies; ALTER TABLE f2 RENAME TO tblFamilies;"
                       "INSERT INTO tblFamilies VALUES (7, 'Ann', 'Lee', NULL, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                       "0, 0, '2024-09-02 00:00:00.000', NULL);"
                       "UPDATE sqlite_sequence SET seq = 41 WHERE name = 'tblFamilies';"));
    switchTo(QStringLiteral("pcA"));
    const QString oldLocal = TempTree::read(dbPath());
    seams.recycleBin.binFolder = tree.path(QStringLiteral("bin"));
    ASSERT_TRUE(ImportDatabase());
    EXPECT_EQ(localMark(), QStringLiteral("B1"));
    ASSERT_EQ(seams.recycleBin.trashed, QStringList { dbPath() });
    EXPECT_EQ(TempTree::read(tree.path(QStringLiteral("bin/1_QuorvantelmiskData.mdb"))), oldLocal);

    Statement row = DbConn().prepare(QStringLiteral("SELECT FirstName, \"Current\", StartDate FROM tblFamilies"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0), Variant(QStringLiteral("Ann")));
    EXPECT_EQ(row.value(1), Variant::boolean(true));
    EXPECT_TRUE(row.value(2).isDate());
    EXPECT_FALSE(row.next());
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName) VALUES ('Bartholomew')"));
    EXPECT_EQ(DbConn().lastInsertId(), 42);
    Statement schema = DbConn().prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%CHECK%'"));
    ASSERT_TRUE(schema.next());
    EXPECT_EQ(schema.value(0), Variant::int32(0));
}

} // namespace

namespace {

// Two PCs that keep families and photos: each has a Source Dir of its own.
class FamilyTransferTest : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        CloseDatabase();
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            const QString src = tree.mkdir(QLatin1String(pc) + QStringLiteral("/photos"));
            const QString tgt = tree.mkdir(QLatin1String(pc) + QStringLiteral("/families"));
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\nSrcDir=%3\r\nTgtDir=%4\r\n")
                              .arg(QLatin1String(pc), xfr, src, tgt));
        }
        OpenDatabase(); // pcA
    }
    void addFamily(const QString& first, const QString& last)
    {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES (?, ?, -1)"),
            { Variant(first), Variant(last) });
        edit(first);
    }
    QStringList families() { return familiesById(); }
    // A photo filed to a family on the current PC: tagged in its Source Dir, copied to its folder.
    void file(const QString& photo, int id, const QString& family)
    {
        const QString pc = QFileInfo(QFileInfo(GetAppDataDir()).path()).path();
        tree.write(QDir(tree.path()).relativeFilePath(pc) + QStringLiteral("/photos/") + photo
            + QStringLiteral("(#%1#).JPG").arg(id));
        tree.write(QDir(tree.path()).relativeFilePath(pc) + QStringLiteral("/families/") + family
            + QStringLiteral("/src/") + photo + QStringLiteral(".JPG"));
    }
    // What an export or import left beside the transfer copy.
    QString hiddenLeft() const
    {
        return QDir(xfr + QStringLiteral("/Database"))
            .entryList(QDir::Files | QDir::Hidden | QDir::System)
            .filter(QRegularExpression("^(?!QuorvantelmiskData.mdb$|\\.QuorvantelmiskData\\.mdb\\.took-)"))
            .join(u' ');
    }
    QStringList questions() const
    {
        QStringList out;
        for (const MsgBoxRequest& r : seams.presenter.requests)
            if (r.icon == MsgIcon::Question)
                out << r.text;
        return out;
    }
};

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

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            usePc(QStringLiteral("pcA"));
            OpenDatabase();
            KillingSteps steps(at);
            KillingPresenter presenter;
            ScopedSeam<DatabaseExportSteps> stepsSeam(&steps);
            ScopedSeam<MessagePresenter> presenterSeam(&presenter);
            ExportDatabase();
            ::_exit(3); // not killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;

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

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            usePc(QStringLiteral("pcA"));
            OpenDatabase();
            KillingSteps steps(at);
            KillingPresenter presenter;
            ScopedSeam<DatabaseExportSteps> stepsSeam(&steps);
            ScopedSeam<MessagePresenter> presenterSeam(&presenter);
            ImportDatabase();
            ::_exit(3); // not killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;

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

// The questions count the tagged photos of the whole source list, subfolders included, and for an
// ID that names another child here they name that child and count its photos.
TEST_F(FamilyTransferTest, PhotoCountsCoverSubfoldersAndNameTheChildAnIdGivesHere)
{
    addFamily(QStringLiteral("Oscar"), QStringLiteral("Wild"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    {
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("SrcDirInclSubs=1\r\n");
    }
    addFamily(QStringLiteral("Lily"), QStringLiteral("Park"));
    file(QStringLiteral("IMG_0001"), 1, QStringLiteral("Lily Park"));
    tree.write(QStringLiteral("pcB/photos/day2/IMG_0002(#1#).JPG"));
    tree.write(QStringLiteral("pcB/photos/day2/IMG_0003(#2#).JPG"));

    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(
        QLatin1String("\n   Lily Park (2 photos filed here): goes, and its ID 1 will name Oscar Wild instead")))
        << questions()[0].toStdString();

    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(
        QLatin1String("\n   Oscar Wild (its ID 1 names Lily Park here, 2 photos carry it): goes")))
        << questions()[0].toStdString();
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

// Two PCs each add a family, and the database gives both the same ID: every question names the
// family that goes, the child its ID will name, and the photos filed to it here; No is the default.
TEST_F(FamilyTransferTest, TwoNewFamiliesWithOneIdAreNamedWithTheirPhotos)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Tom Hill"));

    // B's export would replace A's copy: Zoe King goes from it.
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ExportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(QLatin1String(
        "These families of the other PC's copy will go or change their name:\n   Zoe King (its ID 1 names Tom Hill "
        "here, 1 photo carries it): goes, and its ID 1 will name Tom Hill instead, another child")))
        << questions()[0].toStdString();
    EXPECT_TRUE(questions()[0].endsWith(QLatin1String("\nContinue to export the copy from this PC?")));
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::No);

    // B's import would replace Tom Hill, whose photo is filed here.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::No };
    EXPECT_FALSE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    const QString q = questions()[0];
    EXPECT_TRUE(q.contains(QLatin1String("These families on this PC will go or change their name:\n   Tom Hill (1 "
                                         "photo filed here): goes, and its ID 1 will name Zoe King instead")))
        << q.toStdString();
    EXPECT_TRUE(q.contains(QLatin1String("will name another child come back to the list")));
    EXPECT_EQ(seams.presenter.requests[0].defaultAnswer, MsgAnswer::No);
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Tom Hill") });

    // Even with nothing changed here since its export, B is asked.
    SetDbParam(QStringLiteral("LastExport"), GetDbParam(QStringLiteral("LastDbUpdate")));
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].startsWith(QLatin1String("An updated database (family details) from another PC was "
                                                        "found for importing. Do you want to import it?\n\n")));
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoe King") });
    // The folder of the family that went is named by no family now.
    EXPECT_EQ(importedDatabaseNote(),
        QStringLiteral("No family names these family folders any more: Tom Hill (they stay as they are until the "
                       "family's delete comes in another PC's batch file; if no PC deleted the family, move or delete "
                       "them yourself)\nPhotos filed to a family whose ID "
                       "now names another child are back in the list, to be filed again: IMG_0017.JPG"));
}

// The same, the two new families of one name: still two children, and the import asks, even with nothing
// changed here since the export; Yes brings the photo back to the list and takes its copy out of the
// folder, which is the other child's now.
TEST_F(FamilyTransferTest, TwoNewFamiliesOfOneNameWithOneIdAreTwoChildren)
{
    // Each PC's Families window gives its new family an identity of its own.
    const auto addKid = [&](const char* identity) {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\", FamilyUID) VALUES "
                                    "('Kid', 'Lane', -1, ?)"),
            { Variant(QLatin1String(identity)) });
        edit(QStringLiteral("Kid"));
    };
    addKid("6f1c2a4e-0000-4000-8000-00000000000a");
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Kid Lane"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    addKid("6f1c2a4e-0000-4000-8000-00000000000b");
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Kid Lane"));
    SetDbParam(QStringLiteral("LastExport"), GetDbParam(QStringLiteral("LastDbUpdate")));
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    ASSERT_EQ(questions().size(), 1);
    EXPECT_TRUE(questions()[0].contains(QLatin1String("\n   Kid Lane (1 photo filed here): goes, and its ID 1 will "
                                                      "name Kid Lane instead, another child")))
        << questions()[0].toStdString();
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("back in the list, to be filed again: IMG_0017.JPG")))
        << importedDatabaseNote().toStdString();
    // Its copy leaves the folder, the other child's now; the photo stays, to be filed again.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("pcB/families/Kid Lane/src/IMG_0017.JPG"))));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcB/photos/IMG_0017.JPG"))));
    EXPECT_TRUE(importedDatabaseNote().endsWith(QLatin1String("another child's now: Kid Lane/src/IMG_0017.JPG")))
        << importedDatabaseNote().toStdString();
}

// A family this PC deleted comes back with no database another PC exported before it took the delete;
// the import says so, and the database taken goes out again with the next export, readable (its last
// family number an integer although its highest family went).
TEST_F(FamilyTransferTest, AFamilyDeletedHereStaysDeleted)
{
    switchTo(QStringLiteral("pcB"));
    addFamily(QStringLiteral("Ann"), QStringLiteral("Lee"));
    addFamily(QStringLiteral("Dan"), QStringLiteral("Dale"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    noteDeletedFamily(GetAppDataDir(),
        { 2, legacyFamilyIdentity(2, QStringLiteral("Dan"), QStringLiteral("Dale")), QStringLiteral("Dan Dale") });
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
    EXPECT_TRUE(importedDatabaseNote().contains(QLatin1String("stay deleted"))
        && importedDatabaseNote().contains(QLatin1String("Dan Dale")))
        << importedDatabaseNote().toStdString();
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Ann Lee") });
}

// A family added on one PC and renamed on the other after it took the first one's copy is one child
// renamed: both copies give its ID the identity it was made with.
TEST_F(FamilyTransferTest, AFamilyRenamedByThePcThatTookItsCopyIsOneChild)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Zoey'"));
    edit(QStringLiteral("B renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(questions().join('\n').toStdString(), "");
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoey King") });
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/photos/IMG_0016(#1#).JPG"))));
}

// Both PCs upgraded from the previous version, whose databases had no identities: each made one
// from the family's ID and its name there. A family renamed on B before the upgrade, its rename
// waiting in B's batch file of that version, is one child on A: the rename is applied, unasked.
TEST_F(FamilyTransferTest, AFamilyRenamedBeforeTheUpgradeWithItsRenameWaitingIsOneChild)
{
    const auto setLegacy = [] {
        Statement st = DbConn().prepare(QStringLiteral("SELECT FamilyID, FirstName, LastName FROM tblFamilies"));
        ASSERT_TRUE(st.next());
        const int32_t id = int32_t(st.value(0).toDouble());
        const QString identity = legacyFamilyIdentity(id, st.value(1).displayText(), st.value(2).displayText());
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET FamilyUID = ?1"), { Variant(identity) });
    };
    addFamily(QStringLiteral("Ben"), QStringLiteral("Brown"));
    setLegacy();
    file(QStringLiteral("DSC_0105"), 1, QStringLiteral("Ben Brown"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Benny'"));
    setLegacy(); // as B's upgrade made it from the name there
    edit(QStringLiteral("B renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    tree.write(QDir(tree.path()).relativeFilePath(GetAppDataDir()) + QStringLiteral("/_Batchfile_260110090000_pcB.log"),
        "C:\\src\r\nC:\\tgt\r\nNumber of times processed: 0\r\nNTD\r\nBen Brown\r\nBenny Brown\r\n");
    seams.presenter.requests.clear();
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(questions().join('\n').toStdString(), "");
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Benny Brown") });
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/photos/DSC_0105(#1#).JPG"))));
    // The replay of B's file renames the folder, as the rename asks.
    seams.presenter.requests.clear();
    seams.presenter.answers = { MsgAnswer::Yes };
    EXPECT_TRUE(ProcessBatchfiles());
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("pcA/families/Benny Brown/src/DSC_0105.JPG"))));
    EXPECT_EQ(seams.presenter.requests.size(), 1u) << seams.presenter.texts().join('\n').toStdString();
}

// A family renamed elsewhere, with nothing changed here, comes in without a question; when one is
// asked, a long list is cut short.
TEST_F(FamilyTransferTest, RenamesAloneAreNotAskedAndLongListsAreCapped)
{
    for (int i = 0; i < 12; ++i)
        addFamily(QStringLiteral("Kid%1").arg(i), QStringLiteral("Lee"));
    file(QStringLiteral("IMG_0001"), 1, QStringLiteral("Kid0 Lee"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    for (const char* last : { "Leigh", "Lea" }) {
        switchTo(QStringLiteral("pcA"));
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET LastName = ?"), { Variant(QLatin1String(last)) });
        edit(QLatin1String(last));
        ASSERT_TRUE(ExportDatabase());
        switchTo(QStringLiteral("pcB"));
        file(QStringLiteral("IMG_0002"), 1, QStringLiteral("Kid0 Lee"));
        if (QLatin1String(last) == QLatin1String("Lea"))
            edit(QStringLiteral("changed on B"));
        seams.presenter.requests.clear();
        seams.presenter.answers = { MsgAnswer::Yes };
        EXPECT_TRUE(ImportDatabase());
        if (QLatin1String(last) == QLatin1String("Leigh"))
            EXPECT_EQ(questions().join('\n').toStdString(), "");
    }
    // The first came in unasked; the second was asked because B had changed its own.
    ASSERT_EQ(questions().size(), 1);
    const QString q = questions()[0];
    EXPECT_TRUE(q.contains(QLatin1String("\n   Kid0 Leigh (1 photo filed here): becomes Kid0 Lea"))) << q.toStdString();
    EXPECT_TRUE(q.endsWith(QLatin1String("becomes Kid9 Lea\n   and 2 more"))) << q.toStdString();
    EXPECT_FALSE(q.contains(QLatin1String("another child")));
}

// With the target folder away (a share not connected) a database that changes families waits in the transfer
// folder: their folders could not follow it.
TEST_F(FamilyTransferTest, ADatabaseThatChangesFamiliesWaitsForTheTargetFolder)
{
    addFamily(QStringLiteral("Zoe"), QStringLiteral("King"));
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    ASSERT_TRUE(ImportDatabase());
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    switchTo(QStringLiteral("pcA"));
    DbConn().run(QStringLiteral("UPDATE tblFamilies SET FirstName = 'Zoey'"));
    edit(QStringLiteral("A renamed"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcB"));
    const QString tgt = tree.path(QStringLiteral("pcB/families"));
    ASSERT_TRUE(QDir().rename(tgt, tgt + QStringLiteral(".away")));
    seams.presenter.requests.clear();
    EXPECT_FALSE(ImportDatabase());
    EXPECT_TRUE(texts().join(u'\n').contains(QLatin1String("was not imported"))) << texts().join(u'\n').toStdString();
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoe King") });
    EXPECT_TRUE(QFileInfo::exists(copyPath()));
    ASSERT_TRUE(QDir().rename(tgt + QStringLiteral(".away"), tgt));
    EXPECT_TRUE(ImportDatabase());
    EXPECT_EQ(families(), QStringList { QStringLiteral("1 Zoey King") });
    EXPECT_TRUE(QFileInfo::exists(tgt + QStringLiteral("/Zoey King/src/IMG_0016.JPG")));
}

// An import cut short after it took the database, before its closing box was shown: the next start says what
// it did; once the box was shown, nothing.
class ImportBoxTest : public FamilyTransferTest, public ::testing::WithParamInterface<bool> { };

TEST_P(ImportBoxTest, AnImportCutShortBeforeItsBoxSaysAtTheNextStartWhatItDid)
{
    const bool shown = GetParam();
    switchTo(QStringLiteral("pcB"));
    edit(QStringLiteral("B without families"));
    ASSERT_TRUE(ExportDatabase());
    switchTo(QStringLiteral("pcA"));
    addFamily(QStringLiteral("Tom"), QStringLiteral("Hill"));
    file(QStringLiteral("IMG_0017"), 1, QStringLiteral("Tom Hill"));
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes };
    ASSERT_TRUE(ImportDatabase());
    ASSERT_TRUE(
        importedDatabaseNote().startsWith(QLatin1String("No family names these family folders any more: Tom Hill")));
    if (shown)
        importedDatabaseNoteShown();
    seams.presenter.requests.clear();
    FollowReplacedDatabase(); // the next start
    const QString box = texts().join(u'\n');
    EXPECT_EQ(
        box.contains(QLatin1String(
            "cut short before it could say what it did:\n\nNo family names these family folders any more: Tom Hill")),
        !shown)
        << box.toStdString();
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ShownOrNot, ImportBoxTest, ::testing::Bool());

// A database copied over this PC's by hand with the program closed (as the laptop trip does), or one an
// import put in place before it was cut short: at the next start the family folders follow it as an
// import's do, and a box says what was done and what is left.
struct CopiedByHand {
    const char* what;
    const char* families; // the copy's rows: "ID First Last identity-letter", by ';'
    bool deleteKept; // a replay here kept the other PC's delete of Tom Hill's folder
    bool heldNoted; // this PC noted its families before (not so at the first start of this build)
    bool deletedHere; // Tom Hill was deleted on this PC, its folder with it
    const char* folders; // pcA's family folders after the start, by ';'
    const char* photos; // pcA's photos after the start, by ';'
    const char* box; // what the box says, "" for no box
    bool folderBack = false; // Tom Hill's folder was copied back with the database
    bool renamedHere = false; // Tom Hill was renamed Tom Hall here after the replay kept its delete
};

class DatabaseCopiedByHand : public FamilyTransferTest, public ::testing::WithParamInterface<CopiedByHand> {
protected:
    static QString uid(QChar letter) { return QStringLiteral("6f1c2a4e-0000-4000-8000-00000000000") + letter; }
    static QStringList entries(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_P(DatabaseCopiedByHand, TheFamilyFoldersFollowItAtTheNextStart)
{
    const CopiedByHand& c = GetParam();
    for (const auto& [id, first, last, letter] :
        { std::tuple(1, "Zoe", "King", u'a'), std::tuple(2, "Tom", "Hill", u'b') })
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) "
                                    "VALUES (?, ?, ?, -1, ?)"),
            { Variant::int32(id), Variant(QLatin1String(first)), Variant(QLatin1String(last)), Variant(uid(letter)) });
    file(QStringLiteral("IMG_0016"), 1, QStringLiteral("Zoe King"));
    file(QStringLiteral("IMG_0017"), 2, QStringLiteral("Tom Hill"));
    if (c.deletedHere) {
        ASSERT_TRUE(noteDeletedFamily(GetAppDataDir(), { 2, uid(u'b'), QStringLiteral("Tom Hill") }));
        DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
        ASSERT_TRUE(QDir(tree.path(QStringLiteral("pcA/families/Tom Hill"))).removeRecursively());
        if (c.folderBack)
            tree.mkdir(QStringLiteral("pcA/families/Tom Hill"));
    }
    if (c.renamedHere) {
        DbConn().run(QStringLiteral("UPDATE tblFamilies SET LastName = 'Hall' WHERE FamilyID = 2"));
        ASSERT_TRUE(QDir().rename(
            tree.path(QStringLiteral("pcA/families/Tom Hill")), tree.path(QStringLiteral("pcA/families/Tom Hall"))));
        ASSERT_TRUE(
            appendFamilyRenames(GetAppDataDir(), { { 2, QStringLiteral("Tom Hill"), QStringLiteral("Tom Hall") } }));
    }
    if (c.heldNoted) {
        ASSERT_TRUE(noteFamiliesHeld(GetAppDataDir()));
    }
    if (c.deleteKept)
        tree.write(
            relative(GetAppDataDir()) + QStringLiteral("/Batchfiles Done/2601100900_Batchfile_260110090000_pcB.log"),
            QByteArray("C:\\src\r\nC:\\tgt\r\nNumber of times processed: 1\r\nDTD\r\nTom Hill\r\nResults: ")
                + kOutcomeFamilyHeld + "\r\n");

    // The copy, made on another PC, put over this PC's file while the program is closed.
    CloseDatabase();
    const QString copy = tree.path(QStringLiteral("copy.mdb"));
    makeSchemaDatabase(copy);
    for (const QString& row : QString::fromLatin1(c.families).split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = row.split(u' ');
        execOnFile(copy,
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, \"Current\", FamilyUID) VALUES "
                           "(%1, '%2', '%3', -1, '%4')")
                .arg(f[0], f[1], f[2], uid(f[3][0])));
    }
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(copy, dbPath()));
    OpenDatabase();
    FollowReplacedDatabase();

    EXPECT_EQ(entries(tree.path(QStringLiteral("pcA/families"))).join(u';'), QLatin1String(c.folders));
    if (c.deletedHere && c.folderBack) {
        EXPECT_EQ(familiesById(), (QStringList { QStringLiteral("1 Zoe King"), QStringLiteral("2 Tom Hill") }));
    } else if (c.deletedHere) {
        EXPECT_EQ(familiesById(), QStringList { QStringLiteral("1 Zoe King") });
        EXPECT_TRUE(GetDbParam(QStringLiteral("LastExport")).isNull()); // the next export carries the delete
    }
    EXPECT_EQ(entries(tree.path(QStringLiteral("pcA/photos"))).filter(QStringLiteral("IMG_")).join(u';'),
        QLatin1String(c.photos));
    const QString box = texts().join(u'\n');
    if (QLatin1String(c.box).isEmpty())
        EXPECT_EQ(box.toStdString(), "");
    else
        EXPECT_TRUE(box.startsWith(QLatin1String("The families database is not the one this PC had"))
            && box.contains(QLatin1String(c.box)))
            << box.toStdString();
    // Followed once: the next start finds the database it left.
    seams.presenter.requests.clear();
    FollowReplacedDatabase();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseCopiedByHand,
    ::testing::Values(CopiedByHand { "theSameFamilies", "1 Zoe King a;2 Tom Hill b", false, true, false,
                          "Tom Hill;Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "" },
        CopiedByHand { "aFamilyRenamedThere", "1 Zoey King a;2 Tom Hill b", false, true, false, "Tom Hill;Zoey King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "These family folders took the new name of their family: Zoe King -> Zoey King" },
        CopiedByHand { "aFamilyDeletedThereWhoseDeleteAReplayKeptHere", "1 Zoe King a", true, true, false, "Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "The folders of families deleted on the other PC went to the Trash here too: Tom Hill" },
        CopiedByHand { "aFamilyDeletedThereWhoseDeleteAReplayKeptHereRenamedHereSince", "1 Zoe King a", true, true,
            false, "Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "The folders of families deleted on the other PC went to the Trash here too: Tom Hall", false, true },
        CopiedByHand { "aFamilyGoneWithNoDeleteHere", "1 Zoe King a", false, true, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "No family names these family folders any more: Tom Hill" },
        CopiedByHand { "anIdGivenToAnotherChild", "1 Zoe King a;2 Kim Hill c", false, true, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017.JPG",
            "No family names these family folders any more: Tom Hill (they stay as they are until the family's "
            "delete comes in another PC's batch file; if no PC deleted the family, move or delete them yourself)\n"
            "Photos filed to a family whose ID now names "
            "another child are back in the list, to be filed again: IMG_0017.JPG" },
        CopiedByHand { "aFamilyDeletedHere", "1 Zoe King a;2 Tom Hill b", false, true, true, "Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG",
            "Families deleted on this PC stay deleted (the other PC's copy was made before it took the delete): Tom "
            "Hill" },
        // One copied back with its folder is the user's to keep.
        CopiedByHand { "aFamilyDeletedHereBackWithItsFolder", "1 Zoe King a;2 Tom Hill b", false, true, true,
            "Tom Hill;Zoe King", "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "", true },
        CopiedByHand { "theFirstStartOfThisBuild", "1 Zoey King a", false, false, false, "Tom Hill;Zoe King",
            "IMG_0016(#1#).JPG;IMG_0017(#2#).JPG", "" }),
    [](const ::testing::TestParamInfo<CopiedByHand>& info) { return std::string(info.param.what); });
