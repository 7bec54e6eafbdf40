/*
 * Chooses the screen area a rectangle belongs to, fits a rectangle into such an area, and clears
 * button shortcuts that clash with the menu bar's.
 */
#include "allocation/window_fit.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QMenuBar>
#include <QSet>
#include <algorithm>

namespace qv {

QRect areaHolding(const QRect& rect, const QList<QRect>& areas)
{
    QRect best = areas.isEmpty() ? QRect() : areas.first();
    // Starting below zero lets the first area win even with no overlap; the strict comparison then
    // keeps the earlier area on a tie.
    qint64 most = -1;
    for (const QRect& a : areas) {
        const QRect common = a.intersected(rect);
        const qint64 size = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (size > most) {
            most = size;
            best = a;
        }
    }
    return best;
}

QRect fitIntoArea(QRect rect, const QRect& area)
{
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a width of 800
    // allows a left edge up to 1120. Shrinking comes first because std::clamp needs an upper bound
    // no lower than the lower one.
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() + 1 - rect.width()));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() + 1 - rect.height()));
    return rect;
}

void yieldMenuAccessKeys(const QMenuBar& menus, QWidget& window)
{
    QSet<int> menuKeys;
    for (const QAction* menu : menus.actions())
        if (const QKeySequence key = QKeySequence::mnemonic(menu->text()); !key.isEmpty())
            menuKeys.insert(key[0].toCombined());
    const auto buttons = window.findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons)
        if (const QKeySequence key = QKeySequence::mnemonic(button->text()); !key.isEmpty())
            if (menuKeys.contains(key[0].toCombined()))
                button->setShortcut(QKeySequence());
}

} // namespace qv
