// The main window's family list of 500 families rebuilt for the selected photo, day filter and
// reselection of the selected families included, against reading the same families from the
// database, which is what a rebuild at every photo would cost without the two orders in memory.
// Budget: 20 ms a rebuild. Usage: bench_family_list [rounds = 3]
#include "admin/globals.h"
#include "allocation/family_orders.h"
#include "allocation/main_window.h"
#include "bench/harness.h"
#include "platform/database.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/database.h"
#include "storage/settings.h"

#include <FreeImage.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <utime.h>

using namespace qv;
using namespace qv::bench;

namespace {

constexpr int kFamilies = 500;
constexpr int kRounds = 200;

class OkPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest&) override
    {
        ++shown;
        return MsgAnswer::Ok;
    }
    int shown = 0;
};

bool makeDatabase(const QString& path)
{
    QFile schema(QStringLiteral(QV_SCHEMA_SQL));
    if (!schema.open(QIODevice::ReadOnly))
        return false;
    QByteArray sql = schema.readAll() + "BEGIN;";
    for (int i = 1; i <= kFamilies; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray first = (i % 50 == 0 ? "(Group" : "Child") + n;
        const QByteArray parent = i % 7 == 0 ? "NULL" : "'Parent" + QByteArray::number(kFamilies - i) + "'";
        sql += "INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\", FamDaysMam, FamDaysMpm, "
               "FamDaysTam, FamDaysTpm, FamDaysWam, FamDaysWpm, FamDaysTHam, FamDaysTHpm, FamDaysFam, FamDaysFpm, "
               "FamDaysOverride) VALUES ('"
            + first + "', " + (i % 5 == 0 ? QByteArray("NULL") : "'Family" + n + "'") + ", " + parent + ", "
            + (i % 9 == 0 ? "0" : "-1");
        for (int k = 0; k < 10; ++k)
            sql += (i * 7 + k * 3) % 4 == 0 ? ", -1" : ", 0";
        sql += QByteArray(", ") + (i % 40 == 0 ? "-1" : "0") + ");";
    }
    sql += "UPDATE _tblParams SET PrivacyText = 'Private', WebAllowPriv = 1; COMMIT;";
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Twelve photos, one for each session of a week from Monday to Saturday: the Saturday ones list everyone.
void makePhotos(const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < 12; ++i) {
        const QString path = folder + QStringLiteral("/p%1.jpg").arg(i);
        FIBITMAP* dib = FreeImage_Allocate(16, 12, 24);
        FreeImage_Save(FIF_JPEG, dib, QFile::encodeName(path).constData(), 0);
        FreeImage_Unload(dib);
        const QDateTime when(QDate(2026, 3, 16).addDays(i / 2), QTime(i % 2 ? 14 : 10, 0));
        const qint64 secs = when.toSecsSinceEpoch();
        struct utimbuf t {
            secs, secs
        };
        utime(QFile::encodeName(path).constData(), &t);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("share")).toUtf8());
    QApplication app(argc, argv);
    quietQtMessages();
    const int rounds = intArgument(app.arguments(), 1, 3);
    OkPresenter presenter;
    ScopedSeam<MessagePresenter> usePresenter(&presenter);

    QDir().mkpath(GetAppDataDir());
    if (!makeDatabase(GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb")))
        return 2;
    OpenDatabase();
    makePhotos(dir.filePath(QStringLiteral("src")));
    SaveIniSetting(QStringLiteral("SrcDir"), Variant(dir.filePath(QStringLiteral("src"))));

    FamilyOrders orders;
    qsizetype selected = 0;
    qsizetype listed = 0;
    Series readMs, rebuildMs;
    {
        frmMain w;
        w.m_MorningSessEnd = 12.5 / 24;
        w.m_AfternoonSessEnd = 15.5 / 24;
        w.LoadSource(false);
        gblnFormLoaded = true;
        w.findChild<QCheckBox*>(QStringLiteral("chkAutoFilterFamsByDay"))->setChecked(true);
        w.LoadFamilies(false, false, false, false, false);
        auto* photos = w.findChild<QListView*>(QStringLiteral("lvwSrcFiles"));
        auto* families = w.findChild<QListWidget*>(QStringLiteral("lstFamilies"));
        const std::vector<Contender> contenders {
            { "database read of both orders",
                [&] {
                    QElapsedTimer t;
                    t.start();
                    for (int r = 0; r < kRounds; ++r)
                        orders.read(DbConn());
                    const double secs = t.nsecsElapsed() / 1e9 / kRounds;
                    if (orders.m_FamiliesByParent.Count() != kFamilies || orders.m_FamiliesByName.Count() != kFamilies)
                        fail(QStringLiteral("the database read gave %1 and %2 families of %3")
                                 .arg(orders.m_FamiliesByParent.Count())
                                 .arg(orders.m_FamiliesByName.Count())
                                 .arg(kFamilies));
                    return secs;
                } },
            { "window rebuild for a photo",
                [&] {
                    qint64 ns = 0;
                    selected = listed = 0;
                    for (int r = 0; r < kRounds; ++r) {
                        for (int i = 0; i < families->count(); i += 5)
                            families->item(i)->setSelected(true);
                        selected += families->selectedItems().size();
                        photos->selectionModel()->setCurrentIndex(
                            photos->model()->index(r % 12, 0), QItemSelectionModel::ClearAndSelect);
                        QElapsedTimer t;
                        t.start();
                        w.LoadFamilies(std::nullopt, std::nullopt, true, true);
                        ns += t.nsecsElapsed();
                        if (families->count() == 0)
                            fail("a rebuild listed no family");
                        listed += families->count();
                        QApplication::processEvents();
                    }
                    return ns / 1e9 / kRounds;
                } },
        };
        const auto times = runInterleaved(rounds, contenders);
        for (double v : times[0].values)
            readMs.add(v * 1e3);
        for (double v : times[1].values)
            rebuildMs.add(v * 1e3);
    }
    CloseDatabase();

    std::printf("%d families, %d rebuilds a round (day filter, reselection of %d, %d listed on average, "
                "lost-selection message; %d messages):\n",
        kFamilies, kRounds, int(selected / kRounds), int(listed / kRounds), presenter.shown);
    printRatio("database read of both orders, ms", readMs);
    printRatio("window rebuild for a photo, ms", rebuildMs);
    printRatio("rebuild / database read", ratio(rebuildMs, readMs));
    Series budget;
    for (size_t i = 0; i < rebuildMs.values.size(); ++i)
        budget.add(20.0);
    return exitStatus(reportTarget("rebuild / 20 ms budget", ratio(rebuildMs, budget), 1.0));
}
