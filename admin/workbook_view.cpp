/*
 * Shows a grid of cell values in one reusable, read-only table window. A call builds the window or
 * takes the open one, then sizes the table, letters its columns, fills the cells and brings it to
 * the front.
 */
#include "admin/workbook_view.h"

#include "platform/workbook.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// The one result window; each import shows its sheet in it.
QPointer<QWidget> g_window;

QTableWidget* makeWindow(QWidget* owner)
{
    g_window = new QWidget(owner, Qt::Window);
    // Closing destroys the window, which sets the QPointer to null, so the next call builds a new
    // one.
    g_window->setAttribute(Qt::WA_DeleteOnClose);
    g_window->setObjectName(QStringLiteral("frmWorkbookGrid"));
    auto* table = new QTableWidget(g_window);
    table->setObjectName(QStringLiteral("grdCells"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(g_window);
    layout->addWidget(table);
    g_window->resize(900, 600);
    return table;
}

} // namespace

QWidget* showWorkbookGrid(QWidget* owner, const WorkbookGrid& grid, const QString& title)
{
    QTableWidget* table = nullptr;
    if (g_window) {
        // setParent hides the window and replaces its flags, so Qt::Window is passed again and
        // show() is needed below.
        if (g_window->parentWidget() != owner)
            g_window->setParent(owner, Qt::Window);
        table = g_window->findChild<QTableWidget*>(QStringLiteral("grdCells"));
        // Drops the old items as well, since empty cells of the new grid set none.
        table->clear();
    } else {
        table = makeWindow(owner);
    }
    g_window->setWindowTitle(title);
    table->setRowCount(grid.rowCount());
    table->setColumnCount(grid.columnCount());
    QStringList letters;
    // Index 27 gives 27 % 26 = 1, "B", with 27 / 26 - 1 = 0, "A", in front: "AB".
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
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

} // namespace qv
