#include "imaging/mem_dc.h"

#include <QPainter>
#include <algorithm>

namespace qv {

void pcMemDC::pDestroy()
{
    m_surface = QImage();
    m_width = 0;
    m_height = 0;
}

void pcMemDC::pCreate(int width, int height)
{
    pDestroy();
    if (width < 0 || height < 0)
        return;
    if (width > 0 && height > 0) {
        QImage surface(width, height, QImage::Format_RGB32);
        if (surface.isNull())
            return; // stays without a surface, as when the system has no memory for one
        surface.fill(Qt::black);
        m_surface = surface;
    }
    m_width = width;
    m_height = height;
}

void pcMemDC::setWidth(int lW)
{
    if (lW > Width())
        pCreate(lW, Height());
}

void pcMemDC::setHeight(int lH)
{
    if (lH > Height())
        pCreate(Width(), lH);
}

void pcMemDC::CreateFromHBitmap(const QImage& hBmp)
{
    if (hBmp.isNull())
        return;
    // An opaque picture that covers the whole surface, as grown for it, becomes the surface as it
    // stands (shared, not copied): no black surface made first only to be painted over, no painter
    // (one per thumbnail of a long list) to copy it.
    const bool opaque = hBmp.format() == QImage::Format_RGB32 || hBmp.format() == QImage::Format_RGB888;
    if (opaque && std::max(Width(), hBmp.width()) == hBmp.width()
        && std::max(Height(), hBmp.height()) == hBmp.height()) {
        m_surface = hBmp;
        m_width = hBmp.width();
        m_height = hBmp.height();
        return;
    }
    setWidth(hBmp.width());
    setHeight(hBmp.height());
    if (m_surface.isNull())
        return;
    if (!hBmp.hasAlphaChannel() && hBmp.size() == m_surface.size()) {
        QImage surface = hBmp.convertToFormat(QImage::Format_RGB32);
        if (!surface.isNull()) {
            m_surface = surface;
            return;
        }
    }
    QPainter p(&m_surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, hBmp);
}

void pcMemDC::PaintPicture(
    QImage& hDCTo, int lLeft, int lTop, int lWidth, int lHeight, int lSrcLeft, int lSrcTop, unsigned dwRop) const
{
    if (m_surface.isNull() || hDCTo.isNull() || dwRop != kSrcCopy)
        return;
    const int w = lWidth < 0 ? Width() : lWidth;
    const int h = lHeight < 0 ? Height() : lHeight;
    QPainter p(&hDCTo);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(lLeft, lTop), m_surface, QRect(lSrcLeft, lSrcTop, w, h));
}

QImage pcMemDC::Picture(int lLeft, int lTop, int lWidth, int lHeight) const
{
    if (m_surface.isNull())
        return {};
    const int w = lWidth < 0 ? Width() : lWidth;
    const int h = lHeight < 0 ? Height() : lHeight;
    if (w == 0 || h == 0)
        return {};
    // The whole surface is handed out shared: the instance never paints into a picture it shares
    // (a painter detaches it first), so the copy outlives and stays apart from it all the same.
    if (lLeft == 0 && lTop == 0 && w == Width() && h == Height())
        return m_surface;
    // Outside the surface the copy is black, as a fresh bitmap would be.
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), m_surface, QRect(lLeft, lTop, w, h));
    return out;
}

} // namespace qv
