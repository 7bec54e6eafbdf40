// The main window's family list of 500 families rebuilt for the selected photo, day filter and
// reselection of the selected families included, against reading the same families from the
// database, which is what a rebuild at every photo would cost without the two orders in memory.
// Every read and every rebuild of every round is checked against the database's own answer, asked
// once before the rounds: the same families in the same order (by first name or by parent, "("
// names last, current ones only when the window asks, those attending the photo's session when
// any but "(" entries do), then the privacy entry.
// Budget: 20 ms a rebuild. Usage: bench_family_list [rounds = 3]
#include "admin/globals.h"
#include "allocation/family_list.h"
#include "allocation/family_orders.h"
#include "allocation/globals.h"
#include "allocation/source_list_model.h"
#include "allocation/main_window.h"
#include "bench/harness.h"
#include "platform/database.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/families/database.h"
#include "storage/settings.h"

#include <FreeImage.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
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
// Repetitions inside one round, not the number of rounds given on the command line. Both
// contenders divide their time by it, so the values they return are seconds for a single read or
// rebuild.
constexpr int kRounds = 200;

// Answers each message with Ok at once, so a rebuild that raises one does not wait for a user. The
// count is printed with the results.
class OkPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest&) override
    {
        ++shown;
        return MsgAnswer::Ok;
    }
    int shown = 0;
};

// Builds the database from the schema and fills it by fixed arithmetic, so each run has the same
// families. Family 50, for example, becomes "(Group50" with parent "Parent450", no last name,
// current, no override, and attends in the third and seventh day columns only.
bool makeDatabase(const QString& path)
{
    QFile schema(QStringLiteral(QV_SCHEMA_SQL));
    if (!schema.open(QIODevice::ReadOnly))
        return false;
    // One transaction around all the inserts spares SQLite a commit for each family; the COMMIT is
    // appended after the loop.
    QByteArray sql = schema.readAll() + "BEGIN;";
    for (int i = 1; i <= kFamilies; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray first = (i % 50 == 0 ? "(Group" : "Child") + n;
        // Parent numbers fall as family numbers rise, so the parent order differs clearly from the
        // name order and a mix-up of the two shows. Every seventh family has no parent, which
        // exercises NULL in the sorting.
        const QByteArray parent = i % 7 == 0 ? "NULL" : "'Parent" + QByteArray::number(kFamilies - i) + "'";
        sql += "INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\", FamDaysMam, FamDaysMpm, "
               "FamDaysTam, FamDaysTpm, FamDaysWam, FamDaysWpm, FamDaysTHam, FamDaysTHpm, FamDaysFam, FamDaysFpm, "
               "FamDaysOverride) VALUES ('"
            + first + "', " + (i % 5 == 0 ? QByteArray("NULL") : "'Family" + n + "'") + ", " + parent + ", "
            + (i % 9 == 0 ? "0" : "-1");
        // Each family attends two or three of the ten sessions, and which ones shifts with i, so
        // the day filter gives differing lists. Family 1 gets k = 3 and 7, since 7 + 9 and 7 + 21
        // divide by 4.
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
        // Two photos a day: p0 is Monday 10:00, p1 Monday 14:00, p11 Saturday 14:00. The blank
        // images carry no date of their own, so the day is set through the file's modification
        // time.
        const QDateTime when(QDate(2026, 3, 16).addDays(i / 2), QTime(i % 2 ? 14 : 10, 0));
        const qint64 secs = when.toSecsSinceEpoch();
        struct utimbuf t {
            secs, secs
        };
        utime(QFile::encodeName(path).constData(), &t);
    }
}

