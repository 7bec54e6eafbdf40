#pragma once

#include <QList>
#include <QRect>

class QWidget;

namespace qv {

// Where a top-level window stands on the screens, as outer rectangles (title bar and frame included)
// in screen pixels. A seam: tests place windows on screens of their own; the real one is
// lib_GetWindowRect and lib_MoveWindow over the screens Qt reports.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    virtual QRect outerRect(const QWidget& window) = 0;
    virtual void moveTo(QWidget& window, const QRect& outer) = 0;
    // The available area (without panels) of every screen; the first is the primary one.
    virtual QList<QRect> availableAreas() = 0;
    static WindowPlacement& real();
};

} // namespace qv
