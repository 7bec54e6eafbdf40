/*
 * Shows the progress of a long job in a modeless window and estimates the time left.
 * ProgressBarInit must run before ProgressBarUpdate, as it sets the range and the start tick the
 * estimate is measured from. Closing the window only sets gblnCancelJob; the job has to check that
 * flag itself.
 */
#include "foundation/frm_progress_rpt.h"

#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/window_helpers.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "ui_frm_progress_rpt.h"

#include <QCloseEvent>

namespace qv {

QString completionTimeText(qint64 seconds)
{
    // Negative input counts as 0. 125 gives "02:05" and 3725 gives "1:02:05".
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const QString mmss = QStringLiteral("%1:%2")
                             .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + ':' + mmss : mmss;
}

qint64 remainingSeconds(int total, int done, int timed, qint64 elapsedMs)
{
    // Without a timed count the finished items stand in for it; with none of those either there is
    // no rate, and the division by zero is avoided. Total 10, done 4, timed 2 in 6000 ms: 6 items
    // at 3000 ms leave 18 seconds.
    if (timed < 1)
        timed = done;
    if (timed < 1)
        return 0;
    return qint64(double(total - done) * (double(elapsedMs) / timed) / 1000.0);
}

frmProgressRpt::frmProgressRpt(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::frmProgressRpt>())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    gblnCancelJob = false;
}

frmProgressRpt::~frmProgressRpt()
{
    gblnCancelJob = true;
}

void frmProgressRpt::ProgressBarInit(int totalCount, const QString& caption)
{
    lib_SetHourglass(true);
    setWindowTitle(caption);
    // With fewer than 2 items the bar keeps its old range, and updates do nothing but pump events.
    m_barInUse = totalCount >= 2;
    if (m_barInUse) {
        m_ui->pbr1->setRange(1, totalCount);
        m_ui->pbr1->setValue(1);
    }
    m_startTick = seam<Clock>().monotonicMs();
    m_ui->lblMsg1->clear();
    m_ui->lblMsg2->clear();
    if (!m_closed) {
        show();
        raise();
        repaint();
    }
    lib_Pause(500);
}

void frmProgressRpt::ProgressBarUpdate(int currentCount, int currentCountForTiming)
{
    const int maximum = m_ui->pbr1->maximum();
    if (m_barInUse && !m_closed && currentCount >= m_ui->pbr1->minimum() && currentCount <= maximum) {
        m_ui->pbr1->setValue(currentCount);
        if (currentCountForTiming < 1)
            currentCountForTiming = currentCount;
        m_ui->lblMsg1->setText(QStringLiteral("Processing %1 of %2").arg(currentCount).arg(maximum));
        const qint64 elapsed = seam<Clock>().monotonicMs() - m_startTick;
        m_ui->lblMsg2->setText(QStringLiteral("Expected completion in ") +
                               completionTimeText(remainingSeconds(maximum, currentCount, currentCountForTiming,
                                                                   elapsed)));
        raise();
        // Paints at once, as the job holds the thread and may not return to the event loop soon.
        repaint();
    }
    seam<Clock>().pump(0);
}

void frmProgressRpt::closeEvent(QCloseEvent* event)
{
    // From now on ProgressBarInit no longer shows the window and ProgressBarUpdate no longer
    // draws.
    m_closed = true;
    gblnCancelJob = true;
    event->accept();
}

} // namespace qv
