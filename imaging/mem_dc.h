#pragma once

#include <QImage>

namespace qv {

// An off-screen drawing surface of display format (RGB32). The surface only grows: a smaller size keeps
// it with its content; a larger one makes a new, black surface. Pictures taken out are copies that
// outlive the instance. An opaque picture (RGB32 or RGB888) handed in that covers the whole surface
// becomes the surface, in its own format and shared with the caller's copy, never changed in place;
// other pictures are only copied from, never kept.
class pcMemDC {
public:
    static constexpr unsigned kSrcCopy = 0xCC0020; // the only raster operation: a plain copy

    // Copies the whole picture to the surface at 0,0, growing the surface to hold it first.
    void CreateFromPicture(const QImage& sPic) { CreateFromHBitmap(sPic); }
    void CreateFromHBitmap(const QImage& hBmp);

    // Copies lWidth x lHeight pixels (negative: the surface's width or height) from lSrcLeft,lSrcTop
    // of the surface to lLeft,lTop of hDCTo.
    void PaintPicture(QImage& hDCTo, int lLeft = 0, int lTop = 0, int lWidth = -1, int lHeight = -1, int lSrcLeft = 0,
        int lSrcTop = 0, unsigned dwRop = kSrcCopy) const;

    // A copy of the given part of the surface (negative sizes: the surface's); a null image without a surface.
    QImage Picture(int lLeft = 0, int lTop = 0, int lWidth = -1, int lHeight = -1) const;

    const QImage& hdc() const { return m_surface; }

    int Width() const { return m_width; }
    void setWidth(int lW);
    int Height() const { return m_height; }
    void setHeight(int lH);

private:
    void pCreate(int width, int height);
    void pDestroy();

    // The size as last made; while one side is 0 there is no pixel to hold and m_surface is null.
    int m_width = 0;
    int m_height = 0;
    QImage m_surface;
};

} // namespace qv
