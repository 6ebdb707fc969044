#pragma once

#include <vector>

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include "watermark/WatermarkStamp.h"

namespace tessarin {

class Placement;

// How a styled text looks beyond its font and colour. Lengths are in pixels; colours
// are ordinary colour values (red in the low byte).
struct TextStyle {
    bool outline = false;
    int outlineWidth = 1; // how far the outline reaches beyond the letters
    quint32 outlineColour = 0;
    bool shadow = false;
    int shadowOffset = 0;   // to the right and down on the picture; negative: left and up
    int shadowSoftness = 0; // over how many pixels the shadow's edge fades out
    quint32 shadowColour = 0;
    int shadowOpacity = 255; // of the shadow within the text (0..255)
};

// A text block for everything the antialiased text drawing of TABitmap does not do: an
// outline round the letters, a drop shadow, and any angle.
//
// The block's own coordinates have line i of the lines (left-aligned) with its top at
// i x lineHeight and its left edge at 0. The letters are the font's glyphs as the font
// rasteriser renders them, antialiased, at whole-pixel positions, with underline and
// strikeout bars where the font asks for them. The outline is the letters grown by its
// width (an octagon close to a circle, keeping their soft edges); the shadow is the
// letters with their outline, blurred over its softness by three box blurs. Each pixel
// is the letters over their outline, both over the shadow, as one premultiplied colour,
// then blended with the text's opacity by the premultiplied blend of WatermarkStamp
// (so a shadow never shows through the letters, whatever the opacity). The shadow falls
// by its offset on the picture, down and to the right, however the text is turned. A
// drawing builds its layers only where they can land on the picture, so a block far
// larger than the picture costs what lands on it.
//
// Throws tessarin::Error when the layers of one drawing would need more than 1 GiB, or
// when no QGuiApplication exists (fonts need one).
class StyledText {
public:
    // font: the text font; a size in points is taken at 96 pixels per inch.
    // colour: an ordinary colour value.
    StyledText(const QFont& font, const QStringList& lines, qint64 lineHeight, quint32 colour,
               const TextStyle& style);

    // Draws the block turned and placed by placement (in the block's own coordinates)
    // into target at opacity. The target becomes 24-bit.
    void draw(QImage& target, const Placement& placement, quint8 opacity) const;

    // The block turned about placement's pivot as a stamp placed at the pivot; blending
    // it at a whole-pixel point p draws what draw() draws with the pivot at p.
    WatermarkStamp stamp(const Placement& placement) const;

    // Everything the block may draw, letters, outline, blur and shadow, in its own
    // coordinates (the shadow's offset taken as if unturned).
    QRectF reach() const;

    // A length given in percent of the font's pixel size, in pixels (rounded as
    // relative lengths are, WatermarkGeometry.h).
    static int percentOfFont(int fontPixels, int percent);

private:
    struct Glyph {
        QRawFont font;
        quint32 index;
        QPoint at; // the top-left pixel of its bitmap
    };
    struct Layers {
        QImage fill;
        QImage outline;
        QImage shadow;
        QPoint origin; // own coordinates of the layers' top-left pixel
    };
    Layers render(const QRect& region) const;
    QRect frame() const;
    QRect regionFor(const QRectF& pictureArea, const Placement& placement) const;
    int blurRadius() const;
    int padding() const;
    QRectF ownRect(const QRect& layerRect) const;
    template <class Sink>
    void compose(const Layers& layers, const Placement& placement, const QRect& area,
                 Sink&& sink) const;

    // The layers have one pixel for every m_scale pixels of the block (1 unless the
    // letters are huge); glyphs, bars, the ink and the two lengths below count layer
    // pixels.
    int m_scale = 1;
    int m_outlineWidth = 1;
    int m_softness = 0;
    std::vector<Glyph> m_glyphs;
    std::vector<QRect> m_bars; // underline and strikeout
    QRect m_ink;               // all glyphs and bars
    quint32 m_colour;
    TextStyle m_style;
};

} // namespace tessarin
