#pragma once

#include <QImage>
#include <QPointF>

#include "watermark/WatermarkGeometry.h"

namespace tessarin {

// Reads a picture that is turned and placed on another (Placement) back from the
// other's pixels: for every target pixel centre, the source point under it,
// bilinearly interpolated from the four source pixels around it (weights in 1/256).
// A source point that falls exactly on a pixel centre reads that pixel unchanged, so
// an unturned source at whole-pixel offsets, or one turned by a multiple of 90
// degrees about a pixel corner, is copied exactly.
//
// The source holds 1 byte per pixel (Format_Alpha8) or 4 (Format_ARGB32_Premultiplied)
// and must be transparent along its outermost rows and columns: nothing outside it is
// read, and the border makes its edges fade out over one pixel when turned.
// ownOrigin is the source's top-left corner in the placed thing's own coordinates;
// shift moves the whole placement on the picture (a shadow's offset); scale is how many
// own units one source pixel spans (a source drawn at a lower resolution than it is
// shown). 32.32 fixed point keeps a walk along a row of 100000 pixels within 1/40000 of
// a pixel.
class PlacedSampler {
public:
    PlacedSampler(const QImage& source, QPointF ownOrigin, const Placement& placement,
                  QPointF shift = {}, double scale = 1);

    // The columns of target row y within [left, right] whose pixel centres fall inside
    // the source's readable area; false when there are none.
    bool span(qint64 y, qint64 left, qint64 right, qint64& first, qint64& last) const;

    // A position in the source and its step from one target column to the next.
    struct Cursor {
        qint64 u = 0;
        qint64 v = 0;
        qint64 du = 0;
        qint64 dv = 0;
        void next() {
            u += du;
            v += dv;
        }
    };
    // The cursor at the centre of target pixel (x, y).
    Cursor cursor(qint64 x, qint64 y) const;

    // The interpolated value of an Alpha8 source, or of an ARGB32_Premultiplied source
    // as a premultiplied QRgb. Positions outside the readable area read the nearest
    // readable pixel's surroundings, never memory outside the source.
    uchar alphaAt(const Cursor& c) const {
        qint64 x, y;
        unsigned fx, fy;
        tap(c, x, y, fx, fy);
        const uchar* p = m_bits + y * m_stride + x;
        if ((fx | fy) == 0)
            return p[0];
        const unsigned gx = 256 - fx;
        const unsigned gy = 256 - fy;
        const unsigned sum =
            (p[0] * gx + p[1] * fx) * gy + (p[m_stride] * gx + p[m_stride + 1] * fx) * fy;
        return uchar((sum + 32768) >> 16);
    }
    QRgb pixelAt(const Cursor& c) const;

private:
    void tap(const Cursor& c, qint64& x, qint64& y, unsigned& fx, unsigned& fy) const {
        x = c.u >> 32;
        y = c.v >> 32;
        fx = unsigned((c.u >> 24) & 0xFF);
        fy = unsigned((c.v >> 24) & 0xFF);
        // Rounding at the ends of a span can step a hair outside; such a point reads
        // the border, which is transparent.
        if (x < 0) {
            x = 0;
            fx = 0;
        } else if (x > m_width - 2) {
            x = m_width - 2;
            fx = 255;
        }
        if (y < 0) {
            y = 0;
            fy = 0;
        } else if (y > m_height - 2) {
            y = m_height - 2;
            fy = 255;
        }
    }

    const uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
    Placement m_placement;
    QPointF m_ownOrigin;
    QPointF m_shift;
    double m_scale = 1;
};

} // namespace tessarin