// The FamilyIDs the database gives for a list: in name or parent order, first names that begin
// with "(" last (among themselves by name), case ignored; current families only when asked; with a day column, only the
// families attending then, unless that leaves none but "(" entries.
std::vector<int> databaseFamilies(const QString& path, bool byParent, bool currOnly, const char* dayColumn)
{
    // Runs the query once, with or without a day column, and also tells whether any ordinary name,
    // one without "(", came back.
    const auto ask = [&](const char* column) {
        // Binding 0 to ?1 switches the current-only condition off. The column name is spliced in
        // because SQL parameters cannot stand for columns. COALESCE is needed as joining with NULL
        // gives NULL: family 7, without a parent, sorts by "Family7" alone in parent order.
        // FamilyID settles equal names, so the expected order is unambiguous.
        const QByteArray sql = QByteArray("SELECT FamilyID, FirstName LIKE '(%' FROM tblFamilies WHERE (?1 = 0 OR "
                                          "\"Current\" <> 0)")
            + (column ? QByteArray(" AND (") + column + " <> 0 OR FamDaysOverride <> 0)" : QByteArray())
            + " ORDER BY (CASE WHEN FirstName LIKE '(%' THEN 1 ELSE 0 END), (CASE WHEN FirstName LIKE '(%' THEN "
              "FirstName ELSE COALESCE("
            + (byParent ? "Parent" : "FirstName") + ", '') END || COALESCE(LastName, '')) COLLATE NOCASE, FamilyID";
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::vector<int> ids;
        bool named = false;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot ask the database: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_bind_int(st, 1, currOnly ? 1 : 0);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int(st, 0));
            named |= sqlite3_column_int(st, 1) == 0;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return std::pair { ids, named };
    };
    auto [ids, named] = ask(dayColumn);
    // When only "(" entries attend, the day condition is dropped and the query asked again; the
    // current-only condition still holds.
    return named || !dayColumn ? ids : ask(nullptr).first;
}

// The day column of photo p<i>.jpg: Monday to Saturday, morning then afternoon; none on Saturday.
const char* dayColumnOf(int photo)
{
    // Indexed as makePhotos numbers the files: half the photo number is the weekday and an odd
    // number the afternoon, so photo 3 is Tuesday afternoon, FamDaysTpm. Photos 10 and 11 get no
    // column and so no day filter.
    static const char* const columns[] = { "FamDaysMam", "FamDaysMpm", "FamDaysTam", "FamDaysTpm", "FamDaysWam",
        "FamDaysWpm", "FamDaysTHam", "FamDaysTHpm", "FamDaysFam", "FamDaysFpm" };
    return photo >= 0 && photo < 10 ? columns[photo] : nullptr;
}

std::vector<int> idsOf(colFamilies& families)
{
    std::vector<int> ids;
    for (clsFamily& f : families)
        ids.push_back(f.FamilyID);
    return ids;
}

