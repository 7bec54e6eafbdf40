#include "exchange_fixture.h"
#include "foundation/path_helpers.h"
#include "storage/batch/file.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/families/changes.h"
#include "storage/families/database.h"
#include "storage/globals.h"

#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Three data folders ("a", "b", "c" below the tree) share one transfer folder; each PC's name is
// the case's.
class SharingTest : public ExchangeTest {
protected:
    struct Pc {
        QString folder, name;
    };
    void makePcs(const QStringList& names)
    {
        pcs.clear();
        ++generation;
        xfr = tree.path(QStringLiteral("xfr%1").arg(generation));
        QDir().mkpath(xfr + QStringLiteral("/Batchfiles"));
        for (const QString& name : names) {
            const Pc pc { QStringLiteral("g%1%2").arg(generation).arg(QChar(char16_t(u'a' + pcs.size()))), name };
            pcs.push_back(pc);
            CloseDatabase();
            usePc(pc.folder);
            makeSchemaDatabase(dbPath());
            tree.mkdir(pc.folder + QStringLiteral("/tgt"));
            for (int k = 0; k < names.size(); ++k)
                write(src(pc.folder, photo(k)), "photo " + QByteArray::number(k));
            settingsOf(pc);
        }
        host.onRefresh = [this] { replayHere(); };
    }
    void settingsOf(const Pc& pc)
    {
        writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nBatchXfrDir=%4\r\n"
                                     "CreateBatchs=1\r\n")
                          .arg(pc.name, src(pc.folder), tgt(pc.folder), xfr));
    }
    static QString photo(int k) { return QStringLiteral("p%1.jpg").arg(k); }
    static QString tagged(int k) { return QStringLiteral("p%1(#1#).jpg").arg(k); }
    void use(int k)
    {
        CloseDatabase();
        usePc(pcs[size_t(k)].folder);
        OpenDatabase();
        current = pcs[size_t(k)].folder;
    }
    // PC k files photo p (its own, unless given) to the family, and writes both blocks into its batch file.
    void save(int k, int p = -1)
    {
        use(k);
        if (p >= 0)
            return saveAs(k, p);
        saveAs(k, k);
    }
    void saveAs(int k, int p)
    {
        seams.clock.current = seams.clock.current.addSecs(60);
        const QString from = src(current, photo(p));
        const QString copy = tgt(current, QStringLiteral("Ann Lee/") + photo(p));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(from, copy));
        BatchFileWriter w;
        ASSERT_TRUE(w.open(setBatchfileNameIn(GetAppDataDir(), pcs[size_t(k)].name, false, seams.clock.now()),
            src(current), tgt(current)));
        ASSERT_TRUE(w.add(BatchCode::CS, { from, copy }));
        ASSERT_TRUE(w.add(BatchCode::NS, { from, tagged(p) }));
        w.close();
        ASSERT_TRUE(QFile::rename(from, src(current, tagged(p))));
    }
    void replayHere()
    {
        ReplaySettings s = replaySettingsHere();
        FsReplayOps ops;
        RecordingHost replayHost;
        for (int i = 0; i < 4; ++i)
            seams.presenter.answers.push_front(MsgAnswer::Yes);
        runBatchReplay(s, ops, replayHost);
        seams.presenter.answers.clear();
    }
    void exportFrom(int k)
    {
        use(k);
        ExportBatchfiles(host);
    }
    void importTo(int k)
    {
        use(k);
        ImportBatchfiles(host);
    }
    // What is wrong with PC k: a photo of another PC not sorted here, or a batch file of another PC
    // replayed other than once.
    std::string faultsOf(int k)
    {
        use(k);
        QStringList out;
        for (int j = 0; j < int(pcs.size()); ++j) {
            if (!QFileInfo::exists(tgt(current, QStringLiteral("Ann Lee/") + photo(j))))
                out << QStringLiteral("no copy of ") + photo(j);
            if (!QFileInfo::exists(src(current, tagged(j))))
                out << QStringLiteral("untagged ") + photo(j);
            if (j == k)
                continue;
            const int copies = QDir(GetAppDataDir() + QStringLiteral("/Batchfiles Done"))
                                   .entryList({ QStringLiteral("*_Batchfile_*_") + pcs[size_t(j)].name + ".log" },
                                       QDir::Files | QDir::CaseSensitive)
                                   .size();
            if (copies != 1)
                out << QStringLiteral("%1 processed copies of %2's file").arg(copies).arg(pcs[size_t(j)].name);
        }
        return out.join(QStringLiteral("; ")).toStdString();
    }
    QStringList mailboxFiles() const
    {
        return QDir(xfr + QStringLiteral("/Batchfiles")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString registration(int k) const { return xfr + u'/' + registrationFileName(pcs[size_t(k)].name); }

    std::vector<Pc> pcs;
    int generation = 0;
};

// Every PC saves and exports; then the case does its harm, and each PC imports twice in turn. Every
// PC ends with every other PC's work, each batch file replayed once, and the files leave the
// transfer folder once every PC took them, unless a registration no PC writes holds them there.
TEST_F(SharingTest, EveryPcGetsEveryOtherPcsWorkOnceWhateverTheNamesAndStrayFiles)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    const QStringList plain { QStringLiteral("office"), QStringLiteral("hall"), QStringLiteral("kitchen") };
    struct Case {
        const char* name;
        QStringList pcs;
        std::function<void()> harm; // after the exports
        bool filesStay; // a registration that no PC writes holds them
        const char* told; // a text the imports show, or ""
    };
    const auto writeThere
        = [this](const QString& name, const QByteArray& content) { write(xfr + u'/' + name, content); };
    const auto firstFileOf = [this](int k) {
        return xfr + QStringLiteral("/Batchfiles/")
            + QDir(xfr + QStringLiteral("/Batchfiles"))
                  .entryList({ QStringLiteral("_Batchfile_*_") + pcs[size_t(k)].name + ".log" }, QDir::Files)
                  .value(0);
    };
    const Case cases[] = {
        { "Greek and Cyrillic names", { QStringLiteral("Γραφείο"), QStringLiteral("Κουζίνα"), QStringLiteral("Кухня") },
            {}, false, "" },
        { "names that differ in a space, a dash or case only",
            { QStringLiteral("Room 1"), QStringLiteral("Room-1"), QStringLiteral("room 1") }, {}, false, "" },
        { "an empty registration, as a kill while it was written left it", plain,
            [this] { write(registration(2), ""); }, false, "" },
        { "a damaged registration", plain, [this] { write(registration(2), "kitch\x01"); }, false, "" },
        { "a stray registration", plain, [&] { writeThere(QStringLiteral(".pc-stray"), "not a PC"); }, true,
            ".pc-stray" },
        { "a stray marker where the PC's own would be", plain,
            [&] {
                const QString file = firstFileOf(0);
                write(QFileInfo(file).absolutePath() + QStringLiteral("/.") + QFileInfo(file).fileName()
                        + QStringLiteral(".took-") + sharingKey(pcs[1].name),
                    "hall\nsomething else");
            },
            false, "" },
        { "markers whose file is gone", plain,
            [&] {
                writeThere(QStringLiteral("Batchfiles/._Batchfile_260101000000_x.log.took-")
                        + sharingKey(QStringLiteral("office")),
                    "office\n_Batchfile_260101000000_x.log");
            },
            false, "" },
        { "a PC of the previous build that has not taken them", plain,
            [&] { writeThere(QStringLiteral(".pc-old_pc"), "old pc"); }, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makePcs(c.pcs);
        for (int k = 0; k < 3; ++k) {
            save(k);
            exportFrom(k);
        }
        // A PC of this build keeps a registration no PC of the previous build takes for.
        EXPECT_TRUE(QFileInfo::exists(xfr + QStringLiteral("/.pc-Quorvantelmisk_newer_version")));
        if (c.harm)
            c.harm();
        seams.presenter.requests.clear();
        for (int round = 0; round < 2; ++round)
            for (int k : { 1, 2, 0 })
                importTo(k);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(faultsOf(k), "") << "on " << pcs[size_t(k)].name.toStdString();
        const QStringList left = mailboxFiles();
        EXPECT_EQ(left.filter(QStringLiteral("_Batchfile_")).isEmpty(), !c.filesStay) << left.join(' ').toStdString();
        if (!c.filesStay) {
            EXPECT_EQ(left.join(' ').toStdString(), "");
        }
        if (*c.told) {
            EXPECT_TRUE(texts().join('\n').contains(QLatin1String(c.told))) << texts().join('\n').toStdString();
        }
    }
}

// A PC of the previous build takes a file: its marker holds the file's name under its mark. The file
// leaves once that PC and every PC of this build took it.
TEST_F(SharingTest, APcOfThePreviousBuildCountsWithItsOwnMarker)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    makePcs({ QStringLiteral("office"), QStringLiteral("hall") });
    write(xfr + QStringLiteral("/.pc-old_pc"), "old pc");
    save(0);
    exportFrom(0);
    importTo(1);
    ASSERT_EQ(mailboxFiles().filter(QStringLiteral("_Batchfile_")).size(), 2); // the file and hall's marker
    const QString name = mailboxFiles().filter(QRegularExpression(QStringLiteral("^_Batchfile_"))).value(0);
    write(xfr + QStringLiteral("/Batchfiles/.") + name + QStringLiteral(".took-old_pc"), name.toUtf8());
    importTo(1);
    EXPECT_EQ(mailboxFiles().join(' ').toStdString(), "");
    EXPECT_TRUE(QFileInfo::exists(tgt(current, QStringLiteral("Ann Lee/p0.jpg"))));
}

