#pragma once

#include "foundation/window_helpers.h"
#include "platform/variant.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace qv {

// One control's recorded layout (pixels, relative to its container) and what may follow the window.
struct ControlLayout {
    int height = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int fontSize = 0; // whole points; 0 when the control has none
    bool AllowChgTop = true;
    bool AllowChgHeight = true;
    bool AllowChgLeft = true;
    bool AllowChgWidth = true;
    bool CentreHeight = false;
    bool CentreWidth = false;
    QList<int> columnWidths; // header sections of a list or table, as recorded
};

struct ControlPlacement {
    std::optional<int> left, top, width, height, fontSize;
    QList<int> columnWidths; // empty: unchanged
};

// Where a control goes at the height and width ratios hr and wr; a centred control is centred
// in a client area of clientWidth by clientHeight. Fonts follow the smaller ratio when shrinking,
// never grow past the recorded size and never go below 1 point.
ControlPlacement layoutControl(const ControlLayout& recorded, float hr, float wr, int clientWidth, int clientHeight,
                               bool resizeColumns);

// The window rules of one pass: the rectangle the window must be moved to, or nothing.
std::optional<WinRect> windowRuleTarget(const WinRect& current, const WinRect& previous, int origWidth,
                                        int origHeight, bool allowChgWinHeight, bool allowChgWinWidth,
                                        bool constrainProportion);

// Keeps one window's controls in proportion while the window is resized: SetDefaults records the
// starting layout, Resize (called from every size change of the window) lays the controls out
// from the recorded values, so repeated resizing never accumulates rounding.
class lib_clsFormResizer {
public:
    lib_clsFormResizer() = default;
    ~lib_clsFormResizer();
    lib_clsFormResizer(const lib_clsFormResizer&) = delete;
    lib_clsFormResizer& operator=(const lib_clsFormResizer&) = delete;

    // Null, empty and "" count as false; a text that is neither a truth value nor a number
    // raises a conversion error.
    void setAllowChgWinHeight(const Variant& value);
    void setAllowChgWinWidth(const Variant& value);
    void setConstrainProportion(const Variant& value);
    void setResizeColumns(const Variant& value);

    // Changes the flags of every control named ctlName exactly ("" for all); reports
    // "Control not found" when none matches. Raises an error before SetDefaults.
    void ControlSetting(const QString& ctlName, std::optional<Variant> allowChgTop = {},
                        std::optional<Variant> allowChgHeight = {}, std::optional<Variant> allowChgLeft = {},
                        std::optional<Variant> allowChgWidth = {}, std::optional<Variant> centreHeight = {},
                        std::optional<Variant> centreWidth = {});
    void Resize();
    void SetDefaults(QWidget* form);

    const std::vector<ControlLayout>& records() const { return m_Controls; }

private:
    QList<QWidget*> controls() const;
    void layOut(const WinRect& target);

    bool m_AllowChgWinHeight = true;
    bool m_AllowChgWinWidth = true;
    bool m_ConstrainProportion = false;
    bool m_Resizing = false;
    bool m_ResizeColumns = false;
    std::vector<ControlLayout> m_Controls;
    QList<QPointer<QWidget>> m_ControlWidgets;
    QPointer<QWidget> m_Form;
    int m_OrigHeight = 0;
    int m_OrigWidth = 0;
    WinRect m_PrevRect;
};

} // namespace qv
