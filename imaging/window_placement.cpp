/*
 * Binds window placement to the real desktop: rectangles are read and set through the lib_
 * helpers, and screen areas come from Qt. One shared object, created on the first call of real(),
 * serves the callers.
 */
#include "imaging/window_placement.h"

#include "foundation/window_helpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qv {

namespace {
class ScreenPlacement final : public WindowPlacement {
public:
    QRect outerRect(const QWidget& window) override
    {
        return lib_GetWindowRect(const_cast<QWidget*>(&window), false, false).toRect();
    }
    void moveTo(QWidget& window, const QRect& outer) override { lib_MoveWindow(&window, toWinRect(outer), false); }
    QList<QRect> availableAreas() override
    {
        QList<QRect> areas;
        if (QScreen* primary = QGuiApplication::primaryScreen())
            areas << primary->availableGeometry();
        // The primary screen was added above, so skipping it here keeps it first and listed once.
        for (QScreen* s : QGuiApplication::screens())
            if (s != QGuiApplication::primaryScreen())
                areas << s->availableGeometry();
        return areas;
    }
};
} // namespace

WindowPlacement& WindowPlacement::real()
{
    static ScreenPlacement placement;
    return placement;
}

} // namespace qv