// A contender spoiling its round (see spoiledHere) swaps two of the families it got.
void spoilIf(const QString& contender, std::vector<int>& ids)
{
    // A swap leaves the number of families unchanged, so only a check that compares the order can
    // notice it. Lists shorter than two stay as they are.
    if (ids.size() > 1 && spoiledHere(contender))
        std::swap(ids[0], ids[1]);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Points the data location into the temporary folder before the application's data folder is
    // first asked for.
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
    // The source folder is stored before the window exists, so that LoadSource below finds the
    // photos just made.
    SaveIniSetting(QStringLiteral("SrcDir"), Variant(dir.filePath(QStringLiteral("src"))));

    FamilyOrders orders;
    qsizetype selected = 0;
    qsizetype listed = 0;
    Series readMs, rebuildMs;
    {
        // The window lives in a block of its own so that it is destroyed before CloseDatabase
        // runs.
        frmMain w;
        // Session ends are fractions of a day: 12:30 and 15:30. The photos at 10:00 and 14:00
        // therefore fall clearly into the morning and the afternoon.
        w.m_MorningSessEnd = 12.5 / 24;
        w.m_AfternoonSessEnd = 15.5 / 24;
        w.LoadSource(false);
        gblnFormLoaded = true;
        w.findChild<QCheckBox*>(QStringLiteral("chkAutoFilterFamsByDay"))->setChecked(true);
        w.LoadFamilies(false, false, false, false, false);
        auto* photos = w.findChild<QListView*>(QStringLiteral("lvwSrcFiles"));
        auto* families = w.findChild<QListWidget*>(QStringLiteral("lstFamilies"));
        const QString dbPath = GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb");
        const std::vector<int> allByParent = databaseFamilies(dbPath, true, false, nullptr);
        const std::vector<int> allByName = databaseFamilies(dbPath, false, false, nullptr);
        if (int(allByName.size()) != kFamilies)
            fail(QStringLiteral("the database holds %1 families, not %2").arg(allByName.size()).arg(kFamilies));
        // The check boxes are read rather than assumed, so the expected lists follow whatever
        // state the window came up with.
        const bool byParent = w.findChild<QCheckBox*>(QStringLiteral("chkShowParent"))->isChecked();
        const bool currOnly = w.findChild<QCheckBox*>(QStringLiteral("chkShowCurrFamsOnly"))->isChecked();
        // One expected list for each photo, queried before the rounds so that no checking query
        // runs while a contender is timed.
        std::vector<std::vector<int>> wanted;
        for (int i = 0; i < 12; ++i) {
            wanted.push_back(databaseFamilies(dbPath, byParent, currOnly, dayColumnOf(i)));
            wanted.back().push_back(kPrivacyEntryValue);
        }
        const auto expected = [&](int photo) -> const std::vector<int>& {
            if (photo < 0 || photo >= 12)
                fail(QStringLiteral("no photo selected"));
            return wanted[size_t(photo)];
        };
        // The photo the rebuild was for: p<i>.jpg of the selected row.
        const auto photoShown = [&] {
            const QString key = photos->selectionModel()->currentIndex().data(SourceListModel::KeyRole).toString();
            const int row = srcFileRowOfKey(key);
            const QString name = row > 0 ? QFileInfo(gstrSrcFiles(row, 2)).completeBaseName() : QString();
            bool ok = false;
            const int i = name.mid(1).toInt(&ok);
            return ok ? i : -1;
        };
        // Each name serves both as the contender's label and as the argument of spoilIf, so the
        // two have to be the same string.
        const QString kRead = QStringLiteral("database read of both orders");
        const QString kRebuild = QStringLiteral("window rebuild for a photo");
        const std::vector<Contender> contenders {
            { kRead,
                [&] {
                    QElapsedTimer t;
                    t.start();
                    for (int r = 0; r < kRounds; ++r)
                        orders.read(DbConn());
                    const double secs = t.nsecsElapsed() / 1e9 / kRounds;
                    // Checking starts once the time has been taken, and covers what orders holds
                    // after the last of the reads.
                    std::vector<int> byParent = idsOf(orders.m_FamiliesByParent);
                    std::vector<int> byName = idsOf(orders.m_FamiliesByName);
                    spoilIf(kRead, byName);
                    if (byParent != allByParent || byName != allByName)
                        fail(QStringLiteral("the database read gave %1 and %2 families of %3, or not in the "
                                            "database's order")
                                 .arg(byParent.size())
                                 .arg(byName.size())
                                 .arg(kFamilies));
                    return secs;
                } },
            { kRebuild,
                [&] {
                    qint64 ns = 0;
                    // Reset at each round, so the averages printed at the end describe the last
                    // round alone.
                    selected = listed = 0;
                    for (int r = 0; r < kRounds; ++r) {
                        // Selecting every fifth entry gives the rebuild a selection to restore. It
                        // is done before the clock starts, as is the change of photo.
                        for (int i = 0; i < families->count(); i += 5)
                            families->item(i)->setSelected(true);
                        selected += families->selectedItems().size();
                        // Steps through all twelve photos in turn; with 200 rebuilds the first
                        // eight come up 17 times and the other four 16 times.
                        photos->selectionModel()->setCurrentIndex(
                            photos->model()->index(r % 12, 0), QItemSelectionModel::ClearAndSelect);
                        // A fresh timer for each rebuild, with the sums added in ns, keeps
                        // selecting, checking and event handling out of the measured time.
                        QElapsedTimer t;
                        t.start();
                        w.LoadFamilies(std::nullopt, std::nullopt, true, true);
                        ns += t.nsecsElapsed();
                        std::vector<int> got;
                        for (int i = 0; i < families->count(); ++i)
                            got.push_back(families->item(i)->data(kFamilyItemDataRole).toInt());
                        spoilIf(kRebuild, got);
                        const int photo = photoShown();
                        const std::vector<int>& want = expected(photo);
                        if (got != want)
                            fail(QStringLiteral("a rebuild for photo p%1.jpg listed %2 entries, the database %3 "
                                                "families and the privacy entry, or not in its order")
                                     .arg(photo)
                                     .arg(got.size())
                                     .arg(want.size() - 1));
                        listed += families->count();
                        // Lets queued events run between rebuilds, so they do not pile up over the
                        // round.
                        QApplication::processEvents();
                    }
                    return ns / 1e9 / kRounds;
                } },
        };
        const auto times = runInterleaved(rounds, contenders);
        // times has the order of contenders: 0 is the database read, 1 the rebuild. Seconds become
        // milliseconds here to match the printed labels and the budget.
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
    // The budget becomes a series with one 20 ms value for each round, because ratio takes two
    // series. A rebuild of 10 ms gives 0.5, one of 25 ms gives 1.25, which is over the target of
    // 1.0.
    Series budget;
    for (size_t i = 0; i < rebuildMs.values.size(); ++i)
        budget.add(20.0);
    return exitStatus(reportTarget("rebuild / 20 ms budget", ratio(rebuildMs, budget), 1.0));
}
