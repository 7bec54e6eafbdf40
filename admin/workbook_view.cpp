#include "admin/workbook_view.h"

#include "platform/workbook.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

QWidget* showWorkbookGrid(QWidget* owner, const WorkbookGrid& grid, const QString& title)
{
    auto* window = new QWidget(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("frmWorkbookGrid"));
    window->setWindowTitle(title);
    auto* table = new QTableWidget(grid.rowCount(), grid.columnCount(), window);
    table->setObjectName(QStringLiteral("grdCells"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList letters;
    for (int c = 0; c < grid.columnCount(); ++c)
        letters << QString(QChar('A' + c % 26)).prepend(c >= 26 ? QString(QChar('A' + c / 26 - 1)) : QString());
    table->setHorizontalHeaderLabels(letters);
    for (int r = 1; r <= grid.rowCount(); ++r)
        for (int c = 1; c <= grid.columnCount(); ++c) {
            const Variant& v = grid.cell(r, c);
            if (!v.isEmpty())
                table->setItem(r - 1, c - 1, new QTableWidgetItem(v.isText() ? v.text() : v.displayText()));
        }
    table->resizeColumnsToContents();
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(table);
    window->resize(900, 600);
    window->show();
    return window;
}

} // namespace qv