// A PC of a newer version is named, and its batch file waits untouched until this PC runs that version
// too; a PC of the previous build is named, to be upgraded.
TEST_F(SharingTest, PcsOfAnotherVersionAreNamedBeforeTheirFilesAreTaken)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    makePcs({ QStringLiteral("office"), QStringLiteral("hall") });
    save(0);
    exportFrom(0);
    importTo(1); // registers hall
    write(xfr + QStringLiteral("/.pc-old_pc"), "old pc");
    // office runs a newer version now, whose batch file hall has not taken yet.
    save(0, 1);
    exportFrom(0);
    write(registration(0), "office\nQuorvantelmisk 9.00 form 3\n");
    const QStringList before = mailboxFiles();
    seams.presenter.requests.clear();
    importTo(1);
    const QString all = texts().join('\n');
    EXPECT_TRUE(all.contains(QLatin1String("run a newer version of Quorvantelmisk than this PC"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("office (9.00)"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("were last seen running an earlier version of Quorvantelmisk")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("old pc"))) << all.toStdString();
    EXPECT_EQ(mailboxFiles(), before);
    EXPECT_FALSE(QFileInfo::exists(tgt(current, QStringLiteral("Ann Lee/p1.jpg"))));
    // Upgraded: hall takes it.
    write(registration(0), "office\nQuorvantelmisk 1.32 form 2\n");
    importTo(1);
    EXPECT_TRUE(QFileInfo::exists(tgt(current, QStringLiteral("Ann Lee/p1.jpg"))));
}

// A file of "Room 1" taken by "room 1" and not replayed yet is not exported back as room 1's own.
TEST_F(SharingTest, AnotherPcsFileUnderANameInAnotherCaseIsNotExportedAsOwn)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    makePcs({ QStringLiteral("Room 1"), QStringLiteral("room 1") });
    for (int k = 0; k < 2; ++k) {
        use(k);
        registerSharingPc(xfr, pcs[size_t(k)].name);
    }
    save(0);
    exportFrom(0);
    host.onRefresh = nullptr; // taken, not replayed yet
    importTo(1);
    save(1);
    exportFrom(1);
    const QStringList here = QDir(GetAppDataDir()).entryList({ QStringLiteral("_Batchfile_*") }, QDir::Files);
    ASSERT_EQ(here.size(), 1);
    EXPECT_TRUE(here[0].endsWith(QLatin1String("_Room 1.log"))) << here[0].toStdString();
    EXPECT_EQ(mailboxFiles().filter(QRegularExpression(QStringLiteral("^_Batchfile_.*_room 1\\.log$"))).size(), 1);
}

