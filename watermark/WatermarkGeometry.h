#pragma once

#include <functional>

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace tessarin {

// The geometry of watermarks that follow the picture: lengths relative to the
// picture's shorter side, rotation about a point and spaced tiling. Plain functions
// without state; none raises, all may run on any thread.
//
// Rounding rule. A relative length is the exact quotient rounded to the nearest
// integer, halves to the even neighbour, worked out in integers, so it never depends on
// floating point: ShareOf(S, n, d) = round(S * n / d). A text of 4.0 % on a picture
// whose shorter side is 4000 pixels is 160 pixels high, on one of 800 pixels 32.

// min(width, height); 0 for a size without pixels.
qint64 ShorterSide(QSize picture);

// round(length * numerator / denominator), halves to even; 0 when denominator <= 0.
// Works in 128 bits, so no product of picture sizes and settings can overflow.
qint64 ShareOf(qint64 length, qint64 numerator, qint64 denominator);

// The pixel size of the text font (its em height, which is what a font's pixel size
// means) for a picture: perMille thousandths of the shorter side, rounded by the rule
// above, then brought into [smallest, largest]. A smallest size above the largest
// counts for both; sizes below 1 count as 1.
int RelativeFontPixels(QSize picture, int perMille, int smallest, int largest);

// The size of a graphic scaled to a width of perMille thousandths of the picture's
// shorter side, its height in the graphic's proportions: width = round(S * p / 1000),
// height = round(S * p * gh / (1000 * gw)), each at least 1. The graphic's own size for
// a graphic or picture without pixels.
QSize RelativeGraphicSize(QSize picture, QSize graphic, int perMille);

// A margin given in percent of the shorter side, in pixels: round(S * percent / 100).
qint64 RelativeMargin(QSize picture, qint64 percent);

// The four margins of a watermark in pixels.
struct Margins {
    qint64 left = 0;
    qint64 right = 0;
    qint64 top = 0;
    qint64 bottom = 0;
};

// The angle of the picture's diagonal from its bottom-left to its top-right corner,
// in degrees counterclockwise: atan2(H, W); 0 for a picture without pixels.
double DiagonalAngle(QSize picture);
// The length of the diagonal, sqrt(W^2 + H^2).
double DiagonalLength(QSize picture);

// A rotation by an angle in degrees, counterclockwise on the screen (y grows
// downward), about a point of the rotated thing (its pivot) placed at a picture point.
// Multiples of 90 degrees use exact sines and cosines, so a quarter turn moves every
// pixel centre onto a pixel centre.
class Placement {
public:
    Placement(double angleDegrees, QPointF pivot, QPointF at);

    double cosine() const { return m_cos; }
    double sine() const { return m_sin; }
    QPointF pivot() const { return m_pivot; }
    QPointF at() const { return m_at; }
    bool unrotated() const { return m_cos == 1.0 && m_sin == 0.0; }
    // The same turn with the pivot placed at another picture point.
    Placement movedTo(QPointF at) const {
        Placement moved = *this;
        moved.m_at = at;
        return moved;
    }

    // A point of the rotated thing (its own coordinates) on the picture, and back.
    QPointF toPicture(QPointF own) const;
    QPointF toOwn(QPointF picture) const;
    // The smallest rectangle of whole picture pixels that holds the rectangle `own`
    // once rotated and placed; and the smallest rectangle of own coordinates that
    // holds the picture rectangle `picture` mapped back.
    QRect pictureBounds(const QRectF& own) const;
    QRectF ownBounds(const QRectF& picture) const;

private:
    double m_cos = 1.0;
    double m_sin = 0.0;
    QPointF m_pivot;
    QPointF m_at;
};

// The normalised sine and cosine of an angle in degrees; exact at multiples of 90.
void SineCosine(double angleDegrees, double& sine, double& cosine);

// Spaced tiling over a picture. Tiles sit on a grid with the steps (stepX, stepY)
// (tile size plus gap), row k at y = k * stepY and its tiles at x = j * stepX, every
// odd row moved right by stepX div 2 when staggered; the grid
// starts at the picture's top-left corner. With an angle the whole pattern, tiles and
// grid, turns about the picture's centre, and the tiles turn about their top-left
// corner with it. Every tile whose turned rectangle `reach` (the area a tile may draw,
// in the tile's own coordinates with its top-left corner at 0, 0) meets the picture is
// given to draw, row by row, with the tile's top-left corner on the picture rounded to
// whole pixels (halves to even). afterRows runs after every rowsBetween rows that drew.
//
// Unturned, unstaggered and without gaps this is the plain tiling from (0, 0): rows
// while y < H, tiles while x < W (for a reach of 0, 0, tile width, tile height).
// Steps below 1 or an empty reach tile nothing;
// the work grows with the number of tiles that meet the picture, never with its
// surroundings, so long and thin pictures turned at any angle are cheap.
struct TileGrid {
    QRectF reach;
    qint64 stepX = 0;
    qint64 stepY = 0;
    bool stagger = false;
    double angle = 0;
};
void SpacedTiles(QSize picture, const TileGrid& grid,
                 const std::function<void(qint64 x, qint64 y)>& draw,
                 const std::function<void()>& afterRows = {}, int rowsBetween = 4);

} // namespace tessarin
