/*
 * Shows one message request as an application-modal box and yields its answer. The constructor
 * does the whole set-up: icon and buttons by kind, wrapped text, box height, countdown and
 * position. The buttons and an expired countdown go through closeWith, which stores the answer and
 * accepts; accepting and closing by the title bar both end in done, which drops the timer and
 * gives back the cursor state saved at the start. msgBoxPresenter wraps this in a blocking call.
 */
#include "foundation/frm_msg_box.h"

#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/msg_box_text.h"
#include "foundation/window_helpers.h"
#include "platform/seam.h"
#include "ui_frm_msg_box.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <QTextLayout>

namespace qv {

// Clamps the count first, so 0 lines are laid out as 1 and 40 as 30. growth is what the area needs
// beyond the single line of kMsgLineTwips, so one line of exactly that height gives 0.
MsgBoxLayout msgBoxLayout(int lines, int lineHeightPx)
{
    const int visible = std::clamp(lines, 1, kMsgMaxVisibleLines);
    MsgBoxLayout l;
    l.textHeight = visible * lineHeightPx;
    l.growth = l.textHeight - kMsgLineTwips / kTwipsPerPixel;
    return l;
}

namespace {

// The lines text takes in edit, wrapped as the edit wraps it.
int laidOutLines(const QPlainTextEdit& edit, const QString& text)
{
    const qreal margin = edit.document()->documentMargin();
    // A little less than the area, for the cursor's room and the frame.
    const qreal width = edit.width() - 2 * edit.frameWidth() - 2 * margin - 4;
    // Without usable width nothing can be wrapped, so the text counts as one line.
    if (width <= 0)
        return 1;
    QTextOption option;
    option.setWrapMode(edit.wordWrapMode());
    int lines = 0;
    // Splits at line feeds only, so the caller must have converted other line ends. A blank
    // paragraph still yields one line: "a\n\nb" counts 3.
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, edit.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text this line takes, so it must be set before createLine
            // asks for the next one.
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

frmMsgBox::frmMsgBox(const MsgBoxRequest& request, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::frmMsgBox>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The state must be saved before the hourglass goes off; the other way round it would always
    // be saved as off.
    m_savedHourglass = gblnHourglass;
    lib_SetHourglass(false);

    setWindowTitle(request.title);

    const int kind = request.kind;
    const auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p).pixmap(34, 34); };
    QLabel* picture = nullptr;
    switch (kind) {
    case 1: picture = m_ui->picCritical; picture->setPixmap(icon(QStyle::SP_MessageBoxCritical)); break;
    case 2: picture = m_ui->picExclamation; picture->setPixmap(icon(QStyle::SP_MessageBoxWarning)); break;
    case 3: picture = m_ui->picInformation; picture->setPixmap(icon(QStyle::SP_MessageBoxInformation)); break;
    case 4:
    case 5: picture = m_ui->picQuestion; picture->setPixmap(icon(QStyle::SP_MessageBoxQuestion)); break;
    default: break;
    }
    if (picture)
        picture->setVisible(true);

    QPushButton* focus = m_ui->cmdOk;
    // The preset answer matches the focused button and stands when the countdown runs out or the
    // title bar closes the box: Yes for kind 4, No for kind 5. Other kinds keep Ok.
    if (kind == 4 || kind == 5) {
        m_ui->cmdOk->setVisible(false);
        m_answer = kind == 4 ? MsgAnswer::Yes : MsgAnswer::No;
        focus = kind == 4 ? m_ui->cmdYes : m_ui->cmdNo;
    } else {
        m_ui->cmdYes->setVisible(false);
        m_ui->cmdNo->setVisible(false);
    }
    focus->setDefault(true);
    focus->setFocus();

    const MsgDisplayText shown = msgBoxDisplayText(request.text);
    m_lines = shown.lines;
    QString plain = shown.text;
    // Pairs go first: replacing lone carriage returns before them would turn each "\r\n" into two
    // line feeds and add blank lines.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    // Must precede the laidOutLines call below, which subtracts this margin from the width.
    m_ui->txtMessage->document()->setDocumentMargin(0);
    m_ui->txtMessage->setPlainText(plain);
    m_ui->txtMessage->viewport()->setAutoFillBackground(false);

