// The family list of 500 families rebuilt for one photo (day filter, reselection of the selected
// families, filling the list widget) against reading the same families from the database, which
// is what a rebuild at every photo would cost without the two orders in memory. Budget: 20 ms.
#include "allocation/family_list.h"
#include "allocation/family_orders.h"
#include "platform/database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace qv;

namespace {

constexpr int kFamilies = 500;
constexpr int kRounds = 200;

QString makeDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("QuorvantelmiskData.mdb"));
    QFile schema(QStringLiteral(QV_SCHEMA_SQL));
    if (!schema.open(QIODevice::ReadOnly))
        return {};
    QByteArray sql = schema.readAll() + "BEGIN;";
    for (int i = 1; i <= kFamilies; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray first = (i % 50 == 0 ? "(Group" : "Child") + n;
        const QByteArray parent = i % 7 == 0 ? "NULL" : "'Parent" + QByteArray::number(kFamilies - i) + "'";
        auto flag = [&](int k) { return (i * 7 + k * 3) % 4 == 0 ? "-1" : "0"; };
        sql += "INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\", FamDaysMam, FamDaysMpm, "
               "FamDaysTam, FamDaysTpm, FamDaysWam, FamDaysWpm, FamDaysTHam, FamDaysTHpm, FamDaysFam, FamDaysFpm, "
               "FamDaysOverride) VALUES ('"
            + first + "', " + (i % 5 == 0 ? QByteArray("NULL") : "'Family" + n + "'") + ", " + parent + ", "
            + (i % 9 == 0 ? "0" : "-1");
        for (int k = 0; k < 10; ++k)
            sql += QByteArray(", ") + flag(k);
        sql += QByteArray(", ") + (i % 40 == 0 ? "-1" : "0") + ");";
    }
    sql += "COMMIT;";
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// One rebuild as the main window does it: remember the selection, rebuild, fill, reselect.
void rebuild(FamilyOrders& orders, QListWidget& list, PhotoSlot slot)
{
    std::vector<FamilyEntry> remembered;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->isSelected())
            remembered.push_back({ list.item(i)->text(), list.item(i)->data(Qt::UserRole).toInt() });
    FamilyListView view;
    view.slot = slot;
    view.showPrivacy = true;
    view.privacyText = QStringLiteral("Private");
    const BuiltFamilyList built = buildFamilyList(orders.m_FamiliesByParent, orders.m_FamiliesByName, view);
    list.clear();
    for (const FamilyEntry& e : built.entries) {
        auto* item = new QListWidgetItem(e.text, &list);
        item->setData(Qt::UserRole, e.value);
    }
    for (int row : reselectEntries(remembered, built.entries).rows)
        list.item(row)->setSelected(true);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = makeDatabase(dir);
    auto db = Database::open(path);
    FamilyOrders orders;

    QElapsedTimer t;
    t.start();
    for (int r = 0; r < kRounds; ++r)
        orders.read(*db);
    const double readMs = t.nsecsElapsed() / 1e6 / kRounds;

    QListWidget list;
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.show();
    qint64 rebuildNs = 0;
    qsizetype selected = 0;
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < list.count(); i += 5)
            list.item(i)->setSelected(true);
        selected += list.selectedItems().size();
        t.restart();
        rebuild(orders, list, { 1 + r % 5, 1 + r % 2 });
        QApplication::processEvents();
        rebuildNs += t.nsecsElapsed();
    }
    const double rebuildMs = rebuildNs / 1e6 / kRounds;

    std::printf("%d families: database read of both orders %.2f ms; rebuild from memory with filter, "
                "reselection (%d selected on average) and list fill %.2f ms\n",
        kFamilies, readMs, int(selected / kRounds), rebuildMs);
    std::printf("rebuild / database read: %.2f; rebuild / 20 ms budget: %.3f\n", rebuildMs / readMs, rebuildMs / 20.0);
    return rebuildMs < 20.0 ? 0 : 1;
}
