#pragma once

#include "exchange_fixture.h"
#include "file_operation_cut.h"
#include "foundation/globals.h"
#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/local/store.h"
#include "storage_fixture.h"

#include <QDir>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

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

inline const char* const kThreePcs[] = { "pcA", "pcB", "pcC" };

// Three PCs sharing one transfer folder, each with its photo and family folders. Each day has folders
// of its own, so a day cut short leaves nothing to the next; pcB's command runs here or in a child
// killed at one of its file operations.
class ThreePcsFixture : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        gblnCancelJob = false;
        presenterSeam.emplace(&presenter);
    }
    void TearDown() override
    {
        CloseDatabase();
        LocalStore::closeAll();
        presenterSeam.reset();
        gblnCancelJob = false;
        StorageTest::TearDown();
    }
    QString folder(const char* pc, const char* what) const
    {
        return tree.path(day + u'/' + QLatin1String(pc) + u'/' + QLatin1String(what));
    }
    // extraSettings: lines added to each PC's settings after its folders, "\r\n" each.
    void startDay(const QString& name, const std::function<QString(const char* pc)>& extraSettings = {})
    {
        CloseDatabase();
        LocalStore::closeAll();
        day = name;
        xfr = tree.mkdir(day + QStringLiteral("/xfr"));
        for (const char* pc : kThreePcs) {
            usePc(day + u'/' + QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            tree.mkdir(relative(folder(pc, "photos")));
            tree.mkdir(relative(folder(pc, "families")));
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\nSrcDir=%3\r\nTgtDir=%4\r\n")
                              .arg(QLatin1String(pc), xfr, folder(pc, "photos"), folder(pc, "families"))
                + (extraSettings ? extraSettings(pc) : QString()));
        }
    }
    void on(const char* pc)
    {
        CloseDatabase();
        usePc(day + u'/' + QLatin1String(pc));
        OpenDatabase();
        current = pc;
    }
    void addFamily(const char* first)
    {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES (?, 'Lee', -1)"),
            { Variant(QString::fromLatin1(first)) });
        seams.clock.advance(250);
        SetDbParam(QStringLiteral("PrivacyText"), Variant(QString::fromLatin1(first)));
    }
    // A PC's exchange of families only: batch files and unallocated photos stay in the transfer folder, as
    // the first PC to import them takes them out of it.
    void exchangeFamilies(const char* pc)
    {
        on(pc);
        seams.clock.advance(1000);
        ImportDatabase();
        seams.clock.advance(1000);
        ExportDatabase();
    }
    // The command on pcB: run here, counting its file operations (at < 0), or in a child killed at
    // file operation `at` (startUp first runs there, as the run's start-up); 1 when it was killed.
    int runOnB(const std::function<void()>& command, int at, const std::function<void()>& startUp = {})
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
            on("pcB");
            if (startUp)
                startUp();
            armFileOperationCut(FileCut::Kill, at);
            command();
            disarmFileOperationCut();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        on("pcB");
        return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 1;
    }

    struct Scenario {
        const char* what;
        std::function<void()> before; // the day up to pcB's command
        std::function<void()> command; // pcB's, cut
        std::function<void()> meanwhile; // the other PCs, before pcB starts again
        const char* uncutHolds = nullptr; // a line of the day uncut, that the day did what it is for
    };

    YesPresenter presenter;
    std::optional<ScopedSeam<MessagePresenter>> presenterSeam;
    QString day;
    QString xfr;
    const char* current = "pcA";
};

} // namespace qv::test
