#include "allocation/source_list_view.h"

#include "allocation/source_list_model.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace qv {

void SourceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The style only tints a selected picture, which a colourful photo hides: a frame shows on any.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    if ((option.state & QStyle::State_Selected) && view && view->viewMode() == QListView::IconMode) {
        painter->save();
        painter->setPen(QPen(
            option.palette.color(QPalette::Highlight), kSelectionFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        const qreal half = kSelectionFrame / 2.0;
        painter->drawRect(QRectF(option.rect).adjusted(half, half, -half, -half));
        painter->restore();
    }
    if (!index.data(SourceListModel::GhostedRole).toBool() || (option.state & QStyle::State_HasFocus))
        return;
    QColor veil = option.palette.color(QPalette::Highlight);
    veil.setAlpha(70);
    painter->fillRect(option.rect, veil);
}

void SourceListView::keyPressEvent(QKeyEvent* event)
{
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
    view->setItemDelegate(new SourceListDelegate(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(500);
}

void setSourceListViewMode(QListView* view, bool thumbnails)
{
    if (thumbnails) {
        view->setViewMode(QListView::IconMode);
        view->setIconSize(QSize(96, 96));
        view->setGridSize(QSize(104, 104));
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setResizeMode(QListView::Adjust);
        view->setMovement(QListView::Static);
    } else {
        view->setViewMode(QListView::ListMode);
        view->setIconSize(QSize(16, 16));
        view->setGridSize(QSize());
        view->setFlow(QListView::TopToBottom);
        view->setWrapping(false);
        view->setResizeMode(QListView::Fixed);
        view->setMovement(QListView::Static);
    }
    view->setUniformItemSizes(true);
}

} // namespace qv
