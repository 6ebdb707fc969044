/*
 * Works out where an automatically sized graphic lands on a picture and which colour of it is the
 * key. Placement steps the graphic's size towards the picture's in doubles and rounds only at the
 * end; the key is the user's colour or one pixel of the instance. The functions hand nothing to
 * each other behind the caller's back, so they need no order of calls.
 */
#include "watermark/GraphicWatermark.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "watermark/ABitmap.h"

// A resource in a static library is only linked in when something names it.
static void initialiseGraphicResources() {
    // Q_INIT_RESOURCE declares a function at global scope, so this helper has to stand outside the
    // namespace.
    Q_INIT_RESOURCE(GraphicWatermark);
}

namespace tessarin {

QImage StartingGraphic() {
    // The initialiser of a function-local static runs once, even when several threads arrive here
    // together.
    static const bool initialised = [] {
        initialiseGraphicResources();
        return true;
    }();
    (void)initialised;
    return QImage(QStringLiteral(":/watermark/StartingGraphic.png"));
}

void FitSize(double& w, double& h, double maxW, double maxH) {
    if (w == 0 || h == 0)
        return;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(maxW) || !std::isfinite(maxH) ||
        w < 0 || h < 0 || maxW < 0 || maxH < 0)
        return;
    const double r = w / h;
    const bool tooBig = w > maxW || h > maxH;
    // Each step moves h by 1 and w by r; this bounds how many steps the loop below
    // can take, before it is allowed to run.
    const double steps =
        tooBig ? std::max(h - maxH, (w - maxW) / r) : std::min(maxH - h, (maxW - w) / r);
    // Shrinking ends when both sides fit, hence the larger count; growing ends at the first limit,
    // hence the smaller. 400 x 300 into 200 x 200 needs max(100, 150) = 150 steps.
    if (!(steps <= FitSizeMostSteps))
        return;
    if (tooBig) {
        while (w > maxW || h > maxH) {
            w -= r;
            h -= 1;
        }
    } else {
        // 3 x 2 in 10 x 10 grows by 1.5 x 1 and stops after five steps at 10.5 x 7, half a pixel
        // too wide.
        while (w < maxW && h < maxH) {
            w += r;
            h += 1;
        }
    }
}

int roundToInt(double value) {
    if (std::isnan(value))
        return 0;
    // Converting a double outside the range of int is undefined, so both ends, infinities
    // included, are caught before the cast.
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    // The default rounding mode sends halves to the even neighbour.
    return int(std::nearbyint(value));
}

GraphicPlacement AdjustedGraphicPlacement(QSize picture, QSize graphic, bool proportional) {
    const double W = picture.width();
    const double H = picture.height();
    double w = W;
    double h = H;
    if (proportional) {
        w = graphic.width();
        h = graphic.height();
        FitSize(w, h, W, H);
    }
    // The difference is rounded first and then halved towards zero: 10.5 x 7 on 10 x 10 gives
    // position (0, 1) and size 10 x 7.
    return {QPoint(roundToInt(W - w) / 2, roundToInt(H - h) / 2),
            QSize(roundToInt(w), roundToInt(h))};
}

QPoint GraphicKeyPixel(QSize graphic) {
    return QPoint(std::clamp(graphic.width() - 1, 0, 2), std::clamp(graphic.height() - 1, 0, 2));
}

quint32 GraphicKeyColour(const TABitmap& instance, bool useTransparentColor,
                         quint32 transparentColorV) {
    if (useTransparentColor)
        return transparentColorV;
    const QPoint p = GraphicKeyPixel(QSize(instance.width(), instance.height()));
    return instance.GetPixelKey(p.x(), p.y());
}

std::optional<QPoint> ProbePixel(QPoint mouse, QSize control, QSize graphic) {
    // isEmpty() holds as soon as one side is 0 or less, so no division by zero and no clamp with
    // an upper bound below 0 can follow.
    if (control.isEmpty() || graphic.isEmpty())
        return std::nullopt;
    const double sx = double(control.width()) / double(graphic.width());
    const double sy = double(control.height()) / double(graphic.height());
    const int gx = roundToInt(mouse.x() / sx);
    const int gy = roundToInt(mouse.y() / sy);
    // With a 10 pixel graphic shown 100 wide, mouse column 97 gives 9.7, rounds to 10 and is
    // brought back to 9.
    return QPoint(std::clamp(gx, 0, graphic.width() - 1), std::clamp(gy, 0, graphic.height() - 1));
}

int colourValueFromKey(quint32 key) {
    // 0xFF8000 becomes 0x0080FF. The top byte is dropped, so a round trip keeps just the lower 24
    // bits.
    return int(((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF));
}

quint32 keyFromColourValue(int colour) {
    const auto c = quint32(colour);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

} // namespace tessarin
