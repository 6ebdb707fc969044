#pragma once

#include <optional>

#include <QImage>
#include <QPoint>
#include <QSize>

namespace tessarin {

class TABitmap;

// The graphic watermark's geometry and key colour: the rules the compositor applies
// to every instance and the graphic page applies to its preview and colour probe.
// Plain functions without state; none of them raises, and all may run on any thread.
// "round" is to the nearest integer with halves to the even neighbour.

// The graphic shown until one is chosen: 90 x 90 pixels, black and white, asking the
// user to click it. A one-bit bitmap, like any other graphic after loading.
QImage StartingGraphic();
inline constexpr QSize StartingGraphicSize{90, 90};

// Fits w x h to maxW x maxH keeping the proportions: a size that is too big shrinks
// by w / h in width and 1 in height per step until both fit; a size that fits grows
// by the same steps until it reaches or passes either limit, so it may end up to one
// step beyond it. A zero w or h leaves both unchanged.
//
// Inputs no picture can give (a value that is not finite, a negative size or limit,
// or a fit that would take more than FitSizeMostSteps steps) also leave both
// unchanged, so the stepping can never run away.
void FitSize(double& w, double& h, double maxW, double maxH);
inline constexpr double FitSizeMostSteps = 1 << 24;

// Where and how large the single instance of an automatically sized graphic is drawn
// on a picture: proportional, the graphic's size fitted to the picture with FitSize;
// otherwise the picture's own size. The size is round(W') x round(H'), the position
// (round(W - W') div 2, round(H - H') div 2). Parts may lie outside the picture.
struct GraphicPlacement {
    QPoint position;
    QSize size;
};
GraphicPlacement AdjustedGraphicPlacement(QSize picture, QSize graphic, bool proportional);

// The pixel whose colour is the key of a graphic of that size when no colour of the
// user's is set: column 2, row 2. A graphic narrower or lower than 3 pixels has no
// such pixel; its key is then the last pixel of that column or row instead, that is
// (min(2, width - 1), min(2, height - 1)), so a 1 x 1 graphic keys itself out
// entirely. Meaningless for an empty size.
QPoint GraphicKeyPixel(QSize graphic);

// The key colour of one instance (blue in the low byte): transparentColorV when the
// user's colour is in use, else the key pixel of the instance's own 24-bit copy.
// Throws tessarin::Error when the copy has no pixels.
quint32 GraphicKeyColour(const TABitmap& instance, bool useTransparentColor,
                         quint32 transparentColorV);

// The graphic pixel under a mouse position in a control showing the graphic scaled to
// the control's size: round(X / (control width / graphic width)) and likewise for Y,
// brought inside the graphic (an enlarged graphic can map to one past its last
// column or row). None when the control or the graphic has no pixels.
std::optional<QPoint> ProbePixel(QPoint mouse, QSize control, QSize graphic);

// A key value (blue in the low byte) as an ordinary colour value (red in the low
// byte), and back: the bytes swap ends.
int colourValueFromKey(quint32 key);
quint32 keyFromColourValue(int colour);

// round(value) with halves to even, saturated to the range of int (0 for NaN).
int roundToInt(double value);

} // namespace tessarin