    const int lineHeight = std::max(kMsgLineTwips / kTwipsPerPixel, m_ui->txtMessage->fontMetrics().lineSpacing());
    // The area is as high as the text laid out in its own font and width: the 77-character line
    // count knows nothing of where that font wraps.
    const int laidOut = std::max(m_lines, laidOutLines(*m_ui->txtMessage, plain));
    const MsgBoxLayout layout = msgBoxLayout(laidOut, lineHeight);
    if (laidOut > kMsgMaxVisibleLines)
        m_ui->txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ui->txtMessage->resize(m_ui->txtMessage->width(), layout.textHeight);
    // These controls move down by the same amount as the box grows, which keeps their distance to
    // its lower edge.
    for (QWidget* w : {static_cast<QWidget*>(m_ui->cmdOk), static_cast<QWidget*>(m_ui->cmdPrint),
                       static_cast<QWidget*>(m_ui->cmdYes), static_cast<QWidget*>(m_ui->cmdNo),
                       static_cast<QWidget*>(m_ui->lblCountDown)})
        w->move(w->x(), w->y() + layout.growth);
    setFixedSize(width(), height() + layout.growth);

    m_ui->cmdPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"),
                                             style()->standardIcon(QStyle::SP_DialogSaveButton)));

    connect(m_ui->cmdOk, &QPushButton::clicked, this, [this] { closeWith(m_answer); });
    connect(m_ui->cmdYes, &QPushButton::clicked, this, [this] { closeWith(MsgAnswer::Yes); });
    connect(m_ui->cmdNo, &QPushButton::clicked, this, [this] { closeWith(MsgAnswer::No); });
    connect(m_ui->cmdPrint, &QToolButton::clicked, this, [this] { print(); });

    // Zero means no countdown. The label is the counter itself: tick reads the seconds left from
    // its text.
    if (request.countdownSeconds != 0) {
        m_ui->lblCountDown->setText(QString::number(request.countdownSeconds));
        m_ui->lblCountDown->setVisible(true);
        m_timer = seam<Clock>().startTimer(1000, [this] { tick(); });
    } else {
        m_ui->lblCountDown->setVisible(false);
    }

    // Comes after setFixedSize, because the centring needs the final size.
    const WinRect centred = centredRect(toWinRect(QRect(QPoint(), size())), lib_GetWindowRect(nullptr, false, false),
                                        QPoint(), 2, 2);
    move(centred.left, centred.top);
}

// Covers a box destroyed without passing through done; after done both steps have no further
// effect.
frmMsgBox::~frmMsgBox()
{
    m_timer.reset();
    restoreHourglass();
}

bool frmMsgBox::countdownRunning() const
{
    return m_timer && m_timer->isActive();
}

QString frmMsgBox::shownText() const
{
    return m_ui->txtMessage->toPlainText();
}

void frmMsgBox::done(int result)
{
    m_timer.reset();
    restoreHourglass();
    QDialog::done(result);
}

void frmMsgBox::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject the box on Escape, so the key is taken here and not passed on.
    if (event->key() == Qt::Key_Escape) {
        stopCountdown();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmMsgBox::tick()
{
    // A start value of 5 shows 4 after the first tick and closes the box at the fifth, when 0 is
    // reached.
    const int left = m_ui->lblCountDown->text().toInt() - 1;
    m_ui->lblCountDown->setText(QString::number(left));
    if (left < 1)
        closeWith(m_answer);
}

void frmMsgBox::stopCountdown()
{
    m_timer.reset();
    m_ui->lblCountDown->setVisible(false);
}

void frmMsgBox::closeWith(MsgAnswer answer)
{
    m_answer = answer;
    m_ui->lblCountDown->setText(QStringLiteral("0"));
    hide();
    accept();
}

void frmMsgBox::print()
{
    // An image of the box on the default printer; nothing happens without one.
    if (QPrinterInfo::defaultPrinter().isNull())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QPixmap image = grab();
    const QRect page = painter.viewport();
    // Scales to the largest size that fits the page without distortion: a 400 by 200 image on a
    // 4000 by 6000 page becomes 4000 by 2000.
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), image);
    painter.end();
}

void frmMsgBox::restoreHourglass()
{
    // Both done and the destructor come here. The flag lets only the first call act, so a cursor
    // state set after the box closed is not overwritten.
    if (m_hourglassRestored)
        return;
    m_hourglassRestored = true;
    lib_SetHourglass(m_savedHourglass);
}

namespace {
class FrmMsgBoxPresenter final : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        frmMsgBox box(request);
        // exec blocks until done has run, and the answer is read while the box still exists.
        box.exec();
        return box.answer();
    }
};
} // namespace

MessagePresenter& msgBoxPresenter()
{
    static FrmMsgBoxPresenter presenter;
    return presenter;
}

} // namespace qv
