#include "foundation/hourglass.h"

#include "foundation/globals.h"

#include <QCursor>
#include <QGuiApplication>

namespace qv {

void lib_SetHourglass(bool on)
{
    // One override cursor at most, so that the state is exactly what gblnHourglass says.
    if (on && !gblnHourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (!on && gblnHourglass)
        QGuiApplication::restoreOverrideCursor();
    gblnHourglass = on;
}

HourglassGuard::HourglassGuard() : m_saved(gblnHourglass)
{
    lib_SetHourglass(true);
}

HourglassGuard::~HourglassGuard()
{
    lib_SetHourglass(m_saved);
}

} // namespace qv
