#include "imaging/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qv {

namespace {
class ScreenPlacement final : public WindowPlacement {
public:
    QRect outerRect(const QWidget& window) override { return window.frameGeometry(); }
    void moveTo(QWidget& window, const QRect& outer) override
    {
        // The frame is whatever the window manager gave this window; before it is shown there is none yet.
        const QRect frame = window.frameGeometry();
        const QRect client = window.geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom());
        window.setGeometry(outer.marginsRemoved(margins));
    }
    QList<QRect> availableAreas() override
    {
        QList<QRect> areas;
        if (QScreen* primary = QGuiApplication::primaryScreen())
            areas << primary->availableGeometry();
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
