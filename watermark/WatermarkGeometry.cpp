/*
 * Works out how large a watermark is and where it goes. Relative lengths all pass through one
 * integer division with rounding, so they treat ties alike. A turn is kept as a sine and a cosine
 * and serves both ways, from own coordinates to the picture and back. The tiling uses the way back
 * to see the picture from the upright grid, picks rows and columns there, then maps each chosen
 * corner forward.
 */
#include "watermark/WatermarkGeometry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace tessarin {

namespace {

// Rounds to the nearest integer with halves to even and saturates to qint64 (0 for
// NaN): positions far outside any picture stay far outside.
qint64 roundToPixel(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.0e18)
        return LLONG_MAX;
    if (value <= -9.0e18)
        return LLONG_MIN;
    // The default rounding mode sends halves to the even neighbour.
    return qint64(std::nearbyint(value));
}

// NaN and values out of range become half the integer range, so the + 1 and - 1 that the tiling
// applies afterwards cannot overflow. The first test is negated because NaN fails every ordered
// comparison and so lands there.
qint64 floorToInt(double value) {
    if (!(value > -9.0e18))
        return LLONG_MIN / 2;
    if (!(value < 9.0e18))
        return LLONG_MAX / 2;
    return qint64(std::floor(value));
}

qint64 ceilToInt(double value) {
    if (!(value > -9.0e18))
        return LLONG_MIN / 2;
    if (!(value < 9.0e18))
        return LLONG_MAX / 2;
    return qint64(std::ceil(value));
}

} // namespace

qint64 ShorterSide(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0)
        return 0;
    return std::min(picture.width(), picture.height());
}

qint64 ShareOf(qint64 length, qint64 numerator, qint64 denominator) {
    if (denominator <= 0)
        return 0;
    using Wide = __int128;
    const Wide product = Wide(length) * numerator;
    const bool negative = product < 0;
    const Wide magnitude = negative ? -product : product;
    // The magnitude is divided and the sign put back last, so ties round alike on both sides of
    // zero. For 7 / 2 the quotient is 3 and twice the rest equals 2; 3 is odd, so it becomes 4.
    // For 5 / 2 the quotient 2 is even and stays.
    Wide quotient = magnitude / denominator;
    const Wide twiceRest = 2 * (magnitude % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && quotient % 2 != 0))
        ++quotient;
    const Wide result = negative ? -quotient : quotient;
    if (result > Wide(LLONG_MAX))
        return LLONG_MAX;
    if (result < Wide(LLONG_MIN))
        return LLONG_MIN;
    return qint64(result);
}

int RelativeFontPixels(QSize picture, int perMille, int smallest, int largest) {
    const qint64 low = std::max(1, smallest);
    // std::clamp needs its lower bound not to exceed the upper one, so high is raised to low here.
    const qint64 high = std::max<qint64>(low, largest);
    const qint64 pixels = ShareOf(ShorterSide(picture), std::max(0, perMille), 1000);
    return int(std::clamp(pixels, low, high));
}

QSize RelativeGraphicSize(QSize picture, QSize graphic, int perMille) {
    const qint64 S = ShorterSide(picture);
    if (S == 0 || graphic.width() <= 0 || graphic.height() <= 0)
        return graphic;
    const qint64 share = std::max(0, perMille);
    const qint64 width = ShareOf(S, share, 1000);
    // Derived from the share, not from the rounded width. With S = 101, 500 thousandths and a 100
    // x 300 graphic, the width 50.5 becomes 50 and the height 151.5 becomes 152; three times the
    // rounded width would give 150.
    const qint64 height = ShareOf(S, share * graphic.height(), 1000 * qint64(graphic.width()));
    return QSize(int(std::clamp<qint64>(width, 1, INT_MAX)),
                 int(std::clamp<qint64>(height, 1, INT_MAX)));
}

qint64 RelativeMargin(QSize picture, qint64 percent) {
    return ShareOf(ShorterSide(picture), percent, 100);
}

double DiagonalAngle(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0)
        return 0;
    return std::atan2(double(picture.height()), double(picture.width())) * 180.0 / std::numbers::pi;
}

double DiagonalLength(QSize picture) {
    return std::hypot(double(std::max(0, picture.width())), double(std::max(0, picture.height())));
}

void SineCosine(double angleDegrees, double& sine, double& cosine) {
    if (!std::isfinite(angleDegrees))
        angleDegrees = 0;
    // fmod keeps the sign of its first argument, so -90 stays -90 here and becomes 270 below.
    double a = std::fmod(angleDegrees, 360.0);
    if (a < 0)
        a += 360.0;
    // Going through radians would leave a cosine near 6e-17 at 90 degrees, and a quarter turn
    // would miss the pixel centres by a hair.
    if (a == 0.0) {
        sine = 0;
        cosine = 1;
    } else if (a == 90.0) {
        sine = 1;
        cosine = 0;
    } else if (a == 180.0) {
        sine = 0;
        cosine = -1;
    } else if (a == 270.0) {
        sine = -1;
        cosine = 0;
    } else {
        const double radians = a * std::numbers::pi / 180.0;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }
}

Placement::Placement(double angleDegrees, QPointF pivot, QPointF at) : m_pivot(pivot), m_at(at) {
    SineCosine(angleDegrees, m_sin, m_cos);
}

// Counterclockwise on a screen whose y grows downward: x' = x cos + y sin,
// y' = -x sin + y cos; the way back turns the other way.
QPointF Placement::toPicture(QPointF own) const {
    const double x = own.x() - m_pivot.x();
    const double y = own.y() - m_pivot.y();
    // At 90 degrees (sine 1, cosine 0) a point 10 pixels right of the pivot lands 10 pixels above
    // m_at.
    return {m_at.x() + x * m_cos + y * m_sin, m_at.y() - x * m_sin + y * m_cos};
}

