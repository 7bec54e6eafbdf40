#pragma once

#include <QSize>

namespace qv {

// Allowance for the title bar and frame inside the window's outer height.
inline constexpr double kLargePicFrameTwips = 420;

// The picture box of the large-picture window, in twips.
struct PicBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PicBox&) const = default;
};

// Fits the box to the picture's proportions and centres it within the window's outer width and its
// outer height less the frame allowance. Only the ratio of picture's sides is used. Without a picture
// (a side of 0) the steps that need the ratio keep current's values; the others still apply.
PicBox SetPicSize(QSize picture, double windowWidth, double windowHeight, PicBox current);

} // namespace qv
