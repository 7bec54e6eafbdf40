#pragma once

#include <QList>
#include <QRect>

class QMenuBar;
class QWidget;

namespace qv {

// The available area (of those given) that holds most of the rectangle; the first when none does.
QRect areaHolding(const QRect& rect, const QList<QRect>& areas);
// The rectangle made no larger than the area and moved, as little as needed, to lie inside it.
QRect fitIntoArea(QRect rect, const QRect& area);

// The menu bar's access keys open their menus, as on the platform the program comes from: a button of
// the window whose access key a menu also has gives its shortcut up (its caption still shows the
// letter). Buttons that only share a key with each other keep Qt's focus cycling.
void yieldMenuAccessKeys(const QMenuBar& menus, QWidget& window);

} // namespace qv