// A PC that starts to use the folder after the others took the database gets it; it is told what it
// gets and what not. A PC whose registration was removed is told at its next import.
TEST_F(SharingTest, APcJoiningLaterGetsTheFamiliesAndADroppedPcIsTold)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    makePcs({ QStringLiteral("office"), QStringLiteral("hall"), QStringLiteral("late") });
    use(0);
    DbConn().run(
        QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES ('Ann', 'Lee', -1)"));
    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seams.clock.current)));
    save(0);
    exportFrom(0);
    importTo(1);
    importTo(0);
    use(1);
    EXPECT_EQ(localFamilyNames().size(), 1u);
    EXPECT_TRUE(mailboxFiles().filter(QRegularExpression(QStringLiteral("^_Batchfile_"))).isEmpty());

    seams.presenter.requests.clear();
    importTo(2);
    EXPECT_EQ(localFamilyNames().size(), 1u);
    const QString all = texts().join('\n');
    EXPECT_TRUE(all.contains(QLatin1String("It took the families database waiting there"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("does not get the work they did before"))) << all.toStdString();
    seams.presenter.requests.clear();
    importTo(2);
    EXPECT_FALSE(texts().join('\n').contains(QLatin1String("now shares the transfer folder"))) << "told once";

    // hall's registration is deleted, as the note on PCs not seen for long advises.
    ASSERT_TRUE(QFile::remove(registration(1)));
    save(0, 2);
    exportFrom(0);
    seams.presenter.requests.clear();
    importTo(1);
    EXPECT_TRUE(texts().join('\n').contains(QLatin1String("may have missed other PCs' work")))
        << texts().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(registration(1)));
    seams.presenter.requests.clear();
    importTo(1);
    EXPECT_FALSE(texts().join('\n').contains(QLatin1String("may have missed")));
}

