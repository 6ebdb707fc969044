/*
 * Maps target pixels back into a turned and scaled source and blends the source pixels found
 * there. For each row a caller asks span() for the readable columns, takes cursor() at the first
 * one, then reads a value and calls next() for each further column. The geometry is thus worked
 * out once per row, and the walk itself is two integer additions per column.
 */
#include "watermark/PlacedSampler.h"

#include <algorithm>
#include <cmath>

namespace tessarin {

namespace {

constexpr double kOne = 4294967296.0; // 1 in 32.32 fixed point

qint64 toFixed(double value) {
    // The clamp keeps the product near 4.3e18 at most, within the 9.2e18 a qint64 can hold.
    return qint64(std::llround(std::clamp(value, -1.0e9, 1.0e9) * kOne));
}

} // namespace

// Keeps a bare pointer to the source's pixels, so the image must outlive the sampler and stay
// unmodified. A scale that is zero, negative or NaN becomes 1, because cursor() divides by it.
PlacedSampler::PlacedSampler(const QImage& source, QPointF ownOrigin, const Placement& placement,
                             QPointF shift, double scale)
    : m_bits(source.constBits()), m_stride(source.bytesPerLine()), m_width(source.width()),
      m_height(source.height()), m_placement(placement), m_ownOrigin(ownOrigin), m_shift(shift),
      m_scale(scale > 0 ? scale : 1) {}

PlacedSampler::Cursor PlacedSampler::cursor(qint64 x, qint64 y) const {
    // Source pixel (i, j) has its centre at own point origin + scale (i + 0.5, j + 0.5).
    const QPointF own =
        m_placement.toOwn(QPointF(double(x) + 0.5 - m_shift.x(), double(y) + 0.5 - m_shift.y()));
    Cursor c;
    // Taking off 0.5 puts whole numbers on pixel centres: with origin 0 and own.x() 7.5, scale 1
    // gives u = 7 exactly, scale 2 gives 3.25, a quarter of the way from pixel 3 to 4.
    c.u = toFixed((own.x() - m_ownOrigin.x()) / m_scale - 0.5);
    c.v = toFixed((own.y() - m_ownOrigin.y()) / m_scale - 0.5);
    // One column to the right on the picture is (cos, sin) in own coordinates.
    c.du = toFixed(m_placement.cosine() / m_scale);
    c.dv = toFixed(m_placement.sine() / m_scale);
    return c;
}

bool PlacedSampler::span(qint64 y, qint64 left, qint64 right, qint64& first, qint64& last) const {
    if (m_width < 2 || m_height < 2 || left > right)
        return false;
    // Solving with the rounded cursor values, not the exact geometry, makes the span match the
    // positions next() will reach.
    const Cursor c = cursor(left, y);
    const double u0 = double(c.u) / kOne;
    const double v0 = double(c.v) / kOne;
    const double du = double(c.du) / kOne;
    const double dv = double(c.dv) / kOne;
    // Readable: 0 <= u <= width - 2 and likewise for v, so that the four pixels
    // around a point all lie inside the source.
    double tmin = 0;
    double tmax = double(right - left);
    // Narrows [tmin, tmax] to the steps at which this coordinate stays within 0 and limit. Start
    // -3, step 0.5 and limit 10 leave steps 6 to 26; a negative step swaps entry and exit.
    auto axis = [&](double start, double step, double limit) {
        if (step == 0)
            return start >= 0 && start <= limit;
        double a = (0 - start) / step;
        double b = (limit - start) / step;
        if (a > b)
            std::swap(a, b);
        tmin = std::max(tmin, a);
        tmax = std::min(tmax, b);
        return tmin <= tmax;
    };
    if (!axis(u0, du, double(m_width - 2)) || !axis(v0, dv, double(m_height - 2)))
        return false;
    // The small tolerance keeps a column whose bound misses a whole number by rounding error;
    // tap() pulls such a point back inside.
    first = left + qint64(std::ceil(tmin - 1e-9));
    last = left + qint64(std::floor(tmax + 1e-9));
    first = std::max(first, left);
    last = std::min(last, right);
    // A range such as 6.2 to 6.8 holds no whole step: first becomes 7 and last 6, hence false.
    return first <= last;
}

QRgb PlacedSampler::pixelAt(const Cursor& c) const {
    qint64 x, y;
    unsigned fx, fy;
    tap(c, x, y, fx, fy);
    const auto* row = reinterpret_cast<const QRgb*>(m_bits + y * m_stride) + x;
    if ((fx | fy) == 0)
        return row[0];
    const auto* below = reinterpret_cast<const QRgb*>(m_bits + (y + 1) * m_stride) + x;
    // The four weights add up to 65536: fx = 64 and fy = 128 give 24576, 8192, 24576 and 8192. A
    // channel's sum therefore stays below 2^24 and fits an unsigned.
    const unsigned w00 = (256 - fx) * (256 - fy);
    const unsigned w10 = fx * (256 - fy);
    const unsigned w01 = (256 - fx) * fy;
    const unsigned w11 = fx * fy;
    QRgb out = 0;
    // All four channels get the same weights and rounding, so a premultiplied colour cannot end up
    // above its alpha. Adding 32768 rounds to nearest.
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned sum = ((row[0] >> shift) & 0xFF) * w00 + ((row[1] >> shift) & 0xFF) * w10 +
                             ((below[0] >> shift) & 0xFF) * w01 +
                             ((below[1] >> shift) & 0xFF) * w11;
        out |= QRgb((sum + 32768) >> 16) << shift;
    }
    return out;
}

} // namespace tessarin
