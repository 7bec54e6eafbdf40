#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace qv {

// A saved window rectangle: the outer frame in screen pixels, right and bottom one past the last pixel.
// Setting text: "bottom;left;right;top", e.g. "712;140;740;112" for 600 x 600 at 140,112.
struct FormRect {
    int bottom = 0;
    int left = 0;
    int right = 0;
    int top = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QRect toRect() const { return QRect(left, top, width(), height()); }
    static FormRect fromRect(const QRect& outer);
    bool operator==(const FormRect&) const = default;
};

// The first four ";"-separated parts as whole numbers; further parts are ignored.
// Empty text (nothing saved) and unreadable text (fewer parts, a part not a number) both give nullopt.
std::optional<FormRect> ParseFormRect(const QString& text);
QString FormatFormRect(const FormRect& rect);
// The text to save for a window's outer rectangle, or nullopt when its left or top is off the screen
// (a minimised window lies at large negative coordinates).
std::optional<QString> FormRectText(const QRect& outer);
// The same top-left corner with both sides the smaller of width and height.
FormRect MakeSquare(FormRect rect);

} // namespace qv
