/*
 * Scales a window's controls with its frame, always from the sizes recorded by SetDefaults, so
 * rounding losses do not add up over repeated resizes. SetDefaults has to come first;
 * ControlSetting then changes what may move or grow in the controls it recorded. Resize compares
 * the frame with the previous one, lets windowRuleTarget correct the window where a rule applies,
 * and hands the resulting rectangle to layOut. There layoutControl computes each control's
 * placement without touching a widget, and layOut applies it.
 */
#include "foundation/form_resizer.h"

#include "foundation/error_handler.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/seam.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <cmath>

namespace qv {

namespace {
// Rounds down, also below zero: 1.5 times 25 gives 37, and 1.5 times -3 gives -5.
int floorMul(float ratio, int value)
{
    return int(std::floor(double(ratio * float(value))));
}

// Rounds toward zero, unlike floorMul: a control 5 pixels larger than its area is centred at -2.
int halved(int value)
{
    return value / 2;
}

// Reads a flag given as a number or as text: nothing and "" are false, "True" and "False" count in
// any case, and other text must be a number, where nonzero is true. Text of blanks only is not
// empty here and raises error 13, as does any other word.
bool truth(const Variant& v)
{
    if (v.isNull() || v.isEmpty() || (v.isText() && v.text().isEmpty()))
        return false;
    if (!v.isText())
        return v.toDouble() != 0.0;
    const QString t = v.text().trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        throw AppError(13, QStringLiteral("lib_clsFormResizer"), QStringLiteral("Type mismatch"));
    return d != 0.0;
}

QHeaderView* columnHeader(QWidget* w)
{
    if (auto* tree = qobject_cast<QTreeView*>(w))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(w))
        return table->horizontalHeader();
    return nullptr;
}
} // namespace

// Fills in just the values the control's flags allow; a value left unset tells layOut to keep what
// the widget has.
ControlPlacement layoutControl(
    const ControlLayout& L, float hr, float wr, int clientWidth, int clientHeight, bool resizeColumns)
{
    ControlPlacement p;
    const int height = L.AllowChgHeight ? floorMul(hr, L.height) : L.height;
    const int width = L.AllowChgWidth ? floorMul(wr, L.width) : L.width;
    if (L.AllowChgHeight)
        p.height = height;
    if (L.AllowChgWidth)
        p.width = width;
    // Centring uses the height computed above, scaled or not. With a ratio of 1.5, a height of 25
    // becomes 37, and in a client height of 300 the top is (300 - 37) / 2 = 131.
    if (L.AllowChgTop)
        p.top = L.CentreHeight ? halved(clientHeight - height) : floorMul(hr, L.top);
    if (L.AllowChgLeft)
        p.left = L.CentreWidth ? halved(clientWidth - width) : floorMul(wr, L.left);
    if ((L.AllowChgHeight || L.AllowChgWidth) && L.fontSize > 0) {
        // The font follows the smaller ratio when either side has shrunk and otherwise keeps its
        // recorded size, so it never grows past it. Size 9 with ratios 0.8 and 1.2 gives 7.
        const int size = (hr < 1.0f || wr < 1.0f) ? floorMul(std::min(hr, wr), L.fontSize) : L.fontSize;
        p.fontSize = std::max(1, size);
    }
    if (resizeColumns && L.AllowChgWidth)
        for (int w : L.columnWidths)
            p.columnWidths.append(floorMul(wr, w));
    return p;
}

// Returns the rectangle the window must take instead of R, or nothing when R may stand. The top
// left corner stays in place; only the right or bottom edge moves. The original sizes must not be
// zero, which Resize checks.
std::optional<WinRect> windowRuleTarget(const WinRect& R, const WinRect& prev, int origWidth, int origHeight,
    bool allowChgWinHeight, bool allowChgWinWidth, bool constrainProportion)
{
    const float hr = float(double(R.bottom - R.top + 1) / origHeight);
    const float wr = float(double(R.right - R.left + 1) / origWidth);
    WinRect N = R;
    // Proportion goes before the two size locks. A changed width leads and the height follows it;
    // otherwise the width follows the height. With an original height of 300 and a width ratio of
    // 1.5, the bottom is set 450 below the top.
    if (constrainProportion) {
        if (prev.width() != N.width())
            N.bottom = N.top + int(std::nearbyint(double(wr) * origHeight));
        else
            N.right = N.left + int(std::nearbyint(double(hr) * origWidth));
        return N;
    }
    if (hr != 1.0f && !allowChgWinHeight) {
        N.bottom = N.top + prev.height();
        return N;
    }
    if (wr != 1.0f && !allowChgWinWidth) {
        N.right = N.left + prev.width();
        return N;
    }
    return std::nullopt;
}

