#pragma once

#include <QString>

class QWidget;

namespace qv {

class WorkbookGrid;

// Shows the grid in a read-only window (columns lettered, rows numbered), not modal: the same
// window each time while it is open, brought to the front; it deletes itself when closed. Returns it.
QWidget* showWorkbookGrid(QWidget* owner, const WorkbookGrid& grid, const QString& title);

} // namespace qv
