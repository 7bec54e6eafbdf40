#pragma once

#include <QString>

class QWidget;

namespace qv {

class WorkbookGrid;

// Shows the grid in a read-only window of its own (columns lettered, rows numbered), not modal;
// the window deletes itself when closed. Returns it.
QWidget* showWorkbookGrid(QWidget* owner, const WorkbookGrid& grid, const QString& title);

} // namespace qv
