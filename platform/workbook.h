#pragma once

#include "platform/variant.h"

#include <QString>
#include <vector>

namespace qv {

// The cells of a rectangle of one worksheet, rows and columns counted from 1. A cell is empty, a
// text, a number (Double) or a truth value (Bool); an error value is its text ("#N/A"); a formula gives
// its stored result. Marks set with setCell stay in the grid: the file is never written.
class WorkbookGrid {
public:
    WorkbookGrid(int rows, int columns);
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    // Outside the rectangle a cell reads as empty and a write does nothing.
    const Variant& cell(int row, int column) const;
    void setCell(int row, int column, const Variant& value);

private:
    int m_rows;
    int m_columns;
    std::vector<Variant> m_cells;
};

struct WorkbookLimits {
    qint64 maxFileBytes = 64LL * 1024 * 1024;
    // What one member of a zipped workbook, and all of them together, may unpack to.
    qint64 maxEntryBytes = 64LL * 1024 * 1024;
    qint64 maxTotalBytes = 128LL * 1024 * 1024;
    // Bounds of the parse, so that what reading builds stays near what the sheet really holds.
    int maxDepth = 128; // XML elements inside one another
    qint64 maxElements = 8'000'000; // XML elements of one member
    qint64 maxCells = 2'000'000; // cells of the first sheet read (the zipped kinds stop after the last row asked)
    qint64 maxSharedStrings = 2'000'000; // texts of the workbook's shared table
    int maxCellText = 32767; // characters of one cell, as in Excel
};

// Reads rows 1..rows and columns 1..columns of the first worksheet of an .xls (BIFF), .xlsx or .ods
// file, the kind told by the content, not the name. Throws AppError with a description a user can
// act on when the file is missing, no workbook of these kinds, damaged, holds a DTD, or breaks a limit.
// Messages beyond a bound of the parse name the file. The sheet is read as a stream and only the cells
// of the rectangle (and the shared texts they use) are kept.
WorkbookGrid readFirstWorksheet(const QString& path, int rows, int columns, const WorkbookLimits& limits = {});

// The same for a workbook already in memory; fileName is what the messages call it.
WorkbookGrid readWorkbookData(
    const QByteArray& data, const QString& fileName, int rows, int columns, const WorkbookLimits& limits = {});

} // namespace qv
