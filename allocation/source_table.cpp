/*
 * Keeps the photo table at its full size from the start, checks the indexes of each access, and
 * turns row numbers into list keys and back.
 */
#include "allocation/source_table.h"

#include "platform/app_error.h"

namespace qv {

SourcePhotoTable::SourcePhotoTable()
    : m_rows(kMaxRow + 1)
{
}

void SourcePhotoTable::check(int row, int column)
{
    if (row < 0 || row > kMaxRow || column < 0 || column > 3)
        throw AppError(9, QStringLiteral("gstrSrcFiles"), QStringLiteral("Subscript out of range"));
}

QString& SourcePhotoTable::operator()(int row, int column)
{
    check(row, column);
    return m_rows[size_t(row)][size_t(column)];
}

const QString& SourcePhotoTable::operator()(int row, int column) const
{
    check(row, column);
    return m_rows[size_t(row)][size_t(column)];
}

void SourcePhotoTable::clear()
{
    for (Row& r : m_rows)
        r = Row();
}

QString srcFileKey(int row)
{
    return QLatin1Char('K') + QString::number(row);
}

int srcFileRowOfKey(const QString& key)
{
    // "K12" and "k12" both give 12; "K", "K0", "K-3" and "Kx" give 0, which is no photo's row.
    if (key.size() < 2 || key.at(0).toUpper() != QLatin1Char('K'))
        return 0;
    bool ok = false;
    const int row = key.mid(1).toInt(&ok);
    return ok && row > 0 ? row : 0;
}

} // namespace qv
