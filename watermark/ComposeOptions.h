#pragma once

#include <array>

#include <QString>
#include <QStringList>

#include "watermark/WatermarkGeometry.h"

namespace tessarin {

class WatermarkSettings;

// Every setting the compositor uses, read once into typed fields (readComposeOptions), so
// that a composition reads no setting by its key while it draws and a key the compositor
// names wrongly fails the first time any composition reads its options. Values are those of
// the settings, brought into the ranges the compositor works in; what depends on the picture
// (relative sizes, margins and gaps) is worked out when it is drawn.

// The nine anchors of a watermark, in the order of the anchor table (Anchors.h).
using AnchorSet = std::array<bool, 9>;

// The spacing of a tiling beyond edge to edge.
struct TileSpacing {
    qint64 gapX = 0; // pixels, or percent of the shorter side when relative
    qint64 gapY = 0;
    bool relative = false;
    bool stagger = false; // every other row moved by half a step

    bool spaced() const { return gapX > 0 || gapY > 0 || stagger; }
};

struct TextWatermarkOptions {
    bool show = false;      // "showtext"
    QStringList lines;      // "text", before the placeholders are expanded
    QString fontName;       // "font.name"
    int fontSize = 10;      // "font.size" in points as set; fontPoints() for drawing
    quint32 colour = 0;     // "font.color", red in the low byte
    bool bold = false;      // "font.style.bold"
    bool italic = false;    // "font.style.italic"
    bool underline = false; // "font.style.underline"
    bool strikeout = false; // "font.style.strikeout"
    AnchorSet anchors{};    // "textleft.top" ... "textmiddle.top"
    bool tile = false;      // "text.tile"
    Margins margins;        // "textleft.add", "textright.add", "texttop.add", "textbottom.add"
    bool relativeMargins = false; // "text.relativemargins"
    quint8 opacity = 200;         // "texttransparency"
    // The style page.
    bool relativeSize = false; // "text.relativesize", with the three below
    int sizePermille = 40;
    int sizeMin = 8;
    int sizeMax = 1000;
    bool outline = false; // "text.outline", with width and colour
    int outlineWidth = 6;
    quint32 outlineColour = 0;
    bool shadow = false; // "text.shadow", with the four below
    int shadowOffset = 8;
    int shadowSoftness = 10;
    quint32 shadowColour = 0;
    int shadowOpacity = 160; // 0..255
    int angle = 0;           // "text.angle", -180..180
    bool diagonal = false;   // "text.diagonal"
    int diagonalShare = 80;  // "text.diagonalshare"
    TileSpacing spacing;     // "text.tilegapx", "text.tilegapy", ...relative, ...stagger
    // "keepinside": turned, diagonal and relative-size text stays whole inside the
    // margins, moved inward and its relative size capped (not when tiled).
    bool keepInside = false;

    // The size the font is drawn in: the setting, or 10 points for a size below 1.
    int fontPoints() const;
};

struct GraphicWatermarkOptions {
    bool show = false;            // "showpic"
    AnchorSet anchors{};          // "picleft.top" ... "pic.center"
    bool tile = false;            // "pic.tile"
    Margins margins;              // "picleft.add", "picright.add", "pictop.add", "picbottom.add"
    bool relativeMargins = false; // "pic.relativemargins"
    int opacity = 200;            // "pictransparency", as set (each blend brings it into range)
    bool keyed = true;            // "usealphakey": the key colour left out
    bool probeColour = false;     // "usetransparentcolor": the key colour is probeKey
    quint32 probeKey = 0xFFFFFF;  // "transparentcolorV", a key value (blue in the low byte)
    bool fitted = false;          // "adjustwatermarkSize": one instance fitted to the picture
    bool proportional = true;     // "adjustwatermarkSizeProp"
    int filter = 0;               // "stretchfilter"
    // The style page.
    bool ownAlpha = false;     // "pic.usealpha": the graphic's own transparency
    bool relativeSize = false; // "pic.relativesize", with the share below
    int sizePermille = 200;
    int angle = 0;       // "pic.angle", -180..180
    TileSpacing spacing; // "pic.tilegapx", "pic.tilegapy", ...relative, ...stagger
    // "keepinside": a turned or relative-size graphic stays whole inside the margins.
    bool keepInside = false;
};

struct FrameOptions {
    bool draw = false; // "createframe"
    int width = 2;     // "frameborder", read as its field reads it
    int colour = 0;    // "framecolor", red in the low byte
};

struct ComposeOptions {
    TextWatermarkOptions text;
    GraphicWatermarkOptions graphic;
    FrameOptions frame;
};

// The options as the settings hold them at the moment of the call.
ComposeOptions readComposeOptions(const WatermarkSettings& settings);
// Whether the settings draw a text watermark: shown, with a line.
bool drawsText(const WatermarkSettings& settings);

} // namespace tessarin
