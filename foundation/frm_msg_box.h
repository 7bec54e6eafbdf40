#pragma once

#include "platform/clock.h"
#include "platform/message_presenter.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgBox;
}

namespace qv {

// Heights of the message area and how far the box grows for so many text lines. Past
// kMsgMaxVisibleLines the area stops growing and scrolls.
inline constexpr int kMsgMaxVisibleLines = 30;
struct MsgBoxLayout {
    int textHeight = 0;
    int growth = 0;
};
MsgBoxLayout msgBoxLayout(int lines, int lineHeightPx);

// The application's own modal box for one request (kind 1 to 5). Its countdown runs on the
// Clock seam and closes the box with the default answer; Escape only stops the countdown.
class frmMsgBox : public QDialog {
    Q_OBJECT
public:
    explicit frmMsgBox(const MsgBoxRequest& request, QWidget* parent = nullptr);
    ~frmMsgBox() override;

    // Yes or No for a question box (the preset default until a button says otherwise), else Ok.
    MsgAnswer answer() const { return m_answer; }
    bool countdownRunning() const;
    QString shownText() const;
    int shownLines() const { return m_lines; }
    Ui::frmMsgBox& ui() { return *m_ui; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tick();
    void stopCountdown();
    void closeWith(MsgAnswer answer);
    void print();
    void restoreHourglass();

    std::unique_ptr<Ui::frmMsgBox> m_ui;
    std::unique_ptr<ClockTimer> m_timer;
    MsgAnswer m_answer = MsgAnswer::Ok;
    int m_lines = 1;
    bool m_savedHourglass = false;
    bool m_hourglassRestored = false;
};

// The presenter behind application-box requests: shows frmMsgBox modally.
MessagePresenter& msgBoxPresenter();

} // namespace qv
