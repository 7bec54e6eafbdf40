#pragma once

#include <QListView>
#include <QStyledItemDelegate>

namespace qv {

class SourceListModel;

// Draws a ghosted item of the source list dimmed in the highlight colour, so the selection stays
// visible while the focus is in the family list. In thumbnail view every item is one cell of the
// view's icon size with the frame's width around it, whatever its picture's shape; the picture
// stands whole in the middle of the cell, and a selected cell is framed in the highlight colour.
class SourceListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSelectionFrame = 3; // pixels, round the cell
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The thumbnail cell of an item drawn in rect, and where its picture of that size stands in it.
    static QRect thumbnailCell(const QRect& rect, QSize cell);
    static QRect pictureRect(const QRect& cell, QSize picture);
};

// lvwSrcFiles: a list view that tells when it has handled a key or a mouse event, so that the window
// follows what the input did to the current item and the selection before the next input comes.
class SourceListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

signals:
    void inputHandled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};

// Puts the model and the delegate on lvwSrcFiles, several items selectable at once.
void setupSourceListView(QListView* view, SourceListModel* model);
// Scrolls the view so the item shows; items a long list has not laid out yet are laid out first.
void scrollToSourceItem(QListView* view, const QModelIndex& index);
// Thumbnails: icon view, 96 x 96 cells arranged from the top left, every item the same fixed size.
// File names: one column of small icons and names.
void setSourceListViewMode(QListView* view, bool thumbnails);

} // namespace qv
