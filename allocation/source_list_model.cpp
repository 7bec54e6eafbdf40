/*
 * Keeps the source list in two runs of rows: m_items, which views know about, and m_pending, which
 * holds what a batch has appended since the last flush. Reads by views see m_items alone, while
 * item, count and rowOfKey span both runs. Edits go through item and then send the change to views
 * for rows they already know. A flush moves the pending run across under one insert notice.
 */
#include "allocation/source_list_model.h"

#include "platform/app_error.h"

#include <QPainter>

namespace qv {

void SourceImageList::add(const QString& key, const QImage& image)
{
    m_images.insert(key, image);
}

// Each square is 10 x 10 pixels, covering 3 to 12 on a white 16 x 16 ground. For BLKWHT a white
// block over x 8 to 11, y 4 to 11 leaves a black left half and a one-pixel black edge round the
// right.
void fillSourceTextIcons(SourceImageList& list)
{
    const auto square = [](QColor colour) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(3, 3, 10, 10, colour);
        return image;
    };
    list.add(QStringLiteral("BLUE"), square(QColor(0, 0, 255)));
    list.add(QStringLiteral("RED"), square(QColor(255, 0, 0)));
    list.add(QStringLiteral("BLACK"), square(QColor(0, 0, 0)));
    list.add(QStringLiteral("GREY"), square(QColor(128, 128, 128)));
    QImage halves = square(QColor(0, 0, 0));
    QPainter p(&halves);
    p.fillRect(8, 4, 4, 8, Qt::white);
    // The painter lets go of the image before the list takes its copy.
    p.end();
    list.add(QStringLiteral("BLKWHT"), halves);
}

SourceListModel::SourceListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SourceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const SourceListItem& it = m_items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Thumbnail items have empty text; an invalid value gives them neither label nor tooltip.
        return it.text.isEmpty() ? QVariant() : QVariant(it.text);
    case Qt::DecorationRole:
        if (m_images && m_images->contains(it.iconKey))
            return m_images->image(it.iconKey);
        return {};
    case KeyRole:
        return it.key;
    case TagRole:
        return it.tag;
    case GhostedRole:
        return it.ghosted;
    default:
        return {};
    }
}

void SourceListModel::setImageList(const SourceImageList* images)
{
    // Changes inside the same image list pass unnoticed here; imagesChanged reports those.
    if (m_images == images)
        return;
    m_images = images;
    imagesChanged();
}

void SourceListModel::imagesChanged()
{
    if (!m_items.empty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1), { Qt::DecorationRole });
}

const SourceListItem& SourceListModel::item(int row) const
{
    if (row < 0 || row >= count())
        throw AppError(35600, QStringLiteral("lvwSrcFiles"), QStringLiteral("Index out of bounds"));
    // With 500 rows shown and 20 pending, row 503 is m_pending[3].
    return row < int(m_items.size()) ? m_items[size_t(row)] : m_pending[size_t(row) - m_items.size()];
}

int SourceListModel::rowOfKey(const QString& key) const
{
    for (int r = 0; r < count(); ++r)
        if (item(r).key.compare(key, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

void SourceListModel::flush()
{
    if (m_pending.empty())
        return;
    const int first = int(m_items.size());
    // The range is inclusive: 100 rows shown and 20 pending announce 100 to 119.
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

void SourceListModel::endBatch()
{
    m_batching = false;
    flush();
}

void SourceListModel::append(SourceListItem item)
{
    if (m_batching) {
        m_pending.push_back(std::move(item));
        return;
    }
    insert(count(), std::move(item));
}

void SourceListModel::insert(int row, SourceListItem item)
{
    // Pending rows go in first, so row counts them as it does in item.
    flush();
    // In a list of 10, row -1 becomes 0 and row 99 becomes 10, which appends.
    row = std::clamp(row, 0, int(m_items.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_items.insert(m_items.begin() + row, std::move(item));
    endInsertRows();
}

void SourceListModel::removeAt(int row)
{
    flush();
    if (row < 0 || row >= int(m_items.size()))
        throw AppError(35600, QStringLiteral("lvwSrcFiles"), QStringLiteral("Index out of bounds"));
    beginRemoveRows(QModelIndex(), row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void SourceListModel::clear()
{
    // An open batch stays open: later appends still go to m_pending.
    beginResetModel();
    m_items.clear();
    m_pending.clear();
    endResetModel();
}

void SourceListModel::changed(int row, int role)
{
    // Views do not know a pending row yet; it reaches them with its final values at the flush.
    if (row < int(m_items.size()))
        emit dataChanged(index(row), index(row), { role });
}

void SourceListModel::setTag(int row, const QString& tag)
{
    // An out-of-range row throws in item before anything is written.
    const_cast<SourceListItem&>(item(row)).tag = tag;
    changed(row, TagRole);
}

void SourceListModel::setIconKey(int row, const QString& key)
{
    const_cast<SourceListItem&>(item(row)).iconKey = key;
    changed(row, Qt::DecorationRole);
}

void SourceListModel::setGhosted(int row, bool ghosted)
{
    SourceListItem& it = const_cast<SourceListItem&>(item(row));
    if (it.ghosted == ghosted)
        return;
    it.ghosted = ghosted;
    changed(row, GhostedRole);
}

void SourceListModel::setDate(int row, double when)
{
    // No notice is sent, as data offers no role for the date.
    SourceListItem& it = const_cast<SourceListItem&>(item(row));
    it.when = when;
    it.dated = true;
}

} // namespace qv