QPointF Placement::toOwn(QPointF picture) const {
    const double x = picture.x() - m_at.x();
    const double y = picture.y() - m_at.y();
    // The inverse of a rotation is its transpose, so only the signs of the sine terms change. At
    // 90 degrees the offset (0, -10) comes back as (10, 0).
    return {m_pivot.x() + x * m_cos - y * m_sin, m_pivot.y() + x * m_sin + y * m_cos};
}

QRect Placement::pictureBounds(const QRectF& own) const {
    const std::array<QPointF, 4> corners = {toPicture(own.topLeft()), toPicture(own.topRight()),
                                            toPicture(own.bottomLeft()),
                                            toPicture(own.bottomRight())};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    // Limits of half the int range keep the width r - l within an int, however far off the picture
    // the rectangle lies.
    const qint64 l = std::clamp<qint64>(floorToInt(left), INT_MIN / 2, INT_MAX / 2);
    const qint64 t = std::clamp<qint64>(floorToInt(top), INT_MIN / 2, INT_MAX / 2);
    const qint64 r = std::clamp<qint64>(ceilToInt(right), INT_MIN / 2, INT_MAX / 2);
    const qint64 b = std::clamp<qint64>(ceilToInt(bottom), INT_MIN / 2, INT_MAX / 2);
    // QRect's second corner is the last pixel inside, hence the - 1: edges at 2.3 and 5.0 give l =
    // 2, r = 5 and the pixels 2 to 4.
    return QRect(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1));
}

QRectF Placement::ownBounds(const QRectF& picture) const {
    const std::array<QPointF, 4> corners = {toOwn(picture.topLeft()), toOwn(picture.topRight()),
                                            toOwn(picture.bottomLeft()),
                                            toOwn(picture.bottomRight())};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void SpacedTiles(QSize picture, const TileGrid& grid,
                 const std::function<void(qint64 x, qint64 y)>& draw,
                 const std::function<void()>& afterRows, int rowsBetween) {
    const double W = picture.width();
    const double H = picture.height();
    if (W <= 0 || H <= 0 || grid.stepX < 1 || grid.stepY < 1 || !(grid.reach.width() > 0) ||
        !(grid.reach.height() > 0))
        return;
    // The grid turns about the picture's centre; the picture seen from the grid is the
    // picture turned the other way.
    const QPointF centre(W / 2, H / 2);
    const Placement turn(grid.angle, centre, centre);
    const std::array<QPointF, 4> outline = {turn.toOwn({0, 0}), turn.toOwn({W, 0}),
                                            turn.toOwn({W, H}), turn.toOwn({0, H})};
    double top = outline[0].y(), bottom = top;
    for (const QPointF& p : outline) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const double stepX = double(grid.stepX);
    const double stepY = double(grid.stepY);
    const QRectF& reach = grid.reach;
    // Rows whose band [v + reach top, v + reach bottom] meets the picture, strictly.
    const qint64 firstRow = floorToInt((top - reach.bottom()) / stepY) + 1;
    // floor + 1 is the first integer strictly above a bound, ceil - 1 the last strictly below, so
    // a row that only touches the picture is left out. With H = 100, steps of 40 and a reach from
    // 0 to 40, unturned, the rows run from -1 + 1 = 0 to 3 - 1 = 2.
    const qint64 lastRow = ceilToInt((bottom - reach.top()) / stepY) - 1;
    qint64 rowsDrawn = 0;
    for (qint64 k = firstRow; k <= lastRow; ++k) {
        const double v = double(k) * stepY;
        const double bandTop = v + reach.top();
        const double bandBottom = v + reach.bottom();
        // The picture's extent across the band: its corners inside the band and the
        // points where its sides cross the band's edges.
        double left = INFINITY, right = -INFINITY;
        auto take = [&](double u) {
            left = std::min(left, u);
            right = std::max(right, u);
        };
        // The part of the picture inside the band is convex, so its outermost points are among
        // those taken here. The division cannot be by zero, because a crossing needs the two ends
        // strictly on opposite sides of the edge.
        for (size_t i = 0; i < outline.size(); ++i) {
            const QPointF a = outline[i];
            const QPointF b = outline[(i + 1) % outline.size()];
            if (a.y() >= bandTop && a.y() <= bandBottom)
                take(a.x());
            for (double edge : {bandTop, bandBottom}) {
                if ((a.y() < edge && b.y() > edge) || (a.y() > edge && b.y() < edge))
                    take(a.x() + (edge - a.y()) / (b.y() - a.y()) * (b.x() - a.x()));
            }
        }
        // The infinities remain when no point lies in the band, and this test skips that row too.
        if (!(left < right))
            continue;
        // Rows before the grid's start have a negative k, and k % 2 is -1 for the odd ones, so a
        // test for 1 would miss them.
        const qint64 offset = (grid.stagger && (k % 2 != 0)) ? grid.stepX / 2 : 0;
        const qint64 firstTile = floorToInt((left - reach.right() - double(offset)) / stepX) + 1;
        const qint64 lastTile = ceilToInt((right - reach.left() - double(offset)) / stepX) - 1;
        bool drew = false;
        for (qint64 j = firstTile; j <= lastTile; ++j) {
            const QPointF corner = turn.toPicture({double(j) * stepX + double(offset), v});
            draw(roundToPixel(corner.x()), roundToPixel(corner.y()));
            drew = true;
        }
        // With rowsBetween = 4 and 10 rows that drew, afterRows runs after the 4th and the 8th,
        // not once more at the end.
        if (drew && afterRows && rowsBetween > 0 && ++rowsDrawn % rowsBetween == 0)
            afterRows();
    }
}

} // namespace tessarin