// Counts the file events of the sharing, or kills the program at the n-th.
// Counts the file events of the sharing and the steps of the database's transfer, or kills the
// program at the n-th.
struct EventCounter : SharingSteps, DatabaseExportSteps {
    void reached() override
    {
        if (++count == killAt)
            ::raise(SIGKILL);
    }
    void reached(Step) override { reached(); }
    int count = 0;
    int killAt = -1;
};

// Killed at every file event of an export and of an import on three PCs, the database's included;
// then the other PCs import, the killed command is run again, and every PC imports twice: every PC
// holds every other PC's work and the new family, each batch file replayed once, and the transfer
// folder's mailbox is empty.
TEST_F(SharingTest, AKillAtEveryFileEventOfAnExportOrImportLosesAndDoublesNothing)
{
    seams.clock.current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    const QStringList names { QStringLiteral("office"), QStringLiteral("hall"), QStringLiteral("kitchen") };
    enum Command { Export, Import };
    for (const Command command : { Export, Import }) {
        // The killed command is PC 2's export, or PC 1's import once all exported.
        const int killed = command == Export ? 2 : 1;
        // The PC whose export carries a new family: the killed one, or the first whose database the
        // killed import takes.
        const int changer = command == Export ? killed : 0;
        const auto before = [&] {
            makePcs(names);
            for (int k = 0; k < 3; ++k) {
                save(k);
                if (k == changer) {
                    DbConn().run(QStringLiteral(
                        "INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES ('Ann', 'Lee', -1)"));
                    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seams.clock.current)));
                }
                if (command == Import || k != killed)
                    exportFrom(k);
            }
            // Every PC used the folder before.
            for (int k = 0; k < 3; ++k)
                registerSharingPc(xfr, names[k]);
            CloseDatabase();
        };
        const auto run = [&] { command == Export ? exportFrom(killed) : importTo(killed); };
        before();
        EventCounter counting;
        {
            ScopedSeam<SharingSteps> useCounter(&counting);
            ScopedSeam<DatabaseExportSteps> useDatabaseCounter(&counting);
            run();
        }
        ASSERT_GE(counting.count, 2);
        std::printf("[ info ] %s: %d file events\n", command == Export ? "export" : "import", counting.count);
        for (int n = 1; n <= counting.count; ++n) {
            SCOPED_TRACE(
                (command == Export ? "export killed at event " : "import killed at event ") + std::to_string(n));
            before();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                EventCounter killing;
                killing.killAt = n;
                ScopedSeam<SharingSteps> useKiller(&killing);
                ScopedSeam<DatabaseExportSteps> useDatabaseKiller(&killing);
                run();
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            // The killed PC starts again: its replay takes the batch files in its data folder.
            use(killed);
            replayHere();
            for (int k = 0; k < 3; ++k)
                if (k != killed)
                    importTo(k);
            run();
            for (int round = 0; round < 2; ++round)
                for (int k = 0; k < 3; ++k)
                    importTo(k);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(faultsOf(k), "") << "on " << names[k].toStdString();
                EXPECT_EQ(localFamilyNames().size(), 1u) << "on " << names[k].toStdString();
            }
            EXPECT_EQ(mailboxFiles().join(' ').toStdString(), "");
        }
    }
}

