#include "watermark/WatermarkStamp.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "watermark/PlacedSampler.h"
#include "watermark/Resample.h"
#include "watermark/WatermarkGeometry.h"

namespace tessarin {

namespace {

constexpr QImage::Format kPremultiplied = QImage::Format_ARGB32_Premultiplied;
constexpr QImage::Format k24Bits = QImage::Format_BGR888;

void to24Bits(QImage& picture) {
    if (!picture.isNull() && picture.format() != k24Bits)
        picture.convertTo(k24Bits);
}

QImage newImage(QSize size, QImage::Format format) {
    QImage image(size, format);
    if (image.isNull())
        throw Error(ErrorKind::TooLarge, QStringLiteral("Not enough memory for a %1 x %2 watermark")
                                             .arg(size.width())
                                             .arg(size.height()));
    return image;
}

// Blends one premultiplied pixel into the three bytes blue, green, red at d.
inline void blendPixel(uchar* d, QRgb p, unsigned opacity) {
    const unsigned a = qAlpha(p);
    d[0] = BlendPremultipliedChannel(qBlue(p), a, d[0], opacity);
    d[1] = BlendPremultipliedChannel(qGreen(p), a, d[1], opacity);
    d[2] = BlendPremultipliedChannel(qRed(p), a, d[2], opacity);
}

// The limit of 1e9 also turns away infinities, which equal their own floor, and keeps the later
// conversion to qint64 within range.
bool wholePixels(QPointF p) {
    return p.x() == std::floor(p.x()) && p.y() == std::floor(p.y()) && std::abs(p.x()) < 1e9 &&
           std::abs(p.y()) < 1e9;
}

} // namespace

WatermarkStamp::WatermarkStamp(QImage premultiplied, QPoint offset)
    : m_image(std::move(premultiplied)), m_offset(offset) {
    if (!m_image.isNull() && m_image.format() != kPremultiplied)
        m_image.convertTo(kPremultiplied);
}

void WatermarkStamp::blendInto(QImage& target, qint64 x, qint64 y, quint8 opacity) const {
    BlendPremultiplied(target, m_image, x + m_offset.x(), y + m_offset.y(), opacity);
}

void BlendPremultiplied(QImage& target, const QImage& premultiplied, qint64 x, qint64 y,
                        quint8 opacity) {
    // The conversion comes before the early return, so the target ends up in 24 bits even when
    // nothing is drawn. It also has to precede any pointer into the target's pixels, since it may
    // replace the buffer.
    to24Bits(target);
    if (target.isNull() || premultiplied.isNull() || opacity == 0)
        return;
    const QImage source = premultiplied.format() == kPremultiplied
                              ? premultiplied
                              : premultiplied.convertToFormat(kPremultiplied);
    // Clips to the target in target coordinates. A source 20 wide at x = -5 on a target 10 wide
    // gives left = 0 and right = 10, and reading starts at source column left - x = 5.
    const qint64 left = std::max<qint64>(x, 0);
    const qint64 top = std::max<qint64>(y, 0);
    const qint64 right = std::min<qint64>(x + source.width(), target.width());
    const qint64 bottom = std::min<qint64>(y + source.height(), target.height());
    if (left >= right || top >= bottom)
        return;
    const unsigned o = opacity;
    const qsizetype sourceStride = source.bytesPerLine();
    const qsizetype targetStride = target.bytesPerLine();
    const uchar* sourceRow = source.constBits() + (top - y) * sourceStride + 4 * (left - x);
    // bits() detaches a target that shares its pixels, so other copies of the image stay
    // unchanged. Rows are stepped by bytesPerLine because QImage pads them to multiples of 4
    // bytes.
    uchar* targetRow = target.bits() + top * targetStride + 3 * left;
    for (qint64 r = top; r < bottom; ++r, sourceRow += sourceStride, targetRow += targetStride) {
        const auto* s = reinterpret_cast<const QRgb*>(sourceRow);
        uchar* d = targetRow;
        for (qint64 c = left; c < right; ++c, ++s, d += 3) {
            if (qAlpha(*s) != 0)
                blendPixel(d, *s, o);
        }
    }
}

QImage PremultipliedFromFlattened(const QImage& bitmap, const QImage& alpha) {
    const QImage flat = bitmap.format() == k24Bits ? bitmap : bitmap.convertToFormat(k24Bits);
    QImage out = newImage(flat.size(), kPremultiplied);
    // A null alpha image or one of another size or format counts as no alpha at all, and the
    // bitmap becomes opaque.
    const bool withAlpha = alpha.format() == QImage::Format_Alpha8 && alpha.size() == flat.size();
    for (int y = 0; y < flat.height(); ++y) {
        const uchar* f = flat.constScanLine(y);
        const uchar* a = withAlpha ? alpha.constScanLine(y) : nullptr;
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < flat.width(); ++x, f += 3) {
            const int alphaValue = a ? a[x] : 255;
            auto colour = [&](int flattened) {
                // Undoes flattening over white, which added 255 - alpha to each premultiplied
                // channel. With alpha 128 a flattened 191 gives 191 - 127 = 64. The clamp catches
                // rounding in the input: 126 would give -1 and becomes 0, and no colour can exceed
                // its alpha.
                return std::clamp(flattened - (255 - alphaValue), 0, alphaValue);
            };
            o[x] = qRgba(colour(f[2]), colour(f[1]), colour(f[0]), alphaValue);
        }
    }
    return out;
}

