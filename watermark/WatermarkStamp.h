#pragma once

#include <optional>

#include <QImage>
#include <QPoint>

namespace tessarin {

class Placement;

// A watermark with a transparency of its own, ready to be blended any number of
// times: a premultiplied picture (QImage::Format_ARGB32_Premultiplied, in memory blue,
// green, red, alpha, each colour already multiplied by the alpha) and the offset of its
// top-left pixel from the point at which it is placed.
//
// The blend of a premultiplied pixel (colour c, alpha a, both 0..255) over a target
// byte d at an opacity o (0..255) is, for each channel,
//     d' = (c * o * 255 + d * (65025 - a * o) + 32512) div 65025,
// that is d' = round-ish(c * o / 255 + d * (1 - a * o / 65025)): alpha 0 leaves d as it
// is, alpha and opacity 255 give c exactly. Targets become 24-bit (Format_BGR888)
// first, as for the other blends, and only their pixels inside are changed.
class WatermarkStamp {
public:
    WatermarkStamp() = default;
    WatermarkStamp(QImage premultiplied, QPoint offset);

    const QImage& image() const { return m_image; }
    QPoint offset() const { return m_offset; }
    bool isNull() const { return m_image.isNull(); }

    // Blends the stamp placed at (x, y): its top-left pixel lands on (x, y) + offset.
    void blendInto(QImage& target, qint64 x, qint64 y, quint8 opacity) const;

private:
    QImage m_image;
    QPoint m_offset;
};

// One channel of the premultiplied blend above.
inline quint8 BlendPremultipliedChannel(unsigned colour, unsigned alpha, unsigned d,
                                        unsigned opacity) {
    return quint8((colour * opacity * 255 + d * (65025 - alpha * opacity) + 32512) / 65025);
}

// Blends a premultiplied picture with its top-left pixel at (x, y) into target.
void BlendPremultiplied(QImage& target, const QImage& premultiplied, qint64 x, qint64 y,
                        quint8 opacity);

// The premultiplied form of a graphic with an alpha plane. Its bitmap holds the
// colours flattened onto white, f = c * a / 255 + 255 - a, so the premultiplied colour
// is f - (255 - a), kept within 0..a (a damaged file cannot make it invalid). An alpha
// plane of another size than the bitmap counts as opaque.
QImage PremultipliedFromFlattened(const QImage& bitmap, const QImage& alpha);

// The premultiplied form of a graphic without alpha: every pixel opaque, except the
// pixels of the key colour (blue in the low byte), when there is one, which become
// fully transparent.
QImage PremultipliedFromKeyed(const QImage& bitmap, std::optional<quint32> key);

// A premultiplied picture resized to size with a resampling filter: colours and alpha
// each resampled like the channels of a 24-bit picture, with normalised weights (so an
// opaque graphic stays opaque at every scale), then every colour held at or below its
// alpha. Resampling premultiplied keeps the colours of transparent pixels out of the
// edges, which therefore never darken. Throws tessarin::Error like ResampleBitmap.
QImage ResamplePremultiplied(const QImage& premultiplied, QSize size, int filterIndex);

// The same picture with a transparent border of one pixel on every side, as the
// turned drawing below needs.
QImage WithTransparentBorder(const QImage& premultiplied);

// Draws a premultiplied picture turned and placed (its own coordinates: pixel (i, j)
// covers [i, i + 1) x [j, j + 1)) into target at an opacity, interpolated bilinearly,
// with soft edges. Unturned at whole-pixel positions this is BlendPremultiplied.
void DrawPlacedPremultiplied(QImage& target, const QImage& premultiplied,
                             const Placement& placement, quint8 opacity);

// The picture turned about placement's pivot, drawn into a stamp that is placed at the
// pivot: blending the stamp at a point p draws what DrawPlacedPremultiplied draws for a
// placement at p (for whole-pixel p).
WatermarkStamp TurnedStamp(const QImage& premultiplied, const Placement& placement);

} // namespace tessarin
