/*
 * Shows one picture in a window that swaps between two saved square rectangles. Construction
 * restores or centres the window; after that a double-click on the picture saves the current
 * rectangle under the key of the current size, flips m_Size2 and moves to the other one. A close
 * request goes through queryUnload, which may answer with that same swap instead of closing.
 * Window rectangles are in pixels, while the picture box is worked out in twips and converted back
 * by toPixels.
 */
#include "imaging/large_pic_form.h"

#include "imaging/large_pic_settings.h"
#include "imaging/window_placement.h"
#include "platform/seam.h"
#include "ui_large_pic_form.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>

namespace qv {

namespace {
const QString kRect1 = QStringLiteral("FormRectEP1");
const QString kRect2 = QStringLiteral("FormRectEP2");
const QString kOpen = QStringLiteral("FormOpenEP");
constexpr double kTwips = frmLargePic::kTwipsPerPixel;

// Rounds to the nearest pixel, halves away from zero: 915 twips give 61, and 22.5 twips give 2.
int toPixels(double twips)
{
    return int(std::lround(twips / kTwips));
}
} // namespace

frmLargePic::frmLargePic(LargePicSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<::Ui::frmLargePic>())
    , m_settings(settings)
{
    ui->setupUi(this);
    // The label has no double-click signal, so its mouse events are caught in eventFilter.
    ui->imgPic->installEventFilter(this);
    // The bare title is kept so that updateTitle can add and drop the suffix without it piling up.
    m_title = windowTitle();

    if (const auto saved = usableRect(kRect1)) {
        seam<WindowPlacement>().moveTo(*this, saved->toRect());
        placeBoxFull();
    } else {
        // First open, and also a saved rectangle that cannot be read or would put the window out of sight.
        centre();
        // Both sizes start from the same rectangle, so that the first swap has one to read.
        if (const auto text = FormRectText(seam<WindowPlacement>().outerRect(*this))) {
            m_settings.save(kRect1, *text);
            m_settings.save(kRect2, *text);
        }
    }
    recordLayout();
    m_settings.save(kOpen, QStringLiteral("True"));
}

frmLargePic::~frmLargePic() = default;

QLabel* frmLargePic::imgPic() const
{
    return ui->imgPic;
}

void frmLargePic::setPicture(const QImage& picture)
{
    m_picture = picture;
    ui->imgPic->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void frmLargePic::centre()
{
    WindowPlacement& placement = seam<WindowPlacement>();
    const QList<QRect> areas = placement.availableAreas();
    QRect outer = placement.outerRect(*this);
    if (areas.isEmpty())
        return;
    const QRect area = areas.first();
    placement.moveTo(*this, centredRect(toWinRect(outer), toWinRect(area), area.topLeft(), 2, 2).toRect());
}

std::optional<FormRect> frmLargePic::usableRect(const QString& key)
{
    const auto rect = ParseFormRect(m_settings.read(key));
    if (!rect)
        return std::nullopt;
    // Squared before the size test, so the smaller side decides: 800 x 90 becomes 90 x 90 and is
    // refused.
    const FormRect square = MakeSquare(*rect);
    if (square.width() < kMinimumSide)
        return std::nullopt;
    const QList<QRect> areas = seam<WindowPlacement>().availableAreas();
    // One pixel shared with one of the areas is enough.
    for (const QRect& area : areas)
        if (area.intersects(square.toRect()))
            return square;
    return std::nullopt;
}

void frmLargePic::writeCurrentRect(const QString& key)
{
    // When the window's left or top is negative there is no text, and the rectangle saved earlier
    // stays.
    if (const auto text = FormRectText(seam<WindowPlacement>().outerRect(*this)))
        m_settings.save(key, *text);
}

// Fills the window's width and its height less the frame allowance: an outer 600 x 600 gives 600 *
// 15 - 420 = 8580 twips, so a box of 600 x 572 pixels.
void frmLargePic::placeBoxFull()
{
    const QRect outer = seam<WindowPlacement>().outerRect(*this);
    ui->imgPic->setGeometry(0, 0, outer.width(), toPixels(outer.height() * kTwips - kLargePicFrameTwips));
}

void frmLargePic::SetPicSize()
{
    const QRect outer = seam<WindowPlacement>().outerRect(*this);
    const QRect g = ui->imgPic->geometry();
    const PicBox current { g.x() * kTwips, g.y() * kTwips, g.width() * kTwips, g.height() * kTwips };
    // The qv:: prefix is needed because the member of the same name hides the free function. A
    // 4000 x 3000 picture in a 600 x 600 window gets a box of 600 x 450 pixels at 0,61.
    const PicBox box = qv::SetPicSize(m_picture.size(), outer.width() * kTwips, outer.height() * kTwips, current);
    ui->imgPic->setGeometry(toPixels(box.left), toPixels(box.top), toPixels(box.width), toPixels(box.height));
}

void frmLargePic::imgPic_DblClick()
{
    if (!hasPicture())
        return;
    // Must come before the flip, since m_Size2 still names the size the window has now; afterwards
    // the old rectangle would land under the other key.
    writeCurrentRect(m_Size2 ? kRect2 : kRect1);
    m_Size2 = !m_Size2;
    // A rectangle that cannot be read, or lies out of sight, counts as none: only the state changes.
    if (const auto other = usableRect(m_Size2 ? kRect2 : kRect1)) {
        // Hidden while the window moves, and shown again only once the box has been fitted to the
        // new size.
        ui->imgPic->hide();
        seam<WindowPlacement>().moveTo(*this, other->toRect());
    }
    placeBoxFull();
    SetPicSize();
    ui->imgPic->show();
    updateTitle();
}

void frmLargePic::updateTitle()
{
    setWindowTitle(m_Size2 ? m_title + QStringLiteral(" (Size2)") : m_title);
}

bool frmLargePic::queryUnload(bool byUser)
{
    bool cancel = false;
    const QRect outer = seam<WindowPlacement>().outerRect(*this);
    // A window with a negative left or top, such as a minimised one, saves no rectangle and is not
    // swapped back to size 1, so it closes at once.
    if (outer.left() >= 0 && outer.top() >= 0) {
        if (m_Size2) {
            writeCurrentRect(kRect2);
            // Back to size 1 instead of closing; without a picture there is no going back, so it closes.
            if (byUser && hasPicture()) {
                imgPic_DblClick();
                cancel = true;
            }
        } else {
            writeCurrentRect(kRect1);
        }
    }
    if (byUser)
        m_settings.save(kOpen, QStringLiteral("False"));
    return !cancel;
}

void frmLargePic::closeEvent(QCloseEvent* event)
{
    // An event is spontaneous when it comes from the window system; a close() call in the program
    // is not, and so is never refused.
    if (queryUnload(event->spontaneous()))
        event->accept();
    else
        event->ignore();
}

void frmLargePic::recordLayout()
{
    m_Resizer.SetDefaults(this);
    m_Resizer.ControlSetting(QStringLiteral("imgPic"), {}, {}, {}, {}, Variant(true), Variant(true));
    m_Resizer.setConstrainProportion(Variant(true));
}

void frmLargePic::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_Resizer.Resize();
}

bool frmLargePic::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->imgPic && event->type() == QEvent::MouseButtonDblClick) {
        imgPic_DblClick();
        // Ends the event here, so that neither the label nor the window behind it handles the same
        // double-click.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