QImage PremultipliedFromKeyed(const QImage& bitmap, std::optional<quint32> key) {
    const QImage flat = bitmap.format() == k24Bits ? bitmap : bitmap.convertToFormat(k24Bits);
    QImage out = newImage(flat.size(), kPremultiplied);
    const uchar k[3] = {uchar(key.value_or(0) & 0xFF), uchar((key.value_or(0) >> 8) & 0xFF),
                        uchar((key.value_or(0) >> 16) & 0xFF)};
    for (int y = 0; y < flat.height(); ++y) {
        const uchar* f = flat.constScanLine(y);
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < flat.width(); ++x, f += 3) {
            // The match is exact, without tolerance. Testing key itself matters, because k is all
            // zeros when there is no key and black pixels would otherwise vanish.
            const bool keyed = key && f[0] == k[0] && f[1] == k[1] && f[2] == k[2];
            o[x] = keyed ? 0 : qRgb(f[2], f[1], f[0]);
        }
    }
    return out;
}

QImage ResamplePremultiplied(const QImage& premultiplied, QSize size, int filterIndex) {
    QImage out = ResamplePremultipliedBitmap(premultiplied, size, filterIndex, true);
    if (out.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("Not enough memory to resize a %1 x %2 bitmap")
                        .arg(size.width())
                        .arg(size.height()));
    // A filter that overshoots may leave a colour above its alpha.
    for (int y = 0; y < out.height(); ++y) {
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int alpha = qAlpha(o[x]);
            o[x] = qRgba(std::min(qRed(o[x]), alpha), std::min(qGreen(o[x]), alpha),
                         std::min(qBlue(o[x]), alpha), alpha);
        }
    }
    return out;
}

QImage WithTransparentBorder(const QImage& premultiplied) {
    const QImage source = premultiplied.format() == kPremultiplied
                              ? premultiplied
                              : premultiplied.convertToFormat(kPremultiplied);
    QImage out = newImage(source.size() + QSize(2, 2), kPremultiplied);
    // Only the inner pixels are copied below, so the border has to be cleared here. The bitmap's
    // own (0, 0) moves to (1, 1), which is why callers place the bordered image at (-1, -1).
    out.fill(0);
    for (int y = 0; y < source.height(); ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(source.constScanLine(y)), source.width(),
                    reinterpret_cast<QRgb*>(out.scanLine(y + 1)) + 1);
    return out;
}

void DrawPlacedPremultiplied(QImage& target, const QImage& premultiplied,
                             const Placement& placement, quint8 opacity) {
    to24Bits(target);
    if (target.isNull() || premultiplied.isNull() || opacity == 0)
        return;
    const QPointF corner = placement.toPicture({0, 0});
    // Each source pixel falls exactly on a target pixel here, so no sampling is needed. With the
    // pivot (50, 20) placed at (300, 200) the corner is (250, 180).
    if (placement.unrotated() && wholePixels(corner)) {
        BlendPremultiplied(target, premultiplied, qint64(corner.x()), qint64(corner.y()), opacity);
        return;
    }
    const QImage bordered = WithTransparentBorder(premultiplied);
    const PlacedSampler sampler(bordered, QPointF(-1, -1), placement);
    // Without an overlap the intersection is an empty QRect, whose bottom lies above its top, so
    // the loop does not run.
    const QRect area = placement.pictureBounds(QRectF(-1, -1, bordered.width(), bordered.height()))
                           .intersected(target.rect());
    const unsigned o = opacity;
    for (qint64 y = area.top(); y <= area.bottom(); ++y) {
        qint64 first = 0, last = 0;
        if (!sampler.span(y, area.left(), area.right(), first, last))
            continue;
        PlacedSampler::Cursor c = sampler.cursor(first, y);
        uchar* d = target.scanLine(int(y)) + 3 * first;
        for (qint64 x = first; x <= last; ++x, c.next(), d += 3) {
            const QRgb p = sampler.pixelAt(c);
            if (qAlpha(p) != 0)
                blendPixel(d, p, o);
        }
    }
}

WatermarkStamp TurnedStamp(const QImage& premultiplied, const Placement& placement) {
    if (premultiplied.isNull())
        return {};
    const QImage bordered = WithTransparentBorder(premultiplied);
    // With the pivot at (0, 0) the area's top-left corner is the stamp's offset from the pivot. An
    // unturned 100 x 40 bitmap with its pivot at (50, 20) covers -51 to 51 and -21 to 21 with its
    // border, so the offset is (-51, -21), and blending at (300, 200) starts at (249, 179).
    const Placement origin = placement.movedTo(QPointF(0, 0));
    const QRect area = origin.pictureBounds(QRectF(-1, -1, bordered.width(), bordered.height()));
    QImage out = newImage(area.size(), kPremultiplied);
    // The spans need not cover the corners of the area, which must stay transparent.
    out.fill(0);
    const PlacedSampler sampler(bordered, QPointF(-1, -1), origin);
    for (qint64 y = area.top(); y <= area.bottom(); ++y) {
        qint64 first = 0, last = 0;
        if (!sampler.span(y, area.left(), area.right(), first, last))
            continue;
        PlacedSampler::Cursor c = sampler.cursor(first, y);
        auto* o =
            reinterpret_cast<QRgb*>(out.scanLine(int(y - area.top()))) + (first - area.left());
        for (qint64 x = first; x <= last; ++x, c.next(), ++o)
            *o = sampler.pixelAt(c);
    }
    return WatermarkStamp(std::move(out), area.topLeft());
}

} // namespace tessarin
