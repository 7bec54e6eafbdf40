#pragma once

#include "foundation/window_helpers.h"

#include <QRect>
#include <QString>
#include <optional>

namespace qv {

// A saved window rectangle: a WinRect (the outer frame in screen pixels) built in the order of
// its setting text "bottom;left;right;top", e.g. "712;140;740;112" for 600 x 600 at 140,112.
struct FormRect : WinRect {
    FormRect() = default;
    constexpr FormRect(int bottom, int left, int right, int top)
        : WinRect { left, top, right, bottom }
    {
    }
    constexpr FormRect(const WinRect& r)
        : WinRect(r)
    {
    }
};

// The first four ";"-separated parts as whole numbers; further parts are ignored.
// Empty text (nothing saved) and unreadable text (fewer parts, a part not a number) both give nullopt.
std::optional<FormRect> ParseFormRect(const QString& text);
QString FormatFormRect(const WinRect& rect);
// The text to save for a window's outer rectangle, or nullopt when its left or top is off the screen
// (a minimised window lies at large negative coordinates).
std::optional<QString> FormRectText(const QRect& outer);
// The same top-left corner with both sides the smaller of width and height.
FormRect MakeSquare(FormRect rect);

} // namespace qv
