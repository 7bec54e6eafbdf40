#pragma once

#include <QString>
#include <array>
#include <vector>

namespace qv {

// The source photo table: rows 1 to kSrcFilesMaxRow, columns 1 to 3 (row 0 and column 0 exist and
// are never used). Column 1 the file name without its allocation tag, 2 the photo's current full
// path, 3 "-1" when the name carries an allocation tag, "0" when not. A row is the photo's identity
// until the next load: its list item and thumbnail are keyed "K" and the row.
// Access outside the table raises AppError 9 ("Subscript out of range"). User-interface thread only.
class SourcePhotoTable {
public:
    static constexpr int kMaxRow = 20000;

    SourcePhotoTable();
    QString& operator()(int row, int column);
    const QString& operator()(int row, int column) const;
    // Empties every row.
    void clear();

private:
    using Row = std::array<QString, 4>;
    static void check(int row, int column);
    std::vector<Row> m_rows;
};

inline constexpr int kSrcFilesMaxRow = SourcePhotoTable::kMaxRow;

// The key of a table row's list item and thumbnail, and back; 0 for a text that is not such a key.
QString srcFileKey(int row);
int srcFileRowOfKey(const QString& key);

} // namespace qv
