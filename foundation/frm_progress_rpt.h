#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class frmProgressRpt;
}

namespace qv {

// "mm:ss" of so many seconds; "h:mm:ss" from one hour on.
QString completionTimeText(qint64 seconds);
// Seconds left for a job of total items with done items finished, timed of them having taken
// elapsedMs (fractions dropped).
qint64 remainingSeconds(int total, int done, int timed, qint64 elapsedMs);

// The modeless progress window of long jobs. Creating it clears gblnCancelJob; closing or
// destroying it sets it, which is how the user cancels a job. Called on the user-interface thread.
class frmProgressRpt : public QWidget {
    Q_OBJECT
public:
    explicit frmProgressRpt(QWidget* parent = nullptr);
    ~frmProgressRpt() override;

    void ProgressBarInit(int totalCount, const QString& caption);
    // A count outside the bar's range changes nothing; events are pumped in every case.
    void ProgressBarUpdate(int currentCount, int currentCountForTiming = 0);

    bool isClosed() const { return m_closed; }
    Ui::frmProgressRpt& ui() { return *m_ui; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::frmProgressRpt> m_ui;
    bool m_barInUse = false;
    bool m_closed = false;
    qint64 m_startTick = 0;
};

} // namespace qv