lib_clsFormResizer::~lib_clsFormResizer()
{
    // An exception leaving a destructor would end the program, so whatever pump raises stops here.
    try {
        seam<Clock>().pump(0);
    } catch (...) {
    }
    m_Form.clear();
}

void lib_clsFormResizer::setAllowChgWinHeight(const Variant& value)
{
    m_AllowChgWinHeight = truth(value);
}
void lib_clsFormResizer::setAllowChgWinWidth(const Variant& value)
{
    m_AllowChgWinWidth = truth(value);
}
void lib_clsFormResizer::setConstrainProportion(const Variant& value)
{
    m_ConstrainProportion = truth(value);
}
void lib_clsFormResizer::setResizeColumns(const Variant& value)
{
    m_ResizeColumns = truth(value);
}

QList<QWidget*> lib_clsFormResizer::controls() const
{
    // The window's own controls: named widgets, not the inner parts Qt gives composite widgets.
    QList<QWidget*> out;
    if (!m_Form)
        return out;
    // The search goes through all depths, so controls inside containers are included; isWindow
    // keeps out child dialogs, which have a frame of their own.
    const auto all = m_Form->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) && !w->isWindow())
            out.append(w);
    return out;
}

// Takes the form's present state as the new baseline. Calling it again drops the flags set through
// ControlSetting, and controls created later are not scaled until it is called again.
void lib_clsFormResizer::SetDefaults(QWidget* form)
{
    m_Form = form;
    m_Controls.clear();
    m_ControlWidgets.clear();
    if (!form)
        return;
    const WinRect r = toWinRect(form->frameGeometry());
    m_OrigHeight = r.bottom - r.top + 1;
    m_OrigWidth = r.right - r.left + 1;
    const auto list = controls();
    for (QWidget* w : list) {
        ControlLayout L;
        L.height = w->height();
        L.left = w->x();
        L.top = w->y();
        L.width = w->width();
        const qreal points = w->font().pointSizeF();
        // A font sized in pixels has no point size and is recorded as 0, which makes layoutControl
        // leave it alone.
        L.fontSize = points > 0 ? int(std::nearbyint(points)) : 0;
        if (QHeaderView* header = columnHeader(w))
            for (int i = 0; i < header->count(); ++i)
                L.columnWidths.append(header->sectionSize(i));
        // The two lists share one index; an entry must be added to both or to neither.
        m_Controls.push_back(L);
        m_ControlWidgets.append(w);
    }
}

// An empty ctlName addresses every recorded control; otherwise the object name must match exactly,
// case included. An argument that is not given leaves its flag as it was.
void lib_clsFormResizer::ControlSetting(const QString& ctlName, std::optional<Variant> allowChgTop,
    std::optional<Variant> allowChgHeight, std::optional<Variant> allowChgLeft, std::optional<Variant> allowChgWidth,
    std::optional<Variant> centreHeight, std::optional<Variant> centreWidth)
{
    if (!m_Form)
        throw AppError(91, QStringLiteral("clsFormResizer:ControlSetting"),
            QStringLiteral("Object variable or With block variable not set"));
    bool found = false;
    for (int i = 0; i < m_ControlWidgets.size(); ++i) {
        QWidget* w = m_ControlWidgets.at(i);
        if (!w || (!ctlName.isEmpty() && w->objectName() != ctlName))
            continue;
        found = true;
        ControlLayout& L = m_Controls[size_t(i)];
        const auto set = [](bool& field, const std::optional<Variant>& v) {
            if (v)
                field = truth(*v);
        };
        set(L.AllowChgTop, allowChgTop);
        set(L.AllowChgHeight, allowChgHeight);
        set(L.AllowChgLeft, allowChgLeft);
        set(L.AllowChgWidth, allowChgWidth);
        set(L.CentreHeight, centreHeight);
        set(L.CentreWidth, centreWidth);
    }
    if (!found)
        lib_ErrorHandler(QStringLiteral("clsFormResizer:ControlSetting"), 0, QStringLiteral("Control not found"), true,
            QStringLiteral("CtlName=") + ctlName, 0);
}

