/*
 * Builds a two-PC setting for tests that move data between the PCs through one transfer folder.
 * The fixture gives both PCs their settings, folders and database, and keeps one database open at
 * a time; switchTo closes it and opens the other PC's. Code under test reads the fake host's item
 * list through the ExchangeHost interface, and the host keeps status texts and a refresh count for
 * the test to check.
 */
#pragma once

#include "batch_fakes.h"
#include "foundation/globals.h"
#include "foundation/path_helpers.h"
#include "storage/batch/file.h"
#include "storage/replay/replay.h"
#include "storage/exchange_host.h"
#include "storage_fixture.h"

#include <QDirIterator>

#include <functional>
#include <map>
#include <vector>

namespace qv::test {

// The main window as the exchange commands see it.
class FakeExchangeHost : public ExchangeHost {
public:
    // The row is stored apart from the position in the list, so a key or a cell lookup still finds
    // the same item after the list is reordered.
    struct Item {
        QString tag;
        int row;
        QString name; // column 1
        QString path; // column 2
    };
    int photoItemCount() const override { return static_cast<int>(items.size()); }
    // Positions count from 1, so position 1 is items[0]; at() throws std::out_of_range for 0 or a
    // position past the count.
    QString photoItemTag(int position) const override { return items.at(position - 1).tag; }
    QString photoItemKey(int position) const override { return QStringLiteral("K%1").arg(items.at(position - 1).row); }
    QString srcFileCell(int row, int column) const override
    {
        // The first item with the row wins; an unknown row, or a column other than 1 and 2, gives
        // a null string and no error.
        for (const Item& i : items) {
            if (i.row == row)
                return column == 1 ? i.name : column == 2 ? i.path : QString();
        }
        return {};
    }
    void setStatusText(const QString& text) override { status << text; }
    void refresh() override
    {
        // Counted before the callback runs, so onRefresh already sees this call in the count.
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }
    void add(const QString& tag, const QString& name, const QString& path)
    {
        // The size is read before the list grows: the first item gets row 1 and key K1, the second
        // row 2 and key K2.
        items.push_back({ tag, static_cast<int>(items.size()) + 1, name, path });
    }

    std::vector<Item> items;
    QStringList status;
    int refreshes = 0;
    std::function<void()> onRefresh;
};

// Two PCs, each with its data folder, database, source and target folders, and one transfer folder.
class ExchangeTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        gblnCancelJob = false;
        // Must be set before the loop, because settings() writes it into both PCs' settings as
        // BatchXfrDir.
        xfr = tree.path(QStringLiteral("xfr"));
        // pcA comes last so that it is the PC in use when OpenDatabase runs after the loop.
        for (const char* pc : { "pcB", "pcA" }) {
            const QString name = QLatin1String(pc);
            usePc(name);
            makeSchemaDatabase(dbPath());
            tree.mkdir(name + QStringLiteral("/src"));
            tree.mkdir(name + QStringLiteral("/tgt"));
            settings(name, QString());
        }
        OpenDatabase();
        current = QStringLiteral("pcA");
    }
    void TearDown() override
    {
        // The flag is global, so a test that cancels a job would otherwise pass the cancel on to
        // later tests.
        gblnCancelJob = false;
        StorageTest::TearDown();
    }
    // The replay's settings of the PC in use, as its settings file gives them.
    ReplaySettings replaySettingsHere()
    {
        ReplaySettings s;
        s.dataDir = GetAppDataDir();
        s.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
        s.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
        s.putAsideDir = tree.path(QStringLiteral("putaside"));
        s.pcName = GetIniSetting(QStringLiteral("PCname"));
        // Built from dataDir and pcName, so both must be filled in first.
        s.ownBatchfile = lib_CombinePath(s.dataDir, batchCurrentFileName(s.pcName));
        return s;
    }
    // The settings of a PC on top of its folders.
    void settings(const QString& pc, const QString& extra)
    {
        // extra is joined on after arg() has run, so a percent sign in it stays literal; its lines
        // continue the [Settings] section unless it starts another.
        writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nBatchXfrDir=%4\r\n"
                                     "CreateBatchs=1\r\n")
                          .arg(pc, src(pc), tgt(pc), xfr)
            + extra);
    }
    void switchTo(const QString& pc)
    {
        // The old database is closed before the PC changes, and OpenDatabase runs only once the
        // new PC is in use.
        CloseDatabase();
        usePc(pc);
        OpenDatabase();
        current = pc;
    }
    QString src(const QString& pc, const QString& rel = {}) const
    {
        // Without rel this is the folder itself, with no slash at the end; pcA with a/b.jpg gives
        // pcA/src/a/b.jpg below the tree.
        return tree.path(pc + QStringLiteral("/src") + (rel.isEmpty() ? QString() : u'/' + rel));
    }
    QString tgt(const QString& pc, const QString& rel = {}) const
    {
        return tree.path(pc + QStringLiteral("/tgt") + (rel.isEmpty() ? QString() : u'/' + rel));
    }
    QString write(const QString& full, const QByteArray& content) const
    {
        return tree.write(relative(full), content);
    }
    // Every file below folder as "relative path=content", sorted.
    static QStringList files(const QString& folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            out << QDir(folder).relativeFilePath(p) + u'=' + QString::fromUtf8(TempTree::read(p));
        }
        // QDirIterator promises no order, so the sort is what lets a test compare the result with
        // a fixed list.
        out.sort();
        return out;
    }
    QStringList texts() const { return seams.presenter.texts(); }
    void answer(std::initializer_list<MsgAnswer> answers)
    {
        for (MsgAnswer a : answers)
            seams.presenter.answers.push_back(a);
    }

    QString xfr;
    // Set by SetUp and switchTo; a direct call of usePc leaves it as it was.
    QString current;
    FakeExchangeHost host;
};

} // namespace qv::test
