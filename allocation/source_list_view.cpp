/*
 * Draws and arranges the source list in its two looks, thumbnails and file names. The delegate
 * tells them apart by the view's mode, and its size hint and painting share the same cell size, so
 * the selection frame fits in the room reserved for it. The view passes input to QListView first
 * and signals afterwards. The free functions set up the view, switch its look and scroll to an
 * item.
 */
#include "allocation/source_list_view.h"

#include "allocation/source_list_model.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

namespace qv {

namespace {

// The icon size of a list view in thumbnail view; an invalid size in any other.
QSize thumbnailCellSize(const QStyleOptionViewItem& option)
{
    // Without a QListView behind the option the size is invalid too, and callers fall back to the
    // standard drawing.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    return view && view->viewMode() == QListView::IconMode ? view->iconSize() : QSize();
}

void veilIfGhosted(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The item that has the focus is left unveiled. An alpha of 70 out of 255 lets the item show
    // through the colour.
    if (!index.data(SourceListModel::GhostedRole).toBool() || (option.state & QStyle::State_HasFocus))
        return;
    QColor veil = option.palette.color(QPalette::Highlight);
    veil.setAlpha(70);
    painter->fillRect(option.rect, veil);
}

} // namespace

QRect SourceListDelegate::thumbnailCell(const QRect& rect, QSize cell)
{
    // A 96 x 96 cell in a 104 x 104 rect at 0,0 lands at 4,4. pictureRect uses the same centring
    // for a picture inside its cell.
    return QRect(rect.x() + (rect.width() - cell.width()) / 2, rect.y() + (rect.height() - cell.height()) / 2,
        cell.width(), cell.height());
}

QRect SourceListDelegate::pictureRect(const QRect& cell, QSize picture)
{
    // Pictures are shrunk but never enlarged. 192 x 128 in a 96 x 96 cell becomes 96 x 64; 1000 x
    // 2 would become 96 x 0, so each side is kept at 1 pixel or more.
    if (picture.width() > cell.width() || picture.height() > cell.height())
        picture = picture.scaled(cell.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return thumbnailCell(cell, picture);
}

QSize SourceListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // One size for every item: the view takes the first item's for all of them.
    const QSize cell = thumbnailCellSize(option);
    // A 96-pixel cell asks for 102 pixels, three on each side for the frame.
    if (cell.isValid())
        return cell + QSize(2 * kSelectionFrame, 2 * kSelectionFrame);
    return QStyledItemDelegate::sizeHint(option, index);
}

void SourceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize cellSize = thumbnailCellSize(option);
    if (!cellSize.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        veilIfGhosted(painter, option, index);
        return;
    }
    // The style's background and focus mark; the picture is drawn here, whole and untinted.
    QStyleOptionViewItem background(option);
    // This fills in the icon and text from the model, so they have to be stripped after it, not
    // before.
    initStyleOption(&background, index);
    background.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    background.icon = QIcon();
    background.text.clear();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRect cell = thumbnailCell(option.rect, cellSize);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // Pen, brush and render hint are put back below, so they do not carry over to the next item.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (decoration.typeId() == QMetaType::QImage) {
        const QImage image = decoration.value<QImage>();
        if (!image.isNull())
            painter->drawImage(pictureRect(cell, image.size()), image);
    } else if (decoration.typeId() == QMetaType::QPixmap) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        // The size is in logical pixels: a pixmap 192 wide at device ratio 2 is placed as 96.
        if (!pixmap.isNull())
            painter->drawPixmap(pictureRect(cell, pixmap.deviceIndependentSize().toSize()), pixmap);
    }
    // A tint of the picture would be lost in a colourful photo: a frame shows the selection on any.
    if (option.state & QStyle::State_Selected) {
        painter->setPen(QPen(
            option.palette.color(QPalette::Highlight), kSelectionFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so moving the outline out by 1.5 puts the 3-pixel
        // stroke wholly outside the cell. A cell from 4 to 100 gets a frame from 1 to 103.
        const qreal half = kSelectionFrame / 2.0;
        painter->drawRect(QRectF(cell).adjusted(-half, -half, half, half));
    }
    painter->restore();
    veilIfGhosted(painter, option, index);
}

void SourceListView::keyPressEvent(QKeyEvent* event)
{
    // The base class goes first, so a receiver of the signal finds the current item and selection
    // already updated.
    QListView::keyPressEvent(event);
    emit inputHandled();
}

bool SourceListView::viewportEvent(QEvent* event)
{
    const bool handled = QListView::viewportEvent(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        emit inputHandled();
        break;
    default:
        break;
    }
    return handled;
}

void setupSourceListView(QListView* view, SourceListModel* model)
{
    view->setModel(model);
    // The view is the delegate's parent and deletes it; setItemDelegate itself takes no ownership.
    view->setItemDelegate(new SourceListDelegate(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lists are laid out 500 items at a time, with the event loop running in between.
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(500);
}

void scrollToSourceItem(QListView* view, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // A batched layout gives no place to items beyond its first batches until its timer has run.
    if (!view->visualRect(index).isValid() && view->layoutMode() == QListView::Batched) {
        // A single pass places the whole list at once; batching is then restored for later
        // layouts.
        view->setLayoutMode(QListView::SinglePass);
        view->doItemsLayout();
        view->setLayoutMode(QListView::Batched);
    }
    view->scrollTo(index);
}

void setSourceListViewMode(QListView* view, bool thumbnails)
{
    if (thumbnails) {
        view->setViewMode(QListView::IconMode);
        view->setIconSize(QSize(96, 96));
        // The grid leaves two pixels beyond the 102 that sizeHint asks for.
        view->setGridSize(QSize(104, 104));
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setResizeMode(QListView::Adjust);
        // Icon mode would otherwise let the user drag items about.
        view->setMovement(QListView::Static);
    } else {
        view->setViewMode(QListView::ListMode);
        view->setIconSize(QSize(16, 16));
        // An empty size turns the grid off, so rows take their height from the size hint.
        view->setGridSize(QSize());
        view->setFlow(QListView::TopToBottom);
        view->setWrapping(false);
        view->setResizeMode(QListView::Fixed);
        view->setMovement(QListView::Static);
    }
    view->setUniformItemSizes(true);
}

} // namespace qv