void lib_clsFormResizer::Resize()
{
    if (!m_Form || m_OrigHeight <= 0 || m_OrigWidth <= 0)
        return;
    const WinRect R = toWinRect(m_Form->frameGeometry());
    // A right edge of 0 marks that no frame has been seen yet. The first call then only remembers
    // the frame, since the rules need a previous one to compare with.
    if (m_PrevRect.right == 0) {
        m_PrevRect = R;
        return;
    }
    WinRect N = R;
    // The window manager confirms our own move later than Windows did; taking that echo for a
    // user's change would move the window again, a pixel further each time.
    if (!m_Resizing && R != m_PrevRect) {
        if (const auto target = windowRuleTarget(R, m_PrevRect, m_OrigWidth, m_OrigHeight, m_AllowChgWinHeight,
                m_AllowChgWinWidth, m_ConstrainProportion)) {
            N = *target;
            m_PrevRect = R;
            // The move can bring about a nested Resize; the flag makes that call skip the rules
            // and only lay out the controls, so a correction cannot trigger another.
            m_Resizing = true;
            lib_MoveWindow(m_Form, N, false);
            // Laid out here as well: the size change of the move may arrive later or not at all.
            layOut(N);
            m_Resizing = false;
            // Remembering the corrected rectangle rather than R lets a later report of that same
            // frame pass as unchanged.
            m_PrevRect = N;
            return;
        }
    }
    layOut(N);
    m_PrevRect = N;
}

// Works from N, not from the window's present size, because a move just requested may not have
// taken effect.
void lib_clsFormResizer::layOut(const WinRect& N)
{
    const float hr = float(double(N.bottom - N.top + 1) / m_OrigHeight);
    const float wr = float(double(N.right - N.left + 1) / m_OrigWidth);
    // Centring uses the client area, where the controls' positions count from.
    const QRect frame = m_Form->frameGeometry();
    // The borders are the difference between frame and widget size: with a frame of 410 around a
    // client width of 400, 10 is taken off N.
    const int clientW = N.width() - (frame.width() - m_Form->width());
    const int clientH = N.height() - (frame.height() - m_Form->height());
    for (int i = 0; i < m_ControlWidgets.size(); ++i) {
        QWidget* w = m_ControlWidgets.at(i);
        if (!w)
            continue;
        const ControlLayout& L = m_Controls[size_t(i)];
        const QWidget* container = w->parentWidget();
        // The ratios come from the window for every control, but one inside a container is centred
        // in that container's current size.
        const bool direct = container == m_Form;
        const ControlPlacement p = layoutControl(
            L, hr, wr, direct ? clientW : container->width(), direct ? clientH : container->height(), m_ResizeColumns);
        QRect g = w->geometry();
        if (p.height)
            g.setHeight(std::max(0, *p.height));
        if (p.width)
            g.setWidth(std::max(0, *p.width));
        // Moved after sizing, so the new size is kept and an unset coordinate stays where it is.
        g.moveTo(p.left.value_or(g.x()), p.top.value_or(g.y()));
        w->setGeometry(g);
        if (p.fontSize && w->font().pointSizeF() > 0) {
            QFont f = w->font();
            f.setPointSize(*p.fontSize);
            w->setFont(f);
        }
        if (!p.columnWidths.isEmpty())
            if (QHeaderView* header = columnHeader(w))
                for (int c = 0; c < p.columnWidths.size() && c < header->count(); ++c)
                    header->resizeSection(c, p.columnWidths.at(c));
    }
}

} // namespace qv