// The closing boxes of an exchange say only what is so: each case is a state that once gave an untrue text.
TEST_F(SharingTest, TheExchangeBoxesSayOnlyWhatIsTrue)
{
    const struct {
        const char* name;
        std::function<void()> act; // on PC 1, after PC 0 exported its file
        QStringList says, saysNot;
    } cases[] = {
        { "a PC registered by the previous build, upgraded and not started since",
            [&] {
                write(xfr + QStringLiteral("/.pc-PCA"), "PCA");
                importTo(1);
            },
            { QStringLiteral("were last seen running an earlier version of Quorvantelmisk than this PC"),
                QStringLiteral(": PCA.") },
            { QStringLiteral("still run an older"), QStringLiteral("cannot import") } },
        { "a first export with no database waiting",
            [&] {
                QFile::remove(xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb"));
                exportFrom(1);
            },
            { QStringLiteral("now shares the transfer folder") }, { QStringLiteral("database waiting") } },
        { "another PC's file whose name the data folder holds already",
            [&] {
                use(1);
                for (const QString& name : mailboxFiles().filter(QRegularExpression(QStringLiteral("^_Batchfile_"))))
                    write(GetAppDataDir() + u'/' + name, "here");
                ImportBatchfiles(host);
            },
            { QStringLiteral("0 files imported (1 could not be moved)") }, { QStringLiteral("1 file imported") } },
        { "a file named like a batch file but of 200 MB",
            [&] {
                QFile big(xfr + QStringLiteral("/Batchfiles/_Batchfile_260314100000_office.log"));
                ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                ASSERT_TRUE(big.resize(200LL * 1024 * 1024));
                big.close();
                importTo(1);
                EXPECT_FALSE(QFileInfo::exists(GetAppDataDir() + QStringLiteral("/_Batchfile_260314100000_office.log")));
                EXPECT_TRUE(QFileInfo::exists(big.fileName()));
            },
            { QStringLiteral("larger than 64 MB, which no batch file is, so they were not imported: "),
                QStringLiteral("Batchfiles/_Batchfile_260314100000_office.log. Delete them there"),
                QStringLiteral("1 file imported") },
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePcs({ QStringLiteral("office"), QStringLiteral("hall") });
        save(0);
        exportFrom(0);
        seams.presenter.requests.clear();
        host.status.clear();
        c.act();
        const QString all = texts().join('\n') + u'\n' + host.status.join('\n');
        for (const QString& text : c.says)
            EXPECT_TRUE(all.contains(text)) << text.toStdString() << "\n in: " << all.toStdString();
        for (const QString& text : c.saysNot)
            EXPECT_FALSE(all.contains(text)) << text.toStdString() << "\n in: " << all.toStdString();
        EXPECT_LE(all.count(QStringLiteral("_Batchfile_260314100000_office.log")), 1) << "named once";
    }
}

} // namespace
