#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace qv {

class SourceListModel;

// Draws a ghosted item of the source list dimmed in the highlight colour, so the selection stays
// visible while the focus is in the family list.
class SourceListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Puts the model and the delegate on lvwSrcFiles, several items selectable at once.
void setupSourceListView(QListView* view, SourceListModel* model);
// Thumbnails: icon view, 96 x 96 cells arranged from the top left, all items one size.
// File names: one column of small icons and names.
void setSourceListViewMode(QListView* view, bool thumbnails);

} // namespace qv
