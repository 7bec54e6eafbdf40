/*
 * Computes the picture box in twips: the picture's longer side fills the window and the other
 * follows from the ratio.
 */
#include "imaging/large_pic_layout.h"

#include <cmath>

namespace qv {

namespace {
// Rounded half to even, then halved with the fraction dropped (towards zero).
double halfOfRemainder(double remainder)
{
    // 2565 gives 1282 and -3 gives -1.
    return double(static_cast<long long>(std::nearbyint(remainder)) / 2);
}
} // namespace

PicBox SetPicSize(QSize picture, double windowWidth, double windowHeight, PicBox box)
{
    const double pw = picture.width();
    const double ph = picture.height();
    const double inner = windowHeight - kLargePicFrameTwips;
    // A 0 x 0 picture takes the second branch, as does a square one: full width, with the height
    // kept when there is no ratio.
    if (ph > pw) {
        box.top = 0;
        box.height = inner;
        if (ph != 0)
            box.width = box.height * pw / ph;
        box.left = halfOfRemainder(windowWidth - box.width);
    } else {
        box.left = 0;
        box.width = windowWidth;
        if (pw != 0)
            box.height = box.width * ph / pw;
        box.top = halfOfRemainder(inner - box.height);
    }
    return box;
}

} // namespace qv
